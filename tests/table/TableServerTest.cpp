/*
 * Tests a FileView table action that fills its grid from a server. Each test builds an app with
 * AppBuilder, loads it, runs action "T" through runTable, and then checks four things: the panel
 * messages, the action where the run stopped, the request the fake server received, and the grid.
 * SetUp logs in against the fixture's FakeHttpServer before any test body runs. The definition
 * picks the variant: NewApi=1 posts JSON to JsonPath, the integration flag gets a reply whose
 * "Object" holds JSON text, and P(152, "1") reads a local table without any request.
 */
#include "TableFixture.h"

#include "support/DataServerLogin.h"
#include "support/FakeHttpServer.h"

using nlohmann::ordered_json;

namespace {

const char* JsonPath = "/AndroidService.svc/json";

// Builds the "Fromserver" definition of "Products". P(126) names the server table T17, which the
// first test expects as "table" in the request. P(27) holds groups of four entries, and their
// third entries, c1 to c3, come back as the request's FieldName values after "0".
QString productsDefinition(bool integration = false)
{
    return "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x;price;Price;c3;x") +
           (integration ? "|" + P(131, "1") : QString());
}

}  // namespace

class TableServerTest : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        LogInToFakeDataServer(server);
    }
    // Start (hold), the table T over "Products", After (hold).
    AppBuilder app(const QString& appLine, bool integration = false)
    {
        AppBuilder a;
        // An empty appLine adds no app line, which the integration test relies on. Start and After
        // are both holds around T, so lastStop() shows whether a run halted before the table or
        // went past it.
        if (!appLine.isEmpty()) a.appLine(appLine);
        a.line("Fromserver", productsDefinition(integration)).screen("Main");
        a.action("Start", "Holde")
            .action("T", "FileView",
                    TableItems({{40, "ItemNom"}, {60, "code", 40}, {80, "name", 100}, {40, "price", 180}},
                               {"Id", "Code", "Name", "Price"}, {P(67, "Products"), P(103, "20")}))
            .action("After", "Holde");
        return a;
    }
    void runTable()
    {
        panel->GotoAction("T");
        panel->Run();
        // The table request runs as a background task, so the result is checked only once no task
        // is left running. processEvents then delivers events still queued before the assertions
        // read the panel.
        ASSERT_TRUE(waitFor([] { return TBackgroundTasks::running() == 0; }));
        QCoreApplication::processEvents();
    }
    FakeHttpServer server;
};

TEST_F(TableServerTest, JsonTableRequestFillsTheGridAndResumes)
{
    server.onPost(JsonPath, [](const FakeHttpServer::Request&) {
        ordered_json reply{{"error", ""}, {"DataTypes", {{"c1", "TEXT"}, {"c2", "TEXT"}, {"c3", "REAL"}}}};
        // Ids 5 and 9 arrive in that order, but the grid shows 9 first, so T.Name reads "Blue"
        // from the first shown row. DataType(3) is "REAL" because column 3 is c3, after the id
        // column "0", c1 and c2.
        reply["Rows"] = ordered_json::array({{{"id", 5}, {"0", "5"}, {"c1", "A1"}, {"c2", "Red"}, {"c3", "1.5"}},
                                             {{"id", 9}, {"0", "9"}, {"c1", "B2"}, {"c2", "Blue"}, {"c3", "3"}}});
        return FakeHttpServer::Reply::json(reply);
    });
    load(app("NewApi=1"));
    runTable();
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(lastStop(), "After");
    // The request is compared as a dump, so key order counts; the expected object is therefore an
    // ordered_json built in the order the request uses.
    ordered_json expected{{"cmd", "Search"}, {"appid", "dev-1"}, {"client", "osx"}, {"dbname", "shopdb"},
                          {"user", "clerk"},  {"pass", "s3cret"}, {"type", "table"},  {"table", "T17"}};
    expected["Columns"] = ordered_json::array(
        {{{"FieldName", "0"}}, {{"FieldName", "c1"}}, {{"FieldName", "c2"}}, {{"FieldName", "c3"}}});
    EXPECT_EQ(server.lastJson().dump(), expected.dump());
    EXPECT_EQ(cellTexts(1), (QStringList{"B2", "A1"}));  // highest id first
    EXPECT_EQ(table()->FMemoryDataset.DataType(3), "REAL");
    EXPECT_EQ(value("T.Name"), "Blue");
}

TEST_F(TableServerTest, JsonRepliesThatFail)
{
    struct Case {
        const char* label;
        std::string reply;  // empty: nothing listens
        int messages;
        QString stop;
        bool running;
    };
    const QList<Case> cases{
        {"not found: empty grid, no message, the run goes on", R"({"error":"Not found"})", 0, "After", false},
        {"another error is shown, the run goes on", R"({"error":"Table locked"})", 1, "After", false},
        {"a malformed reply is shown, the run goes on", "not json", 1, "After", false},
        {"a failed request is shown, the run ends", "", 1, "Start", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty reply points the API at a refused address, so the request itself fails instead
        // of getting an answer.
        Pelmora::CdsApiServer = c.reply.empty() ? FakeHttpServer::refusedUrl() : server.url();
        const std::string reply = c.reply;
        server.onPost(JsonPath, [reply](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::text(reply); });
        load(app("NewApi=1"));
        // Load halts at the Start hold before the table runs, so every case begins from the same
        // point with its messages cleared.
        ASSERT_EQ(lastStop(), "Start");
        messages.clear();
        runTable();
        EXPECT_EQ(messages.count(), c.messages) << messages.texts().join("\n").toStdString();
        EXPECT_EQ(lastStop(), c.stop);
        EXPECT_EQ(visibleRows(), 0);
        EXPECT_EQ(panel->FRunning, c.running);  // never left waiting
    }
}

TEST_F(TableServerTest, IntegrationTableRequest)
{
    server.setDefault([](const FakeHttpServer::Request&) {
        ordered_json inner{{"Error", false}, {"DataTypes", {{"c1", "TEXT"}, {"c2", "TEXT"}, {"c3", "REAL"}}}};
        auto line = [](const char* id, const char* a, const char* b, const char* p, const char* q) {
            return ordered_json{{"columns", ordered_json::array({{{"DataValue", id}}, {{"DataValue", a}},
                                                                 {{"DataValue", b}}, {{"DataValue", p}},
                                                                 {{"DataValue", q}}})}};
        };
        // The third DataValue of a line lands in grid column 1 and the fourth in column 2. The
        // last line holds only id 8: it sorts first as the highest id, and its missing values show
        // empty, which gives "", "B2", "A1" in column 1.
        inner["Lines"] = ordered_json::array({line("4", "4", "A1", "?", "2"), line("7", "7", "B2", "Blue", "3"),
                                              {{"columns", ordered_json::array({{{"DataValue", "8"}}})}}});
        return FakeHttpServer::Reply::json({{"Object", inner.dump()}});
    });
    // The empty appLine means no NewApi=1, so only the integration flag shapes this request.
    load(app(QString(), true));
    runTable();
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(lastStop(), "After");
    EXPECT_EQ(cellTexts(1), (QStringList{"", "B2", "A1"}));
    EXPECT_EQ(cellTexts(2), (QStringList{"", "Blue", ""}));  // "?" is an empty value
}

TEST_F(TableServerTest, OfflineServerTableIsReadLocally)
{
    AppBuilder a;
    a.appLine("NewApi=1").line("Fromserver", productsDefinition() + "|" + P(152, "1")).screen("Main");
    a.action("T", "FileView",
             TableItems({{60, "c1"}, {80, "c2", 60}}, {"Code", "Name"}, {P(67, "Products"), P(103, "20")}))
        .action("After", "Holde");
    // The local table must exist before load, because load alone fills the grid here. The server
    // sees no request, and the run reaches After without runTable.
    ExecuteSQL("CREATE TABLE `T17` (ItemNom INTEGER PRIMARY KEY, c1 TEXT, c2 TEXT)");
    ExecuteSQL("INSERT INTO `T17` (ItemNom, c1, c2) VALUES (1, 'L1', 'Local')");
    load(a);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(cellTexts(0), QStringList{"L1"});
    EXPECT_EQ(lastStop(), "After");
}
