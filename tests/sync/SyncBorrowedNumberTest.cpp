#include "SyncFixture.h"

#include <map>

// A row saved on the device takes the number after the table's largest, and that is the number
// the server gives to its next new row. A save between a cycle's send and its receive borrows
// the number of a row the receive brings: the device's own row just sent, or another user's.

namespace {

// A save of an added row, as the save action writes it: SQLite gives it the number after the
// table's largest.
void SaveRow(const QString& name)
{
    ExecuteSQL("INSERT INTO items (cds_add, name, qty) VALUES ('1', :name, 1)", TSqlParams{{"name", name}});
}

}  // namespace

class BorrowedNumberTest : public SyncTest {
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        data.numbersRows = true;
    }

    // The server's rows as "id:name", in id order.
    QStringList serverRows()
    {
        std::lock_guard<std::mutex> l(data.lock);
        std::map<long long, std::string> byId;
        for (const ServerRow& r : data.rows) byId[r.id] = r.name;
        QStringList out;
        for (const auto& [id, name] : byId) out << QString::number(id) + ":" + QString::fromStdString(name);
        return out;
    }
    // The device's rows that are not waiting to be sent, as "id:name".
    static QStringList receivedRows()
    {
        return column("SELECT ItemNom || ':' || name AS v FROM items "
                      "WHERE cds_add IS NOT '1' AND cds_update IS NOT '1' ORDER BY ItemNom");
    }
    // How often each name went up as an added row.
    std::map<std::string, int> addedSends() const
    {
        std::map<std::string, int> out;
        for (const auto& send : data.requests("SyncToServer"))
            for (const auto& row : send["Added"]) ++out[row.value("name", "")];
        return out;
    }
};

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
