/*
 * Tests the local SQLite layer: opening and closing the database file, the system, settings,
 * errors and deleted-records tables, and reading and writing settings. It also covers connections
 * kept per thread, and how locks, busy waits and commit retries behave when several connections
 * share one file. The fixture opens the database file in the app data folder and makes the system
 * tables before each test, then closes the database after it. Tests that need a second party open
 * their own TPelmoraConnection on the same file, in this thread or in another one, to hold locks
 * the foreground connection must meet.
 */
#include "engine/PelmoraDatabase.h"
#include "engine/SqliteStatement.h"
#include "engine/StatementServices.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/OpenHandles.h"
#include "support/PelmoraTest.h"

#include <QFile>
#include <QSqlDatabase>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

class DatabaseTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        // FFile keeps the path, so tests can open further connections to the same file.
        FFile = GetAppDataPath() + "QVDatabase";
        OpenLocalDatabase(FFile);
        CreateSystemTables();
    }
    void TearDown() override
    {
        // The database is closed before the base class's TearDown, reversing the order of SetUp.
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }

    QStringList columns(const QString& table)
    {
        auto q = GetQuery();
        // QuoteIdent lets the table name hold quotes; the declared type is upper-cased so a
        // comparison ignores how it was spelled.
        q->SetSQL("PRAGMA table_info(" + QuoteIdent(table) + ")");
        q->Open();
        QStringList result;
        for (; !q->Eof(); q->Next()) result << q->AsString("name") + " " + q->AsString("type").toUpper();
        return result;
    }
    int count(const QString& sql)
    {
        auto q = GetQuery();
        q->SetSQL(sql);
        q->Open();
        // Reads column 0 of the first row, so callers pass a query that yields a single value,
        // such as COUNT(*).
        return q->Value(0).toInt();
    }

    QString FFile;
};

TEST_F(DatabaseTest, SchemaTablesHaveTheirColumns)
{
    CreateSettingsTable(false);
    CreateDeletedRecordsTable();
    EXPECT_EQ(columns("PelmoraSystemTable"), QStringList({"keyfield TEXT", "datafield TEXT", "rectype TEXT"}));
    // SQLite table names compare without regard to case, so a different spelling finds the same
    // table.
    EXPECT_EQ(columns("PelMoraSystemTable"), columns("PelmoraSystemTable"));  // names ignore case
    EXPECT_EQ(columns("PelmoraErrorsTable"), QStringList({"timefield TEXT", "error TEXT"}));
    EXPECT_EQ(columns("PelmoraSettingsTable"), QStringList({"keyfield VARCHAR(100)", "datafield TEXT"}));
    EXPECT_EQ(columns("DeletedRecords"), QStringList({"ItemNom INTEGER", "tableName VARCHAR(50)", "recId INTEGER"}));
}

TEST_F(DatabaseTest, CreatingAgainKeepsOrDropsRowsAsAsked)
{
    WriteSystemSetting(nullptr, "appid", "A-1");
    CreateSettingsTable(false);
    auto q = GetQuery();
    q->SetSQL("INSERT INTO PelmoraSettingsTable VALUES ('k', 'v')");
    q->ExecSQL();
    q->SetSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('t', 5)");
    EXPECT_THROW(q->ExecSQL(), EDatabaseError);  // not created yet
    CreateDeletedRecordsTable();
    // The same SQL, left on the query after its failure, runs unchanged once the table exists.
    q->ExecSQL();

    // Making the tables again without the drop flag keeps the stored setting and the settings row.
    CreateSystemTables();
    CreateSettingsTable(false);
    EXPECT_EQ(ReadSystemSetting(nullptr, "appid", ""), "A-1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraSettingsTable"), 1);

    // True drops the settings rows; DeletedRecords takes no flag, and making it again empties it.
    CreateSettingsTable(true);
    CreateDeletedRecordsTable();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraSettingsTable"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DeletedRecords"), 0);
}

TEST_F(DatabaseTest, SettingsRowsReadDefaultsAndAreReplacedNotDoubled)
{
    // A missing key gives back whatever default is passed, the empty one included.
    EXPECT_EQ(ReadSystemSetting(nullptr, "server", "https://default"), "https://default");
    EXPECT_EQ(ReadSystemSetting(nullptr, "server", ""), "");

    auto other = GetQuery();
    // A row with the same key but rectype C shows that settings writes touch only their own kind
    // of row.
    other->SetSQL("INSERT INTO PelmoraSystemTable VALUES ('devicename', 'layout', 'C')");
    other->ExecSQL();

    WriteSystemSetting(nullptr, "devicename", "first");
    WriteSystemSetting(other.get(), "devicename", "second");
    // A key holding a quote and the text of a statement is stored and read back as plain text.
    WriteSystemSetting(nullptr, "it's; DROP TABLE x", "quoted");
    WriteSystemSetting(nullptr, "empty", "");

    // The write through the other query replaced the first one, leaving a single S row for the
    // key, which holds 'second'.
    EXPECT_EQ(ReadSystemSetting(other.get(), "devicename", "none"), "second");
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraSystemTable WHERE rectype = 'S' AND keyfield = 'devicename'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraSystemTable WHERE rectype = 'C'"), 1);  // other row types stay
    EXPECT_EQ(ReadSystemSetting(nullptr, "it's; DROP TABLE x", ""), "quoted");
    // An empty stored value is still a value, so the default is not used.
    EXPECT_EQ(ReadSystemSetting(nullptr, "empty", "default"), "");
}

// What a start reads in one statement, by what the system table and the schema hold.
TEST_F(DatabaseTest, TheStartReadTakesEachKeysFirstSettingsRowTheAppRowsAndTheErrorsTable)
{
    struct Case {
        const char* name;
        QStringList statements;
        QHash<QString, QString> settings;
        int appRows;
        bool errorsTable;
    };
    const QStringList keys{"appid", "server", "password"};
    // The expected map holds only keys from the asked-for list and only rows of rectype S; for a
    // key with two rows it holds the first row's value.
    const Case cases[] = {
        {"empty tables", {}, {}, 0, true},
        {"first row of a key; other kinds and keys left out",
         {"INSERT INTO PelmoraSystemTable VALUES ('server', 'http://a/', 'S')",
          "INSERT INTO PelmoraSystemTable VALUES ('server', 'http://b/', 'S')",
          "INSERT INTO PelmoraSystemTable VALUES ('password', 'other kind', 'X')",
          "INSERT INTO PelmoraSystemTable VALUES ('devicename', 'not asked', 'S')"},
         {{"server", "http://a/"}},
         0,
         true},
        {"NULL and non-Latin values, numbers as text",
         {"INSERT INTO PelmoraSystemTable VALUES ('appid', NULL, 'S')",
          "INSERT INTO PelmoraSystemTable VALUES ('password', 'Код 7 ✓', 'S')",
          "INSERT INTO PelmoraSystemTable VALUES ('server', 42, 'S')"},
         {{"appid", ""}, {"password", "Код 7 ✓"}, {"server", "42"}},
         0,
         true},
        {"app rows counted",
         {"INSERT INTO PelmoraSystemTable VALUES ('a', 'x', 'A')", "INSERT INTO PelmoraSystemTable VALUES ('b', 'y', 'A')"},
         {},
         2,
         true},
        {"no errors table", {"DROP TABLE PelmoraErrorsTable"}, {}, 0, false},
        {"errors table as a view in other case",
         {"DROP TABLE PelmoraErrorsTable", "CREATE VIEW pelmoraerrorstable AS SELECT 1 AS timefield, 2 AS error"},
         {},
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = GetQuery();
        // Each case first drops the system and errors tables, whatever their type, after looking
        // them up in sqlite_master; the lowercase spelling finds the view an earlier case left.
        for (const char* table : {"PelmoraSystemTable", "PelmoraErrorsTable", "pelmoraerrorstable"}) {
            q->SetSQL(QString("SELECT type FROM sqlite_master WHERE name = '%1'").arg(table));
            q->Open();
            // An absent table yields no row, so the type stays empty and nothing is dropped.
            const QString type = q->Eof() ? QString() : q->Value(0).toString();
            q->Close();
            if (!type.isEmpty()) {
                q->SetSQL("DROP " + type + " " + table);
                q->ExecSQL();
            }
        }
        CreateSystemTables();
        for (const QString& sql : c.statements) {
            q->SetSQL(sql);
            q->ExecSQL();
        }
        // One call yields the asked-for settings, the count of rows of rectype A, and whether an
        // errors table or view exists under any case of its name.
        const TStartSettings start = ReadStartSettings(nullptr, keys);
        EXPECT_EQ(start.settings, c.settings);
        EXPECT_EQ(start.appRows, c.appRows);
        EXPECT_EQ(start.errorsTable, c.errorsTable);
        // The plain settings read must give the same map as the start read.
        EXPECT_EQ(ReadSystemSettings(nullptr, keys), c.settings);
        // A null value reads as the empty text, as one read by key does.
        for (const QString& key : c.settings.keys())
            EXPECT_EQ(ReadSystemSetting(nullptr, key, "none"), c.settings.value(key));
    }

    // Without the system table the read fails (a first start makes the tables).
    auto q = GetQuery();
    q->SetSQL("DROP TABLE PelmoraSystemTable");
    q->ExecSQL();
    // Both reads throw rather than return an empty result.
    EXPECT_THROW(ReadStartSettings(nullptr, keys), EDatabaseError);
    EXPECT_THROW(ReadSystemSettings(nullptr, keys), EDatabaseError);
}

TEST_F(DatabaseTest, AFailedSettingsWriteKeepsTheOldValue)
{
    WriteSystemSetting(nullptr, "password", "old");
    auto q = GetQuery();
    // The trigger stops only an insert of 'bad'; the old value surviving shows that a failed write
    // does not leave the key without its row.
    q->SetSQL("CREATE TRIGGER refuse BEFORE INSERT ON PelmoraSystemTable WHEN NEW.datafield = 'bad' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    q->ExecSQL();

    EXPECT_THROW(WriteSystemSetting(nullptr, "password", "bad"), EDatabaseError);
    EXPECT_EQ(ReadSystemSetting(nullptr, "password", "missing"), "old");
    WriteSystemSetting(nullptr, "password", "new");  // the connection is usable afterwards
    EXPECT_EQ(ReadSystemSetting(nullptr, "password", "missing"), "new");
}

TEST_F(DatabaseTest, AWorkerThreadWritesOnItsOwnConnectionWhileTheMainThreadReads)
{
    constexpr int rows = 100;
    // Qt's named connections are counted, so the worker's own connection can be seen to appear and
    // then to go.
    const int namesBefore = QSqlDatabase::connectionNames().size();
    std::atomic<bool> done{false};
    std::atomic<int> namesInWorker{0};
    std::atomic<bool> ownConnection{false};
    QString workerError;
    TPelmoraConnection* foreground = &LocalConnection();

    std::thread worker([&] {
        try {
            TPelmoraConnection& mine = LocalConnection(true);
            // The worker must get a connection different from the foreground one, and asking again
            // without the flag from the same thread must return that same connection.
            ownConnection = &mine != foreground && &LocalConnection(false) == &mine;
            auto q = GetQuery(true);
            for (int i = 0; i < rows; ++i) WriteSystemSetting(q.get(), QString("k%1").arg(i), QString("v%1").arg(i));
            namesInWorker = QSqlDatabase::connectionNames().size();
        } catch (const std::exception& e) {
            workerError = e.what();
        }
        done = true;
    });

    int reads = 0;
    while (!done) {
        // Cycles through the keys while the worker writes; each read must see either no row or the
        // finished value.
        const int i = reads++ % rows;
        const QString value = ReadSystemSetting(nullptr, QString("k%1").arg(i), "unset");
        ASSERT_TRUE(value == "unset" || value == QString("v%1").arg(i)) << value.toStdString();
    }
    worker.join();

    EXPECT_EQ(workerError, "");
    EXPECT_TRUE(ownConnection);
    EXPECT_EQ(namesInWorker, namesBefore + 1);
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), namesBefore);  // closed with its thread
    for (int i = 0; i < rows; ++i) EXPECT_EQ(ReadSystemSetting(nullptr, QString("k%1").arg(i), ""), QString("v%1").arg(i));
}

// Another connection adds columns after this one has read the table: every way of reading it
// here gets all the columns and their values from the first row on, and holds no lock after.
TEST_F(DatabaseTest, ATableChangedByAnotherConnectionIsReadWithItsNewColumns)
{
    struct Case {
        const char* what;
        bool scrollable;
        bool bound;
        bool inTransaction;
    };
    const Case cases[] = {
        {"forward-only", false, false, false},
        {"scrollable", true, false, false},
        {"with a parameter", false, true, false},
        {"inside a transaction", false, false, true},
    };
    const auto onOther = [&](const QString& sql) {
        TPelmoraConnection other;
        other.InitLocal(FFile);
        other.Open();
        TPelmoraQuery q(other, true);
        q.SetSQL(sql);
        q.ExecSQL();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecuteSQL("DROP TABLE IF EXISTS items");
        ExecuteSQL("CREATE TABLE items (ItemNom INTEGER, name TEXT)");
        ExecuteSQL("INSERT INTO items VALUES (1, 'a'), (2, 'b')");
        // This read makes the connection know the table with two columns before the other
        // connection adds forty more.
        EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 2);  // this connection now knows two columns
        for (int i = 0; i < 40; ++i) onOther(QString("ALTER TABLE items ADD COLUMN c%1 TEXT DEFAULT 'd%1'").arg(i));

        if (c.inTransaction) LocalConnection().StartTransaction();
        auto q = GetQuery(false, c.scrollable);
        q->SetSQL(c.bound ? "SELECT * FROM items WHERE ItemNom >= :from ORDER BY ItemNom" : "SELECT * FROM items ORDER BY ItemNom");
        if (c.bound) q->SetParam("from", 1);
        q->Open();
        // ItemNom and name plus c0 to c39 make 42 fields.
        ASSERT_EQ(q->FieldCount(), 42);
        QStringList rows;
        for (; !q->Eof(); q->Next()) rows << q->AsString("name") + " " + q->AsString("c0") + " " + q->AsString("c39");
        // Rows that existed before the change read the new columns' defaults.
        EXPECT_EQ(rows, (QStringList{"a d0 d39", "b d0 d39"}));
        q->Close();
        if (c.inTransaction) LocalConnection().Commit();
        onOther("INSERT INTO items (ItemNom, name) VALUES (3, 'c')");  // no read left behind
    }
    // A statement that fails ends the read it began.
    onOther("ALTER TABLE items ADD COLUMN late TEXT");
    auto bad = GetQuery();
    bad->SetSQL("SELECT missing FROM items");
    // Naming an unknown column makes Open throw; the insert that follows succeeds only if that
    // failure left no read open.
    EXPECT_THROW(bad->Open(), EDatabaseError);
    onOther("INSERT INTO items (ItemNom, name) VALUES (4, 'd')");
}

TEST_F(DatabaseTest, AWorkersKeptConnectionClosesOnlyWhenItWouldHoldTheFile)
{
    WriteSystemSetting(nullptr, "a", "1");
    WriteSystemSetting(nullptr, "b", "2");
    bool idleKept = false, readingClosed = false, transactionClosed = false;
    QString workerError;
    std::unique_ptr<TPelmoraQuery> reading;
    std::thread worker([&] {
        try {
            TPelmoraConnection& mine = LocalConnection(true);
            // A connection with nothing under way is kept.
            CloseThreadLocalConnectionIfBusy();
            idleKept = mine.Connected();

            reading = GetQuery(true);
            reading->SetSQL("SELECT datafield FROM PelmoraSystemTable");
            reading->Open();  // stands on its first row: the file stays read
            // An open read counts as busy, so the connection is closed under the live query, which
            // is dropped afterwards.
            CloseThreadLocalConnectionIfBusy();
            readingClosed = !mine.Connected();
            reading.reset();

            // A transaction holding an uncommitted write also counts as busy; closing the
            // connection discards the write, as the main thread checks below.
            LocalConnection(true).StartTransaction();
            WriteSystemSetting(GetQuery(true).get(), "c", "3");
            CloseThreadLocalConnectionIfBusy();
            transactionClosed = !mine.Connected();
        } catch (const std::exception& e) {
            workerError = e.what();
        }
    });
    worker.join();

    EXPECT_EQ(workerError, "");
    EXPECT_TRUE(idleKept);
    EXPECT_TRUE(readingClosed);
    EXPECT_TRUE(transactionClosed);
    EXPECT_EQ(ReadSystemSetting(nullptr, "c", "unset"), "unset") << "the open transaction was rolled back";
    WriteSystemSetting(nullptr, "d", "4");  // nothing holds the file
    EXPECT_EQ(ReadSystemSetting(nullptr, "d", ""), "4");
}

TEST_F(DatabaseTest, AConnectionRefusesUseFromAnotherThread)
{
    TPelmoraConnection& foreground = LocalConnection();
    QString error;
    std::thread other([&] {
        try {
            // A query on the foreground connection made from another thread must throw an error
            // whose message mentions the thread.
            TPelmoraQuery q(foreground, true);
            q.SetSQL("SELECT 1");
            q.Open();
        } catch (const EDatabaseError& e) {
            error = e.message();
        }
    });
    other.join();
    EXPECT_TRUE(error.contains("thread")) << error.toStdString();
}

TEST_F(DatabaseTest, AStatementWaitsForAShortLockInsteadOfFailing)
{
    // The busy time-out lets a writer wait while another connection finishes its write.
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        TPelmoraConnection conn;
        conn.InitLocal(FFile);
        conn.Open();
        TPelmoraQuery q(conn, true);
        // The holder's commit must not wait on a busy disk: only the lock's length is under test.
        q.SetSQL("PRAGMA synchronous=OFF");
        q.ExecSQL();
        q.SetSQL("BEGIN IMMEDIATE");
        q.ExecSQL();
        q.SetSQL("INSERT INTO PelmoraErrorsTable VALUES ('t', 'holder')");
        q.ExecSQL();
        locked = true;
        while (!release) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        q.SetSQL("COMMIT");
        q.ExecSQL();
    });
    while (!locked) std::this_thread::yield();
    release = true;
    auto q = GetQuery();
    q->SetSQL("INSERT INTO PelmoraErrorsTable VALUES ('t', 'main')");
    EXPECT_NO_THROW(q->ExecSQL());
    holder.join();
    // Both inserts landed: the holder's and the one that waited.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraErrorsTable"), 2);
}

TEST_F(DatabaseTest, ALockHeldLongerFailsWithTheBusyCode)
{
    TPelmoraConnection other;
    other.InitLocal(FFile);
    other.Open();
    TPelmoraQuery hold(other, true);
    // The write lock is taken and kept through the insert below, so the busy wait runs out.
    hold.SetSQL("BEGIN IMMEDIATE");
    hold.ExecSQL();

    auto q = GetQuery();
    q->SetSQL("INSERT INTO PelmoraErrorsTable VALUES ('t', 'main')");
    try {
        q->ExecSQL();
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        // The native code is printed if the error is not classed as busy or locked.
        EXPECT_TRUE(e.isBusyOrLocked()) << e.what() << " code " << e.nativeCode().toStdString();
    }
    // Ending the transaction frees the file before the fixture closes it.
    hold.SetSQL("ROLLBACK");
    hold.ExecSQL();
}

// A reader that keeps the file longer than one busy wait: the commit, which needs the file to
// itself, meets "busy" and is repeated, on every road that commits.
TEST_F(DatabaseTest, ACommitThatMeetsALongReadIsRepeatedUntilItGoesThrough)
{
    // A short retry delay keeps the test quick; it is set to 100 at the end.
    SetLockRetryDelay(10);
    struct Road {
        const char* name;
        std::function<void()> write;
    };
    const Road roads[] = {
        {"WithLockedTransaction",
         [] { WithLockedTransaction([] { ExecuteSQL("INSERT INTO PelmoraErrorsTable VALUES ('t', 'locked')"); }); }},
        {"InTransaction",
         [] {
             TPelmoraConnection& conn = LocalConnection();
             InTransaction(conn, [] { ExecuteSQL("INSERT INTO PelmoraErrorsTable VALUES ('t', 'in')"); });
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::atomic<bool> reading{false};
        std::thread reader([&] {
            TPelmoraConnection conn;
            conn.InitLocal(FFile);
            conn.Open();
            conn.StartTransaction();
            TPelmoraQuery q(conn, true);
            q.SetSQL("SELECT COUNT(*) FROM PelmoraSystemTable");
            q.Open();  // the shared lock is taken and kept until the transaction ends
            reading = true;
            // 600 ms is longer than one busy wait, so the first try at a commit meets busy and has
            // to be repeated.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            q.Close();
            conn.Rollback();
        });
        while (!reading) std::this_thread::yield();
        // Taken while the reader holds its shared lock; counting needs only a shared lock, not the
        // file to itself.
        const int before = count("SELECT COUNT(*) FROM PelmoraErrorsTable");
        EXPECT_NO_THROW(road.write());
        reader.join();
        // Exactly one row more: repeating the commit did not insert twice.
        EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraErrorsTable"), before + 1);
    }
    SetLockRetryDelay(100);
}

// A connection closed while a statement of its own handle lives: the statement is finalized
// first, so the handle and its file really close; the statement then refuses to run.
TEST_F(DatabaseTest, ClosingAConnectionFinalizesItsStatementsAndLetsTheFileGo)
{
    // OpenHandlesOf counts the handles this process has open on the file; the fixture's connection
    // accounts for one.
    ASSERT_EQ(OpenHandlesOf(FFile), 1);
    {
        auto conn = std::make_unique<TPelmoraConnection>();
        conn->InitLocal(FFile);
        conn->Open();
        ASSERT_EQ(OpenHandlesOf(FFile), 2);
        // The statement is prepared on the second connection and reads once.
        TSqliteStatement statement(*conn, "SELECT COUNT(*) FROM PelmoraSystemTable");
        EXPECT_EQ(statement.FirstValue().toInt(), 0);
        conn->Close();
        EXPECT_EQ(OpenHandlesOf(FFile), 1) << "no handle is forgotten open";
        try {
            statement.Step();
            FAIL() << "a statement of a closed connection ran";
        } catch (const EDatabaseError& e) {
            // The message is compared in full, so its wording is fixed.
            EXPECT_EQ(e.message(), "The statement's database connection was closed.");
        }
        conn.reset();  // the statement outlives its connection object too
    }
    // The same through the process's connections: an exchange closes the main connection under
    // a live statement.
    {
        TSqliteStatement statement(LocalConnection(), "SELECT COUNT(*) FROM PelmoraSystemTable");
        // Every local connection closes, the one the statement uses included, and no handle stays
        // open on the file.
        CloseLocalConnections();
        EXPECT_EQ(OpenHandlesOf(FFile), 0);
        ReopenLocalConnections();
        // Reopening makes new connections, so the old statement still refuses to run.
        EXPECT_THROW(statement.Step(), EDatabaseError);
    }
    EXPECT_EQ(OpenHandlesOf(FFile), 1);
    WriteSystemSetting(nullptr, "after", "1");
    EXPECT_EQ(ReadSystemSetting(nullptr, "after", ""), "1");
}

// A worker's transaction under way when the file is to be closed ends first: the close waits
// for it (the transaction holds dbLock), so nothing goes on outside a transaction that a close
// rolled back, and what the worker committed is in the file. Closes overlap.
TEST_F(DatabaseTest, AWorkersTransactionUnderWayEndsBeforeTheFileIsClosed)
{
    // step becomes 1 once the worker's transaction has written its first row, and 2 when the
    // worker ends.
    std::atomic<int> step{0};
    std::atomic<bool> committed{false};
    QString workerError;
    std::thread worker([&] {
        try {
            TPelmoraConnection& conn = LocalConnection(true);
            conn.StartTransaction();
            ExecuteSQL("INSERT INTO PelmoraErrorsTable VALUES ('t', 'first')", true);
            step = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ExecuteSQL("INSERT INTO PelmoraErrorsTable VALUES ('t', 'second')", true);
            committed = true;
            conn.Commit();
        } catch (const EDatabaseError& e) {
            workerError = e.message();
        }
        step = 2;
    });
    while (step == 0) std::this_thread::yield();
    // The close waits while the worker sleeps inside its transaction, so committed is already true
    // when it returns.
    CloseLocalConnections();
    EXPECT_TRUE(committed) << "the close waited for the worker's transaction";
    // Closes nest: after two closes, a single reopen still leaves the database closed, and a
    // second reopen is needed.
    CloseLocalConnections();
    ReopenLocalConnections();
    EXPECT_THROW(count("SELECT COUNT(*) FROM PelmoraErrorsTable"), EDatabaseError) << "one close still stands";
    ReopenLocalConnections();
    worker.join();
    EXPECT_EQ(workerError, "");
    // Both of the worker's rows were committed before the file closed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraErrorsTable"), 2);
    WriteSystemSetting(nullptr, "after", "1");
    EXPECT_EQ(ReadSystemSetting(nullptr, "after", ""), "1");
}

// A first read given to the open runs on the new foreground connection under the lock the open's
// check took: a writer cannot commit until it ends. However it ends, the file is let go and no
// transaction is left on the connection.
TEST_F(DatabaseTest, TheOpensFirstReadHoldsTheFileUntilItEndsAndThenLetsItGo)
{
    WriteSystemSetting(nullptr, "password", "stored");
    // Each case opens the file itself and passes a first read.
    CloseLocalDatabase();
    struct Case {
        const char* name;
        bool readThrows;
        bool writerHoldsTheFile;  // from before the open to the end of the read
    };
    const Case cases[] = {
        {"a read that ends", false, false},
        {"a read that fails", true, false},
        {"a file that a writer holds", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPelmoraConnection other;
        other.InitLocal(FFile);
        other.Open();
        TPelmoraQuery write(other, true);
        auto exec = [&write](const QString& sql) {
            write.SetSQL(sql);
            write.ExecSQL();
        };
        // An exclusive lock keeps even readers out, so the open's check waits its time-out and the
        // read meets busy itself.
        if (c.writerHoldsTheFile) exec("BEGIN EXCLUSIVE");

        bool ran = false;
        QString read;
        bool writerBlocked = false;
        auto firstRead = [&] {
            ran = true;
            if (c.writerHoldsTheFile) {
                // The open waited its time-out and went on; the read meets the lock itself.
                try {
                    ReadStartSettings(nullptr, {"password"});
                    read = "no busy error";
                } catch (const EDatabaseError& e) {
                    read = e.isBusyOrLocked() ? "busy" : e.message();
                }
                exec("ROLLBACK");
            } else {
                read = ReadStartSettings(nullptr, {"password"}).settings.value("password");
                // The writer may take its write lock, but its commit must fail as busy while the
                // first read still holds the file.
                exec("BEGIN IMMEDIATE");
                exec("INSERT INTO PelmoraErrorsTable VALUES ('t', 'other')");
                try {
                    exec("COMMIT");
                } catch (const EDatabaseError& e) {
                    writerBlocked = e.isBusyOrLocked();
                }
                exec("ROLLBACK");
            }
            // A failure thrown inside the read must come out of OpenLocalDatabase with its message
            // unchanged.
            if (c.readThrows) throw EDatabaseError("the read failed", "1");
        };
        if (c.readThrows) {
            try {
                OpenLocalDatabase(FFile, firstRead);
                ADD_FAILURE() << "no error";
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.message(), "the read failed");
            }
        } else {
            EXPECT_NO_THROW(OpenLocalDatabase(FFile, firstRead));
        }
        EXPECT_TRUE(ran);
        EXPECT_EQ(read, c.writerHoldsTheFile ? "busy" : "stored");
        // The writer is blocked only when it did not already hold the file itself.
        EXPECT_EQ(writerBlocked, !c.writerHoldsTheFile);
        EXPECT_EQ(LocalDatabaseFile(), FFile);

        // Let go: the other connection writes at once, and the foreground one starts a transaction.
        exec("INSERT INTO PelmoraErrorsTable VALUES ('t', 'after')");
        // InTransaction succeeding shows that no transaction was left open on the foreground
        // connection.
        EXPECT_NO_THROW(InTransaction(LocalConnection(), [] { WriteSystemSetting(nullptr, "devicename", "d"); }));
        EXPECT_EQ(count("SELECT COUNT(*) FROM PelmoraErrorsTable WHERE error = 'after'"), 1);
        exec("DELETE FROM PelmoraErrorsTable");
        // Closed so the next case opens the file afresh.
        CloseLocalDatabase();
    }
    // Reopened so the fixture's TearDown has a database to close.
    OpenLocalDatabase(FFile);
}

TEST_F(DatabaseTest, ADatabaseThatCannotBeOpenedGivesAClearError)
{
    QFile junk(GetAppDataPath() + "junk");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' do not make a database, so opening the file must fail.
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    // A path under folders that do not exist, a folder, and a file that is not a database.
    const QStringList bad = {homeDir() + "/no/such/folder/QVDatabase", GetAppDataPath(), GetAppDataPath() + "junk"};
    for (const QString& path : bad) {
        for (const bool withRead : {false, true}) {
            SCOPED_TRACE(path.toStdString() + (withRead ? " with a first read" : ""));
            bool read = false;
            try {
                if (withRead) OpenLocalDatabase(path, [&read] { read = true; });
                else OpenLocalDatabase(path);
                FAIL() << "opened";
            } catch (const EDatabaseError& e) {
                // The message starts with the path that failed, followed by a colon and the cause.
                EXPECT_TRUE(e.message().startsWith("Cannot open database " + path + ": ")) << e.what();
            }
            // The first read runs only after a successful open.
            EXPECT_FALSE(read);
            // The database that was open stays in use.
            EXPECT_EQ(LocalDatabaseFile(), FFile);
            EXPECT_EQ(ReadSystemSetting(nullptr, "x", "still"), "still");
        }
    }

    CloseLocalDatabase();
    // With no database open, both getting a query and reading a setting throw.
    EXPECT_THROW(GetQuery(), EDatabaseError);
    EXPECT_THROW(ReadSystemSetting(nullptr, "x", ""), EDatabaseError);
}

TEST_F(DatabaseTest, QueriesAreForwardOnlyUnlessScrollableInTheForeground)
{
    // Scrolling is granted only in the foreground; a worker query (first argument true) stays
    // forward-only even when scrolling is asked for.
    EXPECT_TRUE(GetQuery()->IsUnidirectional());
    EXPECT_FALSE(GetQuery(false, true)->IsUnidirectional());
    EXPECT_TRUE(GetQuery(true, true)->IsUnidirectional());

    auto q = GetQuery(false, true);
    q->SetSQL("SELECT 1 AS n UNION ALL SELECT 2");
    q->Open();
    q->Next();
    EXPECT_EQ(q->Value("N").toInt(), 2);  // field names ignore case
    // Going back to the first row works here because this query is scrollable.
    q->First();
    EXPECT_EQ(q->Value("n").toInt(), 1);
    EXPECT_THROW(q->Value("missing"), EDatabaseError);
}

TEST(QuoteIdentTest, QuotesAndDoublesTheQuoteCharacter)
{
    EXPECT_EQ(QuoteIdent("Plain"), "\"Plain\"");
    EXPECT_EQ(QuoteIdent("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(QuoteIdent("t`x", '`'), "`t``x`");
    // The text inside the quotes is kept as it stands; only the quote character is doubled.
    EXPECT_EQ(QuoteIdent("x); DROP TABLE y; --", '`'), "`x); DROP TABLE y; --`");
    // Text literals double their single quotes, and empty text becomes a pair of quotes.
    EXPECT_EQ(SqlTextLiteral("O'Brien"), "'O''Brien'");
    EXPECT_EQ(SqlTextLiteral(""), "''");
}

}  // namespace
