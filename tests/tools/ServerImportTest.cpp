/*
 * Tests ImportLines sending a server table's lines to the JSON API through a fake HTTP server.
 * Covered are batching, each request's members, the clear flag, the totals message per mode, a
 * server error that stops the import, the old API, empty input and routing to the integration
 * server. Answer installs a handler that counts calls and gives each batch its reply. Import runs
 * ImportLines with fixed options against a table of type ttServer.
 */
#include "ToolsFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "support/FakeHttpServer.h"
#include "tools/ImportEngine.h"

#include <atomic>

using nlohmann::ordered_json;

namespace {

// The table's CdsId "T17" is what the requests carry as "table".
std::unique_ptr<TPelTable> ServerTable()
{
    auto t = std::make_unique<TPelTable>();
    t->name = "Stock";
    t->TableName = "Stock";
    t->TableType = ttServer;
    t->CdsId = "T17";
    return t;
}

// Returns count + 1 lines: a "Code;Name" header, then "K1;name 1" and so on.
QStringList DataLines(int count)
{
    QStringList lines{"Code;Name"};
    for (int i = 1; i <= count; ++i) lines << QString("K%1;name %1").arg(i);
    return lines;
}

// Rows are sent under the rule's field names. c1 and c2 come from columns, matched by header name.
// c9 is skipped and never sent. c3 takes the value of the app variable "Shop" ("North"), which
// also goes out as a filter.
const QList<TImportField> Rules{{"c1", iaColumnName, "code"}, {"c9", iaSkip, ""}, {"c2", iaColumnName, "name"},
                                {"c3", iaActionValue, "Shop"}};

}  // namespace

class ServerImportTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // The new API must be on: with it off, ImportLines throws before sending anything.
        Pelmora::NewApi = true;
        Pelmora::CdsApiServer = server.url("/json");
        Pelmora::CdsServer = "db1";
        Pelmora::CdsUserName = "u";
        Pelmora::CdsPassword = "p";
        stock = ServerTable();
    }

    // Answers every "Import" with the counts given for its batch (the last entry repeats).
    void Answer(const QList<ordered_json>& replies, const std::string& path = "/json")
    {
        // The call count carries over between Answer calls, so tests reset calls to 0 before
        // answering again. With three replies, the fifth call gets the third.
        server.onPost(path, [this, replies](const FakeHttpServer::Request&) {
            const int n = calls++;
            return FakeHttpServer::Reply::json(replies.at(std::min<qsizetype>(n, replies.size() - 1)));
        });
    }

    TImportResult Import(const QStringList& lines, const QString& mode = "Add", bool clear = false)
    {
        TImportOptions options;
        options.DateFormat = "DMY";
        options.Clear = clear;
        options.Mode = mode;
        options.KeyField = "c1";
        // SkipErrors is always on here, so every request carries "skip" as "1".
        options.SkipErrors = true;
        return ImportLines(panel.get(), *stock, Rules, lines, options);
    }

    FakeHttpServer server;
    std::unique_ptr<TPelTable> stock;
    std::atomic<int> calls{0};
};

TEST_F(ServerImportTest, LinesGoInBatchesOfAThousandWithTheirSettings)
{
    Answer({{{"inserted", 1000}}, {{"inserted", "1000"}}, {{"inserted", 499}}});
    QStringList lines = DataLines(2500);
    lines[2000] = "";  // an empty line counts, but sends no row
    const TImportResult result = Import(lines, "Add", true);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const ordered_json first = requests[0].json();
    std::vector<std::string> members;
    for (const auto& item : first.items()) members.push_back(item.key());
    EXPECT_EQ(members, (std::vector<std::string>{"cmd", "dbname", "user", "pass", "table", "type", "dateformat",
                                                  "clear", "skip", "mode", "keyfield", "Rows", "Filters"}));
    EXPECT_EQ(first["cmd"], "Import");
    EXPECT_EQ(first["dbname"], "db1");
    EXPECT_EQ(first["table"], "T17");
    EXPECT_EQ(first["type"], "insert");
    EXPECT_EQ(first["dateformat"], "DMY");
    EXPECT_EQ(first["skip"], "1");
    EXPECT_EQ(first["mode"], "Add");
    EXPECT_EQ(first["keyfield"], "c1");
    EXPECT_EQ(first["Rows"][0], (ordered_json{{"c1", "K1"}, {"c2", "name 1"}, {"c3", "North"}}));
    EXPECT_EQ(first["Filters"], (ordered_json::array({{{"Field", "c3"}, {"Value", "North"}}})));

    const std::vector<std::string> clear{requests[0].json()["clear"], requests[1].json()["clear"],
                                         requests[2].json()["clear"]};
    // The clear flag is sent only with the first batch, so later batches do not delete rows
    // already imported.
    EXPECT_EQ(clear, (std::vector<std::string>{"1", "0", "0"}));
    EXPECT_EQ(requests[0].json()["Rows"].size(), 1000u);
    EXPECT_EQ(requests[1].json()["Rows"].size(), 999u);
    EXPECT_EQ(requests[1].json()["Rows"][0]["c1"], "K1001");
    EXPECT_EQ(requests[2].json()["Rows"].size(), 500u);
    EXPECT_EQ(requests[2].json()["Rows"].back()["c1"], "K2500");
    EXPECT_EQ(requests[2].json()["Filters"], first["Filters"]);

    EXPECT_EQ(result.Processed, 2500);
    // Processed counts the empty line too: 2500 in all. The inserted counts, 1000 + "1000" + 499,
    // add up to 2499, so a number sent as a string is counted too.
    EXPECT_EQ(messages.texts(), QStringList{"2499 inserted of 2500 records."});
}

TEST_F(ServerImportTest, TotalsFollowTheMode)
{
    struct Case {
        QString mode;
        QString message;
    };
    const Case cases[] = {
        {"Add", "4 inserted of 1500 records."},
        {"Update", "6 updated of 1500 records."},
        {"Update or add", "6 updated, 4 inserted of 1500 records.\r\nFirst error: bad date in line 7"},
    };
    for (const Case& c : cases) {
        calls = 0;
        messages.clear();
        // 1500 lines make two batches, so the third reply is never used. Add sums inserted (2 + 2
        // = 4), Update sums updated (3 + "3" = 6), and Update or add reports both. A non-empty
        // firsterror from a batch is added after a CRLF.
        Answer({{{"updated", 3}, {"inserted", 2}},
                {{"updated", "3"}, {"inserted", 2}, {"firsterror", c.mode == "Update or add" ? "bad date in line 7" : ""}},
                {{"firsterror", "later error"}}});
        Import(DataLines(1500), c.mode);
        EXPECT_EQ(messages.texts(), QStringList{c.message}) << c.mode.toStdString();
    }
}

TEST_F(ServerImportTest, AServerErrorStopsTheImportAfterTheBatchesSent)
{
    Answer({{{"inserted", 1000}}, {{"error", "Table is locked"}}});
    try {
        Import(DataLines(2500));
        FAIL() << "the server's error must fail the import";
    } catch (const EImportError& e) {
        EXPECT_EQ(e.message(), "Table is locked");
    }
    // Only two batches were sent and no totals message appeared: the error ends the import at
    // once.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(messages.count(), 0);

    // A count that is no number fails too.
    calls = 0;
    Answer({{{"inserted", "many"}}});
    // A count that is not a number makes the import throw.
    EXPECT_THROW(Import(DataLines(3)), std::exception);
}

TEST_F(ServerImportTest, OldApiIntegrationServerAndEmptyFiles)
{
    Answer({{{"inserted", 1}}});
    Pelmora::NewApi = false;
    try {
        Import(DataLines(1));
        FAIL() << "the old API has no import";
    } catch (const EImportError& e) {
        EXPECT_EQ(e.message(), "Import not supported on old API");
    }
    // On the old API the import fails before any request is sent.
    EXPECT_EQ(server.requestCount(), 0u);

    Pelmora::NewApi = true;
    Import({});
    EXPECT_EQ(server.requestCount(), 0u);
    // With no lines there is nothing to send, but the totals message still appears, with zeros.
    EXPECT_EQ(messages.texts(), QStringList{"0 inserted of 0 records."});

    // A table marked so goes to the integration server.
    stock->UseIntegrationServer = true;
    Pelmora::IntegrationServer = server.url("/integration");
    Answer({{{"inserted", 1}}}, "/integration");
    Import(DataLines(1));
    ASSERT_EQ(server.requestCount(), 1u);
    // The request went to the integration server's path, not the JSON API server's.
    EXPECT_EQ(server.lastRequest().path, "/integration");
}
