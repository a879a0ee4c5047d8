/*
 * Runs a multi search S over Items whose description contains "x" and a save W that writes one row
 * per found row, both in the foreground and as a background run, then checks the table, the new
 * ids and "Id". A row that the database refuses must roll back every row of the save and leave the
 * shared database lock free. A search that finds nothing lets the save finish without writing.
 */
#include "SaveFixture.h"

#include <thread>

// One row written per row of a multi search, in one transaction.

namespace {

// The multi search S over Items whose description contains "x", then the save W.
void MultiSearch(AppBuilder& a)
{
    a.action("S", "Search",
             {P(71, "Items"), P(110, "1"), P(76, "descr"), P(109, "Containing"), P(73, "x"),
              P(27, Fields({Field("Row", "ItemNom"), Field("Code", "code"), Field("Descr", "descr")})), P(77, "W"),
              P(78, "W")});
}

// Probes the shared database lock from a new thread and releases it at once when the probe got it,
// so the probe leaves the lock as it found it.
bool LockIsFree()
{
    bool free = false;
    std::thread t([&free] {
        free = Pelmora::dbLock.try_lock();
        if (free) Pelmora::dbLock.unlock();
    });
    t.join();
    return free;
}

}  // namespace

TEST_F(SaveTest, MultiRowSourceWritesOneRowPerSourceRow)
{
    struct Case {
        const char* label;
        QStringList items;
        QStringList rows;
        QStringList newIds;
    };
    // Only A1 and C3 contain "x" in descr, so each case touches two rows: the update sets the
    // names of rows 1 and 3 from their descriptions, and the insert adds rows 4 and 5 with no
    // price.
    const QList<Case> cases{
        {"update keyed by each source row",
         {P(86, "1"), P(87, "S.ItemNom"), P(27, SaveField("Name", "S.Description", "name"))},
         {"1|A1|x one|1", "2|B2|Old|2", "3|C3|x three|3"},
         {"", ""}},
        {"insert one row per source row",
         {P(85, "1"), P(27, SaveField("Code", "S.Code", "code") + ";" + SaveField("Name", "Vname", "name"))},
         {"1|A1|Old|1", "2|B2|Old|2", "3|C3|Old|3", "4|A1|New name|", "5|C3|New name|"},
         {"4", "5"}},
    };
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (background ? " background" : ""));
            ExecuteSQL("DROP TABLE IF EXISTS Items");
            createItems({TItem("A1", "Old", "x one", 1), TItem("B2", "Old", "", 2), TItem("C3", "Old", "x three", 3)});
            load(saveApp(QStringList(c.items) << P(23, "Items"), MultiSearch));
            if (background) {
                QStringList visited;
                // An empty result means the background run ended without error; visited lists the
                // actions it passed through.
                EXPECT_EQ(runBackground("Start", &visited), "");
                EXPECT_EQ(visited, (QStringList{"S", "W", "Done"}));
            } else {
                runFrom("S");
                EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
            }
            EXPECT_EQ(items(), c.rows);
            EXPECT_EQ(save()->FNewIds, c.newIds);
            // Id is the last row's new id, so it is empty after the updates and 5 after the
            // inserts.
            EXPECT_EQ(save()->GetValue("Id", nullptr), c.newIds.last());
        }
    }
}

TEST_F(SaveTest, AFailedRowRollsTheWholeSaveBackAndFreesTheLock)
{
    createItems({TItem("A1", "Old", "x one", 1), TItem("B2", "Old", "x BAD", 2)});
    // The trigger refuses only the update that would name row 2 'x BAD', so row 1's update must be
    // rolled back with it.
    ExecuteSQL("CREATE TRIGGER no_bad BEFORE UPDATE ON Items WHEN NEW.name = 'x BAD' "
               "BEGIN SELECT RAISE(ABORT, 'bad row'); END");
    load(saveApp({P(23, "Items"), P(86, "1"), P(87, "S.ItemNom"), P(27, SaveField("Name", "S.Description", "name"))}, MultiSearch));
    runFrom("S");
    EXPECT_EQ(lastStop(), "Failed");
    EXPECT_EQ(items(), (QStringList{"1|A1|Old|1", "2|B2|Old|2"}));
    // A failed save must not leave the database lock held.
    EXPECT_TRUE(LockIsFree());
    ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
    EXPECT_TRUE(messages.last().text.startsWith("Error in action W\r\n"));
    EXPECT_TRUE(messages.last().text.contains("bad row"));
    EXPECT_EQ(save()->FStep, 16);
}

TEST_F(SaveTest, EmptySourceWritesNothing)
{
    createItems({TItem("A1", "Old", "", 1)});
    load(saveApp({P(23, "Items"), P(85, "1"), P(27, SaveField("Code", "S.Code", "code"))}, MultiSearch));
    runFrom("S");
    // With no source row, the save still ends at Done and adds nothing.
    EXPECT_EQ(lastStop(), "Done");
    EXPECT_EQ(items(), (QStringList{"1|A1|Old|1"}));
}
