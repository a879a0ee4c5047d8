/*
 * Runs the Sync trigger against the fixture's CycleServer, then checks what the server recorded:
 * the order of the commands, each JSON body's keys in order and their values, the headers of
 * binary requests, and the effects on the capture folder, the local tables and the system
 * settings. Most tests load the app with loadApp and call runCycle, which starts at Start and
 * waits until the background cycle is over. Table-driven tests call freshPanel and loadApp for
 * each case and clear the recorded requests, so commands() shows only that case. Other tests build
 * a TTriggerSync by hand and call Activate(true). That call either returns faNext or throws the
 * cycle's error to the caller.
 */
#include "SyncCycleFixture.h"

#include "engine/PelmoraDatabase.h"
#include "engine/ProgressOverlay.h"

#include <thread>

namespace {

// "csv" in two chunks: P1, P2 then P3, with a checksum to confirm.
Reply productChunks(const Request& r)
{
    // The first request, at offset 0, gets two rows and the offset 2 to ask from next; the main
    // test checks that the second csv request carries that 2.
    if (r.json().value("offset", -1) == 0)
        return Reply::json({{"error", ""}, {"data", "P1;Pen\r\nP2;Pad"}, {"count", "2"}, {"append", "0"},
                            {"offset", "2"}, {"filechecksum", "abc"}});
    // Every other offset gets the last row with offset 0 back, and the same checksum. The main
    // test expects exactly two csv requests followed by one crc.
    return Reply::json({{"error", ""}, {"data", "P3;Ink"}, {"count", "1"}, {"offset", "0"}, {"filechecksum", "abc"}});
}

}  // namespace

TEST_F(SyncCycleTest, ACycleSendsPicturesAndTablesThenDownloadsAndAsksForTheStatusAndTheRunGoesOn)
{
    // Picture sync is on and the Json server address is chosen. The table list comes in groups of
    // name, sync flag, delete flag and convert flag, so Orders.csv is synced and deleted once
    // sent, and Products.csv is synced and kept.
    loadApp({P(157, "1"), P(156, "Json server"), P(2, "Orders.csv;1;1;0;Products.csv;1;0;0")});
    // This text comes back as "msg" in every request body checked below.
    panel->FServerMessage = "hello";
    const QByteArray pictureA("AAA");
    // The length is given because the bytes hold a NUL, 0xff and CR LF; the base64 round trip
    // below must return them unchanged.
    const QByteArray pictureB("\x00\x01\xff\r\nbinary", 11);
    // Two pictures give two SendImg/CheckImg pairs, and the second pair is expected to be for
    // b.jpg.
    writeFile(captureFolder() + "a.jpg", pictureA);
    writeFile(captureFolder() + "b.jpg", pictureB);
    createOrders();
    ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Ann', 2)");
    // The value 'B;C' holds the export delimiter, which shows that values go out without quoting.
    ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('B;C', 1.5)");
    server.on("csv", productChunks);
    // A status of "1" brings no client upgrade (see the bit test below), and devicename is stored
    // as a system setting.
    server.reply("status", {{"error", ""}, {"devicename", "Till 7"}, {"status", "1"}});

    runCycle();

    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    // Each picture is sent and then checked, then one tbl goes out per export table with rows,
    // then the two csv chunks, the crc, and status last.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"SendImg", "CheckImg", "SendImg", "CheckImg", "tbl", "csv",
                                                           "csv", "crc", "status"}));

    const auto sends = server.requests("SendImg");
    ASSERT_EQ(sends.size(), 2u);
    const ordered_json send = sends[1].json();
    // The order of the keys is compared, because ordered_json keeps insertion order and keys()
    // walks it.
    EXPECT_EQ(keys(send), (std::vector<std::string>{"cmd", "appid", "ver", "client", "app", "dbname", "user", "pass",
                                                    "filename", "msg", "data"}));
    EXPECT_EQ(send["appid"], "dev-1");
    EXPECT_EQ(send["ver"], "7.0.134");
    EXPECT_EQ(send["client"], "osx");
    EXPECT_EQ(send["app"], "Shop");
    EXPECT_EQ(send["pass"], "cdspass");
    EXPECT_EQ(send["filename"], "b.jpg");
    EXPECT_EQ(send["msg"], "hello");
    // The picture travels base64-encoded in "data".
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(send["data"].get<std::string>())), pictureB);
    const ordered_json check = server.requests("CheckImg")[1].json();
    // CheckImg carries the same fields as SendImg, minus "data".
    EXPECT_EQ(keys(check), (std::vector<std::string>{"cmd", "appid", "ver", "client", "app", "dbname", "user", "pass",
                                                     "filename", "msg"}));
    EXPECT_EQ(check["filename"], "b.jpg");

    const ordered_json tbl = server.requests("tbl")[0].json();
    // Unlike the picture requests, tbl has no dbname, user or pass.
    EXPECT_EQ(keys(tbl), (std::vector<std::string>{"cmd", "appid", "ver", "client", "app", "filename", "customname",
                                                   "msg", "data", "count"}));
    EXPECT_EQ(tbl["filename"], "Orders.csv");
    // Filled from the export definition's name pattern, with Orders and csv placed around the
    // dashes.
    EXPECT_EQ(tbl["customname"], "Orders-csv-x");
    // Values go as they are: the delimiter inside one is not quoted.
    EXPECT_EQ(tbl["data"], "Ann;2\nB;C;1.5\n");
    // The count goes out as a JSON integer, while the server's replies carry their counts as
    // strings.
    EXPECT_TRUE(tbl["count"].is_number_integer());
    EXPECT_EQ(tbl["count"], 2);

    const auto csv = server.requests("csv");
    EXPECT_EQ(csv[0].json()["offset"], 0);
    EXPECT_EQ(csv[1].json()["offset"], 2);
    // Only the follow-up chunk is checked for a "force" member, and it must be an integer.
    EXPECT_TRUE(csv[1].json()["force"].is_number_integer());
    // The crc request echoes the checksum from the csv replies.
    EXPECT_EQ(server.requests("crc")[0].json()["filechecksum"], "abc");

    const ordered_json status = server.requests("status")[0].json();
    EXPECT_EQ(keys(status), (std::vector<std::string>{"cmd", "appid", "ver", "client", "app", "msg"}));
    EXPECT_EQ(status["msg"], "hello");

    // Pictures are deleted once they have been sent and checked.
    EXPECT_TRUE(QDir(captureFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(tables().contains("Orders")) << "the table's delete flag drops it once sent";
    // The import table lands in Productscsv, filled from both chunks in order.
    EXPECT_EQ(SelectSQL("SELECT group_concat(code, ',') AS v FROM Productscsv")->AsString("v"), "P1,P2,P3");
    // The device name from the status reply is kept as a system setting.
    EXPECT_EQ(ReadSystemSetting(nullptr, "devicename", ""), "Till 7");
}

TEST_F(SyncCycleTest, TheFirstFailingStepEndsTheCycleAndNothingAfterItIsSent)
{
    const struct {
        const char* failing;
        ordered_json reply;
        std::vector<std::string> sent;
        const char* error;
        bool pictureKept;
        bool tableKept;
    } cases[] = {
        {"SendImg", {{"error", "disk full"}}, {"SendImg"}, "disk full", true, true},
        {"CheckImg", {{"error", "not stored"}}, {"SendImg", "CheckImg"}, "not stored", true, true},
        {"tbl", {{"error", "bad rows"}}, {"SendImg", "CheckImg", "tbl"}, "bad rows", false, true},
        {"csv", {{"error", "no such table"}}, {"SendImg", "CheckImg", "tbl", "csv"}, "no such table", false, false},
        {"status", {{"error", "device locked"}}, {"SendImg", "CheckImg", "tbl", "csv", "status"}, "device locked",
         false, false},
        {"status", {{"error", ""}, {"status", "ok"}}, {"SendImg", "CheckImg", "tbl", "csv", "status"},
         "'ok' is not a valid integer value", false, false},
        {"status", {{"error", ""}}, {"SendImg", "CheckImg", "tbl", "csv", "status"}, "is not a valid integer value",
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + " " + c.error);
        freshPanel();
        // Each case gets a new panel and app, so the run state of the previous case is not carried
        // over.
        loadApp({P(157, "1"), P(156, "Json server"), P(2, "Orders.csv;1;1;0;Products.csv;1;0;0")});
        server.http.clearRequests();
        messages.clear();
        writeFile(captureFolder() + "a.jpg", "A");
        // A table kept by an earlier case is dropped so that each case starts with one row.
        ExecuteSQL("DROP TABLE IF EXISTS Orders");
        createOrders();
        ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Ann', 2)");
        // Only the failing command is set; every other command gets CycleServer's default answer
        // without error.
        server.reply(c.failing, c.reply);

        runCycle();

        EXPECT_EQ(server.commands(), c.sent);
        // No stop or jump setting is given, so the default FStopOnError (true) ends the run
        // without reaching After.
        EXPECT_TRUE(kinds.executed().isEmpty()) << "the run stops";
        ASSERT_EQ(messages.messages().size(), 1);
        EXPECT_EQ(messages.last().title, "Error in trigger Sync");
        EXPECT_TRUE(messages.last().text.contains(c.error)) << messages.last().text.toStdString();
        // The error is also logged, with the trigger's name before the text.
        EXPECT_TRUE(GetLastErrorText().contains("Error in trigger Sync - ")) << GetLastErrorText().toStdString();
        EXPECT_EQ(QFile::exists(captureFolder() + "a.jpg"), c.pictureKept);
        EXPECT_EQ(tables().contains("Orders"), c.tableKept);
        // An empty handler makes handle() fall back to the defaults, so the next case's earlier
        // steps succeed.
        server.on(c.failing, nullptr);
        // Clears any picture left over, so the next case writes the only one.
        ClearAppDataFolder("Capture");
    }
}

TEST_F(SyncCycleTest, AFailedCycleStopsOrJumpsAndIsShownUnlessErrorsAreIgnored)
{
    const struct {
        const char* stop;
        const char* ignore;
        QStringList executed;
        int shown;
    } cases[] = {
        {"1", "0", {}, 1},
        {"0", "0", {"Failed"}, 1},
        {"1", "1", {}, 0},
        {"0", "1", {"Failed"}, 0},
    };
    server.reply("status", {{"error", "device locked"}});
    // A window for the progress overlay, which must not outlive the cycle.
    QWidget window;
    // With a form set, the cycle shows its progress overlay, which must be gone once the cycle
    // ends.
    TBackgroundTasks::host().form = &window;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stop ") + c.stop + " ignore " + c.ignore);
        freshPanel();
        loadApp({P(253, c.stop), P(217, c.ignore), P(78, "Failed")});
        messages.clear();
        ClearLastError();

        runCycle();

        EXPECT_FALSE(ProgressOverlay::exists());
        EXPECT_EQ(kinds.executed(), c.executed);
        EXPECT_EQ(messages.messages().size(), c.shown);
        EXPECT_TRUE(GetLastErrorText().endsWith("Error in trigger Sync - device locked"))
            << GetLastErrorText().toStdString();
    }
    // Reset before the local window is destroyed, so the host keeps no pointer to it.
    TBackgroundTasks::host().form = nullptr;
}

TEST_F(SyncCycleTest, TheServerSettingChoosesTheAddressCaseSensitively)
{
    const struct {
        const char* server;
        const char* path;
    } cases[] = {
        {"Json server", "/json"},
        {"Integration server", "/integration"},
        {"json server", "/global"},
        {"", "/global"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        server.http.clearRequests();
        TTriggerSync t(panel.get());
        t.AppPanel = panel.get();
        t.FName = "S";
        // Without picture sync or tables, the cycle sends only status, which is why exactly one
        // request is expected.
        t.Init({"S", "Synchronization", P(156, c.server)});
        // A background run: the cycle runs here and the run goes on with the next action.
        EXPECT_EQ(t.Activate(true), faNext);
        ASSERT_EQ(server.http.requestCount(), 1u);
        EXPECT_EQ(server.http.lastRequest().path, c.path);
        EXPECT_EQ(server.http.lastJson()["cmd"], "status");
    }
}

TEST_F(SyncCycleTest, InABackgroundRunTheCyclesErrorGoesToTheCaller)
{
    // The server's error text becomes the exception's message word for word, and nothing is shown
    // to the user.
    server.reply("status", {{"error", "device locked"}});
    TTriggerSync t(panel.get());
    t.AppPanel = panel.get();
    t.FName = "S";
    t.Init({"S", "Synchronization"});
    try {
        t.Activate(true);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "device locked");
    }
    EXPECT_TRUE(messages.messages().isEmpty());

    // A connection that is refused surfaces as an EHttpError from Activate.
    Pelmora::NetServer = FakeHttpServer::refusedUrl();
    EXPECT_THROW(t.Activate(true), EHttpError);
}

TEST_F(SyncCycleTest, OnlyExportTablesWithRowsAndTheDefinitionsLayoutAreSentAndNamesAreQuoted)
{
    loadApp({P(156, "Json server"), P(2, "Orders.csv;1;1;0")});
    createOrders();
    ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Ann', 2)");
    const QString odd = "Odd \"name` table";
    createOrders(odd);
    ExecuteSQL("INSERT INTO " + QuoteIdent(odd) + " (customer, qty) VALUES ('Odd', 1)");
    createOrders("EmptyOrders");
    // NoItemNom lacks an ItemNom column and TwoColumns has no data column besides the flag; both
    // stay unsent, as does EmptyOrders with no rows and Unlisted, which carries the import table's
    // column.
    ExecuteSQL("CREATE TABLE NoItemNom (id integer, Orderscsv VARCHAR(1), customer TEXT)");
    ExecuteSQL("INSERT INTO NoItemNom VALUES (1, '', 'x')");
    ExecuteSQL("CREATE TABLE TwoColumns (ItemNom integer primary key, Orderscsv VARCHAR(1))");
    ExecuteSQL("INSERT INTO TwoColumns (Orderscsv) VALUES ('')");
    ExecuteSQL("CREATE TABLE Unlisted (ItemNom integer primary key, Productscsv VARCHAR(1), code TEXT)");
    ExecuteSQL("INSERT INTO Unlisted (code) VALUES ('P1')");

    runCycle();

    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    QStringList sent;
    for (const auto& r : server.requests("tbl")) sent << QString::fromStdString(r.json()["data"].get<std::string>());
    // Both tables with the Orderscsv column and rows are sent, the one whose name holds quote
    // characters included.
    EXPECT_EQ(sent, (QStringList{"Ann;2\n", "Odd;1\n"}));
    // Only the two sent tables are dropped; the others, and the app's own tables, remain.
    EXPECT_EQ(tables(), (QStringList{"EmptyOrders", "NoItemNom", "PelmoraErrorsTable", "PelmoraSystemTable",
                                     "TwoColumns", "Unlisted"}));
}

TEST_F(SyncCycleTest, ATableWithItsSyncFlagOffIsNeitherSentNorDownloaded)
{
    // Both sync flags are 0, so the delete flag of Orders has no effect and only status is sent.
    loadApp({P(156, "Json server"), P(2, "Orders.csv;0;1;0;Products.csv;0;0;0")});
    createOrders();
    ExecuteSQL("INSERT INTO Orders (customer, qty) VALUES ('Ann', 2)");

    runCycle();

    EXPECT_EQ(server.commands(), std::vector<std::string>{"status"});
    EXPECT_TRUE(tables().contains("Orders"));
}

TEST_F(SyncCycleTest, PicturesAsBinaryBodiesWithTheirFieldsAsHeaders)
{
    // The length is given because the bytes include NULs; the request body must equal them byte
    // for byte.
    const QByteArray picture("\x89PNG\r\n\x1a\n\x00\x00 body \r\n", 18);
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> reply;
        const char* error;  // empty: the picture is sent and deleted
    } cases[] = {
        {"ok", {{"status", "ok"}}, ""},
        {"other status", {{"status", "later"}}, "Send image status later"},
        {"no status", {}, "Send image status "},
        {"error", {{"error", "no space"}, {"status", "ok"}}, "no space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshPanel();
        // A script (260) makes pictures go as the binary "img" command; the params (261) have
        // [Who] replaced from the panel variables, which gives "by Ann".
        loadApp({P(157, "1"), P(156, "Json server"), P(260, "store.sql"), P(261, "by [Who]")});
        panel->FVariables.append("Who", "Ann");
        panel->FServerMessage = "note";
        server.http.clearRequests();
        messages.clear();
        writeFile(captureFolder() + "pic.png", picture);
        // The reply is copied into the handler, so it does not refer to the loop's case after the
        // iteration ends.
        const auto reply = c.reply;
        server.on("img", [reply](const Request&) { return headerReply(reply); });

        runCycle();

        const auto sent = server.requests("img");
        ASSERT_EQ(sent.size(), 1u);
        const Request& r = sent[0];
        EXPECT_EQ(QByteArray::fromStdString(r.body), picture) << "the body is the file, byte for byte";
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"appid", "dev-1"},   {"ver", "7.0.134"},     {"client", "osx"}, {"devicename", "Front desk"},
            {"app", "Shop"},      {"dbname", "cdsdb"},    {"user", "cdsuser"}, {"pass", "cdspass"},
            {"filename", "pic.png"}, {"msg", "note"},     {"script", "store.sql"}, {"params", "by Ann"}};
        for (const auto& [name, value] : fields) EXPECT_EQ(r.header(name), value) << name;
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(messages.messages().isEmpty());
            EXPECT_FALSE(QFile::exists(captureFolder() + "pic.png"));
            // On success the picture is deleted and the cycle goes on to status; on failure it
            // stops after img and keeps the picture.
            EXPECT_EQ(server.commands(), (std::vector<std::string>{"img", "status"}));
        } else {
            ASSERT_EQ(messages.messages().size(), 1);
            EXPECT_EQ(messages.last().text, QString("Error in trigger Sync\r\n") + c.error);
            EXPECT_TRUE(QFile::exists(captureFolder() + "pic.png"));
            EXPECT_EQ(server.commands(), std::vector<std::string>{"img"});
        }
        ClearAppDataFolder("Capture");
    }
}

TEST_F(SyncCycleTest, PicturesGoAsBinaryWhenTheAppSaysImagesAsStream)
{
    loadApp({P(157, "1")});
    // With no script set, ImagesAsStream alone switches to img, and the script header is sent
    // empty.
    Pelmora::ImagesAsStream = true;
    writeFile(captureFolder() + "a.jpg", "A");
    server.on("img", [](const Request&) { return headerReply({{"status", "ok"}}); });

    runCycle();

    EXPECT_EQ(server.commands(), (std::vector<std::string>{"img", "status"}));
    EXPECT_EQ(server.requests("img")[0].header("script"), "");
}

TEST_F(SyncCycleTest, AHeaderValueWithALineBreakIsRefusedBeforeAnythingIsSent)
{
    loadApp({P(157, "1"), P(260, "s"), P(261, "[Who]")});
    // A CR LF inside the substituted params would add a header, so the cycle reports the params
    // field and sends nothing at all.
    panel->FVariables.append("Who", "Ann\r\nX-Injected: 1");
    writeFile(captureFolder() + "a.jpg", "A");

    runCycle();

    EXPECT_TRUE(server.commands().empty());
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.last().text.contains("params")) << messages.last().text.toStdString();
    EXPECT_TRUE(QFile::exists(captureFolder() + "a.jpg"));
}

TEST_F(SyncCycleTest, ABinaryRequestEndsAtTheAppsRequestTimeOut)
{
    loadApp({P(157, "1"), P(260, "s")});
    // The handler sleeps for 2500 ms, far beyond the 300 ms limit, so the request ends on the
    // timeout and the picture stays.
    Pelmora::RequestTimeout = 300;
    writeFile(captureFolder() + "a.jpg", "A");
    server.on("img", [](const Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return headerReply({{"status", "ok"}});
    });

    runCycle();

    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.last().text.contains("did not answer within 300 ms")) << messages.last().text.toStdString();
    EXPECT_TRUE(QFile::exists(captureFolder() + "a.jpg"));
}

TEST_F(SyncCycleTest, StatusTwoBringsTheClientUpgradeAndOtherBitsDoNothing)
{
    const struct {
        const char* status;
        bool upgrade;
    } cases[] = {{"0", false}, {"1", false}, {"2", true}, {"3", true}, {"4", false}};
    // getclient answers with an error, so each upgrade case ends in a runtime_error after the
    // getclient request.
    server.reply("getclient", {{"error", "not today"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.http.clearRequests();
        server.reply("status", {{"error", ""}, {"status", c.status}});
        TTriggerSync t(panel.get());
        t.AppPanel = panel.get();
        t.Init({"S", "Synchronization"});
        if (c.upgrade) {
            EXPECT_THROW(t.Activate(true), std::runtime_error);
            EXPECT_EQ(server.commands(), (std::vector<std::string>{"status", "getclient"}));
            const ordered_json get = server.requests("getclient")[0].json();
            EXPECT_EQ(keys(get), (std::vector<std::string>{"cmd", "appid", "ver", "client", "app", "msg"}));
        } else {
            EXPECT_EQ(t.Activate(true), faNext);
            EXPECT_EQ(server.commands(), std::vector<std::string>{"status"});
        }
    }
}

TEST_F(SyncCycleTest, ReadsItsDefinitionAndDescribesItselfForTheDebugger)
{
    TTriggerSync t;
    t.FName = "Sync";
    t.Init({"Sync", "Synchronization", P(157, "1"), P(262, "0"), P(260, "s.sql"), P(261, "p"),
            P(156, "Json server"), P(217, "1"), P(253, "0"), P(78, "Err"),
            P(2, "A;1;0;0;B;0;1;1;C;1;1;yes;D;1")});
    EXPECT_TRUE(t.FSyncImages);
    EXPECT_FALSE(t.FSyncDb);
    EXPECT_EQ(t.FSyncScript, "s.sql");
    EXPECT_EQ(t.FSyncParams, "p");
    EXPECT_TRUE(t.FIgnoreError);
    EXPECT_FALSE(t.FStopOnError);
    EXPECT_EQ(t.FGoToError, "Err");
    ASSERT_EQ(t.FTables.size(), 3u) << "the incomplete group is left out";
    EXPECT_TRUE(t.FTables[1]->Delete);
    EXPECT_TRUE(t.FTables[1]->Convert);
    EXPECT_FALSE(t.FTables[2]->Convert);
    EXPECT_EQ(t.FindSyncTable("B"), t.FTables[1].get());
    // Table lookup is case-sensitive.
    EXPECT_EQ(t.FindSyncTable("b"), nullptr);

    QStringList info;
    t.GetDebuginfo(info);
    // Only tables whose sync flag is 1 (A and C) are listed, and the images flag prints as -1.
    EXPECT_EQ(info, (QStringList{"  Server: Json server", "  Sync images: -1", "  Sync: ", "  A", "  C"}));

    // Without settings, a failure stops the run and is shown, and nothing is synced but the
    // status.
    TTriggerSync defaults;
    defaults.Init({"S", "Synchronization"});
    EXPECT_TRUE(defaults.FStopOnError);
    EXPECT_FALSE(defaults.FIgnoreError);
    EXPECT_FALSE(defaults.FSyncImages);
    EXPECT_TRUE(defaults.FTables.empty());
}
