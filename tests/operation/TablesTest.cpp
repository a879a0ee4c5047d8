#include "OperationFixture.h"

#include "engine/PelTable.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/PelmoraDatabase.h"
#include "library/ExportFile.h"
#include "support/MariaDbServer.h"

#include "tools/FImport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDriver>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString ItemsLine = "Items|" + P(27, "code;Code;Text;10;name;Name;Text;40;price;Price;Number;0");
const QString OfflineLine = "Stock|" + P(126, "stock") + "|" + P(152, "1") + "|" + P(27, "n;Name;name;;q;Qty;qty;;");

QString ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return QString::fromUtf8(f.readAll());
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// row_check(row, value): the value, except that at row otherAt another program appends a line
// of its own to file, and row FailAt cannot be read.
struct RowCheck {
    QString file;
    qint64 otherAt = 0;
    static constexpr qint64 FailAt = 9000;
    static void Call(sqlite3_context* context, int, sqlite3_value** values)
    {
        auto* check = static_cast<RowCheck*>(sqlite3_user_data(context));
        const qint64 row = sqlite3_value_int64(values[0]);
        if (row == check->otherAt) {
            QFile other(check->file);
            if (other.open(QIODevice::WriteOnly | QIODevice::Append)) other.write("other;1\r\n");
        }
        if (row == FailAt) sqlite3_result_error(context, "row 9000 cannot be read", -1);
        else sqlite3_result_value(context, values[1]);
    }
};

}  // namespace

class TableOps : public OperationTest {
protected:
    void createItems()
    {
        CreateLocalTable(nullptr, *ImportTableFromDef(ItemsLine), QString());
        for (const auto& [code, name, price] : {std::tuple{"a1", "Apple", 2.5}, std::tuple{"b2", "Pear", 4.0},
                                                std::tuple{"c3", "Plum", 4.0}})
            ExecuteSQL("INSERT INTO Items (code, name, price) VALUES (:c, :n, :p)", {{"c", code}, {"n", name}, {"p", price}});
    }
    AppBuilder tableApp(const QStringList& items)
    {
        AppBuilder app;
        app.line("import", ItemsLine).line("Fromserver", OfflineLine);
        app.variable("R", "").screen("Main").action("Op", "Mathematical", items).action("Done", "Holde");
        return app;
    }
    QString runTable(const QStringList& items)
    {
        load(tableApp(items));
        if (messages.count(TCaptureKind::ckError) > 0) return "error: " + reported();
        return value("R");
    }
    int count(const QString& sql)
    {
        auto q = SelectSQL(sql);
        return q->Value(0).toInt();
    }
    // The local database where the program keeps it, in the data folder, with the items.
    QString useDatabaseInDataFolder()
    {
        CloseLocalDatabase();
        const QString database = GetAppDataPath() + "QVDatabase";
        OpenLocalDatabase(database);
        CreateSystemTables();
        CreateSettingsTable(false);
        createItems();
        return database;
    }
};

TEST_F(TableOps, RowCountsAndColumnAggregates)
{
    createItems();
    struct Case {
        QStringList items;
        const char* expected;
    };
    const Case cases[] = {
        {{P(269, "6"), P(98, "Num of Rows"), P(93, "Items"), P(105, "R")}, "3"},
        {{P(269, "7"), P(100, "Sum"), P(93, "Items"), P(104, "Price"), P(105, "R")}, "10.5"},
        {{P(269, "7"), P(100, "Min"), P(93, "Items"), P(104, "Price"), P(105, "R")}, "2.5"},
        {{P(269, "7"), P(100, "Max"), P(93, "Items"), P(104, "Name"), P(105, "R")}, "Plum"},
        {{P(269, "7"), P(100, "Average"), P(93, "Items"), P(104, "Price"), P(105, "R")}, "3.5"},
        {{P(269, "7"), P(100, "Count distinct"), P(93, "Items"), P(104, "Price"), P(105, "R")}, "2"},
        {{P(269, "7"), P(100, "Max"), P(93, "Items"), P(104, "Row Number"), P(105, "R")}, "3"},
        {{P(269, "7"), P(100, "Max"), P(93, "Items"), P(104, "Colour"), P(105, "R")}, "error: Can not find column Colour"},
        {{P(269, "7"), P(100, "Median"), P(93, "Items"), P(104, "Price"), P(105, "R")},
         "error: Unknown operator >Median< for column operation."},
        {{P(269, "6"), P(98, "Count"), P(93, "Items"), P(105, "R")}, "error: Unknown operator >Count< for row operation."},
        {{P(269, "6"), P(98, "Num of Rows"), P(93, "Nowhere"), P(105, "R")}, "error: Can't find table Nowhere"},
        // An offline table never created locally has no rows, and no request is made.
        {{P(269, "6"), P(98, "Num of Rows"), P(93, "Stock"), P(105, "R")}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.join('|').toStdString());
        EXPECT_EQ(runTable(c.items), QString(c.expected));
    }
}

TEST_F(TableOps, DeleteRowsAndDropTable)
{
    createItems();
    EXPECT_EQ(runTable({P(269, "6"), P(98, "Delete Single Row"), P(93, "Items"), P(101, "2")}), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE ItemNom = 2"), 0);
    // The row id is a bound value, never part of the statement.
    EXPECT_EQ(runTable({P(269, "6"), P(98, "Delete Single Row"), P(93, "Items"), P(101, "1 OR 1=1")}), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items"), 2);
    EXPECT_EQ(runTable({P(269, "6"), P(98, "Delete All Rows"), P(93, "Items")}), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items"), 0);
    EXPECT_EQ(runTable({P(269, "5"), P(96, "Delete"), P(93, "Items")}), "");
    EXPECT_FALSE(TableExists("Items"));
}

TEST_F(TableOps, OfflineRowDeletionIsRememberedForTheServer)
{
    CreateDeletedRecordsTable();
    auto stock = ServerTableFromDef(OfflineLine);
    stock->TableType = ttServer;
    CreateLocalTable(nullptr, *stock, QString());
    ExecuteSQL("INSERT INTO stock (name, qty) VALUES ('bolt', 4)");
    ExecuteSQL("INSERT INTO stock (name, qty) VALUES ('nut', 9)");
    EXPECT_EQ(runTable({P(269, "6"), P(98, "Num of Rows"), P(93, "Stock"), P(105, "R")}), "2");
    EXPECT_EQ(runTable({P(269, "6"), P(98, "Delete Single Row"), P(93, "Stock"), P(101, "1")}), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock"), 1);
    auto q = SelectSQL("SELECT tableName, recId FROM DeletedRecords");
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->Value(0).toString(), "stock");
    EXPECT_EQ(q->Value(1).toString(), "1");
    q->Next();
    EXPECT_TRUE(q->Eof());
}

TEST_F(TableOps, OfflineSwitch)
{
    load(tableApp({P(269, "35"), P(93, "Stock"), P(43, "0")}));
    EXPECT_FALSE(panel->TableByName("Stock")->Offline);
    load(tableApp({P(269, "35"), P(93, "Items"), P(43, "1")}));
    EXPECT_TRUE(panel->TableByName("Items")->Offline);
}

TEST_F(TableOps, ExportToBareNameGoesToExportFolder)
{
    createItems();
    const QString result =
        runTable({P(269, "5"), P(96, "Export"), P(93, "Items"), P(236, "items.csv"), P(240, "1"), P(105, "R")});
    const QString path = GetAppDataPath("Export") + "items.csv";
    EXPECT_EQ(result, path);
    EXPECT_EQ(ReadFile(path).split('\n').first().trimmed(), "Code;Name;Price");
    EXPECT_EQ(ReadFile(path).count('\n'), 4);
    // An empty static file name asks; cancelled, nothing is written and the result is empty.
    messages.answerCancel();
    EXPECT_EQ(runTable({P(269, "5"), P(96, "Export"), P(93, "Items"), P(105, "R")}), "");
}

TEST_F(TableOps, ImportWithoutDialogFindsFileInDownloads)
{
    createItems();
    QFile f(GetAppDataPath("Downloads") + "new.csv");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("d4;Fig;1.5\ne5;Kiwi;3\n");
    f.close();
    const QString fieldMap = QString("code") + QChar(11) + "1" + QChar(11) + "0" + QChar(1) + "name" + QChar(11) + "1" +
                             QChar(11) + "1" + QChar(1) + "price" + QChar(11) + "1" + QChar(11) + "2";
    const QString result = runTable({P(269, "5"), P(96, "Import"), P(93, "Items"), P(236, "new.csv"), P(294, "1"),
                                     P(295, ";"), P(293, fieldMap), P(105, "R")});
    EXPECT_EQ(result, GetAppDataPath("Downloads") + "new.csv");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE name = 'Kiwi'"), 1);
}

namespace {

// The "$0293" map: code, name and price from the columns 0, 1 and 2.
QString ColumnMap()
{
    return QString("code") + QChar(11) + "1" + QChar(11) + "0" + QChar(1) + "name" + QChar(11) + "1" + QChar(11) + "1" +
           QChar(1) + "price" + QChar(11) + "1" + QChar(11) + "2";
}

}  // namespace

TEST_F(TableOps, ImportThroughTheDialog)
{
    createItems();
    writeFile(GetAppDataPath("Downloads") + "new.csv", "d4;Fig;1.5\ne5;Kiwi;3\n");
    QString caption;
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TImportForm&>(d);
        caption = form.windowTitle();
        form.btnImport->click();
        return form.result();
    });
    const QString result = runTable({P(269, "5"), P(96, "Import"), P(93, "Items"), P(236, "new.csv"),
                                     P(293, ColumnMap()), P(105, "R")});
    EXPECT_EQ(result, GetAppDataPath("Downloads") + "new.csv");
    EXPECT_EQ(caption, "Op");
    EXPECT_EQ(messages.pendingAnswers(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE name = 'Fig' AND price = 1.5"), 1);
}

TEST_F(TableOps, TheOlderFieldMapImportsActionValues)
{
    createItems();
    writeFile(GetAppDataPath("Downloads") + "new.csv", "x\ny\n");
    AppBuilder app = tableApp({P(269, "5"), P(96, "Import"), P(93, "Items"), P(236, "new.csv"), P(294, "1"),
                               P(295, ";"), P(283, "1;Name;V;name;0;Code;W;code;1;Price;P;price;1;x"), P(105, "R")});
    app.variable("V", "Fixed").variable("W", "never").variable("P", "7");
    load(app);
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0);
    // Two enabled groups; the trailing partial group and the disabled one add nothing.
    ASSERT_EQ(op()->FImportFields.size(), 2);
    EXPECT_EQ(op()->FImportFields.at(0).FieldName, "name");
    EXPECT_EQ(op()->FImportFields.at(0).ImportAction, iaActionValue);
    EXPECT_EQ(op()->FImportFields.at(0).Value, "V");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE name = 'Fixed' AND price = 7 AND code IS NULL"), 2);
}

TEST_F(TableOps, ImportNamesFromValuesStayInTheDataFolder)
{
    createItems();
    const QString outside = QDir(homeDir()).filePath("outside.csv");
    writeFile(outside, "z9;Outside;1\n");
    writeFile(GetAppDataPath("Downloads") + "outside.csv", "d4;Fig;1.5\n");
    AppBuilder app = tableApp({P(269, "5"), P(96, "Import"), P(93, "Items"), P(235, "1"), P(237, "F"), P(294, "1"),
                               P(295, ";"), P(293, ColumnMap()), P(105, "R")});
    app.variable("F", outside);
    load(app);
    EXPECT_EQ(value("R"), GetAppDataPath("Downloads") + "outside.csv");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE name = 'Outside'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE name = 'Fig'"), 1);

    // An export to a name from a value outside goes by its name into the "Export" folder.
    const QString target = QDir(homeDir()).filePath("items.csv");
    AppBuilder exporting = tableApp({P(269, "5"), P(96, "Export"), P(93, "Items"), P(235, "1"), P(237, "F"), P(105, "R")});
    exporting.variable("F", target);
    load(exporting);
    EXPECT_EQ(value("R"), GetAppDataPath("Export") + "items.csv");
    EXPECT_FALSE(QFile::exists(target));
}

// A name from a value that holds one of the program's own files (the local database, its
// journal, the USB hand-over's file, the log, an installed app's picture) goes by its name into
// the "Export" folder: the file itself stays as it was, the database with every row.
TEST_F(TableOps, AnExportNamedByAValueNeverReplacesTheProgramsOwnFiles)
{
    const QString database = useDatabaseInDataFolder();
    const auto bytes = FileBytes;
    for (const QString& file : {GetAppDataPath() + "usb.cfg", GetAppDataPath() + "errors.log",
                                GetAppDataPath("Images") + "logo.png"})
        writeFile(file, "own bytes");
    // The database as SQLite's header begins it (its pages may change as the app runs).
    const QByteArray header("SQLite format 3", 16);
    ASSERT_EQ(bytes(database).left(16), header);
    const std::pair<QString, QByteArray> own[] = {
        {database, header},
        {database + "-journal", "<missing>"},  // SQLite would roll the database back by it
        {GetAppDataPath() + "usb.cfg", "own bytes"},
        {GetAppDataPath() + "errors.log", "own bytes"},
        {GetAppDataPath("Images") + "logo.png", "own bytes"},
    };

    for (const auto& [file, kept] : own) {
        SCOPED_TRACE(file.toStdString());
        AppBuilder app = tableApp({P(269, "5"), P(96, "Export"), P(93, "Items"), P(235, "1"), P(237, "F"),
                                   P(258, "1"), P(105, "R")});
        app.variable("F", file);
        load(app);
        EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << reported().toStdString();
        const QString written = GetAppDataPath("Export") + QFileInfo(file).fileName();
        EXPECT_EQ(value("R"), written);
        EXPECT_EQ(ReadFile(written), "a1;Apple;2.5\nb2;Pear;4\nc3;Plum;4\n");
        EXPECT_EQ(file == database ? bytes(file).left(16) : bytes(file), kept);
    }
    CloseLocalDatabase();
    OpenLocalDatabase(database);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items"), 3);
}

// A name from a value reaches no file through a link in the export folder: not when the file
// itself is a link, nor when a folder on its way is one, nor when the file has another name
// (a hard link). The export fails saying so, and the file the link leads to (here the local
// database) stays whole, whether the export would overwrite or append. A plain file named by a
// value is appended to as before.
TEST_F(TableOps, AnExportNamedByAValueGoesThroughNoLink)
{
    const QString database = useDatabaseInDataFolder();
    const QString folder = GetAppDataPath("Export");
    ASSERT_TRUE(QFile::link(database, folder + "report.csv"));
    ASSERT_TRUE(QFile::link(GetAppDataPath(), folder + "up"));
    ASSERT_EQ(::link(QFile::encodeName(database).constData(), QFile::encodeName(folder + "copy.csv").constData()), 0);
    const QString throughUp = folder + "up/../" + QDir(GetAppDataPath()).dirName() + "/QVDatabase";
    const struct {
        const char* label;
        QString value;
        QString file;  // the export's file
        QString link;
    } cases[] = {
        {"the file a link", "report.csv", folder + "report.csv", folder + "report.csv"},
        {"a folder on the way a link", throughUp, throughUp, folder + "up"},
        {"the file with another name", folder + "copy.csv", folder + "copy.csv", folder + "copy.csv"},
    };
    for (const auto& c : cases) {
        for (const char* overwrite : {"0", "1"}) {
            SCOPED_TRACE(std::string(c.label) + ", overwrite " + overwrite);
            AppBuilder app = tableApp({P(269, "5"), P(96, "Export"), P(93, "Items"), P(235, "1"), P(237, "F"),
                                       P(258, overwrite), P(105, "R")});
            app.variable("F", c.value);
            load(app);
            ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
            EXPECT_EQ(reported(), "Cannot write file " + c.file + ": " + c.link +
                                      " is a link, and a file named by a value is not reached through links.");
            EXPECT_EQ(value("R"), "");
            const QByteArray bytes = FileBytes(database);
            EXPECT_TRUE(bytes.startsWith(QByteArray("SQLite format 3", 16)));
            EXPECT_FALSE(bytes.contains("a1;Apple")) << "the rows went into the database";
        }
    }
    CloseLocalDatabase();
    OpenLocalDatabase(database);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Items"), 3);
    EXPECT_EQ(SelectSQL("PRAGMA integrity_check")->Value(0).toString(), "ok");

    writeFile(folder + "plain.csv", "old;1\n");
    AppBuilder app =
        tableApp({P(269, "5"), P(96, "Export"), P(93, "Items"), P(235, "1"), P(237, "F"), P(258, "0"), P(105, "R")});
    app.variable("F", "plain.csv");
    load(app);
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << reported().toStdString();
    EXPECT_EQ(ReadFile(folder + "plain.csv"), "old;1\na1;Apple;2.5\nb2;Pear;4\nc3;Plum;4\n");
}

// An import named by a value reads no file through a link in the downloads or export folder:
// neither the local database nor a file elsewhere becomes rows of the table.
TEST_F(TableOps, AnImportNamedByAValueGoesThroughNoLink)
{
    const QString database = useDatabaseInDataFolder();
    const QString outside = QDir(homeDir()).filePath("outside.csv");
    writeFile(outside, "z9;Outside;1\n");
    const QString downloads = GetAppDataPath("Downloads");
    const QString exported = GetAppDataPath("Export");
    ASSERT_TRUE(QFile::link(outside, downloads + "in.csv"));
    ASSERT_TRUE(QFile::link(database, exported + "db.csv"));
    const struct {
        QString value;
        QString file;
    } cases[] = {
        {"in.csv", downloads + "in.csv"},
        {downloads + "in.csv", downloads + "in.csv"},
        {"db.csv", exported + "db.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        AppBuilder app = tableApp({P(269, "5"), P(96, "Import"), P(93, "Items"), P(235, "1"), P(237, "F"),
                                   P(294, "1"), P(295, ";"), P(293, ColumnMap()), P(105, "R")});
        app.variable("F", c.value);
        load(app);
        ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
        EXPECT_EQ(reported(), "Cannot read file " + c.file + ": " + c.file +
                                  " is a link, and a file named by a value is not reached through links.");
        EXPECT_EQ(count("SELECT COUNT(*) FROM Items"), 3);
    }
}

// A FIFO's reader that reads slowly but steadily gets the whole export, however long it takes
// to empty a page of the pipe; one that stops reading while it keeps the pipe open ends the
// export with an error once it has taken nothing for the program's wait.
TEST_F(TableOps, AnExportToAFifoGoesAtItsReadersPace)
{
    createItems();
    ExecuteSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 380) "
               "INSERT INTO Items (code, name, price) SELECT 'c' || i, 'Item ' || i || ' of the long list', i FROM n");
    const QString folder = GetAppDataPath("Export");
    EXPECT_EQ(runTable({P(269, "5"), P(96, "Export"), P(93, "Items"), P(236, "regular.csv"), P(105, "R")}),
              folder + "regular.csv");
    const QByteArray rows = FileBytes(folder + "regular.csv");
    ASSERT_GT(rows.size(), 3 * 4096);
    const auto restore = qScopeGuard([] { SetStreamWriteWait(5000); });
    const struct {
        const char* label;
        int wait;       // ms
        bool stops;     // after its first 1000 bytes, for 6 s
        QString error;  // %1: the file
    } readers[] = {
        // 128 bytes every 50 ms: a page of the pipe takes it over 1.5 s.
        {"a slow reader", 1000, false, ""},
        {"a reader that stops", 5000, true, "Cannot write file %1: the program reading it took nothing for 5 s."},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.label);
        SetStreamWriteWait(r.wait);
        const QString fifo = folder + "slow.csv";
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);  // one page
        std::atomic<bool> exported{false};
        QByteArray received;
        std::thread reading([&] {
            char chunk[128];
            for (;;) {
                pollfd ready{reader, POLLIN, 0};
                if (::poll(&ready, 1, 10000) <= 0) break;
                const ssize_t n = ::read(reader, chunk, sizeof chunk);
                if (n < 0 && errno == EAGAIN) continue;
                if (n <= 0) break;  // the export has closed it
                received.append(chunk, n);
                if (r.stops && received.size() >= 1000) {
                    // Keeps the pipe open, reading nothing, for 6 s or until the export ended.
                    for (int i = 0; i < 600 && !exported; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(reader);
        });
        const QString result =
            runTable({P(269, "5"), P(96, "Export"), P(93, "Items"), P(236, "slow.csv"), P(105, "R")});
        exported = true;
        reading.join();
        EXPECT_EQ(result, r.error.isEmpty() ? fifo : "error: " + r.error.arg(fifo));
        if (!r.stops) {
            EXPECT_TRUE(received == rows) << received.size() << " bytes, not " << rows.size();
        }
        QFile::remove(fifo);
    }
}

// An export onto an existing file, overwrite off, appends after its bytes as they are
// (Windows-1252 letters, CR LF); with overwrite on the file is replaced.
TEST_F(TableOps, AnExportAppendsAfterTheOldBytes)
{
    createItems();
    const QString path = GetAppDataPath("Export") + "items.csv";
    const QByteArray old = "Caf\xe9;Cr\xe8me;1\r\nNa\xefve;\x80;2\r\n";
    const QByteArray rows = "a1;Apple;2.5\nb2;Pear;4\nc3;Plum;4\n";
    const struct {
        const char* overwrite;
        QByteArray after;
    } cases[] = {{"0", old + rows}, {"1", "Code;Name;Price\n" + rows}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overwrite);
        writeFile(path, old);
        EXPECT_EQ(runTable({P(269, "5"), P(96, "Export"), P(93, "Items"), P(236, "items.csv"), P(240, "1"),
                            P(258, c.overwrite), P(105, "R")}),
                  path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.after);
    }
}

// An export that stops at a row it cannot read says what it left in the file: an append is
// cut back to the old bytes, or, when another program wrote after its first rows meanwhile,
// left as it is with the number of its rows that remain; an overwrite leaves the old file.
TEST_F(TableOps, AnExportStoppedByARowTellsWhatItLeftInTheFile)
{
    // "Items" is a view whose prices pass through RowCheck.
    const QString path = GetAppDataPath("Export") + "items.csv";
    RowCheck check{path};
    const QVariant handle = LocalConnection().Database().driver()->handle();
    ASSERT_STREQ(handle.typeName(), "sqlite3*");
    sqlite3* db = *static_cast<sqlite3* const*>(handle.data());
    ASSERT_EQ(sqlite3_create_function_v2(db, "row_check", 2, SQLITE_UTF8, &check, &RowCheck::Call, nullptr, nullptr,
                                         nullptr),
              SQLITE_OK);
    ExecuteSQL("CREATE TABLE ItemRows (ItemNom integer primary key, Items VARCHAR(1), code TEXT, name TEXT, price REAL)");
    ExecuteSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
               "INSERT INTO ItemRows (code, name, price) SELECT 'c' || i, 'Item ' || i, i FROM n");
    ExecuteSQL("CREATE VIEW Items AS SELECT ItemNom, Items, code, name, row_check(ItemNom, price) AS price FROM ItemRows");

    const QByteArray old = "Caf\xe9;old;1\r\n";
    const QString failure = "row 9000 cannot be read Unable to fetch row";
    const struct {
        const char* label;
        const char* overwrite;
        qint64 otherAt;
        QString ending;  // of the error, after the row's own
    } cases[] = {
        {"an append alone", "0", 0, ". The export to " + path + " was given up. It was cut back to its old length."},
        {"an append followed by another program's line", "0", 8000,
         ". The export to " + path +
             " was given up. It was left as it is: another program wrote to it after the new lines. %1 rows of this "
             "export remain in it."},
        {"an overwrite", "1", 8000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(path, old);
        check.otherAt = c.otherAt;
        const QString error = runTable({P(269, "5"), P(96, "Export"), P(93, "Items"), P(236, "items.csv"), P(240, "1"),
                                        P(258, c.overwrite), P(105, "R")});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QByteArray expected = old;
        QString ending = c.ending;
        if (c.otherAt > 0 && QByteArray(c.overwrite) == "0") {
            // The rows that went out before the other program wrote stay, each whole, in order.
            const QList<QByteArray> lines = bytes.mid(old.size()).split('\n');
            const qsizetype ours = lines.size() - 2;
            ASSERT_GT(ours, 0);
            for (qsizetype i = 0; i < ours; ++i)
                expected += "c" + QByteArray::number(i + 1) + ";Item " + QByteArray::number(i + 1) + ";" +
                            QByteArray::number(i + 1) + "\n";
            expected += "other;1\r\n";
            ending = ending.arg(ours);
        } else if (c.otherAt > 0) {
            expected += "other;1\r\n";  // the other program's line after the old file, which stays
        }
        EXPECT_EQ(error, "error: " + failure + ending);
        EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, not " << expected.size() << ", ending "
                                       << bytes.right(40).toStdString();
    }
    ExecuteSQL("DROP VIEW Items");
    sqlite3_create_function_v2(db, "row_check", 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(TableOps, AnExportArchivesItsFile)
{
    createItems();
    const QString result = runTable({P(269, "5"), P(96, "Export"), P(93, "Items"), P(236, "items.csv"), P(312, "1"),
                                     P(105, "R")});
    const QString archive = GetAppDataPath("Export/Archive") + "archive00001.txt";
    ASSERT_TRUE(QFile::exists(archive));
    EXPECT_EQ(ReadFile(archive), ReadFile(result));
    EXPECT_EQ(ReadFile(archive).count(QChar(10)), 3);
}

// On the direct connection the counts and aggregates read the server's table, not a local
// table of that name; a table the server does not have counts "0".
TEST_F(TableOps, CountsOfADirectTableReadTheServerDatabase)
{
    MariaDbServer& db = MariaDbServer::shared();
    const QString name = db.createDatabase("direct_counts");
    db.execRoot("CREATE TABLE direct_counts.Products (id INT PRIMARY KEY, code VARCHAR(10), price DOUBLE);"
                "INSERT INTO direct_counts.Products VALUES (1, 'a1', 2.5), (2, 'b2', 4), (3, 'c3', 4), (4, 'd4', 1);");
    SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
    const QString products = "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;price;Price;c2;x");
    const QString missing = "Gone|" + P(126, "T18") + "|" + P(27, "code;Code;c1;x");
    const struct {
        QStringList items;
        const char* expected;
    } cases[] = {
        {{P(269, "6"), P(98, "Num of Rows"), P(93, "Products"), P(105, "R")}, "4"},
        {{P(269, "7"), P(100, "Sum"), P(93, "Products"), P(104, "Price"), P(105, "R")}, "11.5"},
        {{P(269, "7"), P(100, "Count distinct"), P(93, "Products"), P(104, "Price"), P(105, "R")}, "3"},
        {{P(269, "6"), P(98, "Num of Rows"), P(93, "Gone"), P(105, "R")}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.join('|').toStdString());
        AppBuilder app;
        app.appLine("DirectDbAccess=1").line("Fromserver", products).line("Fromserver", missing);
        app.variable("R", "").screen("Main").action("Op", "Mathematical", c.items).action("Done", "Holde");
        load(app);
        EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
        EXPECT_EQ(value("R"), QString(c.expected));
    }
}
