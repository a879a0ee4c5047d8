#include "SyncCycleFixture.h"

#include "engine/PelmoraDatabase.h"

#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace {

// A database file as the server would send it: table "fresh" with the given rows.
QByteArray serverDatabase(const QStringList& rows, int padding = 0)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("server.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "server-maker");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("CREATE TABLE fresh (ItemNom integer primary key, v TEXT)"));
        EXPECT_TRUE(q.exec("CREATE INDEX fresh_v ON fresh (v)"));
        for (const QString& r : rows) EXPECT_TRUE(q.exec("INSERT INTO fresh (v) VALUES ('" + r + "')"));
        for (int i = 0; i < padding; ++i)
            EXPECT_TRUE(q.exec("INSERT INTO fresh (v) VALUES ('" + QString(200, QChar('a' + i % 26)) + "')"));
        EXPECT_TRUE(q.exec("DELETE FROM fresh WHERE length(v) = 200"));
        db.close();
    }
    QSqlDatabase::removeDatabase("server-maker");
    return fileBytes(path);
}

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
    Worker()
        : FThread([this] { loop(); })
    {
    }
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
        std::lock_guard<std::mutex> l(FLock);
        FJob = std::move(job);
        FDone = false;
        FChanged.notify_all();
    }
    bool done()
    {
        std::lock_guard<std::mutex> l(FLock);
        return FDone;
    }
    void run(std::function<void()> job)
    {
        start(std::move(job));
        WaitUntil([this] { return done(); });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> l(FLock);
        for (;;) {
            FChanged.wait(l, [this] { return FStop || FJob; });
            if (FJob) {
                auto job = std::move(FJob);
                FJob = nullptr;
                l.unlock();
                try {
                    job();
                } catch (...) {
                    ADD_FAILURE() << "the worker's job failed";
                }
                l.lock();
                FDone = true;
            }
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

class DatabaseExchangeTest : public SyncCycleTest {
protected:
    void SetUp() override
    {
        SyncCycleTest::SetUp();
        ExecuteSQL("CREATE TABLE kept (v TEXT)");
        ExecuteSQL("INSERT INTO kept (v) VALUES ('old')");
        loadApp({P(262, "1"), P(156, "Json server"), P(260, "db.sql"), P(261, "for [Who]"),
                 P(2, "Orders.csv;1;1;0;Products.csv;1;0;0")});
        panel->FVariables.append("Who", "Ann");
        panel->FServerMessage = "note";
    }
    QString dbFile() const { return LocalDatabaseFile(); }
    QString newFile() const { return QFileInfo(dbFile()).absolutePath() + "/QVDatabaseNew"; }
};

TEST_F(DatabaseExchangeTest, TheWholeFileGoesUpAndTheCheckedNewOneReplacesItForEveryThread)
{
    createOrders();
    ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Ann', 2)");
    Worker worker;
    worker.run([] { EXPECT_EQ(column("SELECT v FROM kept", true), QStringList{"old"}); });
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
    EXPECT_FALSE(up.hasHeader("pass"));

    EXPECT_EQ(fileBytes(dbFile()), newBytes);
    EXPECT_FALSE(QFile::exists(newFile()));
    EXPECT_EQ(column("SELECT v FROM fresh"), QStringList{"new"});
    EXPECT_FALSE(tables().contains("kept"));
    worker.run([] { EXPECT_EQ(column("SELECT v FROM fresh", true), QStringList{"new"}); });
}

TEST_F(DatabaseExchangeTest, ARefusedOrFailedExchangeLeavesTheOldDatabaseInUse)
{
    const QByteArray good = serverDatabase({"new"}, 200);
    QByteArray damaged = good;
    for (qsizetype i = 4096; i < damaged.size(); i += 7) damaged[i] = char(0x5a);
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
        const auto headers = c.headers;
        const std::string body = c.body.toStdString();
        server.on("db", [headers, body](const Request&) { return headerReply(headers, body); });

        runCycle();

        EXPECT_TRUE(kinds.executed().isEmpty());
        ASSERT_EQ(messages.messages().size(), 1);
        EXPECT_TRUE(messages.last().text.contains(c.error)) << messages.last().text.toStdString();
        EXPECT_FALSE(QFile::exists(newFile()));
        EXPECT_EQ(column("SELECT v FROM kept"), QStringList{"old"});
        EXPECT_FALSE(tables().contains("fresh"));
        ExecuteSQL("INSERT INTO kept (v) VALUES ('again')");
        ExecuteSQL("DELETE FROM kept WHERE v = 'again'");
    }
}

TEST_F(DatabaseExchangeTest, ATransportFailureOrTimeOutLeavesTheOldDatabaseInUse)
{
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
    Gate gate;
    const QByteArray newBytes = serverDatabase({"new"});
    server.on("db", [&gate, newBytes](const Request&) {
        gate.arrive();
        return headerReply({{"status", "ok"}}, newBytes.toStdString());
    });

    kinds.clearExecuted();
    panel->GotoAction("Start");
    panel->Run();
    ASSERT_TRUE(gate.waitArrived());
    worker.start([] { ExecuteSQL("INSERT INTO fresh (v) VALUES ('late')", true); });
    EXPECT_FALSE(WaitUntil([&] { return worker.done(); }, 300)) << "the write waits for the exchange";
    gate.open();
    ASSERT_TRUE(WaitUntil([&] { return TBackgroundTasks::running() == 0 && !panel->FRunning && worker.done(); }));

    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(column("SELECT v FROM fresh ORDER BY ItemNom"), (QStringList{"new", "late"}));
}

TEST_F(DatabaseExchangeTest, WhileClosedEveryLocalStatementFailsAndAfterTheReopenAllWorkAgain)
{
    Worker worker;
    worker.run([] { EXPECT_EQ(column("SELECT v FROM kept", true), QStringList{"old"}); });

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
