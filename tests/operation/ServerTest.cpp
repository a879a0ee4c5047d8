/*
 * Runs data-server operations of a loaded app against an in-process FakeHttpServer and checks the
 * request each one sends, the path it goes to, the variable R afterwards and the files left on
 * disk. The fixture logs in at SetUp. Each test registers replies with onPost, onGet or
 * setDefault, then calls loadServerApp, which builds the Start, Op and Done app and clears the
 * server's request log and the captured messages. failure then runs Op in the foreground or in a
 * background run and returns the failure text. Foreground requests go to JsonPath and a background
 * run's synchronous ones to NowPath, so most tests answer on both and loop over both kinds of run.
 */
#include "OperationFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "support/DataServerLogin.h"
#include "support/FakeHttpServer.h"
#include "support/FileSizeLimit.h"
#include "support/HostileValues.h"
#include "support/Waiting.h"
#include "engine/SendThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

using nlohmann::ordered_json;

// Operations answered by the data server: requests at the fake server, results by name.

namespace {

const char* JsonPath = "/AndroidService.svc/json";  // foreground requests
const char* NowPath = "/";                          // synchronous requests of background runs

// The column list pairs Code, Name and Price with the server ids c1, c2 and c3; the cases below
// expect Price to be sent as columnId c3 and Name as c2, and the export header to read
// Code;Name;Price.
const QString ProductsLine = "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x;price;Price;c3;x");

// An unreadable file yields "<missing>" rather than an empty string, so a file that was never
// written cannot match an empty or header-only expectation.
QString ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
}

// ASSERT_TRUE inside a void helper returns only from this helper, not from the test, so the caller
// goes on even when the open fails.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// These members open every data-server request in this order; ordered_json keeps insertion order,
// so the dump comparisons below depend on it.
ordered_json Head(const char* cmd)
{
    ordered_json r = ordered_json::object();
    r["cmd"] = cmd;
    r["appid"] = "dev-1";
    r["client"] = "osx";
    r["dbname"] = "shopdb";
    r["user"] = "clerk";
    r["pass"] = "s3cret";
    return r;
}

ordered_json With(ordered_json head, const ordered_json& tail)
{
    // Keys already in head keep their position and take the new value, while new keys are appended
    // in tail's order; the result matches a request's dump only if the code sends its members in
    // that same order.
    for (auto it = tail.begin(); it != tail.end(); ++it) head[it.key()] = it.value();
    return head;
}

// The integration reply envelope around the inner object.
ordered_json Envelope(const ordered_json& inner)
{
    // The inner object travels as a JSON string under "Object", so a reader parses twice, as
    // LegacyOperationRequest does with the request it receives.
    return {{"Object", inner.dump()}};
}

}  // namespace

class ServerOps : public OperationTest {
protected:
    void SetUp() override
    {
        OperationTest::SetUp();
        // Logging in after the base set-up means every test starts logged in to this fixture's
        // server.
        LogInToFakeDataServer(server);
    }
    void TearDown() override
    {
        // Waiting for the background task count to reach zero keeps a run started by the test from
        // still using the server or the app while the base fixture tears them down.
        WaitUntil([] { return TBackgroundTasks::running() == 0; });
        OperationTest::TearDown();
        // Pelmora::NewApi is global and outlives the test, so it is cleared to keep one test's
        // interface choice out of the next.
        Pelmora::NewApi = false;
    }

    // The server table Products, the hold Start, the operation Op and the hold Done.
    void loadServerApp(const QStringList& items, bool newApi = true)
    {
        AppBuilder app;
        // NewApi=1 selects the flat request with "type" and "table", and NewApi=0 the legacy
        // request wrapped in "Object"; the tests check both shapes.
        app.appLine(newApi ? "NewApi=1" : "NewApi=0").line("Fromserver", ProductsLine);
        app.variable("R", "before").screen("Main");
        // Start and Done are holds around Op, so lastStop shows whether a run got past Op or
        // stopped on it.
        app.action("Start", "Holde").action("Op", "Mathematical", items).action("Done", "Holde");
        load(app);
        // Requests and messages from loading are dropped here, so requestCount and the captured
        // errors afterwards belong to Op alone.
        server.clearRequests();
        messages.clear();
    }
    // Runs Op in the foreground, or in a background run, and waits for its reply to be handled.
    // The text of a background run's failure, else empty.
    QString runOp(bool background)
    {
        // A background run starts at Start and returns its own failure text; the foreground branch
        // starts directly at Op.
        if (background) return RunInBackground(*panel, "Start");
        panel->GotoAction("Op");
        panel->Run();
        // Run can return before the reply is handled, so the wait polls until no background task
        // is left and the panel has stopped; a timeout only marks the test failed.
        EXPECT_TRUE(WaitUntil([&] { return TBackgroundTasks::running() == 0 && !panel->FRunning; }));
        return QString();
    }
    // The failure of either kind of run: the background run's text or the error reported.
    QString failure(bool background)
    {
        const QString text = runOp(background);
        if (background) return text;
        // A foreground failure surfaces as a captured error message, and reported() gives its
        // text; with no error the result is empty.
        return messages.count(TCaptureKind::ckError) > 0 ? reported() : QString();
    }

    // Shared by every test; SetUp logs in to it and loadServerApp clears its request log.
    FakeHttpServer server;
};

TEST_F(ServerOps, RowsAndColumnsOfADataServerTable)
{
    struct Case {
        const char* label;
        QStringList items;
        ordered_json tail;  // members after "pass"
        const char* result;
    };
    // Every case sends the same single result column named "Result", which the reply's rows
    // answer.
    const ordered_json columns = ordered_json::array({{{"FieldName", "Result"}}});
    // The deletion case passes a row id containing a quote and "or 1=1" and expects it in rowId
    // exactly as written; R stays "before" because deletion sets no result. Row Number is expected
    // to go out as columnId "ItemNom".
    const QList<Case> cases{
        {"row count",
         {P(269, "6"), P(98, "Num of Rows"), P(93, "Products"), P(105, "R")},
         {{"type", "numrows"}, {"table", "T17"}, {"Columns", columns}},
         "42"},
        {"row deletion sends the row id and no result",
         {P(269, "6"), P(98, "Delete Single Row"), P(93, "Products"), P(101, "7\" or 1=1")},
         {{"type", "delrow"}, {"table", "T17"}, {"rowId", "7\" or 1=1"}, {"Columns", columns}},
         "before"},
        {"sum of a column by its server id",
         {P(269, "7"), P(100, "Sum"), P(93, "Products"), P(104, "Price"), P(105, "R")},
         {{"type", "sum"}, {"table", "T17"}, {"columnId", "c3"}, {"Columns", columns}},
         "42"},
        {"highest row number",
         {P(269, "7"), P(100, "Max"), P(93, "Products"), P(104, "Row Number"), P(105, "R")},
         {{"type", "max"}, {"table", "T17"}, {"columnId", "ItemNom"}, {"Columns", columns}},
         "42"},
        {"distinct count",
         {P(269, "7"), P(100, "Count distinct"), P(93, "Products"), P(104, "Name"), P(105, "R")},
         {{"type", "distinct"}, {"table", "T17"}, {"columnId", "c2"}, {"Columns", columns}},
         "42"},
    };
    // The same reply is served on both paths because foreground runs post to JsonPath and
    // background runs to NowPath; Rows[0].Result 42 becomes R in the cases that set a result.
    for (const char* path : {JsonPath, NowPath})
        server.onPost(path, [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json({{"error", ""}, {"Rows", {{{"Result", 42}}}}});
        });
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (background ? " background" : " foreground"));
            loadServerApp(c.items);
            EXPECT_EQ(failure(background), "");
            if (!background) {
                EXPECT_EQ(lastStop(), "Done");
            }
            // Each run must send exactly one request, so a retry or an extra lookup fails here.
            ASSERT_EQ(server.requestCount(), 1u);
            EXPECT_EQ(server.lastRequest().path, background ? NowPath : JsonPath);
            // Compares whole dumps, so any extra member, missing member or change of member order
            // fails, not just a wrong value.
            EXPECT_EQ(server.lastJson().dump(), With(Head("Operation"), c.tail).dump());
            EXPECT_EQ(value("R"), c.result);
        }
    }
}

TEST_F(ServerOps, LegacyOperationRequest)
{
    struct Case {
        QStringList items;
        const char* type;
        const char* column;
        const char* phrase;
        const char* result;
    };
    const QList<Case> cases{
        {{P(269, "6"), P(98, "Num of Rows"), P(93, "Products"), P(105, "R")}, "NumRows", "", "", "9"},
        {{P(269, "6"), P(98, "Delete Single Row"), P(93, "Products"), P(101, "17")}, "DelRow", "", "17", "before"},
        {{P(269, "7"), P(100, "Average"), P(93, "Products"), P(104, "Price"), P(105, "R")}, "Average", "c3", "", "9"},
    };
    // The first column's DataValue, "9", is what the result cases expect in R; the second column,
    // "x", must not be taken.
    server.onPost(JsonPath, [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json(
            Envelope({{"Error", false}, {"Lines", {{{"columns", {{{"DataValue", "9"}}, {{"DataValue", "x"}}}}}}}}));
    });
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.type) + (background ? " background" : " foreground"));
            // The false argument loads the app with NewApi=0, which selects the legacy request.
            loadServerApp(c.items, false);
            EXPECT_EQ(failure(background), "");
            ASSERT_EQ(server.requestCount(), 1u);
            // The request body carries the inner object as a JSON string under "Object", so it is
            // parsed a second time before its fields are read.
            const ordered_json inner = ordered_json::parse(server.lastJson()["Object"].get<std::string>());
            EXPECT_EQ(inner["Type"], "Operation");
            EXPECT_EQ(inner["Action_name"], "Op");
            EXPECT_EQ(inner["CDS_database_id"], "T17");
            EXPECT_EQ(inner["CDS_password"], "s3cret");
            EXPECT_EQ(inner["Search_type"], c.type);
            EXPECT_EQ(inner["Search_ColumnID"], c.column);
            // Search_Phrase holds the row id only for DelRow and is empty for the other types, as
            // the cases list.
            EXPECT_EQ(inner["Search_Phrase"], c.phrase);
            EXPECT_EQ(value("R"), c.result);
        }
    }
}

// A row id and a table named by an action reach the data server as the values they are, in
// both forms of the request.
TEST_F(ServerOps, HostileValuesReachTheDataServerAsTheyAre)
{
    // One handler serves both interfaces: a body with "Object" is a legacy request and gets an
    // envelope with no lines; anything else gets a flat reply with result 0.
    server.onPost(JsonPath, [](const FakeHttpServer::Request& r) {
        if (r.json().contains("Object"))
            return FakeHttpServer::Reply::json(Envelope({{"Error", false}, {"Lines", ordered_json::array()}}));
        return FakeHttpServer::Reply::json({{"error", ""}, {"Rows", {{{"Result", 0}}}}});
    });
    // Unlike ProductsLine, this definition carries "V", the variable that is set to the tested
    // value after loading, and the table field sent to the server is expected to equal that value.
    const QString table = "Products|" + P(126, "T17") + "|" + P(2, "1") + "|" + P(4, "V") + "|" + P(27, "code;Code;c1;x");
    for (bool newApi : {true, false}) {
        for (const THostileValue& v : HostileValues()) {
            SCOPED_TRACE(std::string(v.label) + (newApi ? " new interface" : " integration request"));
            AppBuilder app;
            app.appLine(newApi ? "NewApi=1" : "NewApi=0").line("Fromserver", table);
            app.variable("V", "").variable("W", "").screen("Main").action("Start", "Holde");
            // "W" supplies the row id, so both the table and the row id come from variables set at
            // run time rather than from the app text.
            app.action("Op", "Mathematical", {P(269, "6"), P(98, "Delete Single Row"), P(93, "Products"), P(102, "1"),
                                               P(103, "W")});
            app.action("Done", "Holde");
            load(app);
            // Both variables are set after load and before the run, so the request must pick up
            // their values at run time.
            ASSERT_TRUE(panel->SetVariable("V", v.text));
            ASSERT_TRUE(panel->SetVariable("W", v.text));
            server.clearRequests();
            messages.clear();
            // Only a foreground run is used here; the checks concern what is sent, not where.
            EXPECT_EQ(failure(false), "");
            ASSERT_EQ(server.requestCount(), 1u);
            const std::string sent = v.text.toStdString();
            if (newApi) {
                // The expected bytes come from toStdString of the same value, so the value has to
                // arrive unchanged, quotes and control characters included.
                EXPECT_EQ(server.lastJson()["table"], sent);
                EXPECT_EQ(server.lastJson()["rowId"], sent);
            } else {
                const ordered_json inner = ordered_json::parse(server.lastJson()["Object"].get<std::string>());
                EXPECT_EQ(inner["CDS_database_id"], sent);
                EXPECT_EQ(inner["Search_Phrase"], sent);
            }
        }
    }
}

TEST_F(ServerOps, FailedRequestsStopTheRun)
{
    struct Case {
        const char* label;
        bool newApi;
        ordered_json reply;  // null: the request is refused before it goes out
        const char* error;
    };
    // Three replies are rejected after sending; the last case has no reply at all because no
    // server address is set, and the request is never sent.
    const QList<Case> cases{
        {"reply error", true, {{"error", "Table T17 is locked"}}, "Table T17 is locked"},
        {"reply without rows", true, {{"error", ""}, {"Rows", ordered_json::array()}}, "The data server returned no result."},
        {"legacy reply error", false, Envelope({{"Error", true}, {"Message", "No rights"}}), "No rights"},
        {"no server address", true, nullptr, "Missing JSON server."},
    };
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (background ? " background" : " foreground"));
            const ordered_json reply = c.reply;
            // setDefault answers every path, so one reply covers both interfaces and both the
            // foreground and the background path.
            server.setDefault([reply](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json(reply); });
            // An empty CdsApiServer is what makes the null case fail before any request; the other
            // cases point it at the fake server.
            Pelmora::CdsApiServer = c.reply.is_null() ? QString() : server.url();
            loadServerApp({P(269, "6"), P(98, "Num of Rows"), P(93, "Products"), P(105, "R")}, c.newApi);
            if (!background && c.reply.is_null()) {
                // Refused before sending: the run ends at once instead of waiting for a reply
                // that never comes.
                panel->GotoAction("Op");
                panel->Run();
                // A refusal before sending must stop the run at once: the panel has stopped, the
                // stop is on Op and the error title is already captured.
                EXPECT_FALSE(panel->FRunning);
                EXPECT_EQ(lastStop(), "Op");
                EXPECT_EQ(messages.last().title, "Error at CDS request.");
            }
            // Every case, including the one already run above, goes through failure again so both
            // kinds of run are checked in the same way.
            const QString text = failure(background);
            EXPECT_TRUE(text.contains(c.error)) << text.toStdString();
            EXPECT_FALSE(panel->FRunning);
            // The run never reaches Done and R keeps "before", so a failed reply assigns nothing.
            EXPECT_NE(lastStop(), "Done");
            EXPECT_EQ(value("R"), "before");
        }
    }
}

TEST_F(ServerOps, ExportOfADataServerTable)
{
    const QString path = GetAppDataPath("Export") + "products.csv";
    // The rows carry an "id" that is not among the columns, a name with a semicolon and quotes,
    // and c3 once as the number 12.5 and once as the string "3".
    const ordered_json rows = ordered_json::array({{{"id", 1}, {"c1", "A1"}, {"c2", "Red; \"big\" shoe"}, {"c3", 12.5}},
                                                   {{"id", 2}, {"c1", "B2"}, {"c2", "Blue"}, {"c3", "3"}}});
    for (const char* p : {JsonPath, NowPath})
        server.onPost(p, [rows](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json({{"error", ""}, {"Rows", rows}});
        });
    const QStringList items{P(269, "5"), P(96, "Export"), P(93, "Products"), P(236, "products.csv"), P(240, "1"),
                            P(105, "R")};
    const QString header = "Code;Name;Price\n";
    // Fields are separated by ";" and the id is left out. A field containing ";" or a quote is
    // wrapped in quotes with inner quotes doubled, so Red; "big" shoe becomes "Red; ""big"" shoe".
    // The number 12.5 is written as 12.5.
    const QString lines = "A1;\"Red; \"\"big\"\" shoe\";12.5\nB2;Blue;3\n";
    const ordered_json columns = ordered_json::array({{{"FieldName", "c1"}}, {{"FieldName", "c2"}}, {{"FieldName", "c3"}}});
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        // Removing the file first makes the first export create it, so the header is written
        // exactly once.
        QFile::remove(path);
        loadServerApp(items);
        EXPECT_EQ(failure(background), "");
        ASSERT_EQ(server.requestCount(), 1u);
        // Export sends a Search request of type "table" asking for the three column ids in
        // definition order.
        EXPECT_EQ(server.lastJson().dump(),
                  With(Head("Search"), {{"type", "table"}, {"table", "T17"}, {"Columns", columns}}).dump());
        // R receives the full path of the written file.
        EXPECT_EQ(value("R"), path);
        EXPECT_EQ(ReadFile(path), header + lines);

        // Overwrite off: the rows are appended, without a second header.
        loadServerApp(items);
        EXPECT_EQ(failure(background), "");
        EXPECT_EQ(ReadFile(path), header + lines + lines);

        // Overwrite on: the file starts anew.
        loadServerApp(QStringList(items) << P(258, "1"));
        EXPECT_EQ(failure(background), "");
        EXPECT_EQ(ReadFile(path), header + lines);
    }

    // "Not found" is an empty table, not a failure.
    QFile::remove(path);
    // The default and the JsonPath handler are both replaced with "Not found", because the rows
    // reply registered earlier for JsonPath would otherwise still answer; only a foreground run
    // follows, so NowPath is left as it was.
    server.setDefault([](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json({{"error", "Not found"}}); });
    server.onPost(JsonPath, [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json({{"error", "Not found"}}); });
    loadServerApp(items);
    EXPECT_EQ(failure(false), "");
    // An empty table still produces the header line.
    EXPECT_EQ(ReadFile(path), header);

    // Without the new interface there is no export request.
    loadServerApp(items, false);
    // The legacy interface refuses export outright and sends nothing.
    EXPECT_EQ(failure(false), "Export not supported on old API");
    EXPECT_EQ(server.requestCount(), 0u);
}

// The old file stays until the new one is whole: a failed request or a write that falls
// short (a full disk) leaves it as it was, and appended rows follow its bytes as they are.
TEST_F(ServerOps, AServerExportKeepsTheOldFileUntilTheNewOneIsWhole)
{
    const QString folder = GetAppDataPath("Export");
    const QString path = folder + "products.csv";
    // Raw bytes with CRLF line ends are compared byte for byte afterwards, so any rewriting or
    // re-encoding of the old content would show.
    const QByteArray old = "Caf\xe9;Cr\xe8me;1\r\nNa\xefve;\x80;2\r\n";
    ordered_json many = ordered_json::array();
    // At roughly 18 bytes a line, for example "A12345;Shoe;12345\n", 40000 rows make about 700 KB,
    // more than the 524288 bytes the size limit allows below, so the write falls short.
    for (int i = 0; i < 40000; ++i) many.push_back({{"c1", "A" + std::to_string(i)}, {"c2", "Shoe"}, {"c3", i}});
    // The second row has only c1, so its missing columns are written as empty fields: "B2;;".
    const ordered_json two = ordered_json::array({{{"c1", "A1"}, {"c2", "Red"}, {"c3", 1.5}}, {{"c1", "B2"}}});
    const struct {
        const char* label;
        ordered_json reply;
        const char* overwrite;
        bool diskFull;
        QString error;
        QByteArray after;
    } cases[] = {
        {"failed request, overwrite on", {{"error", "boom"}}, "1", false, "boom", old},
        {"appended", {{"error", ""}, {"Rows", two}}, "0", false, "", old + "A1;Red;1.5\nB2;;\n"},
        {"disk full, overwrite on", {{"error", ""}, {"Rows", many}}, "1", true, "Cannot write file " + path, old},
        {"disk full, appending", {{"error", ""}, {"Rows", many}}, "0", true, "Cannot write file " + path, old},
    };
    for (bool background : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (background ? ", background" : ", foreground"));
            // The old file is rewritten for each case so that each case starts from the same
            // bytes.
            WriteFile(path, old);
            const ordered_json reply = c.reply;
            for (const char* p : {JsonPath, NowPath})
                server.onPost(p, [reply](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json(reply); });
            loadServerApp({P(269, "5"), P(96, "Export"), P(93, "Products"), P(236, "products.csv"), P(240, "1"),
                           P(258, c.overwrite), P(105, "R")});
            QString text;
            {
                // The size limit lives only inside this block, so it is lifted before the file is
                // read back and before the next case.
                std::optional<FileSizeLimit> full;
                // 512 * 1024 is 524288 bytes, below the size of the 40000-row export and above the
                // size of the old file.
                if (c.diskFull) full.emplace(512 * 1024);
                text = failure(background);
            }
            if (c.error.isEmpty()) EXPECT_EQ(text, "");
            else EXPECT_TRUE(text.contains(c.error)) << text.toStdString();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.after);
            // Only products.csv may remain: no temporary or partial file, hidden ones included,
            // may be left in the folder.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"products.csv"});
        }
}

TEST_F(ServerOps, DownloadOfADataServerFile)
{
    struct Case {
        const char* serverName;
        const char* folder;
        const char* stored;
    };
    // The server name's backslash folders are dropped and only the last part is stored; a .png
    // goes to the images folder and the other names go to Downloads.
    const QList<Case> cases{
        {"reports\\2026\\Report.PDF", "Downloads", "Report.PDF"},
        {"stock.csv", "Downloads", "stock.csv"},
        {"pictures\\shelf.png", "images", "shelf.png"},
    };
    // The file body travels base64-encoded in "data"; "/integration" is the path these download
    // requests are expected on.
    server.onPost("/integration", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json({{"error", ""}, {"data", QByteArray("file body").toBase64().toStdString()}});
    });
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.serverName) + (background ? " background" : " foreground"));
            const QString target = GetAppDataPath(c.folder) + c.stored;
            QFile::remove(target);
            loadServerApp({P(269, "15"), P(29, "R"), P(31, c.serverName)});
            EXPECT_EQ(failure(background), "");
            ASSERT_EQ(server.requestCount(), 1u);
            EXPECT_EQ(server.lastRequest().path, "/integration");
            // A download request carries only cmd, appid, client and filename, with none of the
            // database login members.
            const ordered_json expected{{"cmd", "dl"}, {"appid", "dev-1"}, {"client", "osx"}, {"filename", c.serverName}};
            EXPECT_EQ(server.lastJson().dump(), expected.dump());
            // R gets the stored name, not the full path or the server's folder path.
            EXPECT_EQ(value("R"), c.stored);
            EXPECT_EQ(ReadFile(target), "file body");
        }
    }

    // A refused file keeps the old one; a name that leaves its folder is never asked for.
    const QString old = GetAppDataPath("Downloads") + "stock.csv";
    WriteFile(old, "old");
    server.onPost("/integration", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json({{"error", "No such file"}});
    });
    for (bool background : {false, true}) {
        loadServerApp({P(269, "15"), P(29, "R"), P(31, "stock.csv")});
        // A refused download reports the server's error and leaves the earlier file with its old
        // content.
        EXPECT_EQ(failure(background), "No such file");
        EXPECT_EQ(ReadFile(old), "old");
        // A last part of "..", a ".." inside the path, and a forward slash are each refused before
        // any request is sent, and R keeps "before".
        for (const char* name : {"x\\..", "x\\../../evil.csv", "a/b.pdf"}) {
            SCOPED_TRACE(name);
            loadServerApp({P(269, "15"), P(29, "R"), P(31, name)});
            EXPECT_NE(failure(background), "");
            EXPECT_EQ(server.requestCount(), 0u);
            EXPECT_EQ(value("R"), "before");
        }
    }
}

// A download replaces whatever lies under its name, a link too: the link goes, and the file it
// leads to (one of the user's, elsewhere) stays as it was. The same for a web address and for
// a data-server file of either folder.
TEST_F(ServerOps, ADownloadReplacesALinkUnderItsName)
{
    server.onGet("/files/report.csv", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::text("web body"); });
    server.onPost("/integration", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json({{"error", ""}, {"data", QByteArray("file body").toBase64().toStdString()}});
    });
    // The link target lives in the home directory, outside the app's folders.
    const QString mine = QDir(homeDir()).filePath("mine.csv");
    const struct {
        QString value;
        QString target;
        QString body;
    } cases[] = {
        {server.url("/files/report.csv"), GetAppDataPath("Downloads") + "report.csv", "web body"},
        {"stock.csv", GetAppDataPath("Downloads") + "stock.csv", "file body"},
        {"pictures\\shelf.png", GetAppDataPath("images") + "shelf.png", "file body"},
    };
    for (bool background : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value.toStdString() + (background ? " background" : " foreground"));
            WriteFile(mine, "mine");
            QFile::remove(c.target);
            // Each case plants a link at the download's own name pointing at the user's file, and
            // it is recreated before every run.
            ASSERT_TRUE(QFile::link(mine, c.target));
            loadServerApp({P(269, "15"), P(29, "R"), P(31, c.value)});
            EXPECT_EQ(failure(background), "");
            // After the download the name holds a regular file with the new body, and the file the
            // link pointed to still reads "mine".
            EXPECT_FALSE(QFileInfo(c.target).isSymLink());
            EXPECT_EQ(ReadFile(c.target), c.body);
            EXPECT_EQ(ReadFile(mine), "mine");
        }
    }
}

// A large file goes into its temporary file while the reply still arrives: the server sends
// the rest only once the first part is on disk.
TEST_F(ServerOps, ADataServerFileIsWrittenToDiskAsItArrives)
{
    const QByteArray file = largeFile();
    // Base64 with a line break every 76 characters and escaped slashes, as servers send it.
    QByteArray encoded;
    const QByteArray plain = file.toBase64();
    // Each 76-character line is followed by the characters \r\n, a JSON escape that decodes to a
    // line break, so the decoder must skip line breaks in the base64 text.
    for (qsizetype i = 0; i < plain.size(); i += 76) encoded += plain.mid(i, 76) + "\\r\\n";
    // Slashes are escaped as \/ in JSON, so the data must be unescaped before it is
    // base64-decoded.
    encoded.replace("/", "\\/");
    // The nested "note" object has its own "data" member; only the top-level "data" may be taken
    // as the file's content.
    const std::string reply = "{\"error\":\"\",\"filename\":\"big.csv\",\"data\":\"" + encoded.toStdString() +
                              "\",\"note\":{\"data\":\"not this\"}}";
    // Splitting the reply in half puts the cut in the middle of the data.
    const size_t half = reply.size() / 2;
    const QString folder = GetAppDataPath("Downloads");
    // The second half is sent only once partOnDisk sees part of the file in the folder, so a
    // reader that buffered the whole reply before writing would never get the rest.
    FakeTwoPartServer streaming(reply.substr(0, half), reply.substr(half), [folder] { return partOnDisk(folder); });
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        QFile::remove(folder + "big.csv");
        loadServerApp({P(269, "15"), P(29, "R"), P(31, "exports\\big.csv")});
        // Pointed at the streaming server after loading, so this request goes there and not to the
        // fixture's server.
        Pelmora::IntegrationServer = streaming.url("/integration");
        EXPECT_EQ(failure(background), "");
        // Confirms the file was on disk before the reply ended, not only that it arrived complete.
        EXPECT_TRUE(streaming.seenBeforeTheEnd());
        EXPECT_EQ(value("R"), "big.csv");
        QFile stored(folder + "big.csv");
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll() == file) << "the file differs";
        // After the write, the temporary file is gone and only big.csv remains.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"big.csv"});
    }
}

TEST_F(ServerOps, UploadSendsTheRequestFieldsAsHeaders)
{
    // These globals are expected to come back as request headers, as listed in names and values
    // below.
    Pelmora::ServerAddress = server.url();
    Pelmora::ServerKey = QStringLiteral("k3y-Secret");
    Pelmora::ClientName = QStringLiteral("Till 2");
    Pelmora::AppName = QStringLiteral("Shop");
    Pelmora::CdsApiServer = server.url("/json");
    const QString file = GetAppDataPath("Export") + "stock.csv";
    WriteFile(file, "a;b\n1;2\n");

    struct Case {
        const char* label;
        QString destination;
        std::vector<std::pair<std::string, std::string>> replyHeaders;
        const char* path;
        QString result;
    };
    // Reply header status "ok" sets R to the bare file name; any other status leaves the full
    // local path. The "Json server" destination sends the upload to CdsApiServer's "/json" path
    // instead of "/".
    const QList<Case> cases{
        {"stored", "", {{"status", "ok"}}, "/", "stock.csv"},
        {"not confirmed: the full path", "", {{"status", "queued"}}, "/", file},
        {"to the JSON server", "Json server", {{"status", "ok"}}, "/json", "stock.csv"},
    };
    // Paired by index with values: each named header must carry the value at the same position.
    const QStringList names{"cmd", "appid", "ver", "client", "devicename", "srv", "key",
                            "app", "dbname", "user", "pass", "filename", "msg"};
    const QStringList values{"upload", "dev-1", PELMORA_CLIENT_VERSION, "osx", "Till 2", "4", "k3y-Secret",
                             "Shop", "shopdb", "clerk", "s3cret", "stock.csv", "from the office"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto headers = c.replyHeaders;
        server.setDefault([headers](const FakeHttpServer::Request&) {
            FakeHttpServer::Reply r = FakeHttpServer::Reply::text("");
            r.headers = headers;
            return r;
        });
        loadServerApp({P(269, "28"), P(348, c.destination), P(105, "R")});
        // The server message set here is expected in the "msg" header.
        panel->FServerMessage.set("from the office");
        // Answers the file dialog that Op opens, with the file written above.
        messages.answerFile(file);
        EXPECT_EQ(failure(false), "");
        ASSERT_EQ(server.requestCount(), 1u);
        const FakeHttpServer::Request request = server.lastRequest();
        EXPECT_EQ(request.path, c.path);
        // The body is the file's bytes as written, and the fields travel only as headers.
        EXPECT_EQ(request.body, "a;b\n1;2\n");
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(request.header(names.at(i).toStdString()), values.at(i).toStdString()) << names.at(i).toStdString();
        EXPECT_EQ(value("R"), c.result);
    }

    // The server's refusal is reported without the secrets it may repeat.
    server.setDefault([](const FakeHttpServer::Request&) {
        // The refusal text repeats the key, so the check below shows whether the reported message
        // leaves it out.
        FakeHttpServer::Reply r = FakeHttpServer::Reply::text("");
        r.headers = {{"error", "Key k3y-Secret is not allowed"}};
        return r;
    });
    loadServerApp({P(269, "28"), P(105, "R")});
    messages.answerFile(file);
    const QString refused = failure(false);
    EXPECT_TRUE(refused.contains("is not allowed")) << refused.toStdString();
    EXPECT_FALSE(refused.contains("k3y-Secret"));
    EXPECT_EQ(value("R"), "before");

    // A value with a line break would add a header of its own: nothing is sent.
    loadServerApp({P(269, "28"), P(105, "R")});
    // A CR LF in the message would start a new header line, so the run must fail and send nothing.
    panel->FServerMessage.set("one\r\nX-Extra: two");
    messages.answerFile(file);
    EXPECT_NE(failure(false), "");
    EXPECT_EQ(server.requestCount(), 0u);

    // A cancelled dialog sends the empty result; a background run opens no dialog.
    loadServerApp({P(269, "28"), P(105, "R")});
    // A cancelled dialog makes R empty rather than leaving it "before".
    messages.answerCancel();
    EXPECT_EQ(failure(false), "");
    EXPECT_EQ(value("R"), "");
    loadServerApp({P(269, "28"), P(105, "R")});
    // A background run cannot open the file dialog, so it fails with that text and sends nothing.
    EXPECT_EQ(failure(true), "The file dialog cannot open in a background run.");
    EXPECT_EQ(server.requestCount(), 0u);
    // The key set at the start is cleared; the other globals set above are left as they are.
    Pelmora::ServerKey = QString();
}
