#include "window/AppInstall.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/StatementServices.h"
#include "support/FakeHttpServer.h"
#include "support/PelmoraTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

using json = nlohmann::ordered_json;

// An app server and a data server on 127.0.0.1, a real local database, and the install run on
// a worker thread as the client runs it.
class AppInstallTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        // The database is opened under the app data path before the system tables are created,
        // because CreateSystemTables and WriteSystemSetting both work on the open database.
        OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
        CreateSystemTables();
        // The installer sends this setting as the "app" field of getapp, which the first test
        // checks.
        WriteSystemSetting(nullptr, "appname", "Stock");
        // The installer reads these globals for its requests; the first test checks that the key
        // also reaches get_file as a header.
        Pelmora::ServerAddress = appServer.url();
        Pelmora::ServerKey = "abcd";
        Pelmora::ClientId = "dev-1";
        Pelmora::RequestTimeout = 2000;
        // Every JSON command arrives as a POST to "/". getapp returns whatever the test put in
        // getAppReply. getkeyboard and getfile answer from files with the content base64-encoded
        // and the name echoed. Any other command gets an error reply naming it.
        appServer.onPost("/", [this](const FakeHttpServer::Request& r) {
            const json req = r.json();
            const std::string cmd = req["cmd"];
            if (cmd == "getapp") return FakeHttpServer::Reply::json(getAppReply);
            if (cmd == "getkeyboard" || cmd == "getfile") {
                const std::string name = req["filename"];
                // An unknown name gets an error object, not an HTTP failure. The first test shows
                // the installer turns this into a warning for a keyboard.
                if (!files.count(name)) return FakeHttpServer::Reply::json({{"error", "no such file"}});
                return FakeHttpServer::Reply::json(
                    {{"data", QByteArray::fromStdString(files[name]).toBase64().toStdString()}, {"filename", name}});
            }
            return FakeHttpServer::Reply::json({{"error", "unexpected " + cmd}});
        });
        // get_file is a GET whose file name travels in a header. Unknown names get status 404, and
        // the failure test counts how often the installer asks again.
        appServer.onGet("/", [this](const FakeHttpServer::Request& r) {
            const std::string name = r.header("filename");
            if (!getFiles.count(name)) return FakeHttpServer::Reply::text("missing", 404);
            return FakeHttpServer::Reply::text(getFiles[name], 200, "application/octet-stream");
        });
        // The data server answers every structure request with structReply, except for the table
        // named "broken", which gets an error object.
        dataServer.onPost("/json", [this](const FakeHttpServer::Request& r) {
            const json req = r.json();
            if (req["table"] == "broken") return FakeHttpServer::Reply::json({{"error", "no table"}});
            return FakeHttpServer::Reply::json(structReply);
        });
    }
    void TearDown() override
    {
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }

    // Runs the install on a worker thread; returns the error text, empty on success.
    QString install(TAppInstaller& installer)
    {
        // Only the worker writes this, and it is captured by reference; join orders that write
        // before the return.
        QString error;
        std::thread worker([&] {
            try {
                // Run is called off the main thread, as the client runs it. A thrown
                // std::exception is the only failure signal the helper sees.
                installer.Run();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        });
        worker.join();
        return error;
    }

    // Form rows in the order they were written. The tests expect rectype A for app.pel or main.pel
    // and F for every other form.
    QList<QPair<QString, QString>> storedForms()
    {
        QList<QPair<QString, QString>> rows;
        auto q = SelectSQL("SELECT keyfield, rectype FROM PelmoraSystemTable WHERE rectype IN ('A','F') ORDER BY rowid");
        for (; !q->Eof(); q->Next()) rows.append({q->AsString("keyfield"), q->AsString("rectype")});
        return rows;
    }

    // Minimal form text with LoadData=0, whereas the import tests set LoadData=1. Any extra
    // sections follow the app block.
    QString formText(const QString& extra = QString())
    {
        return "app begin\nLoadData=0\napp end\n" + extra;
    }

    FakeHttpServer appServer;
    FakeHttpServer dataServer;
    // Each test replaces these before installing; the server handlers read them when a request
    // arrives, not when SetUp runs.
    json getAppReply = json::object();
    json structReply = json::object();
    std::map<std::string, std::string> files;     // getkeyboard / getfile
    std::map<std::string, std::string> getFiles;  // get_file by its "filename" header
};

TEST_F(AppInstallTest, InstallsFormsFilesKeyboardsAndSynchronisedTables)
{
    // The form names the data server URL and the three CDS lines that the Struct request sends as
    // dbname, user and pass. Of its two Fromserver entries, only items ends up as a local table,
    // as checked below.
    const QString tables = "Json begin\n" + dataServer.url("/json") +
                           "\nJson end\nCDS begin\nsrv1\nann\nsecret\nCDS end\n"
                           "Fromserver begin\nItems|$0126items|$01521\nLocal only|$0126other\nFromserver end\n";
    // One image, one keyboard the server has and one it lacks, and three forms of which only
    // app.pel carries the table sections.
    getAppReply = {{"images", json::array({{{"filename", "Logo.PNG"}}})},
                   {"keyboards", json::array({{{"filename", "Num.keyboard"}}, {{"filename", "gone.keyboard"}}})},
                   {"forms", json::array({{{"name", "a"}, {"data", formText().toStdString()}},
                                          {{"name", "app.pel"}, {"data", formText(tables).toStdString()}},
                                          {{"name", "b"}, {"data", formText().toStdString()}}})}};
    // getapp lists Logo.PNG, but the image is requested as Images\\logo.png, lower-cased and with
    // its folder; on disk it is still written as Logo.PNG.
    getFiles["Images\\logo.png"] = "PNGDATA";
    files["Num.keyboard"] = "1 2 3";
    // One structure line with four columns. DECIMAL(10, 2) holds a comma and a space, and the
    // column type check still accepts it here.
    structReply = {{"Lines", json::array({{{"columns", json::array({{{"FieldName", "ItemNom"}, {"DataType", "INTEGER"}},
                                                                    {{"FieldName", "last_changed"}, {"DataType", "DATETIME"}},
                                                                    {{"FieldName", "Name"}, {"DataType", "TEXT"}},
                                                                    {{"FieldName", "Qty"}, {"DataType", "DECIMAL(10, 2)"}}})}}})}};

    TAppInstaller installer;
    ASSERT_EQ(install(installer), "");

    // Forms are stored in reply order, and app.pel is the one marked A.
    EXPECT_EQ(storedForms(), (QList<QPair<QString, QString>>{{"a", "F"}, {"app.pel", "A"}, {"b", "F"}}));
    // A keyboard the server lacks only adds a warning line, with a leading space and a CRLF
    // ending; the install itself still succeeds.
    EXPECT_EQ(installer.Warnings(), " Could not download gone.keyboard\r\n");

    // Requests: "getapp" with every field in order; "get_file" as a GET with header fields.
    const auto requests = appServer.requests();
    // getapp comes first and the image GET second, before any keyboard request.
    ASSERT_GE(requests.size(), 3u);
    std::vector<std::string> keys;
    const json getApp = requests[0].json();
    // ordered_json keeps keys in the order they were sent, so this compares the field order as
    // well as the set of fields.
    for (auto it = getApp.begin(); it != getApp.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"cmd", "appid", "devicename", "client", "ver", "srv", "key", "msg",
                                              "utf8", "app"}));
    EXPECT_EQ(requests[0].json()["app"], "Stock");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].header("cmd"), "get_file");
    EXPECT_EQ(requests[1].header("key"), "abcd");
    EXPECT_EQ(requests[1].header("filename"), "Images\\logo.png");

    // Files land in lower-cased data folders; keyboards and labels under lower-cased names.
    QFile logo(GetAppDataPath("Images") + "Logo.PNG");
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
    EXPECT_EQ(logo.readAll(), "PNGDATA");
    // Keyboard files are stored under lower-cased names, so Num.keyboard becomes num.keyboard,
    // unlike the image.
    QFile kb(GetAppDataPath("Keyboards") + "num.keyboard");
    ASSERT_TRUE(kb.open(QIODevice::ReadOnly));
    EXPECT_EQ(kb.readAll(), "1 2 3");

    // The table kept on the device exists with the server's columns; the other does not.
    EXPECT_TRUE(TableExists("items"));
    EXPECT_FALSE(TableExists("other"));
    // DeletedRecords is created along with the synchronised table.
    EXPECT_TRUE(TableExists("DeletedRecords"));
    ExecuteSQL("INSERT INTO items (ItemNom, Name, Qty) VALUES (1, 'Bolt', 2.5)");
    // The row is inserted as Bolt and found as BOLT, so the text column is created with a
    // case-insensitive collation. last_changed is left out and the insert still works.
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM items WHERE Name = 'BOLT'")->Value(0).toInt(), 1);  // nocase
    const json structRequest = dataServer.lastJson();
    // The Struct request carries exactly these keys in this order, with the table name items.
    EXPECT_EQ(structRequest.dump(), R"({"cmd":"Struct","dbname":"srv1","user":"ann","pass":"secret","table":"items"})");
}

TEST_F(AppInstallTest, FailuresEndTheInstallWithTheirText)
{
    // Each case is a getapp reply and the exact exception text it must end the install with.
    struct Case {
        const char* what;
        json reply;
        QString error;
    } cases[] = {
        {"error reply", {{"error", "Unknown app"}}, "Unknown app"},
        {"missing image", {{"images", json::array({{{"filename", "x.png"}}})}}, "HTTP status 404 for x.png"},
        {"bad struct",
         {{"forms", json::array({{{"name", "m"},
                                  {"data", ("Json begin\n" + dataServer.url("/json") +
                                            "\nJson end\nToserver begin\nT|$0126broken|$01521\nToserver end\n")
                                               .toStdString()}}})}},
         "Cannot get table struct for broken"},
    };
    // A new installer runs for each case, while the app server keeps every request across cases;
    // the GET count below relies on that.
    for (const Case& c : cases) {
        getAppReply = c.reply;
        TAppInstaller installer;
        EXPECT_EQ(install(installer), c.error) << c.what;
    }
    // The failed image was asked for ten times.
    int gets = 0;
    for (const auto& r : appServer.requests()) gets += r.method == "GET";
    // Only the missing-image case lists an image, so all ten GETs ask for x.png; a 404 is retried
    // before the install gives up.
    EXPECT_EQ(gets, 10);
}

TEST_F(AppInstallTest, HostileColumnsAndNamesAreRefused)
{
    // The third column's type closes the parenthesis and adds a second statement. The install
    // refuses the structure, and the system table still exists afterwards.
    structReply = {{"Lines", json::array({{{"columns", json::array({{{"FieldName", "a"}, {"DataType", "INTEGER"}},
                                                                    {{"FieldName", "b"}, {"DataType", "TEXT"}},
                                                                    {{"FieldName", "x"}, {"DataType", "TEXT); DROP TABLE PelmoraSystemTable; --"}}})}}})}};
    getAppReply = {{"forms", json::array({{{"name", "m"},
                                           {"data", ("Json begin\n" + dataServer.url("/json") +
                                                     "\nJson end\nToserver begin\nT|$0126t1|$01521\nToserver end\n")
                                                        .toStdString()}}})}};
    TAppInstaller installer;
    // A refused column type is reported with the same text as a failed structure request.
    EXPECT_EQ(install(installer), "Cannot get table struct for t1");
    EXPECT_TRUE(TableExists("PelmoraSystemTable"));

    // An image name with parent-directory steps makes the install fail, and no file appears in the
    // home directory.
    getAppReply = {{"images", json::array({{{"filename", "../../evil.sh"}}})}};
    TAppInstaller second;
    EXPECT_FALSE(install(second).isEmpty());
    EXPECT_FALSE(QFile::exists(homeDir() + "/evil.sh"));

    // Type names with parentheses or spaces pass; a comma that would begin another column does
    // not.
    EXPECT_TRUE(IsSafeColumnType("VARCHAR(50)"));
    EXPECT_TRUE(IsSafeColumnType("double precision"));
    EXPECT_FALSE(IsSafeColumnType("TEXT, y INTEGER"));
}

TEST_F(AppInstallTest, LocalTestModeInstallsFromTheDesignersFolders)
{
    // A designer folder with Images and Labels subfolders, next to the form files that are passed
    // on the command line.
    const QString designer = homeDir() + "/designer";
    QDir().mkpath(designer + "/Images");
    QDir().mkpath(designer + "/Labels");
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    // The tmp_ prefix and the .pelxxx extension are both dropped, so this file is installed as
    // main.pel. Its Printlabel section names one label that exists and one that does not.
    write(designer + "/tmp_main.pelxxx", "app begin\napp end\nPrintlabel begin\nShelf|x\nMissing|y\nPrintlabel end\n");
    write(designer + "/second.pelxxx", "app begin\napp end\n");
    write(designer + "/Images/Photo.JPG", "JPEG");
    write(designer + "/Labels/Shelf", "^XA^XZ");
    // With CommandLineFiles set, the installer builds its reply from these files instead of asking
    // the app server; requestCount 0 below shows this.
    Pelmora::CommandLineFiles = QStringList{designer + "/tmp_main.pelxxx", designer + "/second.pelxxx"};

    // LocalTestReply is static and returns a reply shaped like getapp's, built from the files
    // alone.
    const json reply = TAppInstaller::LocalTestReply(*Pelmora::CommandLineFiles);
    EXPECT_EQ(reply["forms"][0]["name"], "main.pel");
    EXPECT_EQ(reply["forms"][1]["name"], "second.pel");
    EXPECT_EQ(reply["forms"][0]["prints"][0]["filename"], "Shelf");
    // A label found in Labels gets a 32-character checksum; a missing one gets an empty checksum,
    // and no error is raised.
    EXPECT_EQ(reply["forms"][0]["prints"][0]["checksum"].get<std::string>().size(), 32u);
    EXPECT_EQ(reply["forms"][0]["prints"][1]["checksum"], "");
    // Images are listed under their names as found in the folder and stored lower-cased, as
    // photo.jpg below.
    EXPECT_EQ(reply["images"][0]["filename"], "Photo.JPG");

    TAppInstaller installer;
    ASSERT_EQ(install(installer), "");
    EXPECT_EQ(appServer.requestCount(), 0u);
    // main.pel is stored as A and second.pel as F.
    EXPECT_EQ(storedForms(), (QList<QPair<QString, QString>>{{"main.pel", "A"}, {"second.pel", "F"}}));
    EXPECT_TRUE(QFile::exists(GetAppDataPath("Images") + "photo.jpg"));
    // Labels are stored under a lower-cased name, with their bytes unchanged.
    QFile label(GetAppDataPath("Labels") + "shelf");
    ASSERT_TRUE(label.open(QIODevice::ReadOnly));
    EXPECT_EQ(label.readAll(), "^XA^XZ");
}

TEST_F(AppInstallTest, SavedValuesAreKeptOnlyWhereTheFormAsksForIt)
{
    // A settings table with one row exists before each install.
    CreateSettingsTable(false);
    ExecuteSQL("INSERT INTO PelmoraSettingsTable VALUES ('k', 'v')");
    getAppReply = {{"forms", json::array({{{"name", "m"}, {"data", "app begin\nKeepSavedValues=1\napp end\n"}}})}};
    TAppInstaller keep;
    // With a single form that sets KeepSavedValues=1, the row survives the install.
    ASSERT_EQ(install(keep), "");
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM PelmoraSettingsTable")->Value(0).toInt(), 1);

    getAppReply = {{"forms", json::array({{{"name", "m"}, {"data", "app begin\nKeepSavedValues=1\napp end\n"}},
                                          {{"name", "n"}, {"data", "app begin\napp end\n"}}})}};
    // A second form that does not set it makes the install clear the row, so here one form asking
    // is not enough.
    TAppInstaller drop;
    ASSERT_EQ(install(drop), "");
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM PelmoraSettingsTable")->Value(0).toInt(), 0);
}

TEST_F(AppInstallTest, ImportTablesAreCreatedAndFilledOncePerFile)
{
    const QString designer = homeDir() + "/designer";
    QDir().mkpath(designer + "/ToTerminal");
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    // The same file named twice: only its first line makes the table.
    write(designer + "/main.pel", "app begin\r\nLoadData=1\r\napp end\r\nimport begin\r\n"
                                  "prices.csv|$00831|$0027Item;Item;Text;10;Price;Price;Number;5\r\n"
                                  "prices.csv|$00831|$0027Item;Item;Text;10\r\nimport end\r\n");
    // The data file sits in ToTerminal beside main.pel. Its header row is not loaded as data.
    write(designer + "/ToTerminal/prices.csv", "Item;Price\r\nBolt;2.5\r\nNut;1\r\n");
    Pelmora::CommandLineFiles = QStringList{designer + "/main.pel"};

    TAppInstaller installer;
    ASSERT_EQ(install(installer), "");
    // The table's name only begins with prices, so it is found by pattern rather than by exact
    // name.
    auto q = SelectSQL("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'prices%'");
    ASSERT_FALSE(q->Eof());
    const QString table = q->AsString("name");
    auto rowsQuery = SelectSQL("SELECT Item, Price FROM \"" + table + "\" ORDER BY Item");
    QStringList rows;
    for (; !rowsQuery->Eof(); rowsQuery->Next()) rows << rowsQuery->AsString("Item") + "=" + rowsQuery->AsString("Price");
    // Exactly the two data rows, so the file was loaded once and not once per import line.
    EXPECT_EQ(rows, (QStringList{"Bolt=2.5", "Nut=1"}));
}

// The designer's files are read as UTF-8 when they are, else as Windows-1252: neither an app
// definition nor a table file in the code page fails the install or stores damaged text.
TEST_F(AppInstallTest, TheDesignersTextFilesAreUtf8OrWindows1252)
{
    const QString designer = homeDir() + "/designer";
    const auto write = [&designer](const QString& name, const QByteArray& data) {
        QDir().mkpath(QFileInfo(designer + name).absolutePath());
        QFile f(designer + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    };
    // \xE9 is a lone Windows-1252 byte, which is invalid as UTF-8, placed in the app definition
    // itself.
    write("/main.pel", "app begin\r\nLoadData=1\r\nTitle=Caf\xE9\r\napp end\r\nimport begin\r\n"
                                  "cp.csv|$00831|$0027Item;Item;Text;10;Price;Price;Number;5\r\n"
                                  "utf.csv|$00831|$0027Item;Item;Text;10;Price;Price;Number;5\r\nimport end\r\n");
    // cp.csv is Windows-1252, where byte 0x80 is the euro sign. utf.csv is UTF-8 and starts with a
    // byte-order mark.
    write("/ToTerminal/cp.csv", "Item;Price\r\nCaf\xE9 \x80;2.5\r\n");
    write("/ToTerminal/utf.csv", "\xEF\xBB\xBFItem;Price\r\nK\xC3\xA4se \xE2\x82\xAC;1\r\n");
    Pelmora::CommandLineFiles = QStringList{designer + "/main.pel"};

    TAppInstaller installer;
    ASSERT_EQ(install(installer), "");
    // The stored form text is decoded, so é is one character. The table is spelt
    // PelMoraSystemTable here, and this still matches because SQLite table names ignore case.
    EXPECT_TRUE(SelectSQL("SELECT datafield FROM PelMoraSystemTable WHERE keyfield = 'main.pel'")
                    ->Value(0)
                    .toString()
                    .contains("Title=Caf\u00e9"));
    const struct {
        const char* table;
        QString row;
    } tables[] = {{"cp%", "Caf\u00e9 \u20ac=2.5"}, {"utf%", "K\u00e4se \u20ac=1"}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        auto q = SelectSQL(QString("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '") + t.table + "'");
        ASSERT_FALSE(q->Eof());
        auto rowsQuery = SelectSQL("SELECT Item, Price FROM \"" + q->AsString("name") + "\"");
        ASSERT_FALSE(rowsQuery->Eof());
        EXPECT_EQ(rowsQuery->AsString("Item") + "=" + rowsQuery->AsString("Price"), t.row);
    }
}

// The rows of a table: ItemNom, then "column=value" from the fifth column on.
QStringList tableRows(const QString& table)
{
    QStringList rows;
    // Index 4 is the first column the structure reply adds after ItemNom and last_changed, as the
    // expected rows show.
    for (auto q = SelectSQL("SELECT * FROM " + table + " ORDER BY ItemNom"); !q->Eof(); q->Next()) {
        QStringList values{q->AsString("ItemNom")};
        // A NULL value prints as empty text, which gives "qty=" for a row without a quantity.
        for (int i = 4; i < q->FieldCount(); ++i) values << q->FieldName(i) + "=" + q->Value(i).toString();
        rows << values.join(' ');
    }
    return rows;
}

// A reinstall makes the synchronised tables anew but keeps what the device has not sent yet:
// every unsent row goes into the new structure, or the table stays as it was.
TEST_F(AppInstallTest, AReinstallKeepsUnsentRowsAndDeletionsWhateverTheNewStructure)
{
    // Every structure begins with ItemNom and last_changed; only the columns after them change
    // between cases.
    const auto columns = [](const std::vector<std::pair<std::string, std::string>>& extra) {
        json cols = json::array({{{"FieldName", "ItemNom"}, {"DataType", "INTEGER"}},
                                 {{"FieldName", "last_changed"}, {"DataType", "DATETIME"}}});
        for (const auto& [name, type] : extra) cols.push_back({{"FieldName", name}, {"DataType", type}});
        return json{{"Lines", json::array({{{"columns", cols}}})}};
    };
    const QString form = "Json begin\n" + dataServer.url("/json") +
                         "\nJson end\nToserver begin\nItems|$0126items|$01521\nToserver end\n";
    getAppReply = {{"forms", json::array({{{"name", "app.pel"}, {"data", formText(form).toStdString()}}})}};
    // Rows 7 and 8 are unsent because they are flagged cds_add and cds_update. Row 9 came from the
    // server and carries a last_changed value. A successful rebuild keeps only the unsent rows.
    const QStringList asItWas{"7 name=typed qty=", "8 name=edited qty=5", "9 name=from server qty="};

    struct Case {
        const char* what;
        json reinstallStruct;
        QString warnings;
        QStringList rowsAfter;
    };
    // Values of columns missing from the new structure are dropped, with one warning per row only
    // when that row had a non-NULL value there. So row 7, with no qty, gets no warning when qty is
    // removed. A retyped column keeps its values.
    const Case cases[] = {
        {"same columns", columns({{"name", "TEXT"}, {"qty", "REAL"}}), "", {"7 name=typed qty=", "8 name=edited qty=5"}},
        {"a column added", columns({{"name", "TEXT"}, {"qty", "REAL"}, {"note", "TEXT"}}), "",
         {"7 name=typed qty= note=", "8 name=edited qty=5 note="}},
        // Row 8 holds a quantity the server no longer has a column for.
        {"a column removed", columns({{"name", "TEXT"}}),
         " Unsent row 8 of items was kept without its values of removed columns: qty = 5\r\n",
         {"7 name=typed", "8 name=edited"}},
        {"a column renamed", columns({{"title", "TEXT"}, {"qty", "REAL"}}),
         " Unsent row 7 of items was kept without its values of removed columns: name = typed\r\n"
         " Unsent row 8 of items was kept without its values of removed columns: name = edited\r\n",
         {"7 title= qty=", "8 title= qty=5"}},
        {"a column retyped", columns({{"name", "TEXT"}, {"qty", "INTEGER"}}), "",
         {"7 name=typed qty=", "8 name=edited qty=5"}},
        // The new table refuses row 7: the table, its server rows and the queue stay as they were.
        {"a new NOT NULL column", columns({{"name", "TEXT"}, {"qty", "REAL"}, {"code", "TEXT NOT NULL"}}),
         " Kept table items as it was: its unsent row 7 does not fit the new structure (NOT NULL constraint failed: "
         "items.code)\r\n",
         asItWas},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a first install of its own, so no case sees another's table.
        ExecuteSQL("DROP TABLE IF EXISTS items");
        structReply = columns({{"name", "TEXT"}, {"qty", "REAL"}});
        TAppInstaller first;
        ASSERT_EQ(install(first), "");
        // Written straight into the table the first install made; cds_add and cds_update are the
        // flags that mark these rows as not yet sent.
        ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (7, '1', 'typed')");
        ExecuteSQL("INSERT INTO items (ItemNom, cds_update, name, qty) VALUES (8, '1', 'edited', 5)");
        ExecuteSQL("INSERT INTO items (ItemNom, last_changed, name) VALUES (9, '2024-01-01', 'from server')");
        // Two queued deletions, one of them for another table; both must survive the reinstall.
        ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 42)");
        ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('other', 43)");
        ASSERT_EQ(tableRows("items"), asItWas);

        structReply = c.reinstallStruct;
        TAppInstaller again;
        // The install succeeds even when the table is kept as it was; only the warnings show that.
        ASSERT_EQ(install(again), "");
        EXPECT_EQ(again.Warnings(), c.warnings);
        EXPECT_EQ(tableRows("items"), c.rowsAfter);
        // The unsent flags move with their rows into the new table.
        EXPECT_EQ(SelectSQL("SELECT cds_add FROM items WHERE ItemNom = 7")->AsString("cds_add"), "1");
        EXPECT_EQ(SelectSQL("SELECT cds_update FROM items WHERE ItemNom = 8")->AsString("cds_update"), "1");
        QStringList queue;
        for (auto q = SelectSQL("SELECT tableName, recId FROM DeletedRecords ORDER BY ItemNom"); !q->Eof(); q->Next())
            queue << q->AsString("tableName") + ":" + q->AsString("recId");
        EXPECT_EQ(queue, (QStringList{"items:42", "other:43"}));
        // The queue is emptied so the next case starts with only its own two deletions.
        ExecuteSQL("DELETE FROM DeletedRecords");
    }
    // After the last case, the kept table still holds server row 9. It is removed here and put
    // back just below without last_changed.
    ExecuteSQL("DELETE FROM items WHERE ItemNom = 9");

    // A structure request that fails touches nothing, not even the rows that came from the server.
    ExecuteSQL("INSERT INTO items (ItemNom, name) VALUES (9, 'from server')");
    // Replacing the handler makes every structure request fail from here on.
    dataServer.onPost("/json", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json({{"error", "down"}}); });
    TAppInstaller failing;
    EXPECT_EQ(install(failing), "Cannot get table struct for items");
    // Rows 7, 8 and 9 all remain.
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) AS n FROM items")->AsString("n"), "3");
}
