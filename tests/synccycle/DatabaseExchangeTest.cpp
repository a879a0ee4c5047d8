/*
 * Tests the sync cycle's whole-database exchange. The client uploads its local SQLite file, the
 * fake server answers with a replacement file, and the cycle checks that file, carries the
 * device's unsent rows and queued deletions into it, and puts it in use for every thread's
 * connection. The helpers build server files from SQL statements, read uploaded bytes back as a
 * database, and query the live local database. The Worker class runs jobs on a second thread with
 * its own local connection, so tests can see how that thread fares before, during and after the
 * swap. Each test sets a "db" handler on the fixture's server, calls runCycle, then checks
 * messages, executed actions, files on disk and table contents.
 */
#include "SyncCycleFixture.h"

#include "engine/DueWork.h"
#include "engine/PelTable.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SentAdditions.h"
#include "engine/SyncSendRequest.h"
#include "engine/SyncThread.h"
#include "support/HostileValues.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace {

// A database file made by the statements, as its bytes.
QByteArray databaseBytes(const QStringList& statements)
{
    // The temporary directory deletes itself and the file when the function returns, so the bytes
    // are read before that, at the return.
    QTemporaryDir dir;
    const QString path = dir.filePath("server.db");
    {
        // A named connection keeps this file apart from the connections the engine uses. The inner
        // scope ends the QSqlDatabase handle before removeDatabase, which Qt needs in order to
        // drop a connection that is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "server-maker");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        // A failing statement is reported with its text, but the loop goes on and runs the rest.
        for (const QString& statement : statements) EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase("server-maker");
    return fileBytes(path);
}

// A database file as the server would send it: table "fresh" with the given rows.
QByteArray serverDatabase(const QStringList& rows, int padding = 0)
{
    // ItemNom as an integer primary key is SQLite's rowid, so rows inserted without it are
    // numbered 1, 2, ... in order.
    QStringList statements{"CREATE TABLE fresh (ItemNom integer primary key, v TEXT)", "CREATE INDEX fresh_v ON fresh (v)"};
    for (const QString& r : rows) statements << "INSERT INTO fresh (v) VALUES ('" + r + "')";
    // Padding rows of 200 characters make the file span many pages. The DELETE below removes them
    // again, so the table keeps only the given rows, while the freed pages stay in the file
    // because SQLite does not vacuum by default.
    for (int i = 0; i < padding; ++i)
        statements << "INSERT INTO fresh (v) VALUES ('" + QString(200, QChar('a' + i % 26)) + "')";
    statements << "DELETE FROM fresh WHERE length(v) = 200";
    return databaseBytes(statements);
}

// The first column of what a statement selects from a database file given as its bytes.
QStringList selectFrom(const QByteArray& file, const QString& sql)
{
    // The bytes are written to a temporary file so that they can be opened as a database. The
    // tests use this to read what went up to the server.
    QTemporaryDir dir;
    const QString path = dir.filePath("sent.db");
    writeFile(path, file);
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sent-reader");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) out << q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase("sent-reader");
    return out;
}

// Reads the first column of each row through the engine's own SelectSQL on the local database, as
// text. Worker jobs pass true for background, and checks on the test thread pass false. An empty
// result gives an empty list.
QStringList column(const QString& sql, bool background = false)
{
    QStringList out;
    auto q = SelectSQL(sql, background);
    for (; !q->Eof(); q->Next()) out << q->Value(0).toString();
    return out;
}

// A thread of the client's that keeps its own local connection, running one job at a time.
class Worker {
public:
    // The thread starts in the initializer and runs loop(). FThread is declared last, so the
    // mutex, the condition variable and the flags are built before the thread can touch them.
    Worker()
        : FThread([this] { loop(); })
    {
    }
    // FStop is set under the lock so loop() cannot miss it between its check and its wait. join()
    // lets a job that is running or already posted finish first, because loop() checks FStop only
    // after a job.
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> l(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    // Starts the job on the worker; done() tells when it ended.
    void start(std::function<void()> job)
    {
        // A job not yet picked up is replaced. Resetting FDone makes done() false until this job
        // has ended.
        std::lock_guard<std::mutex> l(FLock);
        FJob = std::move(job);
        FDone = false;
        FChanged.notify_all();
    }
    bool done()
    {
        // The lock is needed because loop() writes FDone on the worker thread.
        std::lock_guard<std::mutex> l(FLock);
        return FDone;
    }
    // Blocks the calling thread until the job has ended. The test thread uses it to run one step
    // on the worker connection at a time.
    void run(std::function<void()> job)
    {
        start(std::move(job));
        WaitUntil([this] { return done(); });
    }

private:
    void loop()
    {
        // The lock is held at all times except while a job runs.
        std::unique_lock<std::mutex> l(FLock);
        for (;;) {
            // The predicate covers spurious wakeups and a notify sent before the thread reached
            // the wait.
            FChanged.wait(l, [this] { return FStop || FJob; });
            if (FJob) {
                // The job is moved out and FJob cleared, so that start() can post the next job
                // while this one runs.
                auto job = std::move(FJob);
                FJob = nullptr;
                // The job runs unlocked, so the test thread can call done() or start() meanwhile,
                // and a job that blocks on the database does not block them.
                l.unlock();
                try {
                    job();
                } catch (...) {
                    // An exception escaping a std::thread would call std::terminate, so it is
                    // caught here and reported as a test failure instead.
                    ADD_FAILURE() << "the worker's job failed";
                }
                l.lock();
                FDone = true;
            }
            // Stop is checked after the job, so a job posted before the stop still runs.
            if (FStop) return;
        }
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::function<void()> FJob;
    bool FDone = false;
    bool FStop = false;
    std::thread FThread;
};

}  // namespace

// The fixture gives each test an app set up for the exchange, plus a marker table in the old local
// database.
class DatabaseExchangeTest : public SyncCycleTest {
protected:
    void SetUp() override
    {
        SyncCycleTest::SetUp();
        // Finding the "kept" table with its row 'old' after a cycle shows that the old file is
        // still the one in use. The new files never have this table.
        ExecuteSQL("CREATE TABLE kept (v TEXT)");
        ExecuteSQL("INSERT INTO kept (v) VALUES ('old')");
        loadApp({P(262, "1"), P(156, "Json server"), P(260, "db.sql"), P(261, "for [Who]"),
                 P(2, "Orders.csv;1;1;0;Products.csv;1;0;0")});
        // The first test expects the params header "for Ann", built from "for [Who]" with this
        // variable, and the msg header "note" from FServerMessage.
        panel->FVariables.append("Who", "Ann");
        panel->FServerMessage = "note";
    }
    QString dbFile() const { return LocalDatabaseFile(); }
    // The received file is written beside the local database under this name. Every test expects
    // it to be gone after the cycle.
    QString newFile() const { return QFileInfo(dbFile()).absolutePath() + "/QVDatabaseNew"; }
};

TEST_F(DatabaseExchangeTest, TheWholeFileGoesUpAndTheCheckedNewOneReplacesItForEveryThread)
{
    // Even with an export table holding a row, the cycle sends only the "db" request, as the
    // checks below show.
    createOrders();
    ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Ann', 2)");
    Worker worker;
    // The worker opens its own connection on the old file first, so the last line can show that
    // its connection also reads the new file.
    worker.run([] { EXPECT_EQ(column("SELECT v FROM kept", true), QStringList{"old"}); });
    // The file is snapshotted before the cycle to compare it with the upload body.
    const QByteArray oldBytes = fileBytes(dbFile());
    const QByteArray newBytes = serverDatabase({"new"});
    server.on("db", [newBytes](const Request&) { return headerReply({{"status", "ok"}}, newBytes.toStdString()); });

    runCycle();

    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(server.commands(), std::vector<std::string>{"db"}) << "no table steps and no status";
    const Request up = server.requests("db")[0];
    EXPECT_EQ(QByteArray::fromStdString(up.body), oldBytes);
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"appid", "dev-1"}, {"ver", "7.0.134"}, {"client", "osx"}, {"devicename", "Front desk"}, {"app", "Shop"},
        {"msg", "note"},    {"script", "db.sql"}, {"params", "for Ann"}};
    for (const auto& [name, value] : fields) EXPECT_EQ(up.header(name), value) << name;
    // Every expected header is checked by name, and "pass" must be absent.
    EXPECT_FALSE(up.hasHeader("pass"));

    // After the exchange, the local file equals the server's bytes exactly. Its table "fresh" is
    // readable, and "kept" is gone.
    EXPECT_EQ(fileBytes(dbFile()), newBytes);
    EXPECT_FALSE(QFile::exists(newFile()));
    EXPECT_EQ(column("SELECT v FROM fresh"), QStringList{"new"});
    EXPECT_FALSE(tables().contains("kept"));
    worker.run([] { EXPECT_EQ(column("SELECT v FROM fresh", true), QStringList{"new"}); });
}

TEST_F(DatabaseExchangeTest, ARefusedOrFailedExchangeLeavesTheOldDatabaseInUse)
{
    // With 200 padding rows the file runs well past byte 4096, so the damage below falls on data
    // pages.
    const QByteArray good = serverDatabase({"new"}, 200);
    QByteArray damaged = good;
    // Every seventh byte from offset 4096 on is overwritten. The first page, at SQLite's default
    // page size of 4096, stays intact, so the file still opens as a database but fails the
    // integrity check.
    for (qsizetype i = 4096; i < damaged.size(); i += 7) damaged[i] = char(0x5a);
    // Each case gives the reply headers, the body, and a fragment the single error message must
    // contain. "no status" expects an empty status after the word. In "error", the error header
    // decides even with status ok.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        QByteArray body;
        const char* error;
    } cases[] = {
        {"not a database", {{"status", "ok"}}, QByteArray("hello, world"), "is not an SQLite database"},
        {"nothing", {{"status", "ok"}}, QByteArray(), "is not an SQLite database"},
        {"cut short", {{"status", "ok"}}, good.left(good.size() / 2), "QVDatabaseNew is damaged"},
        {"damaged pages", {{"status", "ok"}}, damaged, "QVDatabaseNew is damaged"},
        {"status", {{"status", "busy"}}, good, "Sync db file status busy"},
        {"no status", {}, good, "Sync db file status "},
        {"error", {{"error", "no database for you"}, {"status", "ok"}}, good, "no database for you"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // The headers and body are copied into the handler because the server keeps it after this
        // iteration ends.
        const auto headers = c.headers;
        const std::string body = c.body.toStdString();
        server.on("db", [headers, body](const Request&) { return headerReply(headers, body); });

        runCycle();

        // A refused exchange runs no actions, where a good one runs "After".
        EXPECT_TRUE(kinds.executed().isEmpty());
        ASSERT_EQ(messages.messages().size(), 1);
        EXPECT_TRUE(messages.last().text.contains(c.error)) << messages.last().text.toStdString();
        EXPECT_FALSE(QFile::exists(newFile()));
        EXPECT_EQ(column("SELECT v FROM kept"), QStringList{"old"});
        EXPECT_FALSE(tables().contains("fresh"));
        // A write and a delete show the old database still takes writes, and they leave "kept" as
        // only 'old' for the next case.
        ExecuteSQL("INSERT INTO kept (v) VALUES ('again')");
        ExecuteSQL("DELETE FROM kept WHERE v = 'again'");
    }
}

TEST_F(DatabaseExchangeTest, ATransportFailureOrTimeOutLeavesTheOldDatabaseInUse)
{
    // A 300 ms limit against a server that sleeps 2500 ms makes the client give up. The message
    // names that limit.
    Pelmora::RequestTimeout = 300;
    server.on("db", [](const Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return headerReply({{"status", "ok"}}, serverDatabase({"new"}).toStdString());
    });
    runCycle();
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.last().text.contains("did not answer within 300 ms")) << messages.last().text.toStdString();
    EXPECT_EQ(column("SELECT v FROM kept"), QStringList{"old"});

    messages.clear();
    // A URL that refuses connections gives a transport failure. It too yields one message and
    // keeps the old file.
    Pelmora::CdsApiServer = FakeHttpServer::refusedUrl();
    runCycle();
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(column("SELECT v FROM kept"), QStringList{"old"});
    EXPECT_FALSE(QFile::exists(newFile()));
}

TEST_F(DatabaseExchangeTest, AWriteFromAnotherThreadDuringTheExchangeWaitsAndLandsInTheNewDatabase)
{
    Worker worker;
    worker.run([] { EXPECT_EQ(column("SELECT v FROM kept", true), QStringList{"old"}); });
    // The gate holds the server's reply, so the exchange stays under way while the test acts.
    Gate gate;
    const QByteArray newBytes = serverDatabase({"new"});
    server.on("db", [&gate, newBytes](const Request&) {
        gate.arrive();
        return headerReply({{"status", "ok"}}, newBytes.toStdString());
    });

    kinds.clearExecuted();
    panel->GotoAction("Start");
    panel->Run();
    // Waits until the upload has reached the server, so the exchange has started.
    ASSERT_TRUE(gate.waitArrived());
    // The worker writes to "fresh", a table that exists only in the new file.
    worker.start([] { ExecuteSQL("INSERT INTO fresh (v) VALUES ('late')", true); });
    // A 300 ms wait that times out shows the worker's write is blocked while the exchange runs.
    EXPECT_FALSE(WaitUntil([&] { return worker.done(); }, 300)) << "the write waits for the exchange";
    gate.open();
    // The cycle is over when no background task runs and the panel is idle. The worker must be
    // done too, because its write goes in only after the swap.
    ASSERT_TRUE(WaitUntil([&] { return TBackgroundTasks::running() == 0 && !panel->FRunning && worker.done(); }));

    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    // The late row is numbered after the server's row 1, so it follows 'new'.
    EXPECT_EQ(column("SELECT v FROM fresh ORDER BY ItemNom"), (QStringList{"new", "late"}));
}

TEST_F(DatabaseExchangeTest, WhileClosedEveryLocalStatementFailsAndAfterTheReopenAllWorkAgain)
{
    Worker worker;
    worker.run([] { EXPECT_EQ(column("SELECT v FROM kept", true), QStringList{"old"}); });

    // While connections are closed, a statement throws EDatabaseError on the test thread and on
    // the worker, with a fixed message. After the reopen, both threads read the same old data
    // again.
    CloseLocalConnections();
    EXPECT_THROW(column("SELECT v FROM kept"), EDatabaseError);
    worker.run([] {
        try {
            column("SELECT v FROM kept", true);
            ADD_FAILURE() << "a statement ran on a closed database";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.message(), "The local database is closed.");
        }
    });

    ReopenLocalConnections();
    EXPECT_EQ(column("SELECT v FROM kept"), QStringList{"old"});
    worker.run([] { EXPECT_EQ(column("SELECT v FROM kept", true), QStringList{"old"}); });
}

namespace {

// The closing parenthesis is left out so callers can end the table or append columns, as the NOT
// NULL case below does.
const char* const StockTable =
    "CREATE TABLE stock (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1), "
    "cds_update VARCHAR(1), name TEXT, qty REAL";

// The device's rows of stock: one from the server, one added and one changed on the device,
// and a queued deletion of row 4.
void unsentStock()
{
    // Row 1 carries no flags. Row 2 has cds_add set and row 3 has cds_update set, which mark them
    // as unsent. The DeletedRecords entry queues the deletion of row 4.
    ExecuteSQL(QString(StockTable) + ")");
    ExecuteSQL("INSERT INTO stock VALUES (1, '2024-01-01', NULL, NULL, 'server one', 1)");
    ExecuteSQL("INSERT INTO stock VALUES (2, NULL, '1', NULL, 'added', 2)");
    ExecuteSQL("INSERT INTO stock VALUES (3, '2024-01-01', NULL, '1', 'changed', 3)");
    CreateDeletedRecordsTable();
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('stock', 4)");
}

QStringList stockRows()
{
    // Each row becomes "ItemNom:name:cds_add:cds_update", with NULL flags shown empty. For
    // example, row 2 gives "2:added:1:".
    return column("SELECT ItemNom || ':' || name || ':' || IFNULL(cds_add, '') || ':' || IFNULL(cds_update, '') "
                  "FROM stock ORDER BY ItemNom");
}

}  // namespace

TEST_F(DatabaseExchangeTest, UnsentRowsAndQueuedDeletionsGoIntoTheNewDatabase)
{
    // Against the device's rows, the server has a newer row 1, its own copy of the changed row 3,
    // row 4 whose deletion is queued, and a new row 5.
    const QStringList serverStock{QString(StockTable) + ")",
                                  "INSERT INTO stock VALUES (1, '2024-02-01', NULL, NULL, 'server one v2', 1)",
                                  "INSERT INTO stock VALUES (3, '2024-01-01', NULL, NULL, 'server three', 3)",
                                  "INSERT INTO stock VALUES (4, '2024-01-01', NULL, NULL, 'to delete', 4)",
                                  "INSERT INTO stock VALUES (5, '2024-02-01', NULL, NULL, 'server five', 5)"};
    const QString queueTable = "CREATE TABLE DeletedRecords (ItemNom integer primary key,tableName VARCHAR(50), recId integer)";
    const struct {
        const char* what;
        QStringList serverQueue;
        QStringList queueAfter;
    } cases[] = {
        {"a queue of its own", {queueTable, "INSERT INTO DeletedRecords (tableName, recId) VALUES ('stock', 9)"},
         {"stock:9", "stock:4"}},
        {"the deletion queued there already", {queueTable, "INSERT INTO DeletedRecords (tableName, recId) VALUES ('stock', 4)"},
         {"stock:4"}},
        {"no queue table", {}, {"stock:4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tables are rebuilt so every case starts from the same device state.
        ExecuteSQL("DROP TABLE IF EXISTS stock");
        ExecuteSQL("DROP TABLE IF EXISTS DeletedRecords");
        unsentStock();
        const QByteArray newBytes = databaseBytes(serverStock + c.serverQueue);
        server.on("db", [newBytes](const Request&) { return headerReply({{"status", "ok"}}, newBytes.toStdString()); });

        runCycle();

        EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
        EXPECT_EQ(kinds.executed(), QStringList{"After"});
        EXPECT_FALSE(QFile::exists(newFile()));
        // Unflagged row 1 takes the server's version, added row 2 is carried in, and changed row 3
        // keeps the device's text. Row 4 stays until its queued deletion is sent.
        EXPECT_EQ(stockRows(), (QStringList{"1:server one v2::", "2:added:1:", "3:changed::1", "4:to delete::",
                                            "5:server five::"}));
        // The device's entry goes after any the server's file holds, is not repeated if already
        // there, and goes into a new queue table if the file has none.
        EXPECT_EQ(column("SELECT tableName || ':' || recId FROM DeletedRecords ORDER BY ItemNom"), c.queueAfter);
    }
}

// The server numbers its rows as an auto-increment column does, so the number of the device's
// unsent added row may be another user's row in the server's file: that row stays, and the
// device's goes in under the number after both files' largest, still marked to be sent.
TEST_F(DatabaseExchangeTest, AnAddedRowWhoseNumberTheServerGaveAwayMovesToAFreeNumber)
{
    const QString queueTable =
        "CREATE TABLE DeletedRecords (ItemNom integer primary key,tableName VARCHAR(50), recId integer)";
    // Rows put in without a number: SQLite numbers them 1, 2, ... as the server does.
    const auto numbered = [](const QStringList& names) {
        QStringList statements{QString(StockTable) + ")"};
        for (const QString& name : names)
            statements << "INSERT INTO stock (last_changed, name, qty) VALUES ('2024-02-01', '" + name + "', 1)";
        return statements;
    };
    // In case one, server row 2 is "theirs". The largest numbers are 5 on the server and 3 on the
    // device, so the added row moves to 6. In case two, number 2 is free, and in case three it
    // already holds the device's own unsent row, so the row keeps 2 and appears once.
    const struct {
        const char* what;
        QStringList server;
        QStringList after;
    } cases[] = {
        {"another user's row under the number",
         numbered({"server one v2", "theirs", "server three", "to delete", "server five"}),
         {"1:server one v2::", "2:theirs::", "3:changed::1", "4:to delete::", "5:server five::", "6:added:1:"}},
        {"the number free there",
         numbered({"server one v2"}) << "INSERT INTO stock (ItemNom, name) VALUES (3, 'server three')",
         {"1:server one v2::", "2:added:1:", "3:changed::1"}},
        {"the device's row itself, still unsent",
         numbered({"server one v2"}) << "INSERT INTO stock VALUES (2, NULL, '1', NULL, 'added', 2)",
         {"1:server one v2::", "2:added:1:", "3:changed::1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExecuteSQL("DROP TABLE IF EXISTS stock");
        ExecuteSQL("DROP TABLE IF EXISTS DeletedRecords");
        unsentStock();
        // The server's queue table is empty, so the entry for row 4 must come from the device.
        const QByteArray newBytes = databaseBytes(c.server + QStringList{queueTable});
        server.on("db", [newBytes](const Request&) { return headerReply({{"status", "ok"}}, newBytes.toStdString()); });

        runCycle();

        EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
        EXPECT_EQ(stockRows(), c.after);
        // The queued deletion names the server's row 4, whatever moved.
        EXPECT_EQ(column("SELECT tableName || ':' || recId FROM DeletedRecords"), QStringList{"stock:4"});
    }
}

// Rows the device sent as added and then changed or deleted, before the receive brought the
// server's copies: the exchanged file holds those copies already, so the change goes to its copy
// (by the server's number) and a deleted one's copy goes and its deletion is queued. A copy the
// server changed meanwhile is not the one sent: the entry waits.
TEST_F(DatabaseExchangeTest, ARowSentAndThenChangedOrDeletedSettlesOnTheServersCopyInTheNewFile)
{
    // This test starts from empty stock, so what it checks comes from the sent-additions records
    // and the server's file.
    ExecuteSQL(QString(StockTable) + ")");
    CreateDeletedRecordsTable();
    {
        TDbLocker l;
        TPelmoraConnection& conn = LocalConnection();
        // Row 2 was sent as "pen" and then changed to "pen blue", row 3 was sent as "ink" and then
        // deleted, and row 4 was sent as "pad" and then changed to "pad big".
        TSentAdditions::KeepChanged(conn, "stock", R"({"ItemNom":"2","cds_add":"1","name":"pen","qty":"2"})",
                                    R"({"ItemNom":"2","cds_add":"1","cds_update":"1","name":"pen blue","qty":"3"})");
        TSentAdditions::KeepDeleted(conn, "stock", R"({"ItemNom":"3","cds_add":"1","name":"ink","qty":"1"})");
        TSentAdditions::KeepChanged(conn, "stock", R"({"ItemNom":"4","cds_add":"1","name":"pad","qty":"1"})",
                                    R"({"ItemNom":"4","cds_add":"1","name":"pad big","qty":"1"})");
    }
    // Rows 7 and 8 match what was sent for rows 2 and 3. Row 7 matches even though its qty is
    // written 2.0 against the sent "2". Row 9 was changed on the server after the send.
    const QByteArray newBytes = databaseBytes(
        {QString(StockTable) + ")", "INSERT INTO stock VALUES (1, '2024-01-01', NULL, NULL, 'server one', 1)",
         "INSERT INTO stock VALUES (7, '2024-02-01', NULL, NULL, 'pen', 2.0)",
         "INSERT INTO stock VALUES (8, '2024-02-01', NULL, NULL, 'ink', 1)",
         "INSERT INTO stock VALUES (9, '2024-02-02', NULL, NULL, 'pad changed there', 1)"});
    server.on("db", [newBytes](const Request&) { return headerReply({{"status", "ok"}}, newBytes.toStdString()); });

    runCycle();

    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
    // Row 7 takes the change, flagged cds_update. Row 8 is removed. Row 9 stays as the server has
    // it.
    EXPECT_EQ(stockRows(), (QStringList{"1:server one::", "7:pen blue::1", "9:pad changed there::"}));
    EXPECT_EQ(column("SELECT tableName || ':' || recId FROM DeletedRecords"), QStringList{"stock:8"});
    // Only the entry for row 9 is not cleaned; it waits in state "changed".
    EXPECT_EQ(column("SELECT state || ':' || tableName FROM SentAdditions WHERE state <> 'cleaned'"),
              QStringList{"changed:stock"});
}

// Unsent rows reach the new database byte for byte, whatever their texts begin with.
TEST_F(DatabaseExchangeTest, UnsentTextsGoIntoTheNewDatabaseExactly)
{
    ExecuteSQL(QString(StockTable) + ")");
    CreateDeletedRecordsTable();
    const auto texts = MarkedTexts();
    QStringList expected;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Each text goes in as hex cast to TEXT, so its bytes are stored unchanged. Comparing
        // hex(name) makes any byte difference show.
        ExecuteSQL("INSERT INTO stock VALUES (" + QString::number(i + 1) + ", NULL, '1', NULL, CAST(X'" +
                   Utf8Hex(texts[i].text) + "' AS TEXT), 1)");
        expected << QString::number(i + 1) + ":" + Utf8Hex(texts[i].text);
    }
    const QByteArray newBytes = databaseBytes({QString(StockTable) + ")"});
    server.on("db", [newBytes](const Request&) { return headerReply({{"status", "ok"}}, newBytes.toStdString()); });

    runCycle();

    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
    EXPECT_EQ(column("SELECT ItemNom || ':' || hex(name) FROM stock ORDER BY ItemNom"), expected);
}

TEST_F(DatabaseExchangeTest, AnUnsentRowTheNewDatabaseCannotTakeKeepsTheOldOne)
{
    // The unsent rows are set up once; every case is refused, so they stay the same between cases.
    unsentStock();
    const struct {
        const char* what;
        QStringList server;
        const char* error;
    } cases[] = {
        {"no such table", {"CREATE TABLE fresh (v TEXT)"},
         "The unsent rows of stock cannot be kept in the database from the server: it has no such table."},
        {"a column gone",
         {"CREATE TABLE stock (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1), "
          "cds_update VARCHAR(1), name TEXT)"},
         "The unsent rows of stock cannot be kept in the database from the server: it has no column qty."},
        {"a row refused", {QString(StockTable) + ", code TEXT NOT NULL)"},
         "The unsent rows of stock cannot be kept in the database from the server: NOT NULL constraint failed: "
         "stock.code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        const QByteArray newBytes = databaseBytes(c.server);
        server.on("db", [newBytes](const Request&) { return headerReply({{"status", "ok"}}, newBytes.toStdString()); });

        runCycle();

        // If any unsent row cannot be kept, the whole exchange is refused: no action runs and one
        // message names the table and the cause.
        EXPECT_TRUE(kinds.executed().isEmpty());
        ASSERT_EQ(messages.messages().size(), 1);
        EXPECT_TRUE(messages.last().text.contains(c.error)) << messages.last().text.toStdString();
        EXPECT_FALSE(QFile::exists(newFile()));
        // The old file keeps its rows, flags, queued deletion and "kept" marker.
        EXPECT_EQ(stockRows(), (QStringList{"1:server one::", "2:added:1:", "3:changed::1"}));
        EXPECT_EQ(column("SELECT tableName || ':' || recId FROM DeletedRecords"), QStringList{"stock:4"});
        EXPECT_EQ(column("SELECT v FROM kept"), QStringList{"old"});
    }
}

// The background sync receives a full batch, and its next batch is on the way when the
// exchange starts: the cycle ends first, and what it stored goes up with the file.
TEST_F(DatabaseExchangeTest, TheBackgroundSyncEndsBeforeTheFileGoesUpAndNothingItStoredIsLost)
{
    ExecuteSQL("CREATE TABLE items (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1), "
               "cds_update VARCHAR(1), `name` TEXT, `qty` REAL)");
    CreateDeletedRecordsTable();
    // The server table is added to the panel, so the background sync receives into "items".
    auto table = ServerTableFromDef("Items|$0126items|$01521|$0027n;Name;name;;q;Qty;qty;;");
    table->TableType = ttServer;
    panel->FTables.push_back(std::move(table));
    // A second fake server answers at the app address for the cycle's ping.
    FakeHttpServer appServer;  // answers the cycle's ping
    appServer.onPost("/", [](const Request&) { return Reply::json({{"ok", "1"}}); });
    Pelmora::ServerAddress = appServer.url();

    std::atomic<int> receives{0};
    std::atomic<bool> fileSent{false};
    // Builds a receive reply with ids first to first + count - 1. For example, batch(1001, 500)
    // gives ids 1001 to 1500.
    const auto batch = [](int first, int count) {
        ordered_json lines = ordered_json::array();
        for (int id = first; id < first + count; ++id)
            lines.push_back({{"id", std::to_string(id)}, {"last_changed", "2024-01-01 10:00:00"},
                             {"name", "server " + std::to_string(id)}, {"qty", "1"}});
        return Reply::json({{"columns", ordered_json::array()}, {"Lines", lines}, {"Deleted", ordered_json::array()}});
    };
    server.on("SyncFromServer", [&](const Request&) {
        const int n = ++receives;
        // The first request gets ids 1 to 1000 at once. The second reply is held in 5 ms steps,
        // for at most 20000 ms, until SyncAbort is set or the file has arrived.
        if (n == 1) return batch(1, 1000);
        // The second batch comes once the exchange is under way: when it asks the cycle to
        // stop, or when the file arrives here.
        for (int waited = 0; n == 2 && !Pelmora::SyncAbort && !fileSent && waited < 20000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The third and later requests get an empty batch, which ends the receive.
        return n == 2 ? batch(1001, 500) : batch(0, 0);
    });
    std::mutex uploadLock;
    std::string uploaded;
    // The handler runs on the server's thread, so the body is stored under a lock. Echoing the
    // body back makes the new file the one that went up.
    server.on("db", [&](const Request& r) {
        {
            std::lock_guard<std::mutex> l(uploadLock);
            uploaded = r.body;
        }
        fileSent = true;
        return headerReply({{"status", "ok"}}, r.body);  // the server keeps what it got
    });

    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    // Waiting for the second request means the background sync is mid-receive when runCycle
    // starts.
    ASSERT_TRUE(WaitUntil([&] { return receives == 2; }));
    runCycle();
    ASSERT_TRUE(WaitUntil([] { return !Pelmora::SyncRunning; }));

    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    std::lock_guard<std::mutex> l(uploadLock);
    // All 1500 rows are in the uploaded file, so the held batch was stored before the file went
    // up.
    EXPECT_EQ(selectFrom(QByteArray::fromStdString(uploaded), "SELECT COUNT(*) FROM items"), QStringList{"1500"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM items"), QStringList{"1500"});
    EXPECT_EQ(column("SELECT name FROM items WHERE ItemNom = 1500"), QStringList{"server 1500"});
    // A later cycle starts as before.
    EXPECT_FALSE(Pelmora::SyncAbort);
}

// A send the server confirmed while the file was held past the wait's bound is kept beside the
// file; the exchange finishes it before the file goes up: the confirmed rows are neither in the
// file sent nor carried into the new one, the row saved after the send is both.
TEST_F(DatabaseExchangeTest, ASendConfirmedWhileTheFileWasBusyIsFinishedBeforeTheFileGoesUp)
{
    const QString items = "CREATE TABLE items (ItemNom integer primary key, last_changed DATETIME,"
                          " cds_add VARCHAR(1), cds_update VARCHAR(1), name TEXT)";
    ExecuteSQL(items);
    CreateDeletedRecordsTable();
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (1, '1', 'one')");
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (2, '1', 'two')");
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 40)");

    // A 500 ms lock wait lets the held lock below outlast it quickly. The scope guard restores
    // 5000 even if an assertion ends the test early.
    SetDbLockWait(500);
    const auto restore = qScopeGuard([] { SetDbLockWait(5000); });
    Worker sync;
    std::unique_ptr<TSyncSendRequest> sent;
    // The send request is built on the worker thread, so it uses that thread's connection.
    sync.run([&] { sent = std::make_unique<TSyncSendRequest>("items"); });
    {
        // While the test thread holds the database lock, the confirmed send's clean-up on the
        // worker gives up with EDbLockBusy.
        const TDbLocker held;
        // The server has confirmed the send; its clean-up meets the file held.
        sync.start([&] { EXPECT_THROW(sent->RemoveSent(), EDbLockBusy); });
        ASSERT_TRUE(WaitUntil([&] { return sync.done(); }, 10000));
    }
    sync.run([] { CloseThreadLocalConnection(); });
    // The unfinished removal is kept in a file beside the database.
    EXPECT_TRUE(QFile::exists(DueWorkFile(dbFile())));
    // This row is saved after the send, so it is not part of it.
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (3, '1', 'after')");

    const QByteArray newBytes = databaseBytes(
        {items, "CREATE TABLE DeletedRecords (ItemNom integer primary key, tableName VARCHAR(50), recId integer)"});
    server.on("db", [newBytes](const Request&) { return headerReply({{"status", "ok"}}, newBytes.toStdString()); });
    runCycle();

    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
    const QByteArray up = QByteArray::fromStdString(server.requests("db").at(0).body);
    // Rows 1 and 2 and the queued deletion of 40 were in the confirmed send. They are removed
    // before the upload, so only "after" goes up and the queue is empty.
    EXPECT_EQ(selectFrom(up, "SELECT name FROM items ORDER BY ItemNom"), QStringList{"after"});
    EXPECT_EQ(selectFrom(up, "SELECT COUNT(*) FROM DeletedRecords"), QStringList{"0"});
    EXPECT_EQ(column("SELECT name FROM items ORDER BY ItemNom"), QStringList{"after"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM DeletedRecords"), QStringList{"0"});
    // Once done, the removal's file beside the database is gone.
    EXPECT_FALSE(QFile::exists(DueWorkFile(dbFile())));
}
