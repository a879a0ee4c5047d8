/*
 * Exercises the SQL helpers against a local database, opened in the app data folder with the
 * system tables created. It covers bound statements on the foreground and background connections,
 * errors raised as EDatabaseError, and retries while another connection holds a write lock. It
 * also covers table lookup by name, direct queries on a shared server database, and importing
 * delimited lines into a table built from a definition string. The fixture shortens the lock retry
 * delay so the retry tests end quickly, and restores it afterwards. LockHolder plays a second
 * program holding the file, and rows flattens a result into strings for comparison.
 */
#include "engine/PelTable.h"
#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/StatementServices.h"
#include "support/HostileValues.h"
#include "support/MariaDbServer.h"
#include "support/PelmoraTest.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringEncoder>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

class StatementServicesTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        FFile = GetAppDataPath() + "QVDatabase";
        OpenLocalDatabase(FFile);
        CreateSystemTables();
        SetLockRetryDelay(5);
    }
    void TearDown() override
    {
        SetLockRetryDelay(100);
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }

    // Each row becomes its field values joined with '|', in result order, so a row ('x', 1) reads
    // "x|1".
    QStringList rows(const QString& sql)
    {
        auto q = SelectSQL(sql);
        QStringList result;
        for (; !q->Eof(); q->Next()) {
            QStringList values;
            for (int i = 0; i < q->FieldCount(); ++i) values << q->Value(i).toString();
            result << values.join('|');
        }
        return result;
    }

    // Holds a write lock on the database file as another program would (a plain SQLite
    // connection that knows nothing of this process's lock), on its own thread until release()
    // (or for holdMs after it started, when holdMs > 0).
    class LockHolder {
    public:
        // Returns only after FLocked is set, so the lock is already held when the test issues its
        // statement.
        LockHolder(const QString& file, int holdMs = 0)
        {
            // The connection is created, used and dropped entirely on this thread. The inner block
            // destroys the QSqlDatabase and QSqlQuery objects before removeDatabase is called for
            // the connection name.
            FThread = std::thread([this, file, holdMs] {
                const QString name = QStringLiteral("other-program");
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
                    db.setDatabaseName(file);
                    db.open();
                    QSqlQuery q(db);
                    // BEGIN IMMEDIATE takes SQLite's write lock at once, so writers on every other
                    // connection are busy until the ROLLBACK.
                    q.exec("BEGIN IMMEDIATE");
                    FLocked = true;
                    // With holdMs 0 the deadline is ignored, and only release() ends the hold.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
                    while (!FRelease && (holdMs <= 0 || std::chrono::steady_clock::now() < until))
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    q.exec("ROLLBACK");
                    q.finish();
                    db.close();
                }
                QSqlDatabase::removeDatabase(name);
            });
            while (!FLocked) std::this_thread::yield();
        }
        // Releasing on destruction ends the hold and joins the thread, so leaving the test's block
        // frees the file.
        ~LockHolder() { release(); }
        void release()
        {
            FRelease = true;
            if (FThread.joinable()) FThread.join();
        }

    private:
        std::thread FThread;
        std::atomic<bool> FLocked{false};
        std::atomic<bool> FRelease{false};
    };

    QString FFile;
};

TEST_F(StatementServicesTest, StatementsRunWithBoundValuesAndErrorsReachTheCaller)
{
    ExecuteSQL("CREATE TABLE t (a text, b integer)");
    // A parameter name is accepted with or without its leading colon, and a quote inside a bound
    // value needs no escaping.
    ExecuteSQL("INSERT INTO t VALUES (:a, :b)", {{"a", "it's"}, {":b", 7}});
    ExecuteSQL("INSERT INTO t VALUES ('x', 1)", true);  // on the background connection
    EXPECT_EQ(rows("SELECT a, b FROM t ORDER BY b"), QStringList({"x|1", "it's|7"}));
    EXPECT_EQ(SelectSQL("SELECT a FROM t WHERE b = :b", {{"b", 7}})->Value(0).toString(), "it's");

    try {
        ExecuteSQL("INSERT INTO missing VALUES (1)");
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains("no such table")) << e.what();
        // A missing table is an ordinary error, not one reported as busy or locked.
        EXPECT_FALSE(e.isBusyOrLocked());
    }
    EXPECT_THROW(SelectSQL("SELECT * FROM missing"), EDatabaseError);

    // The lock is released after a failed select: another thread can take it.
    bool taken = false;
    // The lock is tried from another thread, because a lock still held by this thread would be
    // refused there.
    std::thread other([&] {
        taken = Pelmora::dbLock.tryLock();
        if (taken) Pelmora::dbLock.unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

// Bound values are stored as they are, byte for byte in UTF-8, on the foreground and on a
// background connection; the local query's counts of the write stay right.
TEST_F(StatementServicesTest, BoundTextsAreStoredExactly)
{
    ExecuteSQL("CREATE TABLE t (n integer, v text)");
    // n counts every insert, two per text (foreground, then background), so after the loop n is
    // twice the number of texts.
    int n = 0;
    for (const THostileValue& text : MarkedTexts()) {
        SCOPED_TRACE(text.label);
        for (bool background : {false, true}) {
            ExecuteSQL("INSERT INTO t (n, v) VALUES (:n, :v)", {{"v", text.text}, {"n", ++n}}, background);
            // hex(v) exposes the stored bytes, which are compared with the text's UTF-8 encoding.
            EXPECT_EQ(rows("SELECT hex(v) FROM t WHERE n = " + QString::number(n)), QStringList{Utf8Hex(text.text)});
            // Qt reads text as UTF-16, and SQLite gives U+FFFD for a stored U+FFFE then.
            if (!text.text.startsWith(QChar(0xFFFE))) {
                EXPECT_EQ(SelectSQL("SELECT v FROM t WHERE n = :n", {{"n", n}})->Value(0).toString(), text.text);
            }
        }
    }
    auto q = GetQuery();
    // Rows 1 and 2 are excluded, so n - 2 rows change; for example, 20 inserts give 18.
    q->SetSQL("UPDATE t SET v = :v WHERE n > :n");
    q->SetParam("v", QString(QChar(0xFEFF)));
    q->SetParam("n", 2);
    TryToExecute(*q);
    EXPECT_EQ(q->RowsAffected(), n - 2);
    // U+FEFF is stored as its three UTF-8 bytes, and DISTINCT shows that every updated row holds
    // the same value.
    EXPECT_EQ(rows("SELECT DISTINCT hex(v) FROM t WHERE n > 2"), QStringList{"EFBBBF"});
    q->SetSQL("INSERT INTO t (n, v) VALUES (:n, NULL)");
    q->SetParam("n", 99);
    TryToExecute(*q);
    // The column n is not the rowid, so the new row's id follows the n rows inserted before it in
    // this fresh table, giving n + 1.
    EXPECT_EQ(q->LastInsertId().toLongLong(), n + 1);
    EXPECT_EQ(rows("SELECT typeof(v) FROM t WHERE n = 99"), QStringList{"null"});
}

TEST_F(StatementServicesTest, AWriteWaitsForALockToEndAndThenSucceeds)
{
    ExecuteSQL("CREATE TABLE t (a integer)");
    {
        // Longer than SQLite's busy time-out, so only the retries let the statement through.
        LockHolder holder(FFile, 700);
        // This succeeds although the file is still locked when the statement starts, which shows
        // that ExecuteSQL retries.
        ExecuteSQL("INSERT INTO t VALUES (1)");
    }
    {
        LockHolder holder(FFile, 700);
        auto q = GetQuery();
        q->SetSQL("INSERT INTO t VALUES (:a)");
        q->SetParam("a", 2);
        // TryToExecute on a prepared query gets through in the same way.
        TryToExecute(*q);
    }
    EXPECT_EQ(rows("SELECT a FROM t ORDER BY a"), QStringList({"1", "2"}));
}

TEST_F(StatementServicesTest, AWriteThatStaysLockedIsReportedNotDropped)
{
    ExecuteSQL("CREATE TABLE t (a integer)");
    {
        // Without holdMs the lock lasts until the block ends, so every retry finds the file busy.
        LockHolder holder(FFile);
        try {
            ExecuteSQL("INSERT INTO t VALUES (1)");
            FAIL() << "no error";
        } catch (const EDatabaseError& e) {
            // The caller gets an error flagged as busy or locked; the statement is not silently
            // skipped.
            EXPECT_TRUE(e.isBusyOrLocked()) << e.what();
        }
        auto q = GetQuery();
        q->SetSQL("INSERT INTO t VALUES (2)");
        try {
            TryToExecute(*q);
            FAIL() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.isBusyOrLocked()) << e.what();
        }
    }
    // Nothing was written later either, once the lock had gone.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t"), QStringList({"0"}));
}

TEST_F(StatementServicesTest, TryToExecuteRaisesOtherErrorsAtOnce)
{
    ExecuteSQL("CREATE TABLE t (a integer primary key)");
    ExecuteSQL("INSERT INTO t VALUES (1)");
    auto q = GetQuery();
    q->SetSQL("INSERT INTO t VALUES (1)");
    try {
        // A UNIQUE violation is not retried: the error comes straight back and is not marked busy.
        TryToExecute(*q);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(e.isBusyOrLocked());
        EXPECT_TRUE(e.message().contains("UNIQUE")) << e.what();
    }
}

TEST_F(StatementServicesTest, TableExistsWithAndWithoutBackquotes)
{
    ExecuteSQL("CREATE TABLE Orders (a)");
    // The table is named odd`name, since a doubled backquote inside backquotes stands for one.
    ExecuteSQL("CREATE TABLE `odd``name` (a)");
    struct Case {
        const char* name;
        bool exists;
    } cases[] = {
        {"Orders", true},    {"`Orders`", true},   {"orders", false}, {"`odd``name`", true},
        {"Missing", false},  {"`Missing`", false}, {"PelmoraSystemTable", true},
    };
    // Names match case-sensitively ("orders" is not found), and surrounding backquotes are removed
    // before the lookup. Passing true as the second argument must not change the answer. The
    // system table made in SetUp counts as existing.
    for (const Case& c : cases) {
        EXPECT_EQ(TableExists(c.name), c.exists) << c.name;
        EXPECT_EQ(TableExists(c.name, true), c.exists) << c.name;
    }
}

TEST_F(StatementServicesTest, ADirectDatabaseThatCannotBeReachedIsAClearError)
{
    // Port 1 on the loopback address is expected to refuse the connection.
    SetDirectDatabase("db", "127.0.0.1:1", "user", "secret");
    try {
        // The connection is attempted when a query is requested, not when the parameters are set.
        GetDirectQuery();
        FAIL() << "connected";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot connect to database db on 127.0.0.1")) << e.what();
        // The password given to SetDirectDatabase must not appear in the message.
        EXPECT_FALSE(e.message().contains("secret"));
    }
}

TEST_F(StatementServicesTest, DirectQueriesRunOnTheAppsServerDatabasePerThread)
{
    MariaDbServer& server = MariaDbServer::shared();
    const QString database = server.createDatabase("statement_services");
    SetDirectDatabase(database, server.serverAddress(), server.user(), server.password());

    // The table name contains a backquote, doubled inside the quotes, so names must pass through
    // unchanged.
    ExecuteServerSQL("CREATE TABLE `it``ems` (id INT PRIMARY KEY, name VARCHAR(20))");
    {
        ExecuteServerSQL("INSERT INTO `it``ems` VALUES (1, 'Grüße')");
        auto insert = GetDirectQuery();
        insert->SetSQL("INSERT INTO `it``ems` VALUES (:id, :name)");
        insert->SetParam("id", 2);
        insert->SetParam("name", "it's");
        insert->ExecSQL();

        // With these arguments the query is expected to be scrollable, and the text read back must
        // keep its non-ASCII letters.
        auto q = SelectServerSQL("SELECT name FROM `it``ems` ORDER BY id", false, true);
        EXPECT_FALSE(q->IsUnidirectional());
        EXPECT_EQ(q->Value(0).toString(), "Grüße");
        q->Next();
        EXPECT_EQ(q->Value(0).toString(), "it's");

        // A worker gets a connection of its own.
        QStringList seen;
        QString error;
        // Exceptions are caught inside the worker, because one escaping a std::thread would end
        // the program; the captured message is checked after join.
        std::thread worker([&] {
            try {
                auto bq = SelectServerSQL("SELECT name FROM `it``ems` ORDER BY id", true);
                for (; !bq->Eof(); bq->Next()) seen << bq->Value(0).toString();
                ExecuteServerSQL("DELETE FROM `it``ems` WHERE id = 1", true);
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        worker.join();
        EXPECT_EQ(error, "");
        EXPECT_EQ(seen, QStringList({"Grüße", "it's"}));
        // The foreground connection sees the worker's delete: two rows minus one leaves one.
        EXPECT_EQ(SelectServerSQL("SELECT COUNT(*) FROM `it``ems`")->Value(0).toInt(), 1);
    }

    // Queries do not outlive a change of the connection's parameters.
    SetDirectDatabase(database, server.serverAddress(), server.user(), "wrong-password");
    try {
        // A new query must use the new parameters, so the wrong password makes it fail instead of
        // reusing the working connection.
        GetDirectQuery();
        FAIL() << "connected";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot connect to database " + database)) << e.what();
        EXPECT_FALSE(e.message().contains("wrong-password"));
    }
}

class ImportTest : public StatementServicesTest {
protected:
    void SetUp() override
    {
        StatementServicesTest::SetUp();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: logged errors are not reported
        // The definition is parsed into a table that the SQL below calls Stock_List, and
        // CreateLocalTable then creates it in the local database.
        FTable = ImportTableFromDef("Stock List|$00831|$0163Code|$0027Code;Code;Text;10;Qty;Quantity;Number;5;Note;Note;Text;20");
        CreateLocalTable(nullptr, *FTable, QString());
    }
    std::unique_ptr<TPelTable> FTable;
};

TEST_F(ImportTest, LinesAreInsertedAfterTheHeaderAndShortLinesFilledWithEmptyText)
{
    const QStringList lines = {"Code;Quantity;Note", "A1;5;first", "B2;7", "C3;1.5;it's \"quoted\""};
    // The last argument of 1 skips the header line "Code;Quantity;Note"; the next test passes 0
    // and imports every line.
    EXPECT_TRUE(ImportRecords(*FTable, lines, 1));
    // B2 has no note, so Note is stored as empty text (Note IS NULL gives 0), and quotes inside a
    // field are kept as they are.
    EXPECT_EQ(rows("SELECT Code, Qty, Note, Note IS NULL FROM Stock_List ORDER BY Code"),
              QStringList({"A1|5|first|0", "B2|7||0", "C3|1.5|it's \"quoted\"|0"}));
}

TEST_F(ImportTest, AFailureInTheMiddleStoresNothingAndIsLogged)
{
    ASSERT_TRUE(ImportRecords(*FTable, {"OLD;1;kept"}, 0));
    // Cleared so that the checks below see only the message from the failing import.
    Pelmora::LastError = QString();
    // The third line repeats a primary key.
    EXPECT_FALSE(ImportRecords(*FTable, {"N1;1;a", "N2;2;b", "N1;3;c", "N4;4;d"}, 0));
    // N1 and N2 went in before the failure but are gone, so the whole import is undone, not just
    // the bad line.
    EXPECT_EQ(rows("SELECT Code FROM Stock_List"), QStringList({"OLD"}));
    EXPECT_TRUE(Pelmora::LastError.get().contains("Import error")) << Pelmora::LastError.get().toStdString();
    EXPECT_TRUE(Pelmora::LastError.get().contains("Error importing records into table Stock_List"));
    // The connection is usable afterwards: no transaction was left open.
    EXPECT_TRUE(ImportRecords(*FTable, {"N9;9;z"}, 0));
    // OLD plus N9 makes two rows.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Stock_List"), QStringList({"2"}));
}

class CreateImportTableTest : public StatementServicesTest {
protected:
    void SetUp() override
    {
        StatementServicesTest::SetUp();
        // The app sits in a designer folder under the home directory, and the files it reads sit
        // in ToTerminal beside main.pel.
        FAppDir = homeDir() + "/designer";
        QDir().mkpath(FAppDir + "/ToTerminal");
        Pelmora::CommandLineFiles = QStringList{FAppDir + "/main.pel"};
    }
    void write(const QString& name, const QByteArray& data)
    {
        QFile f(FAppDir + "/ToTerminal/" + name);
        // A fatal assertion in a void helper returns from the helper only, after marking the test
        // as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QString FAppDir;
};

TEST_F(CreateImportTableTest, LocalTestModeReadsTheFileBesideTheAppInItsEncoding)
{
    const QString def = "Prices|$00831|$0027Item;Item;Text;10;Price;Price;Number;5";
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    // The files are UTF-8 with a byte order mark and CRLF line ends, UTF-16LE with a byte order
    // mark, and plain ASCII without a final newline, and each must be read correctly.
    write("utf8.csv", QByteArray("\xEF\xBB\xBF") + "Item;Price\r\nKäse;2.5\r\nBrot;1\r\n");
    write("utf16.csv", utf16(QString("Item;Price\nÄpfel;3\n")));
    write("plain.csv", "Item;Price\nMilch;0.99");

    EXPECT_EQ(CreateImportTable(def, "utf8.csv"), "");
    // The header line is not imported, and each call replaces the rows of the previous file, as
    // the following checks show.
    EXPECT_EQ(rows("SELECT Item, Price FROM Prices"), QStringList({"Käse|2.5", "Brot|1"}));
    EXPECT_EQ(CreateImportTable(def, "utf16.csv"), "");
    EXPECT_EQ(rows("SELECT Item, Price FROM Prices"), QStringList({"Äpfel|3"}));
    EXPECT_EQ(CreateImportTable(def, "plain.csv"), "");
    EXPECT_EQ(rows("SELECT Item, Price FROM Prices"), QStringList({"Milch|0.99"}));
    // Bytes that are not UTF-8 are Windows-1252, the code page such files were written in.
    write("cp1252.csv", "Item;Price\r\nCaf\xE9 \x80;2\r\n\x9Cuf;3\r\n");
    EXPECT_EQ(CreateImportTable(def, "cp1252.csv"), "");
    EXPECT_EQ(rows("SELECT Item, Price FROM Prices"), QStringList({"Caf\u00e9 \u20ac|2", "\u0153uf|3"}));

    // A missing file leaves the new table empty.
    EXPECT_EQ(CreateImportTable(def, "absent.csv"), "");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Prices"), QStringList({"0"}));
}

TEST_F(CreateImportTableTest, FailuresComeBackAsTextNeverAsExceptions)
{
    write("dup.csv", "A;1\nA;2\n");
    // A repeated key comes back as returned text containing "Import error", not as a thrown
    // exception.
    EXPECT_TRUE(CreateImportTable("Dup|$0163Item|$0027Item;Item;Text;10;Price;Price;Number;5", "dup.csv")
                    .contains("Import error"));
    // A definition with "ten" where the others give a number also yields an error text.
    EXPECT_FALSE(CreateImportTable("Bad|$0027Item;Item;Text;ten", "x.csv").isEmpty());
    // A name that climbs out of the ToTerminal folder is refused with "Invalid file name".
    const QString escape = CreateImportTable("Esc|$0027Item;Item;Text;10", "../../secret.csv");
    EXPECT_TRUE(escape.contains("Invalid file name")) << escape.toStdString();
}

}  // namespace
