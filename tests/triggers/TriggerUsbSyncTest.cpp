/*
 * Tests the USB sync trigger, which hands the local SQLite database to a program at the other end
 * of a cable. Reaching the action "Sync" writes "usb.cfg", stores the table and variable mappings
 * in `PelmoraSystemTable` and starts the trigger's polling timer. A short answer in "usb.cfg"
 * makes it reopen the database file and resume the run with "After". `Counterpart` plays the other
 * side on its own named connection. The fixture opens a database in the home folder and sets the
 * client id and name. "After" counts Stock rows, showing which file the resumed run uses. TearDown
 * closes the database and resets the globals.
 */
#include "engine/ErrorLog.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "triggers/TriggerFixture.h"
#include "triggers/TriggerUsbSync.h"
#include "engine/StatementServices.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// The program on the other end of the cable: it reads what the client left, works on the
// database file on its own connection and answers by shortening "usb.cfg".
class Counterpart {
public:
    explicit Counterpart(const QString& dbFile) : FFile(dbFile) {}

    QByteArray config() const
    {
        QFile f(UsbConfigFile());
        // "<missing>" stands for a file that is absent or cannot be opened, so comparisons show
        // that case.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString systemRow(const QString& rectype) const
    {
        QString out = "<none>";
        withDatabase([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            q.exec("SELECT keyfield, datafield FROM PelmoraSystemTable WHERE rectype = '" + rectype + "'");
            int n = 0;
            while (q.next()) {
                out = q.value(0).toString() + ":" + q.value(1).toString();
                ++n;
            }
            if (n > 1) out = "<doubled>";
        });
        return out;
    }
    // Puts a new database in place of the old file, as a counterpart that sends its own data.
    void replaceDatabase(int stockRows)
    {
        // The old file is deleted first, so the new tables start empty instead of adding to the
        // client's data.
        ASSERT_TRUE(QFile::remove(FFile));
        withDatabase([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            q.exec("CREATE TABLE PelmoraSystemTable (keyfield text, datafield text, rectype text)");
            q.exec("CREATE TABLE PelmoraErrorsTable (timefield text, error text)");
            q.exec("CREATE TABLE Stock (ItemNom integer primary key, Stock VARCHAR(1), F1 Text, F2 REAL)");
            // `ItemNom` numbers itself, and F2 runs 0 … stockRows−1.
            for (int i = 0; i < stockRows; ++i) q.exec("INSERT INTO Stock (F1, F2) VALUES ('new', " + QString::number(i) + ")");
        });
    }
    void answer(const QByteArray& text) const
    {
        QFile f(UsbConfigFile());
        // Truncating leaves exactly `text` in the file; its length decides whether the run
        // resumes.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private:
    template <class F>
    void withDatabase(F work) const
    {
        {
            // The inner scope ends the `QSqlDatabase` handle before `removeDatabase`, as Qt
            // requires for a connection still in use. The name "counterpart" keeps this connection
            // apart from the engine's own.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "counterpart");
            db.setDatabaseName(FFile);
            ASSERT_TRUE(db.open());
            work(db);
            db.close();
        }
        QSqlDatabase::removeDatabase("counterpart");
    }
    QString FFile;
};

QString ExportLine(const QString& name, const QStringList& more = {})
{
    // Joins the table name, the kind "Export", the column-list item and any extra items with '|'.
    return (QStringList{name, "Export", P(27, "F1;First;Text;20;F2;Second;Number;10")} + more).join('|');
}

}  // namespace

class UsbSyncTest : public TriggerTest {
protected:
    void SetUp() override
    {
        TriggerTest::SetUp();
        dbFile = QDir(homeDir()).filePath("local.db");
        OpenLocalDatabase(dbFile);
        CreateSystemTables();
        Pelmora::ClientId = "dev-7";
        Pelmora::ClientName = "Van 3";
        kinds.on("After", [this](TScriptedAction&) {
            // The count taken when "After" runs shows which database file the resumed run works
            // on.
            stockRowsSeen = SelectSQL("SELECT COUNT(*) FROM Stock")->Value(0).toInt();
            return faStop;
        });
    }
    void TearDown() override
    {
        TriggerTest::TearDown();
        CloseLocalDatabase();
        Pelmora::ClientId = "";
        Pelmora::ClientName = "";
    }

    // Tables "Stock" (export) and "Daily" (export named by the action "Day"), variables A and
    // B, and the run Day -> Sync (activates "Usb") -> After.
    AppBuilder app() const
    {
        AppBuilder a;
        a.trigger("Usb", "UsbSync");
        a.line("export", ExportLine("Stock")).line("export", ExportLine("Daily", {P(22, "1"), P(24, "Day")}));
        a.variable("A", "1").variable("B", "two words");
        a.screen("One").action("Day", "Scripted").action("Sync", "Synce", {P(1, "Usb;1;0;x")}).action("After", "Scripted");
        return a;
    }
    void createTable(const QString& name, const QString& columns, bool withRow)
    {
        // Quoting is needed for names such as "Stock copy", which contain a space.
        ExecuteSQL("CREATE TABLE " + QuoteIdent(name) + " (" + columns + ")");
        // `DEFAULT VALUES` adds one row with every column at its default.
        if (withRow) ExecuteSQL("INSERT INTO " + QuoteIdent(name) + " DEFAULT VALUES");
    }
    // Loads and runs the app up to the hand-over; "Day" names the local table "Monday".
    TTriggerUsbSync* handOver()
    {
        // `faNext` carries the run on to "Sync", where the hand-over happens.
        kinds.on("Day", [](TScriptedAction& a) {
            a.Value = "Monday";
            return faNext;
        });
        load(app());
        auto* usb = trigger<TTriggerUsbSync>("Usb");
        if (usb) {
            // A running timer means the hand-over took place and polling has begun.
            EXPECT_TRUE(usb->FTimer.isActive());
        }
        // Only "Day" ran, because the run pauses at "Sync" until the answer comes.
        EXPECT_EQ(kinds.executed(), QStringList{"Day"});
        kinds.clearExecuted();
        return usb;
    }
    QStringList errorLogLines() const
    {
        QFile f(GetAppDataPath() + "errors.log");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split("\n", Qt::SkipEmptyParts);
    }

    QString dbFile;
    int stockRowsSeen = -1;
};

TEST_F(UsbSyncTest, HandsTheDatabaseOverAndGoesOnWithTheCounterpartsData)
{
    createTable("Stock", "ItemNom integer primary key, Stock VARCHAR(1), F1 Text, F2 REAL", true);
    // Of these tables, only Stock, "Stock copy" and Monday are listed. The others differ as
    // follows: EmptyStock has no row, Plain is keyed by Id, Narrow lacks F1, Orphan lacks a Stock
    // column, and Tuesday is not the name "Day" gives.
    createTable("EmptyStock", "ItemNom integer primary key, Stock VARCHAR(1), F1 Text", false);
    createTable("Plain", "Id integer primary key, Stock VARCHAR(1), F1 Text", true);
    createTable("Narrow", "ItemNom integer primary key, Stock VARCHAR(1)", true);
    createTable("Orphan", "ItemNom integer primary key, Nowhere VARCHAR(1), F1 Text", true);
    createTable("Stock copy", "ItemNom integer primary key, STOCK VARCHAR(1), F1 Text", true);
    createTable("Monday", "ItemNom integer primary key, Daily VARCHAR(1), F1 Text", true);
    createTable("Tuesday", "ItemNom integer primary key, Daily VARCHAR(1), F1 Text", true);
    // Old rows of both record types; the single rows found later show that they were replaced.
    ExecuteSQL("INSERT INTO PelmoraSystemTable VALUES ('Old', 'old', 'T')");
    ExecuteSQL("INSERT INTO PelmoraSystemTable VALUES ('Old', 'old', 'V')");

    TTriggerUsbSync* usb = handOver();
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->FTimer.interval(), 1000);
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join("\n").toStdString();

    Counterpart other(dbFile);
    // The current date followed by the client id, the client name and two more fields, each ended
    // by CR LF.
    const QByteArray expected = QDate::currentDate().toString("yyyy-MM-dd").toUtf8() + "\r\ndev-7\r\nVan 3\r\nWin\r\n7.0.134\r\n";
    EXPECT_EQ(other.config(), expected);
    EXPECT_EQ(other.systemRow("T"), "Tables:Stock=Stock\nStock=Stock copy\nDaily=Monday\n");
    // The variables are written as name=value pairs ended by CR LF, with the space in "two words"
    // left as is.
    EXPECT_EQ(other.systemRow("V"), "Variables:A=1\r\nB=two words\r\n");

    // A new file with 3 Stock rows, then a 4-byte answer. "After" counting 3 proves that the run
    // reopened the file the counterpart left.
    other.replaceDatabase(3);
    other.answer("OK\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !kinds.executed().isEmpty(); }, 3000));
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(stockRowsSeen, 3) << "the run goes on with the file the counterpart left";
    EXPECT_FALSE(usb->FTimer.isActive());
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join("\n").toStdString();

    // One answer resumes the run once.
    settle(1200);
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
}

TEST_F(UsbSyncTest, OnlyAShortAnswerResumesTheRun)
{
    createTable("Stock", "ItemNom integer primary key, Stock VARCHAR(1), F1 Text, F2 REAL", true);
    const struct {
        const char* name;
        const char* answer;  // null: the file is deleted
        bool resumes;
    } cases[] = {
        {"deleted", nullptr, false},
        {"ten characters", "1234567890", false},
        {"unchanged", "", false},
        {"nine characters with the line break", "1234567\r\n", true},
        {"empty", "-", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshPanel();
        kinds.clearExecuted();
        TTriggerUsbSync* usb = handOver();
        ASSERT_NE(usb, nullptr);
        Counterpart other(dbFile);
        if (!c.answer) QFile::remove(UsbConfigFile());
        else if (QByteArray(c.answer) == "-") other.answer("");
        else if (*c.answer) other.answer(c.answer);
        // Three direct ticks stand in for waiting on the timer.
        for (int tick = 0; tick < 3; ++tick) usb->OnTimer();
        EXPECT_EQ(kinds.executed(), c.resumes ? QStringList{"After"} : QStringList{});
        EXPECT_EQ(usb->FTimer.isActive(), !c.resumes);
        if (c.resumes) {
            // The reopened local file still holds the single row from `createTable`.
            EXPECT_EQ(stockRowsSeen, 1);
        } else {
            // While handed over, the local database is closed, so queries fail.
            EXPECT_THROW(ExecuteSQL("SELECT 1"), EDatabaseError) << "still handed over";
        }
        // Ends the exchange, reopening the database before the next case.
        usb->Deactivate();
    }
}

TEST_F(UsbSyncTest, SwitchingOffEndsTheExchangeWithoutResuming)
{
    createTable("Stock", "ItemNom integer primary key, Stock VARCHAR(1), F1 Text, F2 REAL", true);
    TTriggerUsbSync* usb = handOver();
    ASSERT_NE(usb, nullptr);
    ASSERT_TRUE(QFile::exists(UsbConfigFile()));

    usb->Deactivate();
    EXPECT_FALSE(usb->FTimer.isActive());
    // Switching off deletes "usb.cfg" and reopens the database file.
    EXPECT_FALSE(QFile::exists(UsbConfigFile()));
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM Stock")->Value(0).toInt(), 1) << "the database is open again";
    // An answer written after switching off must not resume the run, even across more than one
    // interval.
    Counterpart(dbFile).answer("OK");
    settle(1300);
    EXPECT_TRUE(kinds.executed().isEmpty());

    // Switching off twice, or without a hand-over, keeps the database as it is.
    usb->Deactivate();
    // A second `Deactivate`, with no hand-over pending, leaves the open file as it was.
    EXPECT_EQ(LocalDatabaseFile(), dbFile);
}

TEST_F(UsbSyncTest, AnUnreadableAnswerIsLoggedOnceAndPollingGoesOn)
{
    createTable("Stock", "ItemNom integer primary key, Stock VARCHAR(1), F1 Text, F2 REAL", true);
    TTriggerUsbSync* usb = handOver();
    ASSERT_NE(usb, nullptr);
    // A folder in the file's place cannot be read as a file, whoever runs the test.
    ASSERT_TRUE(QFile::remove(UsbConfigFile()));
    ASSERT_TRUE(QDir().mkpath(UsbConfigFile()));
    // Four failed reads must add just one "usb.cfg" line to the error log.
    for (int tick = 0; tick < 4; ++tick) usb->OnTimer();
    const QStringList logged = errorLogLines().filter("usb.cfg");
    ASSERT_EQ(logged.size(), 1) << errorLogLines().join("\n").toStdString();
    EXPECT_TRUE(logged.first().contains("Error in USB sync")) << logged.first().toStdString();
    // The timer keeps running after the read error.
    EXPECT_TRUE(usb->FTimer.isActive());
    EXPECT_TRUE(kinds.executed().isEmpty());

    // Readable again: the answer is taken.
    ASSERT_TRUE(QDir().rmdir(UsbConfigFile()));
    Counterpart(dbFile).answer("OK");
    usb->OnTimer();
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
}

TEST_F(UsbSyncTest, AFailedHandOverKeepsTheDatabaseOpenAndStopsTheRun)
{
    createTable("Stock", "ItemNom integer primary key, Stock VARCHAR(1), F1 Text, F2 REAL", true);
    // "usb.cfg" cannot be written where a folder of that name stands.
    ASSERT_TRUE(QDir().mkpath(UsbConfigFile()));
    load(app());
    EXPECT_EQ(kinds.executed(), QStringList{"Day"});
    ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
    EXPECT_EQ(messages.last().title, "Error in action Sync");
    EXPECT_EQ(LocalDatabaseFile(), dbFile);
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM Stock")->Value(0).toInt(), 1);
    EXPECT_FALSE(trigger<TTriggerUsbSync>("Usb")->FTimer.isActive());
}
