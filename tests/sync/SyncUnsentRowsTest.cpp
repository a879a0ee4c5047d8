#include "SyncFixture.h"

#include "support/HostileValues.h"

// Rows waiting to be sent are kept through receives of full batches, whichever way the receive
// learns about them: looked up per line, or found missing from the whole table. A changed row
// stays where it is; an added one makes room for the server's row of its number.

TEST_F(SyncTest, MarkedRowsSurviveFullBatches)
{
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (500, '1', 'mine')");
    ExecuteSQL("INSERT INTO items (ItemNom, last_changed, cds_update, name) VALUES (1500, '2020-01-01', '1', 'edited')");
    data.addRows(2500);
    TSyncThread thread(panel.get());
    thread.SyncTableFromServer(*panel->FTables.front());
    EXPECT_EQ(column("SELECT name AS v FROM items WHERE ItemNom IN (499, 500, 1500, 2500) ORDER BY ItemNom"),
              (QStringList{"server 499", "server 500", "edited", "server 2500"}));
    // Moved above each batch that brought its number: past the local row 1500 first, then
    // above the second and the third batch.
    EXPECT_EQ(column("SELECT ItemNom || ':' || cds_add AS v FROM items WHERE name = 'mine'"), QStringList{"2501:1"});
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 2501);
}

// The table held no marked row at the first batch; the foreground adds one before the second.
TEST_F(SyncTest, RowMarkedBetweenFullBatchesIsKept)
{
    data.addRows(2500);
    runCycleWith("SyncFromServer", 2, [] {
        ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (1500, '1', 'typed in the field')");
    });
    EXPECT_EQ(column("SELECT name AS v FROM items WHERE ItemNom IN (1499, 1500, 1501) ORDER BY ItemNom"),
              (QStringList{"server 1499", "server 1500", "server 1501"}));
    EXPECT_EQ(column("SELECT ItemNom || ':' || cds_add AS v FROM items WHERE name = 'typed in the field'"),
              QStringList{"2501:1"});
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 2501);
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}

// A full batch that brings the same id twice: when the first insert marks its row (a default,
// a computed column, a trigger, a mark sent by the server), the second line must not overwrite
// it: a row marked as changed stays, one marked as added moves above the batch.
TEST_F(SyncTest, RowMarkedByTheReceivesOwnInsertIsKeptFromALaterLine)
{
    const struct {
        const char* name;
        QString table;       // the columns after ItemNom and last_changed
        QString trigger;     // run after the table is made, when not empty
        bool serverMarks;    // the definition has a cds_update field and the server sends '1'
        QStringList kept;    // the names of row 7 and of any row above the batch afterwards
    } cases[] = {
        {"plain table: the later line wins", "cds_add VARCHAR(1), cds_update VARCHAR(1), name TEXT", "", false,
         {"again 7"}},
        {"mark with a default", "cds_add VARCHAR(1) DEFAULT '1', cds_update VARCHAR(1), name TEXT", "", false,
         {"again 7", "server 7"}},
        {"computed mark", "cds_add VARCHAR(1), cds_update VARCHAR(1) GENERATED ALWAYS AS ('1'), name TEXT", "",
         false, {"server 7"}},
        {"trigger that marks", "cds_add VARCHAR(1), cds_update VARCHAR(1), name TEXT",
         "CREATE TRIGGER marks AFTER INSERT ON marked BEGIN UPDATE marked SET cds_add = '1' WHERE ItemNom = "
         "NEW.ItemNom; END",
         false, {"again 7", "server 7"}},
        {"mark sent by the server", "cds_add VARCHAR(1), cds_update VARCHAR(1), name TEXT", "", true, {"server 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecuteSQL("DROP TABLE IF EXISTS marked");
        ExecuteSQL("CREATE TABLE marked (ItemNom integer primary key, last_changed DATETIME, " + c.table + ")");
        if (!c.trigger.isEmpty()) ExecuteSQL(c.trigger);
        auto table = ServerTableFromDef(c.serverMarks ? "Marked|$0126marked|$01521|$0027n;Name;name;;u;Upd;cds_update;;"
                                                      : "Marked|$0126marked|$01521|$0027n;Name;name;;");
        table->TableType = ttServer;

        data.http.onPost("/json", [&](const FakeHttpServer::Request& r) {
            ordered_json lines = ordered_json::array();
            if (r.json()["max_id"] == 0) {
                const auto line = [&](int id, const std::string& name) {
                    ordered_json l{{"id", std::to_string(id)}, {"last_changed", "2024-01-01"}, {"name", name}};
                    if (c.serverMarks) l["cds_update"] = "1";
                    return l;
                };
                for (int id = 1; id <= 1000; ++id) lines.push_back(line(id, "server " + std::to_string(id)));
                lines.push_back(line(7, "again 7"));
            }
            return FakeHttpServer::Reply::json(
                {{"columns", ordered_json::array()}, {"Lines", lines}, {"Deleted", ordered_json::array()}});
        });
        TSyncThread thread(panel.get());
        thread.SyncTableFromServer(*table);
        EXPECT_EQ(column("SELECT name AS v FROM marked WHERE ItemNom = 7 OR ItemNom > 1000 ORDER BY ItemNom"), c.kept);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM marked"), 999 + c.kept.size());
    }
}

// Texts travel exactly both ways: a received row is stored as the server's UTF-8, and a row sent
// up (stored byte for byte) goes as it is and is cleared once the server confirmed it, whatever
// its first character.
TEST_F(SyncTest, TextsAreReceivedAndSentExactly)
{
    const auto texts = MarkedTexts();
    for (qsizetype i = 0; i < texts.size(); ++i)
        data.rows.push_back({i + 1, "2024-01-01 10:00:00", texts[i].text.toStdString(), "1"});
    TSyncThread thread(panel.get());
    thread.SyncTableFromServer(*panel->FTables.front());
    QStringList expected;
    for (const THostileValue& t : texts) expected << Utf8Hex(t.text);
    EXPECT_EQ(column("SELECT hex(name) AS v FROM items ORDER BY ItemNom"), expected);

    // Added on the device: the stored bytes are what the save wrote, and what is sent.
    ExecuteSQL("DELETE FROM items");
    QStringList sentHex;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (" + QString::number(100 + i) + ", '1', CAST(X'" +
                   Utf8Hex(texts[i].text) + "' AS TEXT))");
        sentHex << Utf8Hex(texts[i].text);
    }
    thread.SyncTableToServer(*panel->FTables.front());
    const auto sends = data.requests("SyncToServer");
    ASSERT_EQ(sends.size(), 1u);
    QStringList sent;
    for (const auto& row : sends.front()["Added"])
        sent << QString::fromLatin1(QByteArray::fromStdString(row.value("name", "")).toHex().toUpper());
    EXPECT_EQ(sent, sentHex);
    // Confirmed by the server: no row waits to be sent again.
    EXPECT_EQ(column("SELECT hex(name) AS v FROM items WHERE cds_add = '1'"), QStringList{});
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}
