#include "SyncFixture.h"

#include "engine/DueWork.h"

#include <QScopeGuard>
#include <thread>

// A send the server confirmed is finished, whatever holds the file or stops the cycle while its
// reply travels: the rows reach the server once in all. An added row changed after it was read
// for the send is on the server already: it leaves the device with its change kept for the
// server's copy, and never goes up again.
class ConfirmedSendTest : public SyncTest {
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        ExecuteSQL("CREATE TABLE notes (text TEXT)");
    }
    void TearDown() override
    {
        if (holder.joinable()) holder.join();
        SetDbLockWait(5000);
        SyncTest::TearDown();
    }

    // Marked rows of every kind: two added, one changed, one queued deletion.
    static void markRows()
    {
        ExecuteSQL("DELETE FROM items");
        ExecuteSQL("DELETE FROM DeletedRecords");
        ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'first')");
        ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (101, '1', 'other')");
        ExecuteSQL("INSERT INTO items (ItemNom, last_changed, cds_update, name) VALUES (6, '2024-01-01', '1', 'u1')");
        ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 40)");
    }

    // Starts a cycle whose "SyncToServer" reply waits at the gate.
    void startHeldAtTheSend(Gate& gate)
    {
        data.beforeReply = [&gate](const ordered_json& r) {
            if (r["cmd"] == "SyncToServer") gate.arrive();
        };
        ASSERT_TRUE(TSyncThread::Start(panel.get()));
        ASSERT_TRUE(gate.waitArrived());
    }

    // A background run that writes in one transaction on its own connection for ms, holding the
    // file; returns once it holds it.
    void startBackgroundRun(int ms)
    {
        std::atomic<bool> holding{false};
        holder = std::thread([this, ms, &holding] {
            try {
                TPelmoraConnection& conn = LocalConnection(true);
                conn.StartTransaction(true);
                holding = true;
                ExecuteSQL("INSERT INTO notes (text) VALUES ('run')", true);
                QThread::msleep(static_cast<unsigned long>(ms));
                conn.Commit();
            } catch (const std::exception& e) {
                runFailure = e.what();
                holding = true;
            }
            CloseThreadLocalConnection();
        });
        while (!holding) QThread::msleep(1);
    }

    // One send in all; the row changed after it was read waits for the server's copy.
    void expectEverythingSentOnce()
    {
        const auto sends = data.requests("SyncToServer");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0]["Added"].size(), 2u);
        EXPECT_EQ(sends[0]["Updated"].size(), 1u);
        EXPECT_EQ(sends[0]["Deleted"].size(), 1u);
        EXPECT_EQ(column("SELECT json_extract(now, '$.name') AS v FROM SentAdditions WHERE state = 'changed'"),
                  QStringList{"second"});
        ExecuteSQL("DELETE FROM SentAdditions");
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM DeletedRecords"), 0);
        EXPECT_FALSE(QFile::exists(DueWorkFile(LocalDatabaseFile())));
    }

    std::thread holder;
    std::string runFailure;
};

// The main thread keeps the file (an app's long transaction) past the wait's bound while the
// reply travels: the clean-up is kept and done first by the next cycle, and so is the cycle's
// error row.
TEST_F(ConfirmedSendTest, TheMainThreadHoldingTheFilePastTheBound)
{
    SetDbLockWait(500);
    markRows();
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(startHeldAtTheSend(gate));
    {
        const TDbLocker held;
        gate.open();
        ExecuteSQL("UPDATE items SET name = 'second' WHERE ItemNom = 100");
        QThread::msleep(1500);
    }
    waitCycleEnd();
    EXPECT_TRUE(errorsLog().contains("Error in sync at Send changes for items - The local database is busy"))
        << errorsLog().toStdString();

    data.beforeReply = nullptr;
    runCycle();
    expectEverythingSentOnce();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM PelmoraErrorsTable WHERE error LIKE "
                    "'Error in sync at Send changes for items - The local database is busy%'"),
              1);
}

// The window closes (the cycle is asked to stop) while a background run holds the file: the
// clean-up is kept beside the file and the cycle stops without waiting for the run, however long
// it holds the file. The clean-up is kept through a close and an open of the file, and the next
// cycle does it first.
TEST_F(ConfirmedSendTest, TheWindowClosingWhileABackgroundRunHoldsTheFile)
{
    SetDbLockWait(500);
    const QString file = LocalDatabaseFile();
    for (const bool pastTheBound : {false, true}) {
        SCOPED_TRACE(pastTheBound ? "the run holds the file past the bound" : "the run ends within the bound");
        data.http.clearRequests();
        markRows();
        Gate gate;
        ASSERT_NO_FATAL_FAILURE(startHeldAtTheSend(gate));
        ExecuteSQL("UPDATE items SET name = 'second' WHERE ItemNom = 100");
        startBackgroundRun(pastTheBound ? 1500 : 300);
        Pelmora::SyncAbort = true;
        gate.open();
        EXPECT_TRUE(AbortSyncAndWait(30000));
        holder.join();
        EXPECT_EQ(runFailure, "");
        EXPECT_TRUE(QFile::exists(DueWorkFile(file)));

        data.beforeReply = nullptr;
        CloseLocalDatabase();
        OpenLocalDatabase(file);
        runCycle();
        expectEverythingSentOnce();
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM notes"), pastTheBound ? 2 : 1);
    }
}
