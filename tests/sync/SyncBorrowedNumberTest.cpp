#include "NumberingServerFixture.h"

#include "actions/ActionHold.h"
#include "actions/ActionOperation.h"
#include "elements/ActionTable.h"
#include "elements/ActionTableEdit.h"
#include "engine/MainHost.h"
#include "support/AppBuilder.h"
#include "support/WindowInput.h"
#include "table/TableFixture.h"

// A row saved on the device takes the number after the table's largest, and that is the number
// the server gives to its next new row. A save between a cycle's send and its receive borrows
// the number of a row the receive brings: the device's own row just sent, or another user's.
class BorrowedNumberTest : public NumberingServerTest {};

TEST_F(BorrowedNumberTest, ASaveBetweenTheSendAndTheReceiveLosesNoRowOnEitherSide)
{
    const struct {
        const char* what;
        QStringList sentInTheCycle;  // added on the device before the cycle
        QStringList othersRows;      // added on the server by another user before the cycle
        QStringList savedMeanwhile;  // saved on the device between the send and the receive
    } cases[] = {
        {"the device's own row sent in the cycle", {"mine"}, {}, {"saved"}},
        {"another user's new row", {}, {"theirs"}, {"saved"}},
        {"both, and two saves", {"mine a", "mine b"}, {"theirs"}, {"saved a", "saved b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExecuteSQL("DELETE FROM items");
        {
            std::lock_guard<std::mutex> l(data.lock);
            data.rows.clear();
            data.lastNumber = 0;
        }
        data.http.clearRequests();
        data.addRows(3);
        runCycle();
        ASSERT_EQ(receivedRows(), (QStringList{"1:server 1", "2:server 2", "3:server 3"}));

        for (const QString& name : c.sentInTheCycle) SaveRow(name);
        for (const QString& name : c.othersRows) data.addNewRow(name.toStdString());
        runCycleWith("SyncFromServer", 1, [&] {
            for (const QString& name : c.savedMeanwhile) SaveRow(name);
        });

        // Every server row is on the device under its number; the saves wait to be sent.
        EXPECT_EQ(receivedRows(), serverRows());
        EXPECT_EQ(column("SELECT name AS v FROM items WHERE cds_add = '1' ORDER BY ItemNom"), c.savedMeanwhile);

        runCycle();

        EXPECT_EQ(receivedRows(), serverRows());
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1' OR cds_update = '1'"), 0);
        // Each row once on each side, and each of the device's sent once.
        QStringList names = column("SELECT name AS v FROM items ORDER BY name");
        EXPECT_EQ(names.size(), 3 + c.sentInTheCycle.size() + c.othersRows.size() + c.savedMeanwhile.size());
        names.removeDuplicates();
        EXPECT_EQ(names.size(), serverRows().size());
        std::map<std::string, int> expectedSends;
        for (const QString& name : c.sentInTheCycle + c.savedMeanwhile) expectedSends[name.toStdString()] = 1;
        EXPECT_EQ(addedSends(), expectedSends);
        EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
    }
}

// The receive brings rows in batches of 1000: a borrowed number met in a later batch moves the
// row again, above that batch.
TEST_F(BorrowedNumberTest, ARowSavedBetweenBatchesMovesAboveTheBatchThatBringsItsNumber)
{
    data.addRows(1000);
    runCycle();
    ASSERT_EQ(count("SELECT COUNT(*) AS v FROM items"), 1000);
    for (int i = 0; i < 1500; ++i) data.addNewRow("theirs " + std::to_string(i));

    // The first batch (1001 to 2000) is stored: the save takes 2001, the next batch's first id.
    runCycleWith("SyncFromServer", 2, [] { SaveRow("saved"); });

    EXPECT_EQ(receivedRows(), serverRows());
    EXPECT_EQ(column("SELECT ItemNom || ':' || name AS v FROM items WHERE cds_add = '1'"), QStringList{"2501:saved"});

    runCycle();
    EXPECT_EQ(receivedRows(), serverRows());
    EXPECT_EQ(column("SELECT ItemNom || ':' || name AS v FROM items WHERE name = 'saved'"), QStringList{"2501:saved"});
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 2501);
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}

// A row added on the device keeps its borrowed number until the server numbers it: deleting it
// before then, by the table's delete cell or by "Delete Single Row", must tell the server of
// nothing, as the server's row of that number is another user's. A row the device holds from
// the server is deleted there as well.
class LentNumberTest : public BorrowedNumberTest {
protected:
    void SetUp() override
    {
        BorrowedNumberTest::SetUp();
        SetMainHost(&host);
        RegisterActionTable();
        RegisterActionHold();
        RegisterActionOperation();
    }
    void TearDown() override
    {
        AbortSyncAndWait(30000);
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char* kind : {"FileView", "Holde", "Mathematical"}) ActionFactory().Unregister(kind);
        SetMainHost(nullptr);
        BorrowedNumberTest::TearDown();
    }

    // A shown app over the offline table Items: the table T with a delete cell in every row,
    // and the action Del deleting the row numbered by the variable W.
    void loadApp()
    {
        AppBuilder a;
        a.line("Fromserver", "Items|" + P(126, "items") + "|" + P(152, "1") + "|" + P(27, "n;Name;name;;q;Qty;qty;;"));
        a.variable("W", "").screen("Main");
        a.action("T", "FileView",
                 TableItems({{60, "name", 30}}, {"Name"}, {P(67, "Items"), P(103, "20"), P(62, "1"), P(63, "1")}));
        a.action("End", "Holde");
        a.action("Del", "Mathematical",
                 {P(269, "6"), P(98, "Delete Single Row"), P(93, "Items"), P(102, "1"), P(103, "W")});
        a.action("Done", "Holde");
        LoadShownApp(panel, host, a);
        ASSERT_TRUE(panel->TableByName("Items")->Offline);
    }

    void tapDelete(qint32 id)
    {
        auto* table = dynamic_cast<TActionTable*>(panel->FindAction("T"));
        ASSERT_NE(table, nullptr);
        for (TGridRow* row : table->FRows)
            if (!row->isHidden() && !row->Empty && row->RowId == id) {
                auto* cell = row->findChild<TDeleteCell*>();
                ASSERT_NE(cell, nullptr);
                TapOn(cell);
                return;
            }
        FAIL() << "no row " << id << " shown";
    }
    void runDelete(qint32 id)
    {
        ASSERT_TRUE(panel->SetVariable("W", QString::number(id)));
        panel->GotoAction("Del");
        panel->Run();
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    }

    // The ids the device asked the server to delete, in order.
    std::vector<std::string> deletionsSent() const
    {
        std::vector<std::string> out;
        for (const auto& send : data.requests("SyncToServer"))
            for (const auto& d : send["Deleted"]) out.push_back(d.value("id", ""));
        return out;
    }

    static qint32 numberOf(const QString& name)
    {
        return column("SELECT ItemNom AS v FROM items WHERE name = '" + name + "'").value(0).toInt();
    }

    IMainHost host;
    MessageCapture messages;
};

TEST_F(LentNumberTest, OnlyARowTheServerNumberedIsDeletedOnTheServer)
{
    enum TWay { byCell, byOperation, byOperationTwice };
    const char* const wayNames[] = {"by the delete cell", "by Delete Single Row", "by Delete Single Row twice"};
    enum TRow { unsentAdded, movedAside, received, sentAdded };
    const struct {
        const char* what;
        TRow row;
        QStringList serverAfter;            // the server's rows once the deletion went up
        std::vector<std::string> deletions;  // the ids the device sends for it
    } cases[] = {
        {"a row added and not yet sent, whose number the server gave another user's row", unsentAdded,
         {"1:server 1", "2:server 2", "3:server 3", "4:theirs"}, {}},
        {"an unsent row the receive moved aside, whose new number the server gave next", movedAside,
         {"1:server 1", "2:server 2", "3:server 3", "4:theirs", "5:theirs next"}, {}},
        {"a row received from the server", received, {"1:server 1", "3:server 3", "4:theirs"}, {"2"}},
        {"a row added here, sent and numbered by the server", sentAdded,
         {"1:server 1", "2:server 2", "3:server 3", "5:theirs"}, {"4"}},
    };
    for (const TWay way : {byCell, byOperation, byOperationTwice}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + wayNames[way]);
            ExecuteSQL("DELETE FROM items");
            ExecuteSQL("DELETE FROM DeletedRecords");
            {
                std::lock_guard<std::mutex> l(data.lock);
                data.rows.clear();
                data.deletedIds.clear();
                data.lastNumber = 0;
            }
            data.addRows(3);
            runCycle();
            ASSERT_EQ(receivedRows(), (QStringList{"1:server 1", "2:server 2", "3:server 3"}));

            qint32 target = 0;
            switch (c.row) {
            case unsentAdded:
                SaveRow("mine");
                data.addNewRow("theirs");
                target = numberOf("mine");
                ASSERT_EQ(target, 4);
                break;
            case movedAside:
                data.addNewRow("theirs");
                runCycleWith("SyncFromServer", 1, [] { SaveRow("mine"); });
                target = numberOf("mine");
                ASSERT_EQ(target, 5);
                data.addNewRow("theirs next");
                break;
            case received:
                data.addNewRow("theirs");
                target = numberOf("server 2");
                break;
            case sentAdded:
                SaveRow("mine");
                runCycle();
                ASSERT_EQ(receivedRows(), (QStringList{"1:server 1", "2:server 2", "3:server 3", "4:mine"}));
                data.addNewRow("theirs");
                target = numberOf("mine");
                break;
            }
            data.http.clearRequests();

            loadApp();
            if (way == byCell) {
                tapDelete(target);
            } else {
                runDelete(target);
                if (way == byOperationTwice) runDelete(target);
            }
            EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE ItemNom = " + QString::number(target)), 0);
            runCycle();

            EXPECT_EQ(serverRows(), c.serverAfter);
            EXPECT_EQ(receivedRows(), c.serverAfter);
            EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1' OR cds_update = '1'"), 0);
            EXPECT_EQ(count("SELECT COUNT(*) AS v FROM DeletedRecords"), 0);
            EXPECT_EQ(deletionsSent(), c.deletions);
            EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
        }
    }
}

// Once its row went up, the number an app kept from the save names nothing on the device until
// the receive brings the row back under the server's number: a deletion by it deletes nothing,
// here or on the server, whose row of that number is another user's.
TEST_F(LentNumberTest, ADeletionByAKeptNumberAfterItsRowWentUpReachesNoServerRow)
{
    data.addRows(3);
    runCycle();
    data.addNewRow("theirs");
    SaveRow("mine");
    const qint32 kept = numberOf("mine");
    ASSERT_EQ(kept, 4);
    loadApp();

    runCycleWith("SyncFromServer", 1, [&] { runDelete(kept); });
    EXPECT_EQ(serverRows(), (QStringList{"1:server 1", "2:server 2", "3:server 3", "4:theirs", "5:mine"}));
    EXPECT_EQ(receivedRows(), serverRows());

    runCycle();
    EXPECT_EQ(serverRows(), (QStringList{"1:server 1", "2:server 2", "3:server 3", "4:theirs", "5:mine"}));
    EXPECT_EQ(receivedRows(), serverRows());
    EXPECT_EQ(deletionsSent(), std::vector<std::string>{});
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}

// A row added here and changed before it went up (the save's update sets its update mark too)
// goes up once, as an addition with its new values: an update by its lent number would change
// the server's row of that number, another user's.
TEST_F(BorrowedNumberTest, AnAddedRowChangedBeforeItIsSentChangesNoOtherRowOnTheServer)
{
    data.addRows(3);
    runCycle();
    data.addNewRow("theirs");
    SaveRow("mine");
    ASSERT_EQ(column("SELECT ItemNom AS v FROM items WHERE name = 'mine'"), QStringList{"4"});
    ExecuteSQL("UPDATE items SET cds_update = '1', name = 'mine changed' WHERE ItemNom = 4");
    data.http.clearRequests();

    runCycle();
    EXPECT_EQ(serverRows(), (QStringList{"1:server 1", "2:server 2", "3:server 3", "4:theirs", "5:mine changed"}));
    EXPECT_EQ(receivedRows(), serverRows());
    for (const auto& send : data.requests("SyncToServer")) EXPECT_TRUE(send["Updated"].empty()) << send.dump();
    EXPECT_EQ(addedSends(), (std::map<std::string, int>{{"mine changed", 1}}));
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}
