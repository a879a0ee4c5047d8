#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/StatementServices.h"
#include "library/ExportFile.h"
#include "platform/FormatSettings.h"
#include "support/AppBuilder.h"
#include "support/FakeHttpServer.h"
#include "support/MariaDbServer.h"
#include "support/MessageCapture.h"
#include "support/FileSizeLimit.h"
#include "support/PelmoraTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlField>
#include <QSqlRecord>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::ordered_json;

std::unique_ptr<TPelField> field(const QString& local, const QString& display, const QString& type, bool index = false)
{
    auto f = std::make_unique<TPelField>();
    f->LocalName = local;
    f->DisplayName = display;
    f->DataType = type;
    f->IsIndex = index;
    return f;
}

class LocalTablesTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: logged errors are not reported
        OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
        CreateSystemTables();
    }
    void TearDown() override
    {
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }

    // An import table "Items" with Code (Text, index), Qty (Number), Made (DateTime).
    static std::unique_ptr<TPelTable> items()
    {
        auto t = std::make_unique<TPelTable>();
        t->name = "Items";
        t->TableName = "Items";
        t->Delimiter = ';';
        t->Fields.push_back(field("Code", "Item code", "Text", true));
        t->Fields.push_back(field("Qty", "Quantity", "Number"));
        t->Fields.push_back(field("Made", "Made on", "DateTime"));
        return t;
    }

    QStringList rows(const QString& sql)
    {
        auto q = SelectSQL(sql);
        QStringList result;
        for (; !q->Eof(); q->Next()) {
            QStringList values;
            for (int i = 0; i < q->FieldCount(); ++i) values << q->Value(i).toString();
            result << values.join('|');
        }
        return result;
    }
    static QStringList fileLines(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {"<missing>"};
        QStringList lines;
        QTextStream in(&f);
        while (!in.atEnd()) lines << in.readLine();
        return lines;
    }
    static QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Every way of writing a table to a file: export over it, export appending, dump.
    static inline const QByteArray Roads[] = {"overwrite", "append", "dump"};
    // A file such a road finds: Windows-1252 letters and CR LF.
    static inline const QByteArray OldExport = "Caf\xe9;old\r\nrow;2\r\n";
    static void exportTableTo(const QByteArray& road, const QString& out)
    {
        if (road == "overwrite") ExportTableToFile(*items(), nullptr, true, true, false, out);
        else if (road == "append") ExportTableToFile(*items(), nullptr, true, false, false, out);
        else DumpTableToCsv(*items(), nullptr, out);
    }
    // True when process pid has a file open in target's folder, other than target, with bytes
    // in it: a new file being written beside it (a named temporary file or an unnamed one).
    static bool writesBeside(qint64 pid, const QString& target)
    {
        const QString folder = QFileInfo(target).absolutePath() + "/";
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
            const QString file = fd.symLinkTarget();
            if (file.startsWith(folder) && file != target && fd.size() > 0) return true;
        }
        return false;
    }
    // The table "Items" with rows rows: codes "C1", "C2", ..., quantities 1.5, 2.5, ...
    static void fillItems(int rows)
    {
        CreateLocalTable(nullptr, *items(), QString());
        ExecuteSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                  "INSERT INTO Items (Code, Qty, Made) SELECT 'C' || i, i + 0.5, '2024-01-02' FROM n")
                       .arg(rows));
    }
};

TEST_F(LocalTablesTest, SqlNamesAreUsableInStatementsWhateverTheDefinitionSays)
{
    TPelTable t;
    t.TableName = "Stock_List";
    EXPECT_EQ(GetTableSqlName(t, nullptr), "Stock_List");
    t.TableName = "odd;name";
    EXPECT_EQ(GetTableSqlName(t, nullptr), "`odd;name`");

    t.TableType = ttServer;
    t.Offline = true;
    t.CdsId = "tbl-42";
    EXPECT_EQ(GetTableSqlName(t, nullptr), "`tbl-42`");
    t.CdsId = "x`; DROP TABLE y";
    EXPECT_EQ(GetTableSqlName(t, nullptr), "`x``; DROP TABLE y`");
    EXPECT_EQ(SqlNameBare(GetTableSqlName(t, nullptr)), "x`; DROP TABLE y");
    EXPECT_EQ(GetTableCdsId(t, nullptr), "x`; DROP TABLE y");

    t.UseAction = true;
    t.ActionValue = "TableNameAction";
    EXPECT_EQ(GetTableSqlName(t, nullptr), "");
    EXPECT_EQ(GetTableCdsId(t, nullptr), "");
    EXPECT_FALSE(TableHasRecords(t, nullptr));
    const int tablesBefore = rows("SELECT COUNT(*) FROM sqlite_master").first().toInt();
    CreateLocalTable(nullptr, t, QString());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM sqlite_master").first().toInt(), tablesBefore);
}

TEST_F(LocalTablesTest, ATableNamedByAnActionTakesItsNameFromTheRunningApp)
{
    AppBuilder def;
    def.variable("TableVar", "Sales 2024");
    TAppPanel app;
    app.InitFromText("", def.text(), false);
    app.FServerMessage = "note for the server";

    TPelTable t;
    t.name = "Sales";
    t.TableName = "Sales";
    t.UseAction = true;
    t.ActionValue = "TableVar";
    t.Fields.push_back(field("Amount", "Amount", "Number"));
    EXPECT_EQ(GetTableSqlName(t, &app), "`Sales 2024`");
    EXPECT_EQ(GetTableCdsId(t, &app), "Sales 2024");
    CreateLocalTable(&app, t, QString());
    EXPECT_TRUE(TableExists("Sales 2024"));
    EXPECT_FALSE(TableHasRecords(t, &app));
    ExecuteSQL("INSERT INTO `Sales 2024` (Amount) VALUES (1)");
    EXPECT_TRUE(TableHasRecords(t, &app));

    // A download sends the running app's server message.
    FakeHttpServer server;
    server.setDefault([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json({{"error", ""}, {"data", ""}, {"count", "0"}, {"offset", "0"}});
    });
    auto plain = items();
    DownloadTable(&app, server.url("/data"), *plain);
    EXPECT_EQ(server.lastJson()["msg"], "note for the server");
}

TEST_F(LocalTablesTest, ColumnIdsAndFieldLookups)
{
    MessageCapture messages;
    TPelTable t;
    t.name = "Orders";
    t.Fields.push_back(field("a", "Name", "Text"));
    t.Fields.push_back(field("b", "a", "Text"));
    t.Fields.push_back(field("c", "Name", "Text"));
    t.Fields[0]->CdsId = "17";
    t.Fields[2]->CdsId = "99";

    EXPECT_EQ(GetColumnCdsId("Search", t, "ItemNom", "Id"), "0");
    EXPECT_EQ(GetColumnCdsId("Search", t, "x", "Name"), "17");  // the first field of that name
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(GetColumnCdsId("Search", t, "x", "Missing"), "");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, "Error in action Search\r\nCannot find column Missing in table Orders");

    EXPECT_EQ(FieldIndexByName("a", t.Fields), 0);  // a LocalName wins over a DisplayName
    EXPECT_EQ(FieldIndexByName("Name", t.Fields), 0);
    EXPECT_EQ(FieldIndexByName("c", t.Fields), 2);
    EXPECT_EQ(FieldIndexByName("name", t.Fields), -1);
}

TEST_F(LocalTablesTest, FieldTypesOfResultsMapToFourSqlTypes)
{
    MariaDbServer& server = MariaDbServer::shared();
    SetDirectDatabase(server.createDatabase("field_types"), server.serverAddress(), server.user(), server.password());
    ExecuteServerSQL("CREATE TABLE t (i INT, s SMALLINT, b BIGINT, d DOUBLE, m DECIMAL(10,2), f FLOAT, "
                     "dt DATETIME, da DATE, v VARCHAR(5), x TEXT)");
    const QStringList expected = {"INTEGER", "INTEGER", "INTEGER", "REAL", "REAL", "REAL",
                                  "DATETIME", "DATETIME", "TEXT", "TEXT"};
    auto q = SelectServerSQL("SELECT * FROM t");
    QStringList types;
    for (int i = 0; i < q->FieldCount(); ++i) types << FieldTypeToSqlType(q->SqlQuery().record().field(i));
    EXPECT_EQ(types, expected);

    ExecuteSQL("CREATE TABLE lt (i INTEGER, r REAL, t TEXT)");
    auto lq = SelectSQL("SELECT * FROM lt");
    types.clear();
    for (int i = 0; i < lq->FieldCount(); ++i) types << FieldTypeToSqlType(lq->SqlQuery().record().field(i));
    EXPECT_EQ(types, QStringList({"INTEGER", "REAL", "TEXT"}));
}

TEST_F(LocalTablesTest, CreateLocalTableBuildsColumnsAndIndexes)
{
    auto t = items();
    t->CaseInsensitive = true;
    t->PrimaryKey = "Code";
    CreateLocalTable(nullptr, *t, QString());

    auto q = GetQuery();
    q->SetSQL("PRAGMA table_info(Items)");
    q->Open();
    QStringList columns;
    for (; !q->Eof(); q->Next()) columns << q->AsString("name") + " " + q->AsString("type").toUpper();
    EXPECT_EQ(columns, QStringList({"ItemNom INTEGER", "Items VARCHAR(1)", "Code TEXT", "Qty REAL", "Made DATETIME"}));
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Items' ORDER BY name"),
              QStringList({"idx_Items_1", "idx_Items_Code"}));

    ExecuteSQL("INSERT INTO Items (Code, Qty) VALUES ('abc', 1)");
    EXPECT_EQ(rows("SELECT Qty FROM Items WHERE Code = 'ABC'"), QStringList({"1"}));  // collate nocase
    EXPECT_THROW(ExecuteSQL("INSERT INTO Items (Code, Qty) VALUES ('ABC', 2)"), EDatabaseError);  // unique
    EXPECT_TRUE(TableHasRecords(*t, nullptr));

    t->CaseInsensitive = false;
    CreateLocalTable(nullptr, *t, QString());  // dropped and created anew
    EXPECT_FALSE(TableHasRecords(*t, nullptr));
    ExecuteSQL("INSERT INTO Items (Code) VALUES ('abc')");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Items WHERE Code = 'ABC'"), QStringList({"0"}));
}

TEST_F(LocalTablesTest, AnOfflineServerTableIsCreatedUnderItsQuotedServerId)
{
    TPelTable t;
    t.name = "Customers";
    t.TableName = "Customers";
    t.TableType = ttServer;
    t.Offline = true;
    t.CdsId = "cust-7";
    t.PrimaryKey = "cid";
    t.Fields.push_back(field("cid", "Id", "Text", true));
    t.Fields.push_back(field("full name", "Name", "Text"));
    CreateLocalTable(nullptr, t, QString());

    EXPECT_TRUE(TableExists("cust-7"));
    EXPECT_TRUE(TableExists("`cust-7`"));
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'cust-7' ORDER BY name"),
              QStringList({"idx_cust-7_1", "idx_cust-7_cid"}));
    ExecuteSQL("INSERT INTO `cust-7` (cid, `full name`) VALUES ('1', 'Ann')");
    EXPECT_TRUE(TableHasRecords(t, nullptr));
}

TEST_F(LocalTablesTest, AFailedCreateIsReportedAndTheBackupKeepsTheOldRows)
{
    auto t = items();
    CreateLocalTable(nullptr, *t, QString());
    ExecuteSQL("INSERT INTO Items (Code, Qty, Made) VALUES ('a', 1.5, '2024-01-02')");

    const QString backup = GetAppDataPath("backup") + "Items_backup.csv";
    t->Fields.push_back(field("Code", "Again", "Text"));  // a duplicate column cannot be created
    EXPECT_THROW(CreateLocalTable(nullptr, *t, backup), EDatabaseError);
    EXPECT_EQ(fileLines(backup), QStringList({"Code;Qty;Made", "a;1.5;2024-01-02"}));
    EXPECT_FALSE(TableExists("Items"));
}

TEST_F(LocalTablesTest, TableStructureMatchesOnlyTheExactLayout)
{
    auto t = items();
    EXPECT_FALSE(TableStructureMatches(*t, nullptr));  // missing
    CreateLocalTable(nullptr, *t, QString());
    EXPECT_TRUE(TableStructureMatches(*t, nullptr));

    t->Fields[1]->DataType = "NUMBER";  // any case of Number is REAL
    EXPECT_TRUE(TableStructureMatches(*t, nullptr));
    t->Fields[1]->DataType = "Text";
    EXPECT_FALSE(TableStructureMatches(*t, nullptr));
    t->Fields[1]->DataType = "Number";
    t->Fields[2]->LocalName = "made";  // names compare without regard to case
    EXPECT_TRUE(TableStructureMatches(*t, nullptr));

    t->Fields.pop_back();
    EXPECT_FALSE(TableStructureMatches(*t, nullptr));  // the table has a column more
    t->Fields.push_back(field("Made", "Made on", "DateTime"));
    t->Fields.push_back(field("Extra", "Extra", "Text"));
    EXPECT_FALSE(TableStructureMatches(*t, nullptr));  // the table has a column less
}

TEST_F(LocalTablesTest, DumpAndExportWriteTheColumnsFromTheThirdOn)
{
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    setFormatSettings(fs);
    auto t = items();
    CreateLocalTable(nullptr, *t, QString());
    ExecuteSQL("INSERT INTO Items (Code, Qty, Made) VALUES ('a', 2.5, '2024-01-02 10:00:00')");
    ExecuteSQL("INSERT INTO Items (Code, Qty) VALUES ('b', 3)");

    const QString dump = GetAppDataPath() + "dump.csv";
    DumpTableToCsv(*t, nullptr, dump);
    EXPECT_EQ(fileLines(dump), QStringList({"Code;Qty;Made", "a;2,5;2024-01-02 10:00:00", "b;3;"}));

    const QString out = GetAppDataPath("Export") + "items.txt";
    ExportTableToFile(*t, nullptr, true, false, false, out);
    ExportTableToFile(*t, nullptr, true, false, true, out);  // appends, no second header, archived
    const QStringList twice = {"Item code;Quantity;Made on", "a;2,5;2024-01-02 10:00:00", "b;3;",
                               "a;2,5;2024-01-02 10:00:00", "b;3;"};
    EXPECT_EQ(fileLines(out), twice);
    const QString archive = GetAppDataPath("Export/Archive") + "archive00001.txt";
    EXPECT_EQ(fileLines(archive), twice);

    ExportTableToFile(*t, nullptr, false, true, false, out);  // overwrite without header
    EXPECT_EQ(fileLines(out), QStringList({"a;2,5;2024-01-02 10:00:00", "b;3;"}));

    // With the first archive file gone and the second present, the next copy goes after the
    // second rather than onto it.
    QFile::rename(archive, GetAppDataPath("Export/Archive") + "archive00002.txt");
    ExportTableToFile(*t, nullptr, false, true, true, out);
    EXPECT_EQ(fileLines(GetAppDataPath("Export/Archive") + "archive00003.txt"),
              QStringList({"a;2,5;2024-01-02 10:00:00", "b;3;"}));
    EXPECT_FALSE(QFile::exists(archive));
}

// A real value is written as QString::number(value, 'g', 15) writes it, with the decimal
// separator of the format settings.
TEST_F(LocalTablesTest, RealValuesAreWrittenWithFifteenDigits)
{
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    setFormatSettings(fs);
    QList<double> values{0.0, -0.0, 0.1, 2.5, -3.75, 1.0 / 3, 1e15, 1e14, 123456789012345.0, 1234567890123456.0,
                         1e-4, 1e-5, 0.000123456, 1e100, -1e-300, 5e-324, 1.7976931348623157e308, 4.35, 0.3};
    quint64 bits = 88172645463325252ull;
    for (int i = 0; i < 100000; ++i) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        values << double(bits % 2000000) / 64 << double(qint64(bits)) / double(1 + bits % 1000) << double(bits) * 1e-20;
    }
    for (double v : values)
        ASSERT_EQ(SqlValueText(QVariant(v)), QString::number(v, 'g', 15).replace('.', ',')) << v;
    EXPECT_EQ(SqlValueText(QVariant(std::numeric_limits<double>::infinity())), "inf");
}

// Rows appended to an existing file follow its bytes exactly as they were: Windows-1252
// letters, CR LF line ends and a last line without its break (which gets one).
TEST_F(LocalTablesTest, AnExportAppendsAfterTheOldBytesUnchanged)
{
    fillItems(2);
    const QByteArray rows = "C1;1.5;2024-01-02\nC2;2.5;2024-01-02\n";
    const QString out = GetAppDataPath("Export") + "items.csv";
    const struct {
        const char* label;
        QByteArray before, after;
    } cases[] = {
        {"Windows-1252 and CR LF", "Caf\xe9;1\r\nNa\xefve;\x80 2\r\n", "Caf\xe9;1\r\nNa\xefve;\x80 2\r\n" + rows},
        {"last line unfinished", "Caf\xe9;1\r\nend", "Caf\xe9;1\r\nend\n" + rows},
        {"last line ended by CR", "Caf\xe9;1\r", "Caf\xe9;1\r" + rows},
        {"UTF-8", "K\xc3\xa4se;1\n", "K\xc3\xa4se;1\n" + rows},
        {"empty: no header either", "", rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeBytes(out, c.before);
        ExportTableToFile(*items(), nullptr, true, false, false, out);
        EXPECT_EQ(fileBytes(out), c.after);
    }
}

// An export killed while it writes leaves the old file whole: a replacing export leaves it as
// it was, an append (written in place) leaves its old bytes in front of what was added. The
// test runs itself again as a child that exports a large table, and kills it once the new file
// beside the old one, or the appended file past its old end, has bytes in it.
TEST_F(LocalTablesTest, AnExportKilledWhileWritingLeavesTheOldFileWhole)
{
    const QByteArray road = qgetenv("PELMORA_EXPORT_CHILD");
    if (!road.isEmpty()) {
        CloseLocalDatabase();
        OpenLocalDatabase(qEnvironmentVariable("PELMORA_EXPORT_DATABASE"));
        exportTableTo(road, qEnvironmentVariable("PELMORA_EXPORT_FILE"));
        return;
    }
    fillItems(300000);
    const QString folder = GetAppDataPath("Export");
    const QString out = folder + "items.csv";
    for (const QByteArray& road : Roads) {
        SCOPED_TRACE(road.toStdString());
        writeBytes(out, OldExport);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELMORA_EXPORT_CHILD", QString::fromLatin1(road));
        env.insert("PELMORA_EXPORT_DATABASE", LocalDatabaseFile());
        env.insert("PELMORA_EXPORT_FILE", out);
        env.insert("TMPDIR", homeDir());  // the killed child's own home goes with this test's
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LocalTablesTest.AnExportKilledWhileWritingLeavesTheOldFileWhole"});
        ASSERT_TRUE(child.waitForStarted());
        bool writing = false;
        QElapsedTimer waited;
        waited.start();
        const bool appends = road == "append";
        while (!writing && !child.waitForFinished(1) && waited.elapsed() < 60000)
            writing = appends ? QFileInfo(out).size() > OldExport.size() : writesBeside(child.processId(), out);
        if (writing) ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        ASSERT_TRUE(writing) << "the child ended before it wrote: " << child.readAllStandardOutput().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        if (appends) {
            EXPECT_TRUE(fileBytes(out).startsWith(OldExport));
        } else {
            EXPECT_EQ(fileBytes(out), OldExport);
        }
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) QFile::remove(folder + name);
    }
}

// A write that falls short (a full disk) is an error, and the old file stays as it was, with
// nothing left beside it.
TEST_F(LocalTablesTest, AnExportThatCannotBeWrittenWholeFailsAndLeavesTheOldFile)
{
    fillItems(20000);  // about 500 KB as text
    const QString folder = GetAppDataPath("Export");
    const QString out = folder + "items.csv";
    for (const QByteArray& road : Roads) {
        SCOPED_TRACE(road.toStdString());
        writeBytes(out, OldExport);
        QString error;
        {
            FileSizeLimit full(100 * 1024);
            try {
                exportTableTo(road, out);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }
        EXPECT_TRUE(error.startsWith("Cannot write file " + out + ": ")) << error.toStdString();
        EXPECT_EQ(fileBytes(out), OldExport);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"items.csv"});
    }
}

// An append writes at the file's end in place: the file stays the same file (what another
// program appends through a handle it opened before is kept, after the rows). A write that
// falls short (a full disk) once part of the rows went out, and an append given up half-way,
// cut the file back to its old length; the error says so.
TEST_F(LocalTablesTest, AnAppendWritesInPlaceAndIsCutBackWhenItFallsShort)
{
    fillItems(2);
    const QString folder = GetAppDataPath("Export");
    const QString out = folder + "items.csv";
    writeBytes(out, OldExport);
    QFile other(out);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Append));
    ExportTableToFile(*items(), nullptr, true, false, false, out);
    ASSERT_EQ(other.write("other;1\r\n"), 9);
    other.close();
    EXPECT_EQ(fileBytes(out), OldExport + "C1;1.5;2024-01-02\nC2;2.5;2024-01-02\nother;1\r\n");

    fillItems(20000);  // about 500 KB as text
    writeBytes(out, OldExport);
    QString error;
    {
        FileSizeLimit full(100 * 1024);
        try {
            ExportTableToFile(*items(), nullptr, true, false, false, out);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    EXPECT_TRUE(error.startsWith("Cannot write file " + out + ": ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(". It was cut back to its old length.")) << error.toStdString();
    EXPECT_EQ(fileBytes(out), OldExport);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"items.csv"});

    // Lines beyond one buffer are on disk before the export gives up.
    {
        TExportFile file(out, true);
        for (int i = 0; i < 10000; ++i) file.WriteLine(u"a line of an export that is given up");
        EXPECT_GT(QFileInfo(out).size(), OldExport.size());
    }
    EXPECT_EQ(fileBytes(out), OldExport);
}

// An append that fails takes back only its own bytes. What another program appends meanwhile
// (through a handle of its own, at the end of the file) stays: when it landed before the new
// lines they alone are cut away; when it landed after some of them the file is left as it is
// and the error says so; when nothing of the new lines went out nothing is cut.
TEST_F(LocalTablesTest, AFailedAppendRemovesOnlyItsOwnBytes)
{
    const QString out = GetAppDataPath("Export") + "items.csv";
    const QByteArray others = "other;1\r\n";
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    // How the export ends: its last write fails, it is dropped, or its rows fail (GiveUp).
    enum TEnd { enFails, enDropped, enGivenUp };
    const struct {
        const char* label;
        bool oursFirst;  // lines of ours beyond one buffer go out before the other program's line
        bool oursAfter;  // ... or after it
        TEnd end;
        QString ending;  // of the error; %1: the lines of ours in the file
    } cases[] = {
        {"the first write fails whole", false, false, enFails, reason},
        {"a failure after ours and then theirs went out", true, false, enFails,
         ". It was left as it is: another program wrote to it after the new lines. %1 rows of this export remain in "
         "it."},
        {"given up after ours and then theirs went out", true, false, enDropped, {}},
        {"its rows failing after ours and then theirs went out", true, false, enGivenUp,
         "The export to " + out +
             " was given up. It was left as it is: another program wrote to it after the new lines. %1 rows of this "
             "export remain in it."},
        {"a failure after theirs and then ours went out", false, true, enFails, ". It was cut back to its old length."},
        {"its rows failing after theirs and then ours went out", false, true, enGivenUp,
         "The export to " + out + " was given up. It was cut back to its old length."},
        {"its rows failing before any of ours went out", false, false, enGivenUp, ""},
    };
    auto writeOurs = [](TExportFile& file) {
        for (int i = 0; i < 10000; ++i) file.WriteLine(u"a line of an export that fails");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeBytes(out, OldExport);
        QFile other(out);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        QString error;
        QByteArray expected = OldExport + others;
        qsizetype ours = 0;
        {
            TExportFile file(out, true);
            if (c.oursFirst) {
                writeOurs(file);
                ASSERT_GT(QFileInfo(out).size(), OldExport.size());
                expected = fileBytes(out) + others;
                ours = expected.count('\n') - OldExport.count('\n') - 1;
            }
            ASSERT_EQ(other.write(others), others.size());
            if (c.oursAfter) writeOurs(file);
            if (c.end == enFails) {
                file.WriteLine(u"the last line");
                FileSizeLimit full(QFileInfo(out).size());
                try {
                    file.Commit();
                } catch (const std::exception& e) {
                    error = QString::fromUtf8(e.what());
                }
            } else if (c.end == enGivenUp) {
                error = file.GiveUp();
            }
        }
        const QString ending = c.ending.contains("%1") ? c.ending.arg(ours) : c.ending;
        if (c.end == enFails) {
            EXPECT_TRUE(error.startsWith("Cannot write file " + out + ": " + reason)) << error.toStdString();
            EXPECT_TRUE(error.endsWith(ending)) << error.toStdString();
        } else if (c.end == enGivenUp) {
            EXPECT_EQ(error, ending);
        }
        const QByteArray bytes = fileBytes(out);
        EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, not " << expected.size() << ", ending "
                                       << bytes.right(40).toStdString();
    }
}

// A FIFO or a device is written as a stream on every road: the rows reach the reader, the
// export succeeds with nothing to sync or cut back, and the FIFO stays a FIFO (no file takes
// its place).
TEST_F(LocalTablesTest, AnExportToAFifoReachesItsReader)
{
    fillItems(2);
    const QString folder = GetAppDataPath("Export");
    const QString regular = folder + "regular.csv";
    const QString pipe = folder + "pipe.csv";
    for (const QByteArray& road : Roads) {
        SCOPED_TRACE(road.toStdString());
        // What the road writes to an existing empty file is what the reader should get.
        writeBytes(regular, "");
        exportTableTo(road, regular);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Open before the export, without waiting for it: the rows wait in the pipe.
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_NO_THROW(exportTableTo(road, pipe));
        QByteArray received;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(reader, chunk, sizeof chunk)) > 0) received.append(chunk, n);
        ::close(reader);
        EXPECT_EQ(received, fileBytes(regular));
        struct stat st {};
        EXPECT_TRUE(::stat(QFile::encodeName(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        QFile::remove(pipe);
    }
    // A device takes appended rows as they come.
    EXPECT_NO_THROW(ExportTableToFile(*items(), nullptr, true, false, false, "/dev/null"));
}

// A FIFO or pipe must have a reader that keeps reading, on every road: with none the export
// fails at once naming it; one that leaves, or stops taking bytes while it keeps the pipe
// open, fails the export (and the process lives on); one that reads to the end gets every
// row. The same for a pipe named through /proc/self/fd, as /dev/stdout names a piped output.
TEST_F(LocalTablesTest, AnExportToAFifoOrPipeEndsWhateverItsReaderDoes)
{
    fillItems(20000);  // about 500 KB as text: more than a pipe holds
    SetStreamWriteWait(300);
    const auto restore = qScopeGuard([] { SetStreamWriteWait(5000); });
    const QString folder = GetAppDataPath("Export");
    const QString regular = folder + "regular.csv";
    const QString fifo = folder + "pipe.csv";
    enum TReader { rdNone, rdReadsAll, rdLeaves, rdStops };
    const struct {
        const char* label;
        TReader reader;
        QString error;  // %1: the file
    } readers[] = {
        {"no reader", rdNone, "Cannot open file %1: no program reads from it."},
        {"a reader that reads", rdReadsAll, ""},
        {"a reader that leaves", rdLeaves, "Cannot write file %1: the program reading it has closed it."},
        {"a reader that stops reading", rdStops, "Cannot write file %1: the program reading it took nothing for 0.3 s."},
    };
    for (const QByteArray& road : Roads) {
        writeBytes(regular, "");
        exportTableTo(road, regular);
        const QByteArray rows = fileBytes(regular);
        for (const bool named : {true, false}) {
            for (const auto& r : readers) {
                SCOPED_TRACE(road.toStdString() + (named ? ", a FIFO, " : ", a pipe, ") + r.label);
                QString target = fifo;
                int reader = -1;
                int writer = -1;  // the pipe's own write end, named through /proc/self/fd
                if (named) {
                    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
                    if (r.reader != rdNone) {
                        reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
                        ASSERT_GE(reader, 0);
                    }
                } else {
                    int ends[2];
                    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
                    reader = ends[0];
                    writer = ends[1];
                    target = QStringLiteral("/proc/self/fd/%1").arg(writer);
                    if (r.reader == rdNone) reader = (::close(reader), -1);
                }
                // The reader, in a thread of its own; it waits at most 10 s for the next bytes.
                std::atomic<bool> exported{false};
                QByteArray received;
                std::thread reading([&] {
                    if (reader < 0) return;
                    char chunk[4096];
                    for (;;) {
                        pollfd ready{reader, POLLIN, 0};
                        if (::poll(&ready, 1, 10000) <= 0) break;
                        const qsizetype wanted = r.reader == rdReadsAll ? qsizetype(sizeof chunk)
                                                                          : std::min<qsizetype>(sizeof chunk, 1000 - received.size());
                        const ssize_t n = ::read(reader, chunk, size_t(wanted));
                        if (n < 0 && errno == EAGAIN) continue;
                        if (n <= 0) break;
                        received.append(chunk, n);
                        if (r.reader != rdReadsAll && received.size() == 1000) break;
                    }
                    // One that stops keeps the pipe open until the export has ended.
                    while (r.reader == rdStops && !exported) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ::close(reader);
                });
                QString error;
                try {
                    exportTableTo(road, target);
                } catch (const std::exception& e) {
                    error = QString::fromUtf8(e.what());
                }
                exported = true;
                if (writer >= 0) ::close(writer);  // the reader sees the end once the export's is closed too
                reading.join();
                EXPECT_EQ(error, r.error.isEmpty() ? QString() : r.error.arg(target));
                if (r.reader == rdReadsAll) {
                    EXPECT_TRUE(received == rows) << received.size() << " bytes, not " << rows.size();
                }
                if (named) {
                    struct stat st {};
                    EXPECT_TRUE(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
                    QFile::remove(fifo);
                }
            }
        }
    }
    // A device needs no reader.
    EXPECT_NO_THROW(ExportTableToFile(*items(), nullptr, true, false, false, "/dev/null"));
}

// The data server for downloads: answers "csv" requests from a list of chunks, in order.
class DownloadTest : public LocalTablesTest {
protected:
    void SetUp() override
    {
        LocalTablesTest::SetUp();
        Pelmora::ServerKey = "KEY-1";
        Pelmora::ClientId = "device-1";
        Pelmora::AppName = "Shop";
        FServer.onPost("/data", [this](const FakeHttpServer::Request& r) {
            const ordered_json request = r.json();
            if (request["cmd"] == "crc") return FakeHttpServer::Reply::json({{"ok", "1"}});
            std::lock_guard<std::mutex> l(FLock);
            if (FChunks.empty()) return FakeHttpServer::Reply::json({{"error", "no more"}});
            ordered_json chunk = FChunks.front();
            FChunks.erase(FChunks.begin());
            return FakeHttpServer::Reply::json(chunk);
        });
        FTable = items();
        FTable->HasHeader = true;
        FTable->PrimaryKey = "Code";
        CreateLocalTable(nullptr, *FTable, QString());
        ExecuteSQL("INSERT INTO Items (Code, Qty) VALUES ('old', 1)");
    }
    void chunks(std::vector<ordered_json> list)
    {
        std::lock_guard<std::mutex> l(FLock);
        FChunks = std::move(list);
    }
    std::vector<ordered_json> sent(const std::string& cmd)
    {
        std::vector<ordered_json> result;
        for (const auto& r : FServer.requests()) {
            const ordered_json j = r.json();
            if (j["cmd"] == cmd) result.push_back(j);
        }
        return result;
    }

    FakeHttpServer FServer;
    std::mutex FLock;
    std::vector<ordered_json> FChunks;
    std::unique_ptr<TPelTable> FTable;
};

TEST_F(DownloadTest, ChunksReplaceTheTableAndTheDownloadIsConfirmed)
{
    chunks({
        {{"error", ""}, {"data", "Code;Qty;Made\na;1;\nb;2;"}, {"count", "3"}, {"append", "0"}, {"offset", "3"},
         {"filechecksum", "c1"}},
        {{"error", ""}, {"data", "c;3;\r\nd;4;\r\n"}, {"count", "2"}, {"offset", "0"}, {"filechecksum", "c2"}},
    });
    DownloadTable(nullptr, FServer.url("/data"), *FTable);
    EXPECT_EQ(rows("SELECT Code, Qty FROM Items ORDER BY Code"), QStringList({"a|1", "b|2", "c|3", "d|4"}));

    const auto csv = sent("csv");
    ASSERT_EQ(csv.size(), 2u);
    const ordered_json first = {{"cmd", "csv"}, {"key", "KEY-1"}, {"srv", "4"}, {"appid", "device-1"},
                                {"client", "osx"}, {"ver", "7.0.134"}, {"app", "Shop"}, {"filename", "Items"},
                                {"msg", ""}, {"offset", 0}, {"force", 0}};
    EXPECT_EQ(csv[0].dump(), first.dump());
    EXPECT_EQ(csv[1]["offset"], 3);
    const auto crc = sent("crc");
    ASSERT_EQ(crc.size(), 1u);
    const ordered_json expectedCrc = {{"cmd", "crc"}, {"key", "KEY-1"}, {"srv", "4"}, {"appid", "device-1"},
                                      {"ver", "7.0.134"}, {"client", "osx"}, {"app", "Shop"},
                                      {"filename", "Items"}, {"filechecksum", "c2"}, {"msg", ""}};
    EXPECT_EQ(crc[0].dump(), expectedCrc.dump());
}

TEST_F(DownloadTest, AppendKeepsLocalRowsAndAnEmptyTableIsForced)
{
    chunks({{{"error", ""}, {"data", "a;1;"}, {"count", "1"}, {"append", "1"}, {"offset", "0"}}});
    DownloadTable(nullptr, FServer.url("/data"), *FTable);
    EXPECT_EQ(rows("SELECT Code FROM Items ORDER BY Code"), QStringList({"a", "old"}));
    EXPECT_EQ(sent("crc").size(), 0u);  // no checksum received, nothing to confirm

    ExecuteSQL("DELETE FROM Items");
    chunks({{{"error", ""}, {"data", ""}, {"count", "0"}, {"offset", "0"}, {"filechecksum", "c"}}});
    DownloadTable(nullptr, FServer.url("/data"), *FTable);
    EXPECT_EQ(sent("csv").back()["force"], 1);
    EXPECT_EQ(sent("crc").size(), 1u);
}

TEST_F(DownloadTest, BadChunksRaiseAndAreNeverConfirmed)
{
    struct Case {
        const char* what;
        ordered_json chunk;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"reply error", {{"error", "Table not found"}, {"data", ""}}, "Table not found"},
        {"line count", {{"error", ""}, {"data", "x;1;\ny;2;"}, {"count", "1"}, {"append", "1"}, {"offset", "0"},
                        {"filechecksum", "c"}}, "Checksum error at Items"},
        {"no offset", {{"error", ""}, {"data", "x;1;"}, {"count", "1"}, {"append", "1"}, {"filechecksum", "c"}}, "offset"},
        {"count not a number", {{"error", ""}, {"data", "x;1;"}, {"count", "one"}, {"append", "1"}, {"offset", "0"}},
         "count"},
        {"import fails", {{"error", ""}, {"data", "old;5;"}, {"count", "1"}, {"append", "1"}, {"offset", "0"},
                          {"filechecksum", "c"}}, "Error importing records into table Items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chunks({c.chunk});
        try {
            DownloadTable(nullptr, FServer.url("/data"), *FTable);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString(e.what()).contains(c.error)) << e.what();
        }
        EXPECT_EQ(sent("crc").size(), 0u);
        EXPECT_EQ(rows("SELECT Code FROM Items"), QStringList({"old"}));
    }
}

TEST_F(DownloadTest, AnOffsetThatDoesNotMoveForwardEndsTheDownloadWithNoChunkStoredTwice)
{
    const auto chunk = [](const char* code, const char* offset) {
        return ordered_json{{"error", ""}, {"data", std::string(code) + ";1;"}, {"count", "1"}, {"append", "1"},
                            {"offset", offset}, {"filechecksum", "c"}};
    };
    const struct {
        const char* what;
        std::vector<ordered_json> replies;
        const char* error;
        QStringList stored;
    } cases[] = {
        {"the same offset again", {chunk("r0", "5"), chunk("r1", "5"), chunk("r2", "5"), chunk("r3", "5")},
         "The server's next offset 5 for Items does not move forward from 5.", {"old", "r0"}},
        {"an earlier offset", {chunk("r0", "5"), chunk("r1", "3"), chunk("r2", "5"), chunk("r3", "9")},
         "The server's next offset 3 for Items does not move forward from 5.", {"old", "r0"}},
        {"a negative offset", {chunk("r0", "-1"), chunk("r1", "0")},
         "The server's next offset -1 for Items does not move forward from 0.", {"old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExecuteSQL("DELETE FROM Items WHERE Code <> 'old'");
        FServer.clearRequests();
        chunks(c.replies);
        try {
            DownloadTable(nullptr, FServer.url("/data"), *FTable);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString(e.what()), c.error);
        }
        EXPECT_EQ(rows("SELECT Code FROM Items ORDER BY Code"), c.stored);
        EXPECT_EQ(sent("csv").size(), size_t(c.stored.size()));
        EXPECT_EQ(sent("crc").size(), 0u);
    }
}

TEST_F(DownloadTest, CreateImportTableDownloadsFromTheAppServer)
{
    Pelmora::CommandLineFiles.reset();  // not local test mode: the app server is asked
    FServer.setDefault([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json(
            {{"error", ""}, {"data", "Code\nz"}, {"count", "2"}, {"append", "0"}, {"offset", "0"}});
    });
    Pelmora::ServerAddress = FServer.url();
    EXPECT_EQ(CreateImportTable("Codes|$00831|$0027Code;Code;Text;10", "codes.csv"), "");
    EXPECT_EQ(rows("SELECT Code FROM Codes"), QStringList({"z"}));
    EXPECT_EQ(FServer.lastJson()["filename"], "Codes");

    FServer.setDefault([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json({{"error", "No such file"}});
    });
    EXPECT_EQ(CreateImportTable("Codes|$00831|$0027Code;Code;Text;10", "codes.csv"), "No such file");
}

}  // namespace
