#include "NumberingServerFixture.h"

#include "engine/DueWork.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/SentAdditions.h"

#include <random>

// A row added on the device goes up once. The server stores it under a number of its own, which
// the send's reply does not name; the device's number was only lent and may by then be another
// user's on the server. What the user does to the row after the send read it (a change, a
// delete) while the send is at the server, or while the server's confirmation waits beside the
// file to be cleaned up, must reach the server's row once the receive brings it: never a second
// addition, never an update or deletion by the lent number.
class SentOnceTest : public NumberingServerTest {
protected:
    void TearDown() override
    {
        SetDbLockWait(5000);
        NumberingServerTest::TearDown();
    }

    enum TWhat { changed, deleted };

    void userActs(TWhat what)
    {
        const qint32 lent = column("SELECT ItemNom AS v FROM items WHERE name = 'mine'").value(0).toInt();
        ASSERT_GT(lent, 0) << "the row is on the device";
        if (what == changed) {
            // As the save's update writes it.
            ExecuteSQL("UPDATE items SET cds_update = '1', name = 'mine changed' WHERE ItemNom = :id",
                       TSqlParams{{"id", lent}});
        } else {
            DeleteTableRow(*panel->FTables.front(), panel.get(), lent);
        }
    }

    // The ids the device asked the server to update, with the name, and to delete.
    QStringList updatesSent() const
    {
        QStringList out;
        for (const auto& send : data.requests("SyncToServer"))
            for (const auto& row : send["Updated"])
                out << QString::fromStdString(row.value("ItemNom", "") + ":" + row.value("name", ""));
        return out;
    }
    QStringList deletionsSent() const
    {
        QStringList out;
        for (const auto& send : data.requests("SyncToServer"))
            for (const auto& d : send["Deleted"]) out << QString::fromStdString(d.value("id", ""));
        return out;
    }

    void checkOutcome(TWhat what, bool theirsFirst)
    {
        // The server gave the added row the number after the last one it gave.
        const QString mine = theirsFirst ? "5" : "4";
        QStringList expected{"1:server 1", "2:server 2", "3:server 3"};
        if (theirsFirst) expected << "4:theirs";
        if (what == changed) expected << mine + ":mine changed";
        EXPECT_EQ(serverRows(), expected);
        EXPECT_EQ(receivedRows(), expected);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1' OR cds_update = '1'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM DeletedRecords"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM SentAdditions WHERE state <> 'cleaned'"), 0);
        EXPECT_EQ(addedSends(), (std::map<std::string, int>{{"mine", 1}})) << "one addition, never a second";
        EXPECT_EQ(updatesSent(), what == changed ? QStringList{mine + ":mine changed"} : QStringList{});
        EXPECT_EQ(deletionsSent(), what == deleted ? QStringList{mine} : QStringList{});
        EXPECT_FALSE(QFile::exists(DueWorkFile(LocalDatabaseFile())));
        EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
    }

    // Three server rows on both sides, nothing else; with theirsFirst another user's new row takes, on the
    // server, the number the device lends its own added row.
    void start(bool theirsFirst)
    {
        ExecuteSQL("DELETE FROM items");
        ExecuteSQL("DELETE FROM PelmoraErrorsTable");
        QFile::remove(GetAppDataPath() + "errors.log");
        {
            std::lock_guard<std::mutex> l(data.lock);
            data.rows.clear();
            data.lastNumber = 0;
        }
        data.addRows(3);
        runCycle();
        ASSERT_EQ(receivedRows(), (QStringList{"1:server 1", "2:server 2", "3:server 3"}));
        SaveRow("mine");
        ASSERT_EQ(column("SELECT ItemNom AS v FROM items WHERE name = 'mine'"), QStringList{"4"});
        if (theirsFirst) data.addNewRow("theirs");
        data.http.clearRequests();
    }
};

TEST_F(SentOnceTest, ARowChangedOrDeletedWhileItsSendIsAtTheServerEndsUpOnceAsTheUserLeftIt)
{
    for (const TWhat what : {changed, deleted}) {
        for (const bool theirsFirst : {false, true}) {
            SCOPED_TRACE(std::string(what == changed ? "changed" : "deleted") +
                         (theirsFirst ? ", its lent number another user's on the server" : ""));
            ASSERT_NO_FATAL_FAILURE(start(theirsFirst));

            runCycleWith("SyncToServer", 1, [&] { userActs(what); });
            for (int i = 0; i < 3; ++i) runCycle();
            checkOutcome(what, theirsFirst);
        }
    }
}

TEST_F(SentOnceTest, ARowChangedOrDeletedWhileTheConfirmedCleanUpIsKeptEndsUpOnceAsTheUserLeftIt)
{
    for (const TWhat what : {changed, deleted}) {
        for (const bool theirsFirst : {false, true}) {
            SCOPED_TRACE(std::string(what == changed ? "changed" : "deleted") +
                         (theirsFirst ? ", its lent number another user's on the server" : ""));
            ASSERT_NO_FATAL_FAILURE(start(theirsFirst));

            ASSERT_NO_FATAL_FAILURE(confirmWhileTheFileIsHeld());
            // The confirmed row still reads as added and unsent until the kept work is done.
            ASSERT_EQ(column("SELECT cds_add AS v FROM items WHERE name = 'mine'"), QStringList{"1"});
            userActs(what);
            // The cycle that met the held file logged that; nothing else may be logged.
            ASSERT_TRUE(errorsLog().contains("The local database is busy")) << errorsLog().toStdString();
            QFile::remove(GetAppDataPath() + "errors.log");

            for (int i = 0; i < 3; ++i) runCycle();
            checkOutcome(what, theirsFirst);
        }
    }
}

// Kept clean-up done a second time (after a crash between doing and forgetting it) finds the rows
// it removed gone: that is no deletion of the user's, and nothing of the server's is deleted.
TEST_F(SentOnceTest, KeptCleanUpDoneAgainTakesNoRowItRemovedForADeletion)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_NO_FATAL_FAILURE(confirmWhileTheFileIsHeld());
    const QByteArray kept = [this] {
        QFile f(DueWorkFile(LocalDatabaseFile()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(kept.isEmpty());
    DoKeptWork();
    ASSERT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE name = 'mine'"), 0);
    {
        QFile f(DueWorkFile(LocalDatabaseFile()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kept);
    }
    QFile::remove(GetAppDataPath() + "errors.log");

    for (int i = 0; i < 2; ++i) runCycle();
    EXPECT_EQ(serverRows(), (QStringList{"1:server 1", "2:server 2", "3:server 3", "4:mine"}));
    EXPECT_EQ(receivedRows(), serverRows());
    EXPECT_EQ(deletionsSent(), QStringList{});
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}

// The server's copy of a sent row is known by its values, which a server may write back another
// way than the device sent them.
TEST(SameSyncValueTest, TextsAndNumbersCompareAsTheyMean)
{
    using V = std::optional<std::string_view>;
    const struct {
        V a, b;
        bool same;
    } cases[] = {
        {"pen", "pen", true},   {"pen", "Pen", false}, {"pen", "pen ", false}, {"2", "2.00", true},
        {"2", "2.5", false},    {"1e2", "100", true},  {std::nullopt, "", true}, {std::nullopt, "0", false},
        {"0", "", false},       {"", "", true},        {"nan", "nan", true},      {"nan", "NaN", false},
        {"12abc", "12", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a.value_or("(none)")) + " / " + std::string(c.b.value_or("(none)")));
        EXPECT_EQ(SameSyncValue(c.a, c.b), c.same);
        EXPECT_EQ(SameSyncValue(c.b, c.a), c.same);
    }
}

// The user changes or deletes a row just saved at a random moment of the cycle that sends it:
// before the send reads it, while it is at the server, between the clean-up and the receive,
// after the receive. Whatever the moment, the row ends up once on both sides with what the user
// left, or nowhere when deleted.
TEST_F(SentOnceTest, AnEditAtAnyMomentOfTheCycleEndsUpOnceAsTheUserLeftIt)
{
    data.addRows(3);
    runCycle();
    // The send stays at the server a while, as over a real network.
    data.beforeReply = [](const ordered_json& r) {
        if (r["cmd"] == "SyncToServer") QThread::msleep(20);
    };
    const auto forget = qScopeGuard([this] { data.beforeReply = nullptr; });
    std::mt19937 random(20261216);
    std::map<std::string, std::string> expected;  // saved name to what the user left (empty: deleted)
    for (int round = 0; round < 30; ++round) {
        const QString name = "r" + QString::number(round);
        SaveRow(name);
        if (round % 3 == 0) data.addNewRow("theirs " + std::to_string(round));
        Pelmora::SyncInfo = QString();
        ASSERT_TRUE(TSyncThread::Start(panel.get()));
        QElapsedTimer wait;
        wait.start();
        const int delay = int(random() % 80);
        while (wait.elapsed() < delay) QApplication::processEvents(QEventLoop::AllEvents, 1);
        // The user acts on the row as it stands: found and changed in one turn on the file. (A
        // number kept from before names the row only until it is sent.)
        std::string left = name.toStdString();
        {
            const TDbLocker atOnce;
            const QString id = column("SELECT ItemNom AS v FROM items WHERE name = '" + name + "'").value(0);
            if (!id.isEmpty() && random() % 2 == 0) {
                ExecuteSQL("UPDATE items SET cds_update = '1', name = :name WHERE ItemNom = :id",
                           TSqlParams{{"name", name + " changed"}, {"id", id}});
                left += " changed";
            } else if (!id.isEmpty()) {
                DeleteTableRow(*panel->FTables.front(), panel.get(), id.toLongLong());
                left.clear();
            }
        }
        expected[name.toStdString()] = left;
        waitCycleEnd();
    }
    for (int i = 0; i < 3; ++i) runCycle();

    EXPECT_EQ(receivedRows(), serverRows());
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1' OR cds_update = '1'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM SentAdditions WHERE state <> 'cleaned'"), 0);
    std::map<std::string, int> onServer;
    {
        std::lock_guard<std::mutex> l(data.lock);
        for (const ServerRow& r : data.rows) ++onServer[r.name];
    }
    for (const auto& [saved, left] : expected) {
        SCOPED_TRACE(saved);
        EXPECT_EQ(onServer.count(saved + " changed") + onServer.count(saved) == 0, left.empty());
        if (!left.empty()) {
            EXPECT_EQ(onServer[left], 1);
        }
        if (left != saved) {
            EXPECT_EQ(onServer.count(saved), 0u);
        }
    }
    for (int round = 0; round < 30; round += 3) EXPECT_EQ(onServer["theirs " + std::to_string(round)], 1);
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}
