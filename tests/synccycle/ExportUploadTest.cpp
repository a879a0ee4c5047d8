#include "SyncCycleFixture.h"

#include "engine/DueWork.h"
#include "engine/SyncThread.h"

#include <QScopeGuard>

namespace {

QStringList sentData(const CycleServer& server)
{
    QStringList out;
    for (const auto& r : server.requests("tbl")) out << QString::fromStdString(r.json()["data"].get<std::string>());
    return out;
}

QStringList customers()
{
    QStringList out;
    auto q = SelectSQL("SELECT customer FROM Orders ORDER BY ItemNom");
    for (; !q->Eof(); q->Next()) out << q->Value(0).toString();
    return out;
}

}  // namespace

class ExportUploadTest : public SyncCycleTest {
protected:
    // Starts the cycle from Start and waits until its "tbl" request is at the server, which
    // holds its reply until the gate opens.
    void startHeldAtTheUpload(Gate& gate)
    {
        server.on("tbl", [&gate](const Request&) {
            gate.arrive();
            return Reply::json({{"error", ""}});
        });
        kinds.clearExecuted();
        panel->GotoAction("Start");
        panel->Run();
        ASSERT_TRUE(gate.waitArrived());
    }
    // The export table with Ann's and Bob's orders.
    static void twoOrders()
    {
        createOrders();
        ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Ann', 2)");
        ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Bob', 3)");
    }
    void waitForTheEnd()
    {
        ASSERT_TRUE(WaitUntil([&] { return TBackgroundTasks::running() == 0 && !panel->FRunning; }, 30000));
    }
};

// With the delete flag on, what the upload removes is exactly what it sent: a row saved while
// the upload travels stays for the next cycle, which sends it and only it.
TEST_F(ExportUploadTest, ARowSavedWhileTheExportTableIsUploadedStaysForTheNextCycle)
{
    loadApp({P(156, "Json server"), P(2, "Orders.csv;1;1;0")});
    twoOrders();
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(startHeldAtTheUpload(gate));
    // The app saves a row (on the main thread's connection) while the upload is in flight.
    ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Cy', 4)");
    gate.open();
    waitForTheEnd();

    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(sentData(server), QStringList{"Ann;2\nBob;3\n"});
    EXPECT_EQ(customers(), QStringList{"Cy"});

    server.reply("tbl", {{"error", ""}});
    server.http.clearRequests();
    runCycle();
    EXPECT_EQ(sentData(server), QStringList{"Cy;4\n"});
    EXPECT_FALSE(tables().contains("Orders")) << "a table whose rows were all sent goes";
}

// A sent row changed while the upload travels is a row the server has not seen: it stays.
// Without the delete flag nothing is removed.
TEST_F(ExportUploadTest, AnExportRowChangedDuringItsUploadStaysAndWithoutTheDeleteFlagAllStay)
{
    for (const bool deleteFlag : {true, false}) {
        SCOPED_TRACE(deleteFlag ? "delete flag on" : "delete flag off");
        freshPanel();
        loadApp({P(156, "Json server"), P(2, deleteFlag ? "Orders.csv;1;1;0" : "Orders.csv;1;0;0")});
        ExecuteSQL("DROP TABLE IF EXISTS Orders");
        twoOrders();
        Gate gate;
        ASSERT_NO_FATAL_FAILURE(startHeldAtTheUpload(gate));
        ExecuteSQL("UPDATE Orders SET qty = 5 WHERE customer = 'Bob'");
        gate.open();
        waitForTheEnd();
        EXPECT_EQ(customers(), deleteFlag ? QStringList{"Bob"} : (QStringList{"Ann", "Bob"}));
    }
}

// An upload the server confirmed while the app keeps the file past the wait's bound: what it
// sent is removed by the next cycle, before that reads the tables, and never goes up again.
TEST_F(ExportUploadTest, AnUploadConfirmedWhileTheFileIsHeldPastTheBoundIsNotSentAgain)
{
    SetDbLockWait(500);
    const auto restore = qScopeGuard([] { SetDbLockWait(5000); });
    loadApp({P(156, "Json server"), P(2, "Orders.csv;1;1;0")});
    twoOrders();
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(startHeldAtTheUpload(gate));
    {
        const TDbLocker held;  // an app's long transaction on the main thread
        gate.open();
        ExecuteSQL("UPDATE Orders SET qty = 5 WHERE customer = 'Bob'");
        QThread::msleep(1500);
    }
    waitForTheEnd();
    EXPECT_EQ(customers(), (QStringList{"Ann", "Bob"})) << "the file was busy: the removal waits";

    server.reply("tbl", {{"error", ""}});
    server.http.clearRequests();
    messages.clear();
    runCycle();
    EXPECT_EQ(sentData(server), QStringList{"Bob;5\n"});
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
}

// The server confirms the upload while the file is handed over (closed, its lock let go, as the
// USB hand-over leaves it while its counterpart works): the removal of what was sent is kept, done
// once the file is open again, and nothing goes up a second time.
TEST_F(ExportUploadTest, AnUploadConfirmedWhileTheFileIsHandedOverIsNotSentAgain)
{
    loadApp({P(156, "Json server"), P(2, "Orders.csv;1;1;0")});
    twoOrders();
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(startHeldAtTheUpload(gate));
    {
        const TLocalFileClosed handedOver(false);
        gate.open();
        waitForTheEnd();
    }
    EXPECT_FALSE(tables().contains("Orders")) << "every row was sent: the reopened file has none of them";

    server.reply("tbl", {{"error", ""}});
    server.http.clearRequests();
    messages.clear();
    runCycle();
    EXPECT_EQ(sentData(server), QStringList{});
    EXPECT_FALSE(QFile::exists(DueWorkFile(LocalDatabaseFile())));
}
