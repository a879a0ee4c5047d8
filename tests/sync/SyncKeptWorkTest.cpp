#include "SyncFixture.h"

#include "engine/DueWork.h"
#include "support/FileBytes.h"

#include <QScopeGuard>
#include <thread>

// Work the server confirmed and that was kept beside the file: done a second time (after a crash
// between doing and forgetting it) it changes nothing the first time did not; an entry of a shape
// the program never writes is set aside with one line in errors.log and stops no cycle; work that
// meets the file closed is kept, not dropped.
class KeptWorkTest : public SyncTest {
protected:
    void TearDown() override
    {
        SetDbLockWait(5000);
        SyncTest::TearDown();
    }

    QString keptFile() const { return DueWorkFile(LocalDatabaseFile()); }

    static QStringList logLines()
    {
        return errorsLog().split('\n', Qt::SkipEmptyParts);
    }
};

// The kept removal matched the queued deletions by their number alone, which SQLite gives again
// once the table is empty: done again, it took a deletion the user made afterwards, which then
// never reached the server. The kept error row was stored twice.
TEST_F(KeptWorkTest, KeptWorkDoneAgainRemovesNothingItDidNotRemoveTheFirstTime)
{
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'first')");
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 40)");
    ASSERT_NO_FATAL_FAILURE(confirmWhileTheFileIsHeld());
    const QByteArray kept = fileBytes(keptFile());
    const QString busyRow = "SELECT COUNT(*) AS v FROM PelmoraErrorsTable WHERE error LIKE "
                            "'Error in sync at Send changes for items - The local database is busy%'";

    data.http.clearRequests();
    runCycle();
    EXPECT_TRUE(data.requests("SyncToServer").empty()) << "what was confirmed is not sent again";
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM DeletedRecords"), 0);
    EXPECT_EQ(count(busyRow), 1);
    EXPECT_FALSE(QFile::exists(keptFile()));

    // The user deletes another server row, and adds a row under the number the sent one had.
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 41)");
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'again')");
    ASSERT_EQ(column("SELECT ItemNom AS v FROM DeletedRecords"), QStringList{"1"}) << "the number given again";
    // As after a crash between doing the kept work and forgetting it.
    ASSERT_NO_FATAL_FAILURE(writeFile(keptFile(), kept));
    data.http.clearRequests();
    runCycle();
    const auto sends = data.requests("SyncToServer");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["Deleted"], ordered_json::parse(R"([{"id":"41"}])"));
    ASSERT_EQ(sends[0]["Added"].size(), 1u);
    EXPECT_EQ(sends[0]["Added"][0]["name"], "again");
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM DeletedRecords"), 0);
    EXPECT_EQ(count(busyRow), 1) << "the error row is stored once";
    EXPECT_FALSE(QFile::exists(keptFile()));
}

// Each kept file holds what the program never writes. The cycle sends and receives as always,
// errors.log gets one line for it, and the file is gone; an entry of the right shape beside a
// wrong one is still done.
TEST_F(KeptWorkTest, AKeptEntryOfAnotherShapeIsSetAsideWithOneLineAndTheCycleGoesOn)
{
    const std::string nested = std::string(600, '[') + std::string(600, ']');
    const std::string errorRow = R"({"kind":"error row","id":"e1","time":"2024-02-02 10:00:00","error":"kept beside"})";
    const struct {
        const char* name;
        std::string text;
        bool errorRowStored;
    } cases[] = {
        {"a number", "[1]", false},
        {"a kind that is a number", R"([{"kind":3}])", false},
        {"an id that is a number", R"([{"kind":"error row","id":7,"time":"2024-01-01 10:00:00","error":"x"}])", false},
        {"rows of other types",
         R"([{"kind":"sync send","id":"s1","table":"items","rowid":"rowid","added":[["100",5]],"updated":[],"deleted":[]}])",
         false},
        {"a rowid name that is an expression",
         R"([{"kind":"sync send","id":"s2","table":"items","rowid":"1 OR 1","added":[],"updated":[],"deleted":[[1,"{}"]]}])",
         false},
        {"an error text that is a number", R"([{"kind":"error row","id":"e2","time":"2024-01-01 10:00:00","error":5}])",
         false},
        {"an object, not a list", R"({"kind":"error row","id":"e3"})", false},
        {"no JSON", "kept work", false},
        {"nested past the limit", nested, false},
        {"a wrong entry beside a right one", "[1," + errorRow + "]", true},
    };
    long long firstId = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(GetAppDataPath() + "errors.log");
        ExecuteSQL("DELETE FROM PelmoraErrorsTable");
        data.http.clearRequests();
        ExecuteSQL("INSERT INTO items (cds_add, name) VALUES ('1', 'mine')");
        const std::string changed = "2024-01-" + std::to_string(firstId) + " 10:00:00";
        data.addRows(1, changed, firstId);
        ASSERT_NO_FATAL_FAILURE(writeFile(keptFile(), QByteArray::fromStdString(c.text)));

        runCycle();
        const auto sends = data.requests("SyncToServer");
        ASSERT_EQ(sends.size(), 1u) << errorsLog().toStdString();
        ASSERT_EQ(sends[0]["Added"].size(), 1u);
        EXPECT_EQ(sends[0]["Added"][0]["name"], "mine");
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE ItemNom = " + QString::number(firstId)), 1)
            << "the server's new row was received";
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 1) << errorsLog().toStdString();
        EXPECT_TRUE(lines[0].contains(" Kept work set aside - ")) << lines[0].toStdString();
        EXPECT_FALSE(QFile::exists(keptFile()));
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM PelmoraErrorsTable WHERE error = 'kept beside'"),
                  c.errorRowStored ? 1 : 0);
        ++firstId;
    }
}

// An error logged while the file is handed over (closed, its lock let go) keeps its row, which is
// stored once the file is open again; before, the closed file dropped it.
TEST_F(KeptWorkTest, AnErrorLoggedWhileTheFileIsHandedOverGetsItsRowOnceItIsBack)
{
    for (const bool onMain : {true, false}) {
        SCOPED_TRACE(onMain ? "logged on the main thread" : "logged on another thread");
        const QString text = onMain ? "on the main thread" : "on another thread";
        {
            TLocalFileClosed handedOver(false);
            if (onMain) {
                LogError("While handed over", text);
            } else {
                std::thread other([&] {
                    LogError("While handed over", text, true);
                    CloseThreadLocalConnection();
                });
                other.join();
            }
            EXPECT_EQ(OpenHandlesOf(LocalDatabaseFile()), 0);
        }
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM PelmoraErrorsTable WHERE error = 'While handed over - " + text + "'"), 1);
        EXPECT_FALSE(QFile::exists(keptFile()));
        EXPECT_EQ(OpenHandlesOf(LocalDatabaseFile()), 1) << "the main thread's connection only";
    }
}
