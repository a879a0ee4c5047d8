/*
 * Runs saves whose table lives on the data server, against a fake HTTP server logged in at set up,
 * and checks the request body, the ids taken from the reply, how errors surface in the foreground
 * and in background runs, and the older integration request used when NewApi is 0. serverApp
 * chains a search S over Items, the save W into Products and a second save W2 that writes each
 * source row's code with W's new id for that row back into Items, so the local table shows which
 * id each row received. Each test installs its reply handlers, by path or as a default, before the
 * app runs and clears the recorded requests before it counts them.
 */
#include "SaveFixture.h"

#include "library/PelmoraUtilsText.h"
#include "support/DataServerLogin.h"
#include "support/CrossThreadWarnings.h"
#include "support/FakeHttpServer.h"
#include "support/HostileProducts.h"

#include <QFile>

using nlohmann::ordered_json;

// Saves answered by the data server.

namespace {

// The synchronous request of a background run goes to the server's root.
const char* JsonPath = "/AndroidService.svc/json";
// Both paths get the same handler, so a foreground and a background run are answered alike.
const char* NowPath = "/";

}  // namespace

class SaveServerTest : public SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        // Logs in before any test, so every save request carries the login's application,
        // database, user and password.
        LogInToFakeDataServer(server);
    }

    // The multi search S over Items, the save W into the server table Products, then the save
    // W2 writing each source row's code with W's new id of that row into Items.
    static AppBuilder serverApp(const QStringList& saveItems, bool newApi = true)
    {
        // NewApi chooses the request form: 1 sends the JSON save command, 0 sends the older
        // integration request.
        AppBuilder a;
        a.appLine(newApi ? "NewApi=1" : "NewApi=0")
            .line("import", itemsDefinition())
            .line("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x"))
            .screen("Main")
            .variable("Vname", "Tom \"T\" O'Neil");
        a.action("Start", "Holde")
            .action("S", "Search",
                    {P(71, "Items"), P(110, "1"), P(76, "descr"), P(109, "Containing"), P(73, "x"),
                     P(27, Fields({Field("Code", "code")})), P(77, "W"), P(78, "W")})
            .action("W", "Files", QStringList(saveItems) << P(23, "Products") << P(253, "0") << P(78, "Failed"))
            .action("W2", "Files",
                    {P(23, "Items"), P(85, "1"),
                     P(27, SaveField("Code", "S.Code", "code") + ";" + SaveField("Name", "W.Id[row]", "name"))})
            .action("Done", "Holde")
            .action("Failed", "Holde");
        return a;
    }

    // Handlers and recorded requests stay on this server across the cases of a test until they are
    // replaced or cleared.
    FakeHttpServer server;
};

TEST_F(SaveServerTest, SaveRequestAndTheNewIdsOfItsRows)
{
    struct Case {
        const char* label;
        QStringList items;
        ordered_json tail;  // members after "table"
    };
    const QString fields = SaveField("Code", "S.Code", "code") + ";" + SaveField("Name", "Vname", "name");
    // Only A1 and C3 match the search, so two rows are sent, each keyed by the server column names
    // c1 and c2 from the table line.
    const ordered_json rows = ordered_json::array(
        {{{"c1", "A1"}, {"c2", "Tom \"T\" O'Neil"}}, {{"c1", "C3"}, {"c2", "Tom \"T\" O'Neil"}}});
    // The date order comes from the current settings, so the expected body reads it instead of
    // fixing it.
    const std::string dateOrder = GetDateOrder().toStdString();
    const QList<Case> cases{
        {"insert",
         {P(85, "1"), P(27, fields)},
         {{"type", "insert"}, {"dateformat", dateOrder}, {"script", ""}, {"Rows", rows}}},
        {"update or add sends each row's key",
         {P(86, "1"), P(151, "1"), P(87, "S.Code"), P(27, fields)},
         {{"type", "updateadd"},
          {"dateformat", dateOrder},
          {"script", ""},
          {"Rows", ordered_json::array({{{"id", "A1"}, {"c1", "A1"}, {"c2", "Tom \"T\" O'Neil"}},
                                        {{"id", "C3"}, {"c1", "C3"}, {"c2", "Tom \"T\" O'Neil"}}})}}},
        {"script", {P(85, "1"), P(219, "1"), P(220, "set c2 = '[Vname]'")},
         {{"type", "script"}, {"script", "set c2 = 'Tom \"T\" O''Neil'"}}},  // quoted for the server's MariaDB
    };
    // Besides the last id, the reply gives newid1 and newid2 for the two sent rows; the save must
    // turn them into FNewIds 70 and 71 and Id 71.
    for (const char* path : {JsonPath, NowPath})
        server.onPost(path, [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json({{"error", ""}, {"newid", "71"}, {"newid1", "70"}, {"newid2", "71"}});
        });
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (background ? " background" : ""));
            ExecuteSQL("DROP TABLE IF EXISTS Items");
            createItems({TItem("A1", "Old", "x one", 1), TItem("B2", "Old", "", 2), TItem("C3", "Old", "x three", 3)});
            load(serverApp(c.items));
            // Clears anything posted while loading, so the count below sees only the save's
            // request.
            server.clearRequests();
            if (background) {
                QStringList visited;
                EXPECT_EQ(runBackground("Start", &visited), "");
                EXPECT_EQ(visited, (QStringList{"S", "W", "W2", "Done"}));
            } else {
                runFrom("S");
                // A foreground save is answered asynchronously, so the test waits until the run
                // stops at Done or Failed.
                ASSERT_TRUE(waitFor([&] { return lastStop() == "Done" || lastStop() == "Failed"; }));
                EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
            }
            ASSERT_EQ(server.requestCount(), 1u);
            ordered_json expected = ordered_json::object();
            // Members are set in the order the body must have; ordered_json keeps insertion order,
            // so comparing dump() checks the order as well as the values.
            for (const char* m : {"cmd", "appid", "client", "dbname", "user", "pass"}) expected[m] = "";
            expected["cmd"] = "Save";
            expected["appid"] = "dev-1";
            expected["client"] = "osx";
            expected["dbname"] = "shopdb";
            expected["user"] = "clerk";
            expected["pass"] = "s3cret";
            expected["table"] = "T17";
            // The case's own members follow "table" in the order the case lists them.
            for (auto it = c.tail.begin(); it != c.tail.end(); ++it) expected[it.key()] = it.value();
            EXPECT_EQ(server.lastJson().dump(), expected.dump());
            EXPECT_EQ(save()->GetValue("Id", nullptr), "71");
            EXPECT_EQ(save()->FNewIds, (QStringList{"70", "71"}));
            // W2 added rows 4 and 5 with the ids 70 and 71 as their names and no price.
            EXPECT_EQ(items(), (QStringList{"1|A1|Old|1", "2|B2|Old|2", "3|C3|Old|3", "4|A1|70|", "5|C3|71|"}));
        }
    }
}

TEST_F(SaveServerTest, FailedRepliesGoThroughTheErrorBlock)
{
    struct Case {
        const char* label;
        FakeHttpServer::Reply reply;
        bool background;
        QString logged;  // the start of the text shown
    };
    // The first reply is valid JSON that carries an error text; the second is not JSON at all, and
    // only the start of its logged text is checked.
    const QList<Case> cases{
        {"reply error", FakeHttpServer::Reply::json({{"error", "No such table"}}), false, "No such table"},
        {"not json in the background", FakeHttpServer::Reply::text("oops"), true, ", >oops< step 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExecuteSQL("DROP TABLE IF EXISTS Items");
        createItems({TItem("A1", "Old", "x one", 1)});
        const FakeHttpServer::Reply reply = c.reply;
        for (const char* path : {JsonPath, NowPath})
            server.onPost(path, [reply](const FakeHttpServer::Request&) { return reply; });
        load(serverApp({P(85, "1"), P(27, SaveField("Code", "S.Code", "code"))}));
        messages.clear();
        if (c.background) {
            QStringList visited;
            EXPECT_EQ(runBackground("Start", &visited), "");
            EXPECT_EQ(visited, (QStringList{"S", "W", "Failed"}));
            // A background run shows no message; its error is found in errors.log in the app data
            // folder instead.
            EXPECT_EQ(messages.count(), 0);
            QFile log(GetAppDataPath() + "errors.log");
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(c.logged));
        } else {
            runFrom("S");
            ASSERT_TRUE(waitFor([&] { return lastStop() == "Done" || lastStop() == "Failed"; }));
            EXPECT_EQ(lastStop(), "Failed");
            ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
            EXPECT_EQ(messages.last().text, "Error in action W\r\n" + c.logged);
            // The foreground error reports the step the save had reached when the reply came back.
            EXPECT_EQ(save()->FStep, 17);
        }
        // A failed save leaves Items as it was, because the run goes to Failed and never reaches
        // W2.
        EXPECT_EQ(items(), (QStringList{"1|A1|Old|1"}));
    }
}

TEST_F(SaveServerTest, IntegrationRequestWithoutTheNewApi)
{
    struct Case {
        const char* label;
        std::string object;
        QString stop;
    };
    // The integration reply wraps its outcome as a JSON text in Object; Error true with a Message
    // makes the save fail with that message.
    const QList<Case> cases{
        {"saved", R"({"Error":false})", "Done"},
        {"refused", R"({"Error":true,"Message":"Row is locked"})", "Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExecuteSQL("DROP TABLE IF EXISTS Items");
        createItems({TItem("A1", "Old", "x one", 1), TItem("C3", "Old", "x three", 3)});
        const std::string object = c.object;
        server.setDefault([object](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json({{"Object", object}});
        });
        AppBuilder a = serverApp({P(85, "1"), P(27, SaveField("Code", "S.Code", "code") + ";" +
                                                      SaveField("Name", "Vname", "name"))},
                                 false);
        load(a);
        messages.clear();
        server.clearRequests();
        runFrom("S");
        ASSERT_TRUE(waitFor([&] { return lastStop() == "Done" || lastStop() == "Failed"; }));
        EXPECT_EQ(lastStop(), c.stop);
        ASSERT_EQ(server.requestCount(), 1u);
        // One line per source row, each with the values of the row.
        const std::string body = server.lastRequest().body;
        // The older request has no cmd member, which tells it apart from the NewApi body, yet it
        // must still carry the values of both source rows.
        EXPECT_EQ(body.find("\"cmd\""), std::string::npos) << body;
        EXPECT_NE(body.find("A1"), std::string::npos);
        EXPECT_NE(body.find("C3"), std::string::npos);
        if (c.stop == "Failed") {
            ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
            EXPECT_EQ(messages.last().text, "Error in action W\r\nRow is locked");
        }
    }
}

// The integration save of a background run is sent there and then, to the address of the
// foreground's request: one post, answered inside the run; the foreground and the window are
// left alone.
TEST_F(SaveServerTest, IntegrationRequestInABackgroundRunIsSentOnceAndAnsweredThere)
{
    struct Case {
        const char* label;
        std::string object;
        QStringList visited;
    };
    const QList<Case> cases{
        {"saved", R"({"Error":false})", {"S", "W", "W2", "Done"}},
        {"refused", R"({"Error":true,"Message":"Row is locked"})", {"S", "W", "Failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExecuteSQL("DROP TABLE IF EXISTS Items");
        createItems({TItem("A1", "Old", "x one", 1), TItem("C3", "Old", "x three", 3)});
        const std::string object = c.object;
        server.setDefault([object](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json({{"Object", object}});
        });
        load(serverApp({P(85, "1"), P(27, SaveField("Code", "S.Code", "code") + ";" +
                                                  SaveField("Name", "Vname", "name"))},
                       false));
        messages.clear();
        server.clearRequests();
        // Records the foreground's action and stop so the test can check afterwards that the
        // background run left them alone.
        const int foreground = panel->MainActionPointer;
        const QString stoppedAt = lastStop();
        // The warnings this collects while the run lasts must stay empty.
        CrossThreadWarnings warnings;
        QStringList visited;
        EXPECT_EQ(runBackground("Start", &visited), "");
        EXPECT_EQ(visited, c.visited);
        // A task started by the run would answer now, on the foreground.
        EXPECT_TRUE(waitFor([] { return TBackgroundTasks::running() == 0; }));
        QCoreApplication::processEvents();

        ASSERT_EQ(server.requestCount(), 1u);
        // The background run's single post goes to the JSON path, the same address a foreground
        // request uses.
        EXPECT_EQ(server.lastRequest().path, JsonPath);
        EXPECT_NE(server.lastRequest().body.find("C3"), std::string::npos);
        EXPECT_EQ(panel->MainActionPointer, foreground);
        EXPECT_EQ(lastStop(), stoppedAt);
        EXPECT_EQ(messages.count(), 0);
        // No progress window may be left behind by the background run.
        EXPECT_FALSE(progress.Exists());
        EXPECT_EQ(warnings.texts(), QStringList{});
        if (c.visited.last() == "Failed") {
            // A refused background save only records its error in LastError, with the action and
            // message joined by a dash.
            EXPECT_TRUE(value("LastError").contains("Error in action W - Row is locked")) << value("LastError").toStdString();
        }
    }
}

// A save field that the server table lacks: the foreground shows it, a background run only
// logs it.
TEST_F(SaveServerTest, AnUnknownColumnIsLoggedNotShownInABackgroundRun)
{
    // Every request is answered without error, so the only failure left to report is the column
    // that Products lacks.
    server.setDefault([](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json({{"error", ""}}); });
    ExecuteSQL("DROP TABLE IF EXISTS Items");
    createItems({TItem("A1", "Old", "x one", 1)});
    load(serverApp({P(85, "1"), P(27, SaveField("Colour", "Vname", "colour"))}));
    messages.clear();
    CrossThreadWarnings warnings;
    QStringList visited;
    // The background run comes first and may only record the error in LastError.
    EXPECT_EQ(runBackground("Start", &visited), "");
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(value("LastError").endsWith("Error in action W - Cannot find column Colour in table Products"))
        << value("LastError").toStdString();
    EXPECT_EQ(warnings.texts(), QStringList{});

    // The same save in the foreground must then show the error as a message.
    runFrom("S");
    ASSERT_TRUE(waitFor([&] { return lastStop() == "Done" || lastStop() == "Failed"; }));
    // At least one error is required, and the first message must be the unknown column.
    ASSERT_GE(messages.count(TCaptureKind::ckError), 1);
    EXPECT_EQ(messages.messages().first().text, "Error in action W\r\nCannot find column Colour in table Products");
}

// The data server runs a script save's text on MariaDB (here the fake data server hands it to the
// private MariaDB server): a value in the author's quotes deletes its own row only, whether the
// save runs in the foreground or in the background.
TEST_F(SaveServerTest, ScriptValuesSentToTheDataServerDeleteTheirRowOnly)
{
    MariaDbServer& db = MariaDbServer::shared();
    const QString name = db.createDatabase("hostile_save_server");
    const auto values = HostileScriptValues();
    // Reads the c1 codes left in the server table, in id order.
    const auto codes = [&] {
        QStringList out;
        for (const QStringList& row : db.selectRoot("SELECT c1 FROM " + name + ".Products ORDER BY id")) out << row.value(0);
        return out;
    };
    // The fake server runs each sent script on the private MariaDB database and turns a failure
    // into the reply's error text, so the script reaches MariaDB exactly as the app sent it.
    server.setDefault([&](const FakeHttpServer::Request& r) {
        const QString script = QString::fromStdString(r.json()["script"].get<std::string>());
        try {
            // SET NAMES utf8mb4 keeps non-ASCII values intact between the script and the stored
            // rows.
            db.execRoot("SET NAMES utf8mb4; USE " + name + "; " + script);
            return FakeHttpServer::Reply::json({{"error", ""}});
        } catch (const std::exception& e) {
            return FakeHttpServer::Reply::json({{"error", e.what()}});
        }
    });
    AppBuilder a;
    a.appLine("NewApi=1")
        .line("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x"))
        .screen("Main")
        .variable("V", "none");
    a.action("Start", "Holde")
        .action("W", "Files",
                {P(23, "Products"), P(85, "1"), P(219, "1"), P(220, "DELETE FROM Products WHERE c2 = '[V]'"),
                 P(253, "0"), P(78, "Failed")})
        .action("Done", "Holde")
        .action("Failed", "Holde");
    load(a);
    for (bool background : {false, true}) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(std::string(values[i].label) + (background ? " background" : ""));
            // The table is refilled before each value, so each case starts from the full set of
            // rows.
            FillHostileProducts(db, name);
            ASSERT_TRUE(panel->SetVariable("V", values[i].text));
            if (background) {
                QStringList visited;
                EXPECT_EQ(runBackground("Start", &visited), "");
                EXPECT_EQ(visited, (QStringList{"W", "Done"}));
            } else {
                runFrom("W");
                ASSERT_TRUE(waitFor([] { return TBackgroundTasks::running() == 0; }));
                EXPECT_EQ(lastStop(), "Done") << messages.texts().join("\n").toStdString();
            }
            QStringList expected;
            // The expected codes run over keys 0 to values.size(), skipping i: the value in quotes
            // must delete its own row and no other.
            for (qsizetype k = 0; k <= values.size(); ++k)
                if (k != i) expected << HostileKey(k);
            EXPECT_EQ(codes(), expected);
            // Clears the messages so the next case's failure text shows only its own messages.
            messages.clear();
        }
    }
}
