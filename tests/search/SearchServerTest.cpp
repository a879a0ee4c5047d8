/*
 * Tests the search action against a fake HTTP data server: the JSON each search sends, how the
 * reply fills the result dataset, how failures end the run, that a stale reply is ignored, the
 * integration endpoint, and smart-script filtering. SetUp logs in to the fake server before every
 * test. The tests then follow one order: install the server's POST handler, load an app built by
 * serverApp or AppBuilder, run the search with runSearch, and inspect the stop reached, the
 * requests and the dataset. Handlers can be replaced between loads within one test.
 */
#include "SearchFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "platform/FormatSettings.h"
#include "support/DataServerLogin.h"
#include "support/FakeHttpServer.h"

#include <QThread>
#include <atomic>

using nlohmann::ordered_json;

namespace {

// Foreground searches post here when the app has NewApi. Refreshes and background runs in the
// first test post to "/" instead.
const char* JsonPath = "/AndroidService.svc/json";

// The server table "Products": local names code, name, price; server ids c1, c2, c3.
QString productsDefinition(bool integration = false)
{
    // With integration set, an extra item is appended to the table definition, and the tests then
    // expect posts to "/integration" and the wrapped "Object" format.
    return "Products|" + P(126, "T17") + "|" +
           P(27, "code;Code;c1;x;name;Name;c2;x;price;Price;c3;x") + (integration ? "|" + P(131, "1") : QString());
}

QString resultFields()
{
    // Result name "Row" maps to "ItemNom". Requests list that column as "0" before the server ids
    // c1..c3, and the integration request lists it as CDSInternalName "ItemNom".
    return Fields({Field("Row", "ItemNom"), Field("Code", "code"), Field("Name", "name"), Field("Price", "price")});
}

ordered_json rowsReply(const ordered_json& rows, bool withTypes = true)
{
    ordered_json reply = ordered_json::object();
    reply["error"] = "";
    // Leaving out DataTypes lets a test check the fallback. The "no types" case expects TEXT for
    // all three columns.
    if (withTypes) reply["DataTypes"] = {{"c1", "TEXT"}, {"c2", "TEXT"}, {"c3", "REAL"}};
    reply["Rows"] = rows;
    return reply;
}

ordered_json twoRows()
{
    // The ids are given once as a number and once as a string, so both forms must be parsed.
    // "12.50" and "3" check decimal conversion: with a comma separator "12.50" becomes "12,50" and
    // "3" is unchanged.
    return ordered_json::array({{{"id", 5}, {"c1", "A1"}, {"c2", "Red shoe"}, {"c3", "12.50"}},
                                {{"id", "6"}, {"c1", "B2"}, {"c2", "Blue shoe"}, {"c3", "3"}}});
}

}  // namespace

class SearchServerTest : public SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        // Each test needs a logged-in data server. requestHead expects the dbname, user and
        // password of this login in every request.
        LogInToFakeDataServer(server);
    }

    // An app with the server table "Products" and the search S.
    AppBuilder serverApp(const QStringList& items, bool integration = false)
    {
        // The result field mapping is always the last item. The NewApi line is only added when
        // newApi is set, so most tests set it before calling here.
        return startApp("Fromserver", productsDefinition(integration), "Products", items + QStringList{P(27, resultFields())},
                        newApi ? "NewApi=1" : QString());
    }
    // Runs the search in the foreground and waits for its reply to be handled.
    void runSearch()
    {
        panel->GotoAction("S");
        panel->Run();
        // Replies are handled by background tasks. Checking before the count reaches zero would
        // see the state from before the reply.
        ASSERT_TRUE(waitFor([] { return TBackgroundTasks::running() == 0; }));
    }

    // The expected request up to "type".
    static ordered_json requestHead(const char* type)
    {
        ordered_json r = ordered_json::object();
        r["cmd"] = "Search";
        r["appid"] = "dev-1";
        r["client"] = "osx";
        r["dbname"] = "shopdb";
        r["user"] = "clerk";
        r["pass"] = "s3cret";
        r["table"] = "T17";
        r["type"] = type;
        // Column order follows resultFields: the record id column "0" first, then the server ids.
        r["Columns"] = ordered_json::array(
            {{{"FieldName", "0"}}, {{"FieldName", "c1"}}, {{"FieldName", "c2"}}, {{"FieldName", "c3"}}});
        return r;
    }

    FakeHttpServer server;
    bool newApi = false;  // the app's "NewApi": foreground searches send the JSON request
};

// Each case runs twice, once as a background run and once as a refresh. Both must send exactly one
// request to "/", even with NewApi off.
TEST_F(SearchServerTest, SynchronousRequestsOfRefreshesAndBackgroundRuns)
{
    struct Case {
        const char* label;
        QStringList items;
        ordered_json tail;  // members after "Columns"
    };
    const QList<Case> cases{
        {"single", {P(76, "code"), P(73, "A\"1 from x")},
         {{"script", ""}, {"search1", "A\"1 from x"}, {"what", "Equal"}, {"columnId", "c1"}}},
        {"between sends value 2", {P(110, "1"), P(76, "price;ItemNom"), P(109, "Between"), P(73, "1"), P(106, "9")},
         {{"script", ""}, {"search1", "1"}, {"what", "Between"}, {"search2", "9"}, {"columnId", "c3;ItemNom"}}},
        {"containing does not", {P(110, "1"), P(76, "name"), P(109, "Containing"), P(73, "sh"), P(106, "9")},
         {{"script", ""}, {"search1", "sh"}, {"what", "Containing"}, {"columnId", "c2"}}},
        {"unknown comparison sends no what", {P(110, "1"), P(76, "name"), P(109, "Like"), P(73, "sh")},
         {{"script", ""}, {"search1", "sh"}, {"columnId", "c2"}}},
        {"script", {P(110, "1"), P(114, "1"), P(116, "c2 = '[V]' order by c1")},
         {{"script", "c2 = 'it''s' order by c1"}}},  // the data server runs it on MariaDB: values quoted
    };
    server.onPost("/", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json(rowsReply(twoRows())); });
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (background ? " background" : " refresh"));
            // The item P(110, "1") is what the expected request type keys on: with it the type is
            // "MultiSearch", without it "Search".
            const bool multi = c.items.contains(P(110, "1"));
            AppBuilder a = serverApp(c.items);
            // The value holds a quote so the script case can check that it is doubled inside the
            // quoted SQL literal.
            a.variable("V", "it's");
            load(a);
            ASSERT_EQ(lastStop(), "Start");
            // Only the request made by this run should be counted, not any sent earlier in the
            // loop.
            server.clearRequests();
            if (background) {
                QStringList visited;
                // An empty return means the run finished without error, passing through S and then
                // Found.
                EXPECT_EQ(runBackground("Start", &visited), "");
                EXPECT_EQ(visited, (QStringList{"S", "Found"}));
            } else {
                // NewApi off: a refresh still sends the JSON request, at once, and does not jump.
                panel->Notify(ntRefresh, QString());
                EXPECT_EQ(lastStop(), "Start");
            }
            ASSERT_EQ(server.requestCount(), 1u);
            EXPECT_EQ(server.lastRequest().path, "/");
            ordered_json expected = requestHead(multi ? "MultiSearch" : "Search");
            // Tail members are appended after "Columns" in the order listed. ordered_json keeps
            // insertion order, so the dump comparison below also checks member order.
            for (auto it = c.tail.begin(); it != c.tail.end(); ++it) expected[it.key()] = it.value();
            EXPECT_EQ(server.lastJson().dump(), expected.dump());
            EXPECT_EQ(column("Code"), (QStringList{"A1", "B2"}));
            // Only the script case, whose script ends in "order by c1", marks the dataset as
            // ordered.
            EXPECT_EQ(search()->GetDataset()->FIsOrdered, QString(c.label) == "script");
            EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
        }
    }
}

TEST_F(SearchServerTest, ReplyFillsTheResultWithTypesAndLocalDecimals)
{
    FormatSettings fs = formatSettings();
    fs.DecimalSeparator = ',';
    setFormatSettings(fs);
    newApi = true;
    server.onPost(JsonPath, [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json(rowsReply(twoRows())); });
    load(serverApp({P(110, "1"), P(76, "name"), P(109, "Containing"), P(73, "shoe")}));
    runSearch();
    EXPECT_EQ(lastStop(), "Found");
    TMemoryDataset* d = search()->GetDataset();
    // The record id column "0" makes no column: the id is the record's.
    EXPECT_EQ(d->FColumns, (QStringList{"Code", "Name", "Price"}));
    EXPECT_EQ(d->FCdsColumns, (QStringList{"c1", "c2", "c3"}));
    EXPECT_EQ(d->FDataTypes, (QStringList{"TEXT", "TEXT", "REAL"}));
    EXPECT_EQ(recIds(), (QList<qint32>{5, 6}));
    // "12.50" is shown with the comma separator set above; "3" has no decimals to convert.
    EXPECT_EQ(column("Price"), (QStringList{"12,50", "3"}));
    ordered_json sent = server.lastJson();
    EXPECT_EQ(sent["what"], "Containing");
    // A Containing search sends no second value.
    EXPECT_FALSE(sent.contains("search2"));
}

TEST_F(SearchServerTest, RepliesWithoutRowsOrTypes)
{
    struct Case {
        const char* label;
        ordered_json reply;
        QString stop;
        QStringList types;
        QString message;
    };
    const QList<Case> cases{
        {"no types", rowsReply(twoRows(), false), "Found", {"TEXT", "TEXT", "TEXT"}, ""},
        {"not found", {{"error", "Not found"}}, "NotFound", {}, ""},
        {"missing member", rowsReply(ordered_json::array({{{"id", 1}, {"c1", "A"}, {"c2", "B"}}})), "", {},
         "CDS did not return field c3"},
        {"reply error", {{"error", "Table locked"}}, "", {}, "Table locked"},
        {"not JSON", "<html>", "", {}, ""},
    };
    newApi = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reply is copied into the lambda, so the handler owns its own reply for this case.
        const ordered_json reply = c.reply;
        server.onPost(JsonPath, [reply](const FakeHttpServer::Request&) {
            // A string reply is sent as raw text, which gives the "not JSON" case a body that
            // cannot be parsed.
            return reply.is_string() ? FakeHttpServer::Reply::text(reply.get<std::string>())
                                     : FakeHttpServer::Reply::json(reply);
        });
        load(serverApp({P(76, "code"), P(73, "A"), P(278, "1")}));
        host.sounds.clear();
        runSearch();
        // A failed reply stops the waiting run where it was.
        EXPECT_EQ(lastStop(), c.stop.isEmpty() ? "Start" : c.stop);
        EXPECT_FALSE(panel->FRunning);
        if (c.stop.isEmpty()) {
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().title, "Error in action S");
            EXPECT_TRUE(messages.last().text.contains(c.message)) << messages.last().text.toStdString();
        } else {
            EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
            // A missing DataTypes member gives all TEXT. A "Not found" reply leaves the types
            // empty.
            EXPECT_EQ(search()->GetDataset()->FDataTypes, c.types);
        }
        // Only the not-found case plays the "Error" sound.
        EXPECT_EQ(host.sounds, c.stop == "NotFound" ? QStringList{"Error"} : QStringList{});
    }
}

TEST_F(SearchServerTest, FailedRequestsEndInTheErrorBlock)
{
    struct Case {
        const char* label;
        bool missingServer;
        bool stopOnError;
    };
    newApi = true;
    for (const Case& c : {Case{"refused connection", false, true}, Case{"refused connection", false, false},
                          Case{"no server address", true, true}, Case{"no server address", true, false}}) {
        SCOPED_TRACE(std::string(c.label) + (c.stopOnError ? " stop" : " error target"));
        // An empty address makes the search fail before sending. The refused URL makes the send
        // itself fail.
        Pelmora::CdsApiServer = c.missingServer ? QString() : FakeHttpServer::refusedUrl();
        QStringList items{P(76, "code"), P(73, "A")};
        // With this item the run goes on to "Failed" instead of stopping.
        if (!c.stopOnError) items << P(253, "0");
        load(serverApp(items));
        runSearch();
        // Refused before sending, the search stops itself; a failed reply stops the waiting run.
        EXPECT_EQ(lastStop(), !c.stopOnError ? "Failed" : c.missingServer ? "S" : "Start");
        EXPECT_FALSE(panel->FRunning);
        ASSERT_GE(messages.count(), 1);
        EXPECT_EQ(messages.last().title, "Error in action S");
        if (c.missingServer) {
            EXPECT_EQ(messages.last().text, "Error in action S\r\nMissing JSON server.");
        }
    }
}

TEST_F(SearchServerTest, OnlyTheReplyToTheLatestRequestCounts)
{
    newApi = true;
    std::atomic<int> calls{0};
    server.onPost(JsonPath, [&calls](const FakeHttpServer::Request& r) {
        // The first request is answered last.
        if (++calls == 1) QThread::msleep(600);
        // Echoing search1 as the code shows which request's rows ended up in the result.
        const std::string code = r.json()["search1"];
        return FakeHttpServer::Reply::json(
            rowsReply(ordered_json::array({{{"id", 1}, {"c1", code}, {"c2", "n"}, {"c3", "1"}}})));
    });
    int found = 0;
    // Counts how often the Found action is reached. It must be exactly once, for the second reply
    // only.
    kinds.on("Found", [&found](TScriptedAction&) {
        ++found;
        return faStop;
    });
    AppBuilder a;
    a.appLine("NewApi=1").line("Fromserver", productsDefinition()).screen("Main").variable("V", "first");
    a.action("Start", "Holde")
        .action("S", "Search",
                {P(71, "Products"), P(76, "code"), P(74, "1"), P(75, "V"), P(77, "Found"), P(78, "NotFound"),
                 P(27, resultFields())})
        .action("Found", "Scripted")
        .action("NotFound", "Holde");
    load(a);
    panel->GotoAction("S");
    panel->Run();
    // V may only change after the first request has gone out, so each request carries a different
    // value.
    ASSERT_TRUE(server.waitForRequests(1));
    panel->SetActionValue("V", "second");
    panel->GotoAction("S");
    panel->Run();
    ASSERT_TRUE(waitFor([] { return TBackgroundTasks::running() == 0; }));
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(column("Code"), QStringList{"second"});
    // Each run increments FTaskThread, so after two runs it reads 2.
    EXPECT_EQ(search()->FTaskThread, 2);
}

TEST_F(SearchServerTest, IntegrationRequestAndReply)
{
    ordered_json inner = ordered_json::object();
    inner["DataTypes"] = {{"c3", "REAL"}};
    inner["Lines"] = ordered_json::array(
        {{{"columns", ordered_json::array({{{"DbPublicName", "Row"}, {"DataValue", "11"}},
                                           {{"DbPublicName", "Name"}, {"DataValue", "Red shoe"}},
                                           {{"DbPublicName", "Code"}, {"DataValue", "A1"}},
                                           {{"DbPublicName", "Other"}, {"DataValue", "x"}}})}}});
    server.onPost("/integration", [inner](const FakeHttpServer::Request&) {
        // The integration reply carries its payload as a JSON string inside "Object", just as the
        // request does.
        return FakeHttpServer::Reply::json({{"Object", inner.dump()}});
    });
    load(serverApp({P(110, "1"), P(76, "name;code"), P(109, "Containing"), P(73, "shoe")}, true));
    runSearch();
    EXPECT_EQ(lastStop(), "Found");
    ASSERT_EQ(server.requestCount(), 1u);
    const ordered_json body = server.lastJson();
    ASSERT_TRUE(body.contains("Object"));
    // The sent body is parsed twice: once for the outer object, then again for the string inside
    // "Object".
    const ordered_json sent = ordered_json::parse(body["Object"].get<std::string>());
    ordered_json expected = ordered_json::object();
    expected["Type"] = "MultiSearch";
    expected["Action_name"] = "S";
    expected["Function_name"] = "Products";
    expected["CDS_server_name"] = "shopdb";
    expected["CDS_user_name"] = "clerk";
    expected["CDS_password"] = "s3cret";
    expected["CDS_database_id"] = "T17";
    expected["Message"] = "";
    expected["Save_UpdateRow"] = false;
    expected["Save_update_Row_string"] = "";
    expected["Search_type"] = "Containing";
    expected["Search_Phrase"] = "shoe";
    // Ids follow the order of the search fields "name;code", giving "c2;c1".
    expected["Search_ColumnID"] = "c2;c1";
    expected["Search_Script"] = false;
    expected["Search_ScriptString"] = "";
    auto col = [](const char* pub, const char* id) {
        return ordered_json{{"DbInternalName", ""}, {"DbPublicName", pub}, {"CDSInternalName", id}, {"DataValue", ""}};
    };
    // Lines holds one row with a column for each result field, each with an empty DataValue.
    expected["Lines"] = ordered_json::array(
        {{{"columns", ordered_json::array({col("Row", "ItemNom"), col("Code", "c1"), col("Name", "c2"),
                                           col("Price", "c3")})}}});
    EXPECT_EQ(sent.dump(), expected.dump());

    // The record id column "0" is the column "ItemNom" here; columns of other names are dropped.
    TMemoryDataset* d = search()->GetDataset();
    EXPECT_EQ(d->FColumns, (QStringList{"ItemNom", "Code", "Name", "Price"}));
    // The id column is typed INTEGER. Price takes REAL from the reply's DataTypes, and the rest
    // default to TEXT.
    EXPECT_EQ(d->FDataTypes, (QStringList{"INTEGER", "TEXT", "TEXT", "REAL"}));
    EXPECT_EQ(recIds(), QList<qint32>{11});
    // "Row" supplies the record id 11, so its own field stays empty. "Other" is dropped, and
    // Price, absent from the reply, stays empty.
    EXPECT_EQ(d->GetRecord(0)->Fields, (QStringList{"", "A1", "Red shoe", ""}));
}

TEST_F(SearchServerTest, IntegrationErrorsAndUnknownSearchFields)
{
    server.onPost("/integration", [](const FakeHttpServer::Request&) {
        // An integration error with the message "Not found" counts as no match, not as an error.
        return FakeHttpServer::Reply::json({{"Object", R"({"Error":true,"Message":"Not found"})"}});
    });
    load(serverApp({P(76, "code"), P(73, "A")}, true));
    runSearch();
    EXPECT_EQ(lastStop(), "NotFound");

    server.onPost("/integration", [](const FakeHttpServer::Request&) {
        // Any other error message, with the item that routes errors to "Failed", reaches "Failed"
        // and reports the message text.
        return FakeHttpServer::Reply::json({{"Object", R"({"Error":true,"Message":"No access"})"}});
    });
    load(serverApp({P(76, "code"), P(73, "A"), P(253, "0")}, true));
    runSearch();
    EXPECT_EQ(lastStop(), "Failed");
    EXPECT_EQ(messages.texts(), QStringList{"Error in action S\r\nNo access"});

    server.clearRequests();
    // An unknown search field is caught before sending, so no request is made and the run stops at
    // S.
    load(serverApp({P(76, "nosuch"), P(73, "A")}, true));
    runSearch();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(lastStop(), "S");
    EXPECT_EQ(messages.texts(), QStringList{"Error in action S\r\nCannot find search field nosuch"});
}

TEST_F(SearchServerTest, SmartScriptRepliesKeepTheRowsHoldingEveryWord)
{
    newApi = true;
    server.onPost(JsonPath, [](const FakeHttpServer::Request&) {
        auto row = [](int id, const char* name) {
            return ordered_json{{"id", id}, {"c1", "K"}, {"c2", name}, {"c3", "1"}, {"name", name}, {"code", "K"}};
        };
        return FakeHttpServer::Reply::json(
            rowsReply(ordered_json::array({row(1, "O'Shoe from Rome"), row(2, "Blue shoe"), row(3, "O'Shoe")})));
    });
    // The typed words hold a quote and " from ": they are matched as typed, never sent as SQL.
    AppBuilder a = serverApp({P(113, "1"), P(115, "smart '[W]' on name, `code` from products where 1=1")});
    a.variable("W", "o'shoe from");
    load(a);
    runSearch();
    ASSERT_EQ(server.requestCount(), 1u);
    // Only the part from "from" onward is sent, prefixed with "SELECT *". The smart clause and its
    // typed words never reach the server.
    EXPECT_EQ(server.lastJson()["script"], "SELECT * from products where 1=1");
    // The fields named after "on" are kept without their backticks.
    EXPECT_EQ(search()->FSearchFields, (QStringList{"name", "code"}));
    EXPECT_EQ(search()->FSmartSearchValue, "o'shoe from");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(lastStop(), "Found");
    // Words are matched ignoring case. Row 1 holds both "o'shoe" and "from". Row 2 lacks "o'shoe",
    // and row 3 lacks "from".
    EXPECT_EQ(recIds(), QList<qint32>{1});
}
