/*
 * Drives whole sync cycles and single receives against the fake data server and app server, then
 * checks both the JSON each request carried and the rows left in the local SQLite file. A cycle
 * pings the app server, sends the table's marked rows and queued deletions in one SyncToServer
 * post, then pulls server changes in SyncFromServer batches of up to a thousand rows, each batch
 * placed by a last change time and a highest id. Tests hold replies at a Gate so they can edit,
 * insert, queue deletions or abort in the middle of a cycle. They also swap in broken, slow,
 * dropped or oversized replies to check that marked work survives each failure and that the next
 * cycle completes.
 */
#include "SyncFixture.h"

#include "engine/SyncPosition.h"
#include "library/PelmoraUtilsHttp.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Lists a JSON object's member names in stored order. With ordered_json that is insertion order,
// so the tests can check the order of a request's fields and not only that they are present.
std::vector<std::string> keys(const ordered_json& j)
{
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace

TEST_F(SyncTest, FullCycleSendsMarkedRowsAndDeletionsThenReceivesAndAppliesServerChanges)
{
    // Rows 5 and 7 carry no marks, so only the receive touches them; the server's deletion of 7
    // later removes that row.
    ExecuteSQL("INSERT INTO items (ItemNom, last_changed, name, qty) VALUES (5, '2024-01-01 09:00:00', 'plain', 1)");
    ExecuteSQL("INSERT INTO items (ItemNom, last_changed, name, qty) VALUES (7, '2024-01-01 09:00:00', 'old', 2)");
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name, qty) VALUES (100, '1', 'new a', 3)");
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name, qty) VALUES (101, '1', 'new b', 4.5)");
    // Row 6 is a changed server row: it goes up under Updated, not Added, and leaves the table
    // once the send is confirmed.
    ExecuteSQL("INSERT INTO items (ItemNom, last_changed, cds_update, name, qty) "
               "VALUES (6, '2024-01-01 08:00:00', '1', 'changed', 5)");
    // Only deletions whose tableName is items go into the send; the 'other' row must still be
    // queued after the cycle.
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 40)");
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('other', 41)");
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 42)");
    data.addRows(3, "2024-02-01 12:00:00", 200);
    data.deletedIds = {7};

    runCycle();

    const auto sends = data.requests("SyncToServer");
    ASSERT_EQ(sends.size(), 1u);
    const ordered_json& send = sends[0];
    // The field order is checked as well as the set of names.
    EXPECT_EQ(keys(send), (std::vector<std::string>{"cmd", "appid", "client", "dbname", "user", "pass", "table",
                                                    "type", "Added", "Updated", "Deleted"}));
    EXPECT_EQ(send["appid"], "dev-1");
    EXPECT_EQ(send["client"], "osx");
    EXPECT_EQ(send["dbname"], "cdsdb");
    EXPECT_EQ(send["user"], "cdsuser");
    EXPECT_EQ(send["pass"], "cdspass");
    EXPECT_EQ(send["table"], "items");
    EXPECT_EQ(send["type"], "all");
    ASSERT_EQ(send["Added"].size(), 2u);
    // Values go up as strings even for numeric columns: 100 becomes "100" and 4.5 becomes "4.5".
    EXPECT_EQ(send["Added"][0]["ItemNom"], "100");
    EXPECT_EQ(send["Added"][0]["name"], "new a");
    EXPECT_EQ(send["Added"][1]["qty"], "4.5");
    EXPECT_FALSE(send["Added"][0].contains("last_changed"));  // null fields are left out
    ASSERT_EQ(send["Updated"].size(), 1u);
    EXPECT_EQ(send["Updated"][0]["ItemNom"], "6");
    // Deletions of items rows are sent as id objects in queued order; 41 belongs to another table
    // and is left out.
    EXPECT_EQ(send["Deleted"], ordered_json::parse(R"([{"id":"40"},{"id":"42"}])"));

    const auto receives = data.requests("SyncFromServer");
    ASSERT_EQ(receives.size(), 1u);
    const ordered_json& receive = receives[0];
    EXPECT_EQ(keys(receive), (std::vector<std::string>{"cmd", "appid", "client", "dbname", "user", "pass", "table",
                                                       "last_changed", "max_id", "from_start"}));
    // Sent rows are gone; the newest local change is row 7 (row 6 was an update sent up).
    EXPECT_EQ(receive["last_changed"], "2024-01-01 09:00:00");
    // max_id must be a JSON integer, while from_start is sent as a string.
    EXPECT_TRUE(receive["max_id"].is_number_integer());
    EXPECT_EQ(receive["max_id"], 7);
    // "0" because items still holds rows 5 and 7 when the receive begins; an empty table starts
    // with "1" (see ReceiveBatchesOfAThousand).
    EXPECT_EQ(receive["from_start"], "0");

    // Marked rows left after sending, server rows stored, "Deleted" applied.
    EXPECT_EQ(column("SELECT ItemNom AS v FROM items ORDER BY ItemNom"),
              (QStringList{"5", "200", "201", "202"}));
    EXPECT_EQ(column("SELECT name AS v FROM items WHERE ItemNom = 201"), QStringList{"server 201"});
    EXPECT_EQ(column("SELECT tableName AS v FROM DeletedRecords"), QStringList{"other"});
    // No pictures are written in this test, so no SendImg post is expected.
    EXPECT_TRUE(data.requests("SendImg").empty());
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}

TEST_F(SyncTest, NothingMarkedSendsNothingForTheTable)
{
    // Only another table's deletion is queued, so items has nothing to send, yet its receive still
    // runs once.
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('other', 41)");
    runCycle();
    EXPECT_TRUE(data.requests("SyncToServer").empty());
    EXPECT_EQ(data.requests("SyncFromServer").size(), 1u);
}

// Each kind of change alone is enough to send the table; a mark other than '1' is none.
TEST_F(SyncTest, AnyOneKindOfChangeSendsTheTable)
{
    // Each case starts from empty items and DeletedRecords and gives the counts its single send
    // must carry; all-zero counts mean no send at all.
    const struct {
        const char* what;
        const char* change;
        size_t added, updated, deleted;
    } cases[] = {
        {"an added row", "INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'new')", 1, 0, 0},
        {"a changed row", "INSERT INTO items (ItemNom, cds_update, name) VALUES (6, '1', 'changed')", 0, 1, 0},
        {"a deletion", "INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 40)", 0, 0, 1},
        {"marks other than '1'", "INSERT INTO items (ItemNom, cds_add, cds_update, name) VALUES (8, '0', '', 'x')", 0,
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExecuteSQL("DELETE FROM items");
        ExecuteSQL("DELETE FROM DeletedRecords");
        ExecuteSQL(c.change);
        // Requests are cleared per case so each case counts only the posts of its own cycle.
        data.http.clearRequests();
        runCycle();
        const auto sends = data.requests("SyncToServer");
        // The last case uses cds_add '0' and cds_update '', neither of which counts as a mark, so
        // no SyncToServer may appear.
        if (c.added + c.updated + c.deleted == 0) {
            EXPECT_TRUE(sends.empty());
            continue;
        }
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0]["Added"].size(), c.added);
        EXPECT_EQ(sends[0]["Updated"].size(), c.updated);
        EXPECT_EQ(sends[0]["Deleted"].size(), c.deleted);
        EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
    }
}

TEST_F(SyncTest, ErrorReplyToSendKeepsEverythingAndEndsTheCycle)
{
    // An error member in the send's reply must keep both marked rows and the queued deletion, skip
    // the receive, and still end the cycle so SyncRunning falls back to false.
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'new')");
    ExecuteSQL("INSERT INTO items (ItemNom, last_changed, cds_update, name) VALUES (6, '2024-01-01', '1', 'c')");
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 40)");
    data.sendError = "Table is read-only";
    data.addRows(2);

    runCycle();

    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1' OR cds_update = '1'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM DeletedRecords"), 1);
    EXPECT_TRUE(data.requests("SyncFromServer").empty());
    EXPECT_TRUE(errorsLog().contains("Error in sync at Send changes for items - Table is read-only"))
        << errorsLog().toStdString();
    EXPECT_FALSE(Pelmora::SyncRunning);
}

// A batch of fewer than a thousand rows ends the receive and a full one asks again: 999 rows take
// one request, 1000 take two (the second returns none), 2500 take three (1000, 1000, 500).
TEST_F(SyncTest, ReceiveBatchesOfAThousand)
{
    struct Case {
        int rows;
        size_t requests;
    };
    // Runs of 700 rows take the next day from 2024-03-01 and ids from i+1: for 2500 rows, ids
    // 1–700, 701–1400, 1401–2100 and 2101–2500 fall on the 1st to the 4th.
    for (const Case c : {Case{999, 1}, Case{1000, 2}, Case{2500, 3}}) {
        SCOPED_TRACE(c.rows);
        ExecuteSQL("DELETE FROM items");
        data.http.clearRequests();
        {
            std::lock_guard<std::mutex> l(data.lock);
            data.rows.clear();
        }
        // Rows share change times in runs, so the max id decides where a batch goes on.
        for (int i = 0; i < c.rows; i += 700)
            data.addRows(std::min(700, c.rows - i), "2024-03-0" + std::to_string(1 + i / 700) + " 00:00:00", i + 1);

        runCycle();

        const auto receives = data.requests("SyncFromServer");
        ASSERT_EQ(receives.size(), c.requests);
        // An empty table starts its first request at the floor date 2000-01-01 and id 0, and every
        // batch of that receive carries from_start "1".
        EXPECT_EQ(receives[0]["last_changed"], "2000-01-01");
        EXPECT_EQ(receives[0]["max_id"], 0);
        for (const auto& r : receives) EXPECT_EQ(r["from_start"], "1");
        if (c.requests > 1) {
            // Row 1000 is the 300th of the second run of change times.
            EXPECT_EQ(receives[1]["last_changed"], "2024-03-02 00:00:00");
            EXPECT_EQ(receives[1]["max_id"], 1000);
        }
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), c.rows);
    }
}

// The position look-ups read a small table through; a table that grows large gets an index for
// them, made in the batch that takes it over the limit, and the next request reads through it.
TEST_F(SyncTest, ReceiveKeepsAPositionIndexOnceATableIsLarge)
{
    const auto indexColumns = [](const QString& table) {
        QSqlQuery q(LocalConnection().Database());
        EXPECT_TRUE(q.exec("PRAGMA index_info(" + QuoteIdent(SyncPositionIndexName(table)) + ")"));
        QStringList columns;
        while (q.next()) columns << q.value("name").toString();
        return columns;
    };
    // A small table whose name needs quoting, and items a little under the limit.
    createItemsTable("odd `name");
    // The second table's name holds a space and a backtick, so every statement built for it must
    // quote the name; the count below quotes it by doubling the backtick.
    addOfflineTable("Odd", "odd `name");
    // items starts 500 rows under TSyncPosition::IndexedRows, so the first batch of 1000 server
    // rows takes it over the limit.
    const int below = int(TSyncPosition::IndexedRows) - 500;
    // A recursive CTE inserts ids 1 to below in one statement, all at 2024-01-01 00:00:00 and with
    // no marks.
    ExecuteSQL(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO items (ItemNom, last_changed, name) SELECT i, '2024-01-01 00:00:00', 'old' FROM n")
                   .arg(below));
    // The server offers 1500 rows, ids 20001 to 21500, all at one change time, so within that run
    // the position moves on by id alone.
    data.addRows(1500, "2024-02-01 12:00:00", 20001);
    runCycle();
    ASSERT_TRUE(Pelmora::SyncInfo.get().startsWith("Synced at"));
    EXPECT_EQ(GetLastErrorText(), "");

    // A full batch, then the rest.
    std::vector<std::pair<std::string, long long>> positions;
    // Collects (last_changed, max_id) of each receive for items, leaving out the odd table's
    // requests.
    for (const auto& r : data.requests("SyncFromServer"))
        if (r["table"] == "items") positions.emplace_back(r["last_changed"], r["max_id"]);
    const std::vector<std::pair<std::string, long long>> expected{
        {"2024-01-01 00:00:00", below}, {"2024-02-01 12:00:00", 21000}};
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), below + 1500);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM `odd ``name`"), 1500);

    EXPECT_EQ(indexColumns("items"), (QStringList{"last_changed", "ItemNom"}));
    // The odd table holds only the 1500 received rows and is expected to have no index.
    EXPECT_EQ(indexColumns("odd `name"), QStringList());
    QSqlQuery q(LocalConnection().Database());
    // The query plan must name the position index for the MAX(ItemNom) look-up at one change time,
    // showing that a request reads through it.
    ASSERT_TRUE(q.exec("EXPLAIN QUERY PLAN SELECT MAX(ItemNom) FROM items WHERE last_changed = '2024-02-01 12:00:00'"));
    QString plan;
    while (q.next()) plan += q.value("detail").toString() + "\n";
    EXPECT_TRUE(plan.contains("INDEX " + SyncPositionIndexName("items"))) << plan.toStdString();

    // A later cycle finds the index in place and goes on from where the table stands.
    data.addRows(2, "2024-03-01 00:00:00", 30001);
    data.http.clearRequests();
    runCycle();
    positions.clear();
    for (const auto& r : data.requests("SyncFromServer"))
        if (r["table"] == "items") positions.emplace_back(r["last_changed"], r["max_id"]);
    EXPECT_EQ(positions, (std::vector<std::pair<std::string, long long>>{{"2024-02-01 12:00:00", 21500}}));
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), below + 1502);
}

TEST_F(SyncTest, LaterCycleOfANonEmptyTableStartsWithFromStartZero)
{
    // The first cycle stores rows 10 to 12; the second must resume from their change time and
    // highest id 12, with from_start "0".
    data.addRows(3, "2024-02-01 12:00:00", 10);
    runCycle();
    data.http.clearRequests();
    runCycle();
    const auto receives = data.requests("SyncFromServer");
    ASSERT_EQ(receives.size(), 1u);
    EXPECT_EQ(receives[0]["last_changed"], "2024-02-01 12:00:00");
    EXPECT_EQ(receives[0]["max_id"], 12);
    EXPECT_EQ(receives[0]["from_start"], "0");
}

// A receive starts on the connection the receive before it left open; one that the server
// closed meanwhile is replaced without an error.
TEST_F(SyncTest, ReceiveStartsOnTheConnectionTheReceiveBeforeItLeftOpen)
{
    // Gathers the remote port of each data server request in order; a repeated port means the same
    // TCP connection was reused.
    const auto ports = [this] {
        std::vector<int> out;
        for (const auto& r : data.http.requests()) out.push_back(r.remotePort);
        return out;
    };
    // 1500 rows make the first receive take two requests (1000 and 500) and the second receive
    // takes one, three requests in all.
    data.addRows(1500);
    TSyncThread thread(panel.get());
    thread.SyncTableFromServer(*panel->FTables.front());
    data.addRows(3, "2024-03-01 00:00:00", 5000);
    thread.SyncTableFromServer(*panel->FTables.front());
    auto used = ports();
    ASSERT_EQ(used.size(), 3u);
    EXPECT_EQ(used[1], used[0]);
    EXPECT_EQ(used[2], used[0]);

    // The server closes connections idle for a second.
    QThread::msleep(2000);
    // After the idle close the next receive must open a new connection, shown by a new port, and
    // still succeed: 1500 + 3 + 2 = 1505 rows, highest id 6001.
    data.addRows(2, "2024-04-01 00:00:00", 6000);
    thread.SyncTableFromServer(*panel->FTables.front());
    used = ports();
    ASSERT_EQ(used.size(), 4u);
    EXPECT_NE(used[3], used[0]);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 1505);
    EXPECT_EQ(count("SELECT MAX(ItemNom) AS v FROM items"), 6001);
}

// The cycle's ping goes over the connection the cycle before left open to the app server; the
// data server's requests keep theirs.
TEST_F(SyncTest, EachCyclePingsOverTheConnectionTheCycleBeforeLeftOpen)
{
    // Two cycles each ping the app server once and receive once; the pings must share one
    // connection and the receives another.
    data.addRows(3);
    runCycle();
    data.addRows(2, "2024-03-01 00:00:00", 100);
    runCycle();
    std::vector<int> pings;
    for (const auto& r : appServer.requests())
        if (r.json().value("cmd", "") == "ping") pings.push_back(r.remotePort);
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[1], pings[0]);
    std::vector<int> receives;
    for (const auto& r : data.http.requests())
        if (r.json().value("cmd", "") == "SyncFromServer") receives.push_back(r.remotePort);
    ASSERT_EQ(receives.size(), 2u);
    EXPECT_EQ(receives[1], receives[0]);
    // Different ports show that the app server and the data server each keep a connection of their
    // own.
    EXPECT_NE(receives[0], pings[0]);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 5);
}

// A changed row stays as it is; an added row only borrowed its number and moves to a free one,
// marks and all, for the server's row of that number.
TEST_F(SyncTest, ServerRowsNeverReplaceOrDeleteRowsWaitingToBeSent)
{
    // Row 1 is a local addition and row 2 a local change; the server sends rows 1 to 3 and a
    // deletion of row 2.
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (1, '1', 'mine')");
    ExecuteSQL("INSERT INTO items (ItemNom, last_changed, cds_update, name) VALUES (2, '2020-01-01', '1', 'edited')");
    data.addRows(3);
    data.deletedIds = {2};
    TSyncThread thread(panel.get());
    thread.SyncTableFromServer(*panel->FTables.front());
    // Row 1 takes the server's row, row 2 keeps its edit and cds_update mark despite the deletion,
    // row 3 is the server's, and the addition moves to 4 with cds_add kept.
    EXPECT_EQ(column("SELECT ItemNom || ':' || name || ':' || IFNULL(cds_add, '') || ':' || IFNULL(cds_update, '') "
                     "AS v FROM items ORDER BY ItemNom"),
              (QStringList{"1:server 1::", "2:edited::1", "3:server 3::", "4:mine:1:"}));
}

TEST_F(SyncTest, ReceivedTextsKeepEveryCharacter)
{
    data.addRows(2);
    // A text with non-ASCII letters, a currency sign and a four-byte emoji, and an empty text that
    // must arrive as '' rather than NULL.
    data.rows[0].name = "Grüße € 😀";
    data.rows[1].name = "";
    TSyncThread thread(panel.get());
    thread.SyncTableFromServer(*panel->FTables.front());
    EXPECT_EQ(column("SELECT name AS v FROM items ORDER BY ItemNom"), (QStringList{"Grüße € 😀", ""}));
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE name IS NULL"), 0);
}

TEST_F(SyncTest, FullBatchesThatDoNotAdvanceEndTheReceiveWithALoggedError)
{
    data.addRows(1000);
    // With data.stuck set, full batches do not move the position on; the receive must stop after
    // its second request and log that the server sent 1000 rows.
    data.stuck = true;
    runCycle();
    EXPECT_EQ(data.requests("SyncFromServer").size(), 2u);
    EXPECT_TRUE(errorsLog().contains("Error in sync at Receive changes for items - The server sent 1000 rows"))
        << errorsLog().toStdString();
}

TEST_F(SyncTest, FailedLineRollsItsBatchBack)
{
    data.addRows(5);
    // With badIdAtEnd set one line of the batch fails, and none of the five rows may be kept;
    // clearing the flag lets the next cycle store all five.
    data.badIdAtEnd = true;
    runCycle();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 0);
    EXPECT_TRUE(errorsLog().contains("Error in sync at Receive changes for items")) << errorsLog().toStdString();

    data.badIdAtEnd = false;
    runCycle();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 5);
}

TEST_F(SyncTest, LaterBatchThatFailsKeepsTheBatchesBeforeIt)
{
    struct Case {
        const char* name;
        FakeHttpServer::Reply second;
        const char* logged;
    };
    // Each case replaces the reply to the second receive: a body that is not JSON, an error
    // member, or a line without an id.
    const Case cases[] = {
        {"not JSON", FakeHttpServer::Reply::text("<html>busy</html>"), "not a JSON object"},
        {"server error", FakeHttpServer::Reply::json({{"error", "table is being rebuilt"}}), "table is being rebuilt"},
        {"line without id", FakeHttpServer::Reply::json({{"Lines", {{{"name", "x"}}}}, {"Deleted", ordered_json::array()}}),
         "has no \"id\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExecuteSQL("DELETE FROM items");
        QFile::remove(GetAppDataPath() + "errors.log");
        int served = 0;
        // The first post gets a full batch, ids 1 to 1000, so the receive asks again and gets the
        // case's reply from then on.
        data.http.onPost("/json", [&](const FakeHttpServer::Request&) {
            if (++served > 1) return c.second;
            ordered_json lines = ordered_json::array();
            for (int id = 1; id <= 1000; ++id)
                lines.push_back({{"id", std::to_string(id)}, {"last_changed", "2024-05-01 08:00:00"}, {"name", "n"}});
            return FakeHttpServer::Reply::json({{"Lines", lines}, {"Deleted", ordered_json::array()}});
        });
        runCycle();
        // Exactly two posts: the failure ends the receive, and the first batch's 1000 rows stay
        // stored.
        EXPECT_EQ(served, 2);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 1000);
        EXPECT_TRUE(errorsLog().contains("Error in sync at Receive changes for items")) << errorsLog().toStdString();
        EXPECT_TRUE(errorsLog().contains(c.logged)) << errorsLog().toStdString();
    }
}

TEST_F(SyncTest, ReplyWithoutLineArraysFailsTheStep)
{
    // Lines is a string rather than an array and Deleted is missing, so the receive step must
    // fail.
    data.http.onPost("/json", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json({{"Lines", "none"}});
    });
    runCycle();
    EXPECT_TRUE(errorsLog().contains("Error in sync at Receive changes for items - The reply has no"))
        << errorsLog().toStdString();
}

TEST_F(SyncTest, NoDataServerRequestWhenThePingFails)
{
    // With the ping unanswered the cycle makes no data server request, logs nothing and leaves the
    // marked row as it is.
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'new')");
    pingOk = false;
    runCycle();
    EXPECT_EQ(data.http.requestCount(), 0u);
    EXPECT_TRUE(errorsLog().isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 1);
}

// The cycle thread opens its connection to the local file while the ping travels; a file that
// cannot be opened fails the cycle only when the ping was answered, at the send step as before.
TEST_F(SyncTest, TheLocalFileOpensWhileThePingTravels)
{
    // Counts the open handles of the local database file, so a new connection shows up as one
    // more.
    const auto openFiles = [] { return OpenHandlesOf(LocalDatabaseFile()); };
    const int before = openFiles();
    Gate gate;
    // The ping is held at the gate, so the file must be opened while the ping is still pending.
    beforePing = [&] { gate.arrive(); };
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    ASSERT_TRUE(gate.waitArrived());
    // Waits up to 5 seconds for the new handle, then expects exactly one more than before.
    QElapsedTimer t;
    t.start();
    while (openFiles() == before && t.elapsed() < 5000) QThread::msleep(5);
    EXPECT_EQ(openFiles(), before + 1);
    gate.open();
    waitCycleEnd();
    EXPECT_EQ(openFiles(), before + 1) << "kept open for the next cycle";
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();

    beforePing = nullptr;
    // With the local connections closed, an unanswered ping ends the cycle quietly; only an
    // answered one reaches the send step and logs that the database is closed.
    CloseLocalConnections();
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        pingOk = answered;
        runCycle();
        EXPECT_EQ(errorsLog().contains("Error in sync at Send changes for items - The local database is closed."),
                  answered)
            << errorsLog().toStdString();
    }
    // Restores the local connections closed above.
    ReopenLocalConnections();
}

TEST_F(SyncTest, StepsTextsAndRegistry)
{
    runCycle();
    // After a clean cycle SyncInfo must read "Synced at" followed by an hh:mm:ss time.
    EXPECT_TRUE(QRegularExpression("^Synced at \\d\\d:\\d\\d:\\d\\d$").match(Pelmora::SyncInfo.get()).hasMatch())
        << Pelmora::SyncInfo.get().toStdString();
    // The thread left the registry: a new cycle may run at once.
    EXPECT_EQ(panel->CanExecuteThread(nullptr), -1);
    EXPECT_TRUE(TSyncThread::Start(panel.get()));
    EXPECT_FALSE(TSyncThread::Start(panel.get()));  // one at a time
    waitCycleEnd();
}

TEST_F(SyncTest, CapturedPicturesAreUploadedAndDeletedOnlyOnSuccess)
{
    const QString folder = GetAppDataPath("Capture");
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("a.jpg", "picture a");
    write("b.jpg", "picture b");
    // The server answers b.jpg with an error, so b.jpg stays while a.jpg, confirmed, is deleted;
    // no log entry is expected for b's error.
    data.imageError = [](const std::string& name) { return name == "b.jpg" ? "disk full" : ""; };

    runCycle();

    const auto sends = data.requests("SendImg");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(keys(sends[0]),
              (std::vector<std::string>{"cmd", "appid", "client", "dbname", "user", "pass", "filename", "data"}));
    EXPECT_EQ(sends[0]["filename"], "a.jpg");
    // The picture's bytes go up base64-encoded in the data field.
    EXPECT_EQ(sends[0]["data"], QByteArray("picture a").toBase64().toStdString());
    EXPECT_FALSE(QFile::exists(folder + "a.jpg"));
    EXPECT_TRUE(QFile::exists(folder + "b.jpg"));
    EXPECT_TRUE(errorsLog().isEmpty());
}

TEST_F(SyncTest, PictureReplyWithoutErrorMemberKeepsTheFileAndIsLogged)
{
    const QString folder = GetAppDataPath("Capture");
    QFile f(folder + "a.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    data.http.onPost("/json", [](const FakeHttpServer::Request& r) {
        // SendImg gets a reply without an error member; every other command gets empty columns,
        // lines and deletions, so only the picture step can fail.
        if (r.json()["cmd"] == "SendImg") return FakeHttpServer::Reply::json({{"ok", "1"}});
        return FakeHttpServer::Reply::json({{"columns", ordered_json::array()},
                                            {"Lines", ordered_json::array()},
                                            {"Deleted", ordered_json::array()}});
    });
    runCycle();
    EXPECT_TRUE(QFile::exists(folder + "a.jpg"));
    EXPECT_TRUE(errorsLog().contains("Error in sync at Send a.jpg")) << errorsLog().toStdString();
}

// ---- Work on the device during a cycle -----------------------------------------------------

// A changed server row edited again goes up again under its own number. An added row is on the
// server once its send is confirmed, whatever the edit: it waits for the server's copy to take
// the edit (SyncSentOnceTest), and never goes up as a second addition.
TEST_F(SyncTest, ARowEditedWhileItsSendIsUnderWayGoesUpOnce)
{
    // Two additions and one change are marked, and the send's reply is held so the edits below
    // land after the rows were read for sending.
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'first')");
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (101, '1', 'other')");
    ExecuteSQL("INSERT INTO items (ItemNom, last_changed, cds_update, name) VALUES (6, '2024-01-01', '1', 'u1')");
    Gate gate;
    data.beforeReply = [&](const ordered_json& r) {
        if (r["cmd"] == "SyncToServer") gate.arrive();
    };
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    ASSERT_TRUE(gate.waitArrived());
    // The foreground edits rows that were read for sending, as the save action would.
    ExecuteSQL("UPDATE items SET name = 'second' WHERE ItemNom = 100");
    // Row 6 is marked again, so it must go up again; row 100 only gets a new name.
    ExecuteSQL("UPDATE items SET name = 'u2', cds_update = '1' WHERE ItemNom = 6");
    gate.open();
    waitCycleEnd();

    // Only row 6 is still marked, now with u2; both additions have left items, and the edit to 100
    // is kept in SentAdditions as 'changed' with the new row as JSON.
    EXPECT_EQ(column("SELECT name AS v FROM items WHERE cds_add = '1' OR cds_update = '1' ORDER BY ItemNom"),
              (QStringList{"u2"}));
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE ItemNom IN (100, 101)"), 0);
    EXPECT_EQ(column("SELECT state || ':' || now AS v FROM SentAdditions WHERE state <> 'cleaned'"),
              QStringList{R"(changed:{"ItemNom":"100","cds_add":"1","name":"second"})"});

    data.beforeReply = nullptr;
    data.http.clearRequests();
    // The next cycle must send no addition, only u2 as an update, and leave items empty.
    runCycle();
    const auto sends = data.requests("SyncToServer");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_TRUE(sends[0]["Added"].empty()) << sends[0].dump();
    EXPECT_EQ(sends[0]["Updated"][0]["name"], "u2");
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 0);
}

TEST_F(SyncTest, RowAddedWhileReceivingIsNotOverwrittenByAServerRow)
{
    // The receive's reply is held while a local row 2 is added; the server's row 2 must not
    // overwrite it.
    data.addRows(3);
    Gate gate;
    data.beforeReply = [&](const ordered_json& r) {
        if (r["cmd"] == "SyncFromServer") gate.arrive();
    };
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    ASSERT_TRUE(gate.waitArrived());
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (2, '1', 'typed in the field')");
    gate.open();
    waitCycleEnd();
    EXPECT_EQ(column("SELECT name AS v FROM items ORDER BY ItemNom"),
              (QStringList{"server 1", "server 2", "server 3", "typed in the field"}));
    // The local addition moves to 4 with its cds_add mark, so server rows 1 to 3 keep their
    // numbers.
    EXPECT_EQ(column("SELECT cds_add AS v FROM items WHERE ItemNom = 4"), QStringList{"1"});
    EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
}

TEST_F(SyncTest, DeletionQueuedDuringTheSendStaysQueued)
{
    // Only deletion 40 was read for the send; 41, queued while the reply was held, must stay for
    // the next cycle.
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 40)");
    Gate gate;
    data.beforeReply = [&](const ordered_json& r) {
        if (r["cmd"] == "SyncToServer") gate.arrive();
    };
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    ASSERT_TRUE(gate.waitArrived());
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 41)");
    gate.open();
    waitCycleEnd();
    EXPECT_EQ(column("SELECT recId AS v FROM DeletedRecords"), QStringList{"41"});
}

TEST_F(SyncTest, ServerGoneInTheMiddleOfACycleLosesNothingAndTheNextCycleCompletes)
{
    // The send comes first, so row 5000 is confirmed before any receive; after the first batch the
    // data server URL points to an address that refuses connections.
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (5000, '1', 'new')");
    data.addRows(1500);
    // After the first batch the server is gone: connections are refused from then on.
    data.beforeReply = [&](const ordered_json& r) {
        if (r["cmd"] == "SyncFromServer") Pelmora::CdsApiServer = FakeHttpServer::refusedUrl("/json");
    };
    runCycle();
    // The first 1000 server rows stay and the confirmed addition is gone; restoring the URL lets
    // the next cycle fetch the other 500.
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add IS NULL"), 1000);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1'"), 0);  // confirmed before
    EXPECT_TRUE(errorsLog().contains("Error in sync at Receive changes for items")) << errorsLog().toStdString();

    data.beforeReply = nullptr;
    Pelmora::CdsApiServer = data.url();
    runCycle();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 1500);
}

TEST_F(SyncTest, ConnectionDroppedDuringTheSendDeletesNothing)
{
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (5000, '1', 'new')");
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 40)");
    FakeDroppingServer dropping;
    Pelmora::CdsApiServer = dropping.url("/json");
    runCycle();
    // The whole request went out before the connection closed: the server may have taken it,
    // so it is not posted again; the step fails and the rows wait for the next cycle.
    EXPECT_EQ(dropping.connections(), 1);
    // Both the marked row and the queued deletion must remain, since the send was never confirmed.
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM DeletedRecords"), 1);
    EXPECT_TRUE(errorsLog().contains("Error in sync at Send changes for items")) << errorsLog().toStdString();
}

TEST_F(SyncTest, ServerSlowerThanTheTimeOutGetsOnePostPerCycle)
{
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (5000, '1', 'new')");
    // A 300 ms time-out against a server that applies the post and answers after 2.5 s: the client
    // gives up after one post and keeps the mark.
    Pelmora::RequestTimeout = 300;
    data.beforeReply = [](const ordered_json& r) {
        if (r["cmd"] == "SyncToServer") QThread::msleep(2500);  // applies the post, answers late
    };
    runCycle();
    EXPECT_EQ(data.requests("SyncToServer").size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1'"), 1);
    EXPECT_TRUE(errorsLog().contains("Error in sync at Send changes for items")) << errorsLog().toStdString();

    data.beforeReply = nullptr;
    // With the server answering in time, the second cycle posts the addition again and it is
    // confirmed, two posts across the two cycles.
    Pelmora::RequestTimeout = 5000;
    runCycle();
    const auto sent = data.requests("SyncToServer");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["Added"].size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1'"), 0);
}

TEST_F(SyncTest, LockedTableFailsTheReceiveAfterBoundedRetries)
{
    data.addRows(3);
    {
        // A second SQLite connection to the same file takes the write lock with BEGIN IMMEDIATE
        // for the whole cycle, so the receive's writes meet a busy file.
        QSqlDatabase blocker = QSqlDatabase::addDatabase("QSQLITE", "blocker");
        blocker.setDatabaseName(GetAppDataPath() + "QVDatabase");
        ASSERT_TRUE(blocker.open());
        QSqlQuery q(blocker);
        ASSERT_TRUE(q.exec("BEGIN IMMEDIATE"));
        runCycle();
        ASSERT_TRUE(q.exec("ROLLBACK"));
        // The query is finished and the database closed inside the block so no QSqlDatabase or
        // QSqlQuery using the connection is alive when removeDatabase runs; Qt warns that the
        // connection is still in use otherwise.
        q.finish();
        blocker.close();
    }
    QSqlDatabase::removeDatabase("blocker");
    EXPECT_TRUE(errorsLog().contains("Error in sync at Receive changes for items")) << errorsLog().toStdString();
    // Nothing is kept from the locked receive; the next cycle, with the lock gone, stores all
    // three rows.
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 0);

    runCycle();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 3);
}

// ---- Abort ----------------------------------------------------------------------------------

TEST_F(SyncTest, AbortAskedBeforeTheCycleStartedIsNotLost)
{
    // SyncAbort is set while the ping is held, before any data server request, and the cycle must
    // then make none.
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'new')");
    Gate gate;
    beforePing = [&] { gate.arrive(); };
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    ASSERT_TRUE(gate.waitArrived());
    Pelmora::SyncAbort = true;  // a logout
    gate.open();
    waitCycleEnd();
    EXPECT_EQ(data.http.requestCount(), 0u);
}

TEST_F(SyncTest, AbortDuringAReceiveEndsItAfterTheCurrentBatch)
{
    // 2500 rows would take three batches; an abort set while the first reply is held lets that
    // batch of 1000 be stored and stops before the second request.
    data.addRows(2500);
    Gate gate;
    data.beforeReply = [&](const ordered_json& r) {
        if (r["cmd"] == "SyncFromServer") gate.arrive();
    };
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    ASSERT_TRUE(gate.waitArrived());
    Pelmora::SyncAbort = true;
    gate.open();
    EXPECT_TRUE(AbortSyncAndWait(20000));
    waitCycleEnd();
    EXPECT_EQ(data.requests("SyncFromServer").size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 1000);
}

TEST_F(SyncTest, CycleWaitsForItsTurnAmongThePanelsThreads)
{
    // A QThread added to the panel first holds the turn: for 400 ms, processing events, the cycle
    // stays running without any request, and runs once that thread is removed.
    QThread earlier;  // registered first: it runs first
    panel->AddThread(&earlier);
    ASSERT_TRUE(TSyncThread::Start(panel.get()));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(data.http.requestCount(), 0u);
    EXPECT_TRUE(Pelmora::SyncRunning);
    panel->RemoveThread(&earlier);
    waitCycleEnd();
    EXPECT_EQ(data.requests("SyncFromServer").size(), 1u);
}

// A reply nested far deeper than any reply can be, or longer than its road may hold (the send's
// answer and the receive's batch have bounds of their own), ends the cycle with the step's
// error logged; nothing marked is lost and the next cycle completes.
TEST_F(SyncTest, RepliesNestedTooDeepOrTooLongEndTheCycleAndTheNextCycleGoesOn)
{
    // 100000 opening brackets then as many closing ones: well-formed JSON, but far deeper than the
    // 512 levels the reader accepts.
    const std::string nested = "{\"error\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string nestedLines =
        "{\"Lines\":[{\"id\":\"1\",\"name\":" + std::string(100000, '[') + std::string(100000, ']') + "}],\"Deleted\":[]}";
    // 2 << 20 is 2097152 pad bytes; with the 34 bytes of JSON around them the reply is 2097186
    // bytes, over both limits set below.
    const std::string padded = "{\"Lines\":[],\"Deleted\":[],\"pad\":\"" + std::string(2 << 20, 'x') + "\"}";
    const struct {
        const char* cmd;
        std::string body;
        const char* logged;
    } cases[] = {
        {"SyncToServer", nested, "Error in sync at Send changes for items - The JSON text is nested more than 512 levels deep."},
        {"SyncFromServer", nestedLines,
         "Error in sync at Receive changes for items - The JSON text is nested more than 512 levels deep."},
        {"SyncToServer", padded,
         "Error in sync at Send changes for items - The reply of 2097186 bytes is larger than the 1048576 bytes allowed."},
        {"SyncFromServer", padded,
         "Error in sync at Receive changes for items - The reply of 2097186 bytes is larger than the 1572864 bytes allowed."},
    };
    // Restores both reply limits when the test ends, whatever fails on the way.
    const auto restore = qScopeGuard([limit = Pelmora::MaxReply.load(), batch = Pelmora::MaxReceiveReply.load()] {
        Pelmora::MaxReply = limit;
        Pelmora::MaxReceiveReply = batch;
    });
    // 1 << 20 = 1048576 bytes for the send's reply and 3 << 19 = 1572864 for a receive batch, the
    // bounds named in the logged messages.
    Pelmora::MaxReply = 1 << 20;
    Pelmora::MaxReceiveReply = 3 << 19;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        ExecuteSQL("DELETE FROM items");
        QFile::remove(GetAppDataPath() + "errors.log");
        data.http.clearRequests();
        ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (100, '1', 'new')");
        data.rows.clear();
        data.addRows(2);
        {
            std::lock_guard<std::mutex> l(data.lock);
            // Sets the raw body the fake server returns for this command, under data.lock.
            data.rawReplies = {{c.cmd, c.body}};
        }

        runCycle();
        EXPECT_TRUE(errorsLog().contains(c.logged)) << errorsLog().toStdString();
        // A failed send keeps the marked row; a failed receive follows a confirmed send, so
        // nothing stays marked, and no server row is stored in either case.
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1'"), c.cmd == std::string("SyncToServer") ? 1 : 0);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add IS NULL"), 0);

        {
            std::lock_guard<std::mutex> l(data.lock);
            data.rawReplies.clear();
        }
        QFile::remove(GetAppDataPath() + "errors.log");
        // With the raw replies cleared, the next cycle sends the row if it is still marked,
        // receives the two server rows and logs nothing.
        runCycle();
        EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items WHERE cds_add = '1'"), 0);
        EXPECT_EQ(column("SELECT name AS v FROM items ORDER BY ItemNom"), QStringList({"server 1", "server 2"}));
    }
}

// A batch has its thousand rows whatever they hold: one of rows of 140 KiB (a reply of 143 MB,
// beyond the bound of the other replies) is received whole, whether its texts are read where
// they stand or copied out of their escapes.
TEST_F(SyncTest, ABatchOfLargeRowsIsReceivedWhole)
{
    // 140 << 10 = 143360 bytes per text; 1000 such rows make a reply of about 143 MB.
    const std::string plain(140 << 10, 'x');
    std::string escaped = plain;
    // Starting at byte 50, every 100th byte becomes a newline (50, 250, ...) or a quote (150, 350,
    // ...), both of which JSON must escape.
    for (size_t i = 50; i < escaped.size(); i += 100) escaped[i] = i % 200 == 50 ? '\n' : '"';
    // The batch is written once, so the server answers at once; the request after it gets no rows.
    data.beforeReply = [this](const ordered_json& r) {
        std::lock_guard<std::mutex> l(data.lock);
        // A request with max_id above 0 is the one after the big batch; clearing the raw reply
        // there gives it an ordinary answer.
        if (r.value("max_id", 0LL) > 0) data.rawReplies.clear();
    };
    for (const std::string* text : {&plain, static_cast<const std::string*>(&escaped)}) {
        SCOPED_TRACE(text == &plain ? "plain" : "escaped");
        ExecuteSQL("DELETE FROM items");
        QFile::remove(GetAppDataPath() + "errors.log");
        data.http.clearRequests();
        std::string batch = R"({"Lines":[)";
        for (int id = 1; id <= 1000; ++id) {
            if (id > 1) batch += ',';
            batch += ordered_json{{"id", std::to_string(id)},
                                  {"last_changed", "2024-01-01 10:00:00"},
                                  {"name", std::to_string(id) + *text},
                                  {"qty", "1"}}
                         .dump();
        }
        batch += R"(],"Deleted":[]})";
        // The batch must be larger than MaxReply, showing that receive batches are not held to the
        // bound of the other replies.
        ASSERT_GT(batch.size(), size_t(Pelmora::MaxReply));
        {
            std::lock_guard<std::mutex> l(data.lock);
            data.rawReplies = {{"SyncFromServer", std::move(batch)}};
        }
        // Writing 143 MB into the file takes its time on a slow disk or a sanitizer build, and
        // on a busy machine the fake server takes seconds to start sending so long a reply: the
        // program's own response time-out, not the fixture's short one.
        Pelmora::RequestTimeout = 60000;
        runCycle(300000);
        EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().left(500).toStdString();
        EXPECT_EQ(data.requests("SyncFromServer").size(), 2u);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM items"), 1000);
        // Each name is the id's digits followed by the text, so its length is the text size plus
        // the id's length; the text is ASCII, so characters and bytes agree.
        EXPECT_EQ(count(QString("SELECT COUNT(*) AS v FROM items WHERE length(name) = %1 + length(ItemNom)")
                            .arg(text->size())),
                  1000);
        // Checks the first, middle and last rows for their exact content.
        for (const int id : {1, 500, 1000})
            EXPECT_TRUE(column(QString("SELECT name AS v FROM items WHERE ItemNom = %1").arg(id)) ==
                        QStringList{QString::fromStdString(std::to_string(id) + *text)});
    }
}
