#include "engine/MainHost.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "support/AppBuilder.h"
#include "support/FakeHttpServer.h"
#include "support/LoopGaps.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/TouchInput.h"
#include "support/Waiting.h"
#include "tools/FDebugForm.h"
#include "tools/FTablesForm.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/IniFile.h"
#include "window/FingerGestures.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QScopeGuard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlDatabase>

#include <atomic>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <thread>

using nlohmann::ordered_json;

// A local database with the app's table "Items" (three rows), a system table and another
// app's table beside it, and a data server on 127.0.0.1.
class TablesFormTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        OpenLocalDatabase(QDir(homeDir()).filePath("local.db"));
        CreateSystemTables();
        auto q = GetQuery();
        for (const char* sql : {"CREATE TABLE Items (code TEXT, qty INTEGER)",
                                "INSERT INTO Items VALUES ('a', 1), ('b', 2), ('c', 3)",
                                "CREATE TABLE Others (x TEXT)"}) {
            q->SetSQL(sql);
            q->ExecSQL();
        }
        Pelmora::NewApi = true;
        Pelmora::CdsApiServer = server.url("/json");
        Pelmora::CdsServer = "db1";
        Pelmora::CdsUserName = "u";
        Pelmora::CdsPassword = "p";
        panel = std::make_unique<TAppPanel>();
        auto items = std::make_unique<TPelTable>();
        items->name = "Items";
        items->TableName = "Items";
        panel->FTables.push_back(std::move(items));
    }
    void TearDown() override
    {
        panel.reset();
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }

    // Answers "Tables" and "Sql" with these replies.
    void Answer(const ordered_json& tables, const ordered_json& sql)
    {
        server.onPost("/json", [tables, sql](const FakeHttpServer::Request& r) {
            return FakeHttpServer::Reply::json(r.json()["cmd"] == "Tables" ? tables : sql);
        });
    }

    // The table "Many" with one column n, 1 to rows.
    static void CreateMany(int rows)
    {
        auto q = GetQuery();
        q->SetSQL("CREATE TABLE Many (n INTEGER)");
        q->ExecSQL();
        q->SetSQL("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + QString::number(rows) +
                  ") INSERT INTO Many SELECT i FROM c");
        q->ExecSQL();
    }

    static int RowCount(const QTableView* grid) { return grid->model() ? grid->model()->rowCount() : 0; }
    static QStringList Row(const QTableView* grid, int r)
    {
        QStringList out;
        const QAbstractItemModel* m = grid->model();
        for (int c = 0; m && c < m->columnCount(); ++c) {
            const QVariant v = m->index(r, c).data();
            out << (v.isValid() ? v.toString() : "<none>");
        }
        return out;
    }
    static QStringList Titles(const QTableView* grid)
    {
        QStringList out;
        const QAbstractItemModel* m = grid->model();
        for (int c = 0; m && c < m->columnCount(); ++c) out << m->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    // Shown as the active window, for keys.
    static bool ShowActive(QWidget& form)
    {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) return false;
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        return true;
    }
    // Runs sql and gives Ctrl+End to the grid.
    static bool RunAndPressCtrlEnd(TTablesForm& form, const QString& sql)
    {
        form.eSQL->setPlainText(sql);
        form.btnExecSql->click();
        form.eTableGrid->setFocus();
        if (!WaitUntil([&] { return form.eTableGrid->hasFocus(); }, 3000)) return false;
        QTest::keyClick(form.windowHandle(), Qt::Key_End, Qt::ControlModifier);
        return true;
    }
    static QStringList Items(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }

    FakeHttpServer server;
    MessageCapture messages;
    std::unique_ptr<TAppPanel> panel;
};

TEST_F(TablesFormTest, ListsTheAppsLocalTablesAndTheServerTables)
{
    Answer(ordered_json::parse(R"({"error": "", "Tables": [{"TableName": "Orders"}, {"TableName": "Stock"}]})"), {});
    TTablesForm form(panel.get());
    EXPECT_EQ(form.windowTitle(), "Tables");
    EXPECT_EQ(Items(form.eLocalTables), QStringList{"Items"});
    EXPECT_EQ(Items(form.eServerTables), (QStringList{"Orders", "Stock"}));
    const ordered_json sent = server.lastJson();
    EXPECT_EQ(sent["cmd"], "Tables");
    EXPECT_EQ(sent["dbname"], "db1");
    EXPECT_EQ(sent["user"], "u");
    EXPECT_EQ(form.lblRecordCount->text(), "0 rows");
}

TEST_F(TablesFormTest, AServerErrorLeavesTheServerListEmpty)
{
    Answer(ordered_json::parse(R"({"error": "denied", "Tables": [{"TableName": "Orders"}]})"), {});
    TTablesForm form(panel.get());
    EXPECT_EQ(form.eServerTables->count(), 0);
}

TEST_F(TablesFormTest, LocalStatements)
{
    struct Case {
        QString sql;
        QString count;
        int rows;
    } cases[] = {
        {"  select code, qty FROM Items ORDER BY code", "3 rows", 3},
        {"UPDATE Items SET qty = qty + 1 WHERE qty >= 2", "2 rows affected", 0},
        {"SELECT qty FROM Items WHERE code = 'c'", "1 rows", 1},
        {"SELECT missing FROM Nowhere", "", 0},  // the error's text
        // Changes known by what they do, whatever their first word.
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5) "
         "INSERT INTO Items SELECT 'w' || x, x FROM c",
         "5 rows affected", 0},
        {"WITH big AS (SELECT code FROM Items WHERE qty >= 4) UPDATE Items SET qty = 0 WHERE code IN big",
         "3 rows affected", 0},
        {"WITH d AS (SELECT code FROM Items WHERE code LIKE 'w%') DELETE FROM Items WHERE code IN d", "5 rows affected",
         0},
        {"DELETE FROM Items WHERE code = 'none'", "0 rows affected", 0},
        {"CREATE TABLE Made AS SELECT * FROM Items", "", 0},
    };
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    for (const Case& c : cases) {
        form.eSQL->setPlainText(c.sql);
        form.btnExecSql->click();
        if (c.sql.contains("Nowhere"))
            EXPECT_TRUE(form.lblRecordCount->text().contains("Nowhere")) << form.lblRecordCount->text().toStdString();
        else EXPECT_EQ(form.lblRecordCount->text(), c.count) << c.sql.toStdString();
        EXPECT_EQ(RowCount(form.eTableGrid), c.rows) << c.sql.toStdString();
    }
    form.eSQL->setPlainText("SELECT code, qty FROM Items ORDER BY code");
    form.btnExecSql->click();
    EXPECT_EQ(Titles(form.eTableGrid), (QStringList{"code", "qty"}));
    EXPECT_EQ(Row(form.eTableGrid, 2), (QStringList{"c", "0"}));
}

TEST_F(TablesFormTest, DoubleClickOnALocalTableShowsItsFirstRows)
{
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    emit form.eLocalTables->itemDoubleClicked(form.eLocalTables->item(0));
    EXPECT_EQ(form.eSQL->toPlainText(), "SELECT * FROM \"Items\" LIMIT 100");
    EXPECT_EQ(form.lblRecordCount->text(), "3 rows");
    EXPECT_EQ(Row(form.eTableGrid, 1), (QStringList{"b", "2"}));
}

// Server rows fill the cells by position under the first row's names.
TEST_F(TablesFormTest, ServerTableRowsFillByPosition)
{
    Answer(ordered_json::parse(R"({"Tables": [{"TableName": "Orders"}]})"),
           ordered_json::parse(R"({"error": null, "Rows": [{"id": 1, "name": "x"}, {"key": 2, "title": "y"}]})"));
    TTablesForm form(panel.get());
    emit form.eServerTables->itemDoubleClicked(form.eServerTables->item(0));
    const ordered_json sent = server.lastJson();
    EXPECT_EQ(sent["cmd"], "Sql");
    EXPECT_EQ(sent["script"], "SELECT * FROM Orders LIMIT 100");
    EXPECT_FALSE(form.FIsLocalTable);
    EXPECT_EQ(form.lblRecordCount->text(), "2 rows");
    EXPECT_EQ(Titles(form.eTableGrid), (QStringList{"id", "name"}));
    EXPECT_EQ(Row(form.eTableGrid, 1), (QStringList{"2", "y"}));

    // A failing statement empties the grid and replaces the count by the error.
    Answer({{"Tables", ordered_json::array()}}, {{"error", "Invalid column"}});
    form.btnExecSql->click();
    EXPECT_EQ(RowCount(form.eTableGrid), 0);
    EXPECT_EQ(form.lblRecordCount->text(), "Invalid column");
}

// A long result shows its first rows at once and its count when every row has been read;
// numbers keep all their digits.
TEST_F(TablesFormTest, ALongResultIsCountedAfterItsFirstRowsShow)
{
    auto q = GetQuery();
    q->SetSQL("CREATE TABLE Many (n INTEGER, price REAL)");
    q->ExecSQL();
    q->SetSQL("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
              "INSERT INTO Many SELECT i, i + 1234567.25 FROM c");
    q->ExecSQL();
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    form.eSQL->setPlainText("SELECT * FROM Many ORDER BY n");
    form.btnExecSql->click();
    EXPECT_EQ(Row(form.eTableGrid, 0), (QStringList{"1", "1234568.25"}));
    ASSERT_TRUE(WaitUntil([&] { return form.lblRecordCount->text() == "3000 rows"; }, 5000))
        << form.lblRecordCount->text().toStdString();
    EXPECT_EQ(Row(form.eTableGrid, 0), (QStringList{"1", "1234568.25"})) << "the first rows stay";
    EXPECT_EQ(RowCount(form.eTableGrid), 3000);
    EXPECT_EQ(Row(form.eTableGrid, 2999), (QStringList{"3000", "1237567.25"}));

    // A statement given while a count goes on ends that count: the label is the new one's.
    form.eSQL->setPlainText("SELECT * FROM Many");
    form.btnExecSql->click();
    form.eSQL->setPlainText("SELECT n FROM Many WHERE n <= 2");
    form.btnExecSql->click();
    EXPECT_EQ(form.lblRecordCount->text(), "2 rows");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.lblRecordCount->text(), "2 rows");
}

// Neither the grid's rows nor the count still being read keep a table from being dropped.
TEST_F(TablesFormTest, ATableShownAndBeingCountedCanBeDropped)
{
    CreateMany(30000);
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    form.eSQL->setPlainText("SELECT * FROM Many");
    form.btnExecSql->click();
    EXPECT_TRUE(form.lblRecordCount->text().isEmpty()) << form.lblRecordCount->text().toStdString();

    form.eSQL->setPlainText("DROP TABLE Many");
    form.btnExecSql->click();
    EXPECT_EQ(form.lblRecordCount->text(), "") << "a DROP changes no rows of its own";
    EXPECT_EQ(RowCount(form.eTableGrid), 0);
    auto q = GetQuery();
    q->SetSQL("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Many'");
    q->Open();
    EXPECT_EQ(q->Value(0).toInt(), 0);
}

// While a long result is on screen, and while it is counted, another connection (the
// synchronisation, a background run) can write; "rows affected" is the count of the statement
// itself and only for statements that change rows.
TEST_F(TablesFormTest, ALongResultOnScreenLeavesTheDatabaseFreeForWriters)
{
    CreateMany(20000);
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    form.eSQL->setPlainText("SELECT * FROM Many ORDER BY n");
    form.btnExecSql->click();
    ASSERT_EQ(Row(form.eTableGrid, 0), QStringList{"1"});

    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
        other.setDatabaseName(QDir(homeDir()).filePath("local.db"));
        other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        ASSERT_TRUE(other.open());
        QSqlQuery write(other);
        const auto insert = [&](int n) {
            const bool done = write.exec("INSERT INTO Items VALUES ('w', " + QString::number(n) + ")");
            return done ? QString() : write.lastError().text();
        };
        EXPECT_EQ(insert(1), "") << "while the first rows are shown";
        ASSERT_TRUE(WaitUntil([&] { return form.lblRecordCount->text() == "20000 rows"; }, 10000))
            << form.lblRecordCount->text().toStdString();
        EXPECT_EQ(insert(2), "") << "after the count";
        QAbstractItemModel* rows = form.eTableGrid->model();
        rows->fetchMore(QModelIndex());  // scrolled on
        EXPECT_GT(RowCount(form.eTableGrid), 256);
        EXPECT_EQ(insert(3), "") << "after more rows were read";
        write.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase("other-writer");

    const struct {
        const char* sql;
        const char* label;
    } statements[] = {
        {"UPDATE Many SET n = n + 1", "20000 rows affected"},
        {"CREATE INDEX ManyN ON Many (n)", ""},
        {"DELETE FROM Many WHERE n <= 10", "9 rows affected"},
        {"insert into Many VALUES (1)", "1 rows affected"},
        {"DROP TABLE Many", ""},
    };
    for (const auto& s : statements) {
        form.eSQL->setPlainText(s.sql);
        form.btnExecSql->click();
        EXPECT_EQ(form.lblRecordCount->text(), s.label) << s.sql;
    }
}

// The rest of a result that meets the busy file is not the end of it: the label says so, and
// the rest is read once the file is free, whether another thread holds dbLock past its bound or
// another connection holds the file itself.
TEST_F(TablesFormTest, TheRestOfAResultThatMeetsTheBusyFileIsReadOnceTheFileIsFree)
{
    SetDbLockWait(300);
    const auto restore = qScopeGuard([] { SetDbLockWait(5000); });
    CreateMany(3000);
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());

    // Each holder takes the file and gives back the function that lets it go.
    std::atomic<bool> release{false};
    std::thread holding;
    QSqlDatabase::addDatabase("QSQLITE", "other-holder").setDatabaseName(QDir(homeDir()).filePath("local.db"));
    const struct {
        const char* label;
        std::function<std::function<void()>()> hold;
    } holders[] = {
        {"dbLock held by another thread",
         [&]() -> std::function<void()> {
             release = false;
             std::atomic<bool> held{false};
             holding = std::thread([&] {
                 TDbLocker lock;
                 held = true;
                 for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
             });
             while (!held) std::this_thread::yield();
             return [&] {
                 release = true;
                 holding.join();
             };
         }},
        {"the file held by another connection",
         [&]() -> std::function<void()> {
             QSqlDatabase other = QSqlDatabase::database("other-holder");
             QSqlQuery(other).exec("BEGIN EXCLUSIVE");
             return [] { QSqlQuery(QSqlDatabase::database("other-holder")).exec("COMMIT"); };
         }},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.label);
        form.eSQL->setPlainText("SELECT * FROM Many ORDER BY n");
        form.btnExecSql->click();
        ASSERT_EQ(RowCount(form.eTableGrid), 256);
        // Taken before the event loop turns: the rest is read from there.
        const std::function<void()> free = h.hold();
        EXPECT_TRUE(WaitUntil(
            [&] {
                return form.lblRecordCount->text() ==
                       "The local database is busy: the rows after row 256 are read once it is free.";
            },
            5000))
            << form.lblRecordCount->text().toStdString();
        EXPECT_EQ(RowCount(form.eTableGrid), 256);
        free();
        EXPECT_TRUE(WaitUntil([&] { return form.lblRecordCount->text() == "3000 rows"; }, 5000))
            << form.lblRecordCount->text().toStdString();
        EXPECT_EQ(Row(form.eTableGrid, 2999), QStringList{"3000"});
    }
    QSqlDatabase::database("other-holder").close();
    QSqlDatabase::removeDatabase("other-holder");
}

// A long error wraps beside the SQL text: the SQL editor keeps its width.
TEST_F(TablesFormTest, ALongErrorWrapsAndLeavesTheSqlEditorItsWidth)
{
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    form.show();
    QCoreApplication::processEvents();
    const int editorWidth = form.eSQL->width();
    const int editorHeight = form.eSQL->height();
    form.eSQL->setPlainText("SELECT x FROM NowhereAtAll" + QString("_and_then_some").repeated(12));
    form.btnExecSql->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form.lblRecordCount->text().contains("NowhereAtAll")) << form.lblRecordCount->text().toStdString();
    EXPECT_EQ(form.eSQL->width(), editorWidth);
    EXPECT_EQ(form.eSQL->height(), editorHeight);
    EXPECT_TRUE(form.lblRecordCount->wordWrap());
    EXPECT_GT(form.lblRecordCount->height(), form.lblRecordCount->fontMetrics().height() * 2) << "the text has room to wrap";
}

// The console runs one statement at a time: a transaction that a statement begins ends with it,
// and the file is left free for the synchronisation and the other writers.
TEST_F(TablesFormTest, ATransactionBegunInTheConsoleEndsWithItsStatement)
{
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    for (const char* sql : {"BEGIN", "INSERT INTO Items VALUES ('t', 9)"}) {
        form.eSQL->setPlainText(sql);
        form.btnExecSql->click();
    }
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
        other.setDatabaseName(QDir(homeDir()).filePath("local.db"));
        other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM Items WHERE code = 't'") && q.next()) << q.lastError().text().toStdString();
        EXPECT_EQ(q.value(0).toInt(), 1) << "the console's row is in the file";
        q.finish();
        EXPECT_TRUE(q.exec("INSERT INTO Items VALUES ('w', 1)")) << q.lastError().text().toStdString();
        q.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase("other-writer");
}

// Statements are known by what they return: every one that hands out rows shows them with
// their count, whatever its first word; one that changes rows says how many. A change that
// returns rows is run once, its rows read at once.
TEST_F(TablesFormTest, EveryStatementThatReturnsRowsShowsThem)
{
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    const struct {
        const char* sql;
        const char* label;
        int rows;
        QStringList titles;
        QStringList last;
    } cases[] = {
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000) SELECT x FROM c", "3000 rows", -1,
         {"x"}, {"3000"}},
        {"  values (1, 'one'), (2, 'two');", "2 rows", 2, {"column1", "column2"}, {"2", "two"}},
        {"PRAGMA table_info(Items)", "2 rows", 2, {"cid", "name", "type", "notnull", "dflt_value", "pk"},
         {"1", "qty", "INTEGER", "0", "", "0"}},
        {"UPDATE Items SET qty = qty * 10 WHERE code <> 'a'", "2 rows affected", 0, {}, {}},
        {"INSERT INTO Items VALUES ('d', 4), ('e', 5) RETURNING code", "2 rows", 2, {"code"}, {"e"}},
        {"WITH big(n) AS (SELECT qty FROM Items WHERE qty > 10) SELECT COUNT(*) FROM big", "1 rows", 1, {"COUNT(*)"}, {"2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        form.eSQL->setPlainText(c.sql);
        form.btnExecSql->click();
        ASSERT_TRUE(WaitUntil([&] { return form.lblRecordCount->text() == c.label; }, 5000))
            << form.lblRecordCount->text().toStdString();
        QAbstractItemModel* rows = form.eTableGrid->model();
        while (rows && rows->canFetchMore(QModelIndex())) rows->fetchMore(QModelIndex());
        EXPECT_EQ(RowCount(form.eTableGrid), c.rows < 0 ? 3000 : c.rows);
        EXPECT_EQ(Titles(form.eTableGrid), c.titles);
        if (!c.last.isEmpty()) {
            EXPECT_EQ(Row(form.eTableGrid, RowCount(form.eTableGrid) - 1), c.last);
        }
    }
    auto q = GetQuery();
    q->SetSQL("SELECT group_concat(code || qty, ' ') FROM (SELECT * FROM Items ORDER BY code)");
    q->Open();
    EXPECT_EQ(q->Value(0).toString(), "a1 b20 c30 d4 e5") << "each statement ran once";
}

namespace {

// The program's gesture object, which watches the touches of every window.
struct FingerWatch {
    QWidget main;
    FingerWatch() { new TFingerGestures(&main, [](QWidget*) {}); }
};

// The popup menu open now, if any.
QMenu* OpenMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace

// A finger on the result of 3,000 rows: a drag scrolls it and selects nothing, a tap selects a
// cell, a finger held still on a cell opens its Copy menu, and after that menu closes, whether
// an item was chosen or it was dismissed, the next drag scrolls again.
TEST_F(TablesFormTest, AFingerScrollsTheResultTapsACellAndHoldsForItsMenu)
{
    CreateMany(3000);
    Answer({{"Tables", ordered_json::array()}}, {});
    FingerWatch fingers;
    TTablesForm form(panel.get());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.eSQL->setPlainText("SELECT n, 'row ' || n AS label FROM Many ORDER BY n");
    form.btnExecSql->click();
    ASSERT_TRUE(WaitUntil([&] { return form.lblRecordCount->text() == "3000 rows"; }, 5000));
    QTableView* grid = form.eTableGrid;
    QWidget* cells = grid->viewport();
    QScrollBar* bar = grid->verticalScrollBar();
    const auto drag = [&] {
        const int before = bar->value();
        Finger::Drag(cells, QPoint(0, -cells->height() / 2));
        EXPECT_TRUE(Finger::Settled(cells));
        return bar->value() > before;
    };

    ASSERT_EQ(bar->value(), 0);
    EXPECT_TRUE(drag()) << "a drag scrolls the result";
    EXPECT_TRUE(drag());
    EXPECT_FALSE(grid->selectionModel()->hasSelection()) << "a drag selects nothing";

    const QModelIndex tapped = grid->indexAt(QPoint(grid->columnViewportPosition(1) + 5, cells->height() / 2));
    ASSERT_TRUE(tapped.isValid());
    Finger::Tap(cells, grid->visualRect(tapped).center());
    EXPECT_TRUE(WaitUntil([&] { return grid->currentIndex() == tapped; }, 3000)) << "a tap selects the cell";
    EXPECT_TRUE(grid->selectionModel()->isSelected(tapped));

    // Held on the tapped cell: its menu, left by a tap on Copy.
    const QString text = tapped.data().toString();
    QApplication::clipboard()->clear();
    Finger::Hold(cells, grid->visualRect(tapped).center());
    ASSERT_TRUE(WaitUntil([] { return OpenMenu() != nullptr; }, 3000)) << "a finger held still";
    QMenu* menu = OpenMenu();
    EXPECT_EQ(menu, form.mnuGrid);
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* copy = menu->actions().constFirst();
    EXPECT_EQ(copy->text(), "Copy");
    Finger::Tap(menu, menu->actionGeometry(copy).center());
    ASSERT_TRUE(WaitUntil([] { return OpenMenu() == nullptr; }, 3000));
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    EXPECT_TRUE(drag()) << "a drag after Copy";

    // Held again and dismissed.
    Finger::Hold(cells, QPoint(10, cells->height() / 3));
    ASSERT_TRUE(WaitUntil([] { return OpenMenu() != nullptr; }, 3000));
    OpenMenu()->close();
    EXPECT_TRUE(drag()) << "a drag after the menu was dismissed";
}

// Ctrl+End goes to the result's last row, reading the rows not read yet; Ctrl+Home back to
// the first.
TEST_F(TablesFormTest, CtrlEndReachesTheLastRowOfTheResult)
{
    CreateMany(3000);
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    ASSERT_TRUE(ShowActive(form));
    QTableView* grid = form.eTableGrid;
    ASSERT_TRUE(RunAndPressCtrlEnd(form, "SELECT n FROM Many ORDER BY n"));
    ASSERT_TRUE(WaitUntil([&] { return grid->currentIndex().row() == 2999; }, 10000));
    EXPECT_EQ(RowCount(grid), 3000);
    EXPECT_EQ(grid->currentIndex().data().toString(), "3000");
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->verticalScrollBar()->maximum());

    QTest::keyClick(form.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
}

namespace {

double HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

}  // namespace

// A result of a million rows, in the table's order or sorted: Ctrl+End reaches its last row with
// its values within seconds and the window keeps drawing meanwhile; Ctrl+Home goes back.
TEST_F(TablesFormTest, CtrlEndReachesTheLastOfAMillionRowsWhileTheWindowKeepsDrawing)
{
    CreateMany(1000000);
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    ASSERT_TRUE(ShowActive(form));
    QTableView* grid = form.eTableGrid;
    QScrollBar* bar = grid->verticalScrollBar();
    const struct {
        const char* sql;
        QStringList last;
    } cases[] = {
        {"SELECT n, 'row ' || n AS label FROM Many", {"1000000", "row 1000000"}},
        {"SELECT n, 'row ' || n AS label FROM Many ORDER BY label DESC", {"1", "row 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        LoopGaps gaps;
        ASSERT_TRUE(RunAndPressCtrlEnd(form, c.sql));
        ASSERT_TRUE(WaitUntil([&] { return grid->currentIndex().row() == 999999; }, 120000))
            << form.lblRecordCount->text().toStdString();
        EXPECT_EQ(Row(grid, 999999), c.last);
        EXPECT_EQ(grid->currentIndex().data().toString(), c.last.last());
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_EQ(form.lblRecordCount->text(), "1000000 rows");
        // Under 300 ms on a quiet machine (bench/tables_browser); the bound leaves room for a
        // machine that runs many tests at once, and still catches a read of the whole result.
        EXPECT_LT(gaps.Longest(), 8000) << "the window went that long (ms) without drawing";

        QTest::keyClick(form.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(grid->currentIndex().row(), 0);
        EXPECT_EQ(bar->value(), 0);
    }
}

// A long read can be stopped, by the Stop button or by Escape in the grid: the rows read so far
// stay and the label says it stopped; the window stays open and the file is free at once.
TEST_F(TablesFormTest, ALongReadCanBeStopped)
{
    CreateMany(1000000);
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    ASSERT_TRUE(ShowActive(form));
    QTableView* grid = form.eTableGrid;
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
    other.setDatabaseName(QDir(homeDir()).filePath("local.db"));
    other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
    ASSERT_TRUE(other.open());
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Escape" : "Stop");
        ASSERT_TRUE(RunAndPressCtrlEnd(form, "SELECT n, 'row ' || n FROM Many ORDER BY 2"));
        ASSERT_TRUE(form.btnStop->isEnabled()) << "the rest is being read";
        if (byKey) QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
        else form.btnStop->click();
        ASSERT_TRUE(WaitUntil([&] { return !form.btnStop->isEnabled(); }, 10000));
        EXPECT_TRUE(form.lblRecordCount->text().startsWith("Stopped after ")) << form.lblRecordCount->text().toStdString();
        EXPECT_GE(RowCount(grid), 256);
        EXPECT_LT(RowCount(grid), 1000000);
        EXPECT_LT(grid->currentIndex().row(), RowCount(grid)) << "Ctrl+End was given up with the read";
        EXPECT_TRUE(form.isVisible());
        QSqlQuery write(other);
        EXPECT_TRUE(write.exec("INSERT INTO Items VALUES ('s', 1)")) << write.lastError().text().toStdString();
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other-writer");
}

// A change that returns two million rows holds the file no longer than the change and the
// hand-over of its rows need: another thread's writer that waits for dbLock meanwhile gets
// through within the lock's bound. The rows go to a temporary file, not to memory, and show
// a page at a time.
TEST_F(TablesFormTest, AChangeReturningMillionsOfRowsLetsAnotherWriterThrough)
{
    // The other writer must queue for the file and get through, not be refused busy. How long
    // it waits is measured in bench/tables_browser (2 to 3.3 s of the 5 s bound); here, on a
    // machine that runs many tests at once or a sanitizer build, the bound leaves room for that.
    SetDbLockWait(30000);
    const auto restore = qScopeGuard([] { SetDbLockWait(5000); });
    CreateMany(2000000);
    // What the console adds to the change is measured, not the disk: the change's writes wait
    // for no disk (these settings are the console's connection's own).
    for (const char* pragma : {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF"}) {
        auto q = GetQuery();
        q->SetSQL(pragma);
        q->ExecSQL();
    }
    Answer({{"Tables", ordered_json::array()}}, {});
    TTablesForm form(panel.get());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    std::atomic<bool> started{false};
    QString failure = "not run";
    std::atomic<qint64> waited{-1};
    std::thread writer([&] {
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The change is under way by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QElapsedTimer wait;
        wait.start();
        try {
            TDbLocker lock;
            waited = wait.elapsed();
            auto q = GetQuery(true);
            q->SetSQL("INSERT INTO Items VALUES ('x', 1)");
            q->ExecSQL();
            failure.clear();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        CloseThreadLocalConnection();
    });
    const double heap = HeapInUse();
    started = true;
    form.eSQL->setPlainText("UPDATE Many SET n = n + 1 RETURNING n, 'row ' || n AS label");
    form.btnExecSql->click();
    const double grown = HeapInUse() - heap;
    writer.join();
    EXPECT_EQ(failure, "") << "the other writer";
    std::cout << "The other writer waited " << waited << " ms for dbLock\n";
    EXPECT_EQ(form.lblRecordCount->text(), "2000000 rows");
    EXPECT_LT(grown, 64.0 * 1024 * 1024) << "bytes the rows took";
    QTableView* grid = form.eTableGrid;
    EXPECT_EQ(Titles(grid), (QStringList{"n", "label"}));
    EXPECT_EQ(Row(grid, 0), (QStringList{"2", "row 2"}));
    EXPECT_EQ(Row(grid, 1999999), (QStringList{"2000001", "row 2000001"}));
}

// The tools' windows lie whole on the screen, however small, as they come the first time and
// from a place kept on a larger screen, and a finger reaches the whole of the result.
TEST_F(TablesFormTest, TheToolsWindowsLieWholeOnTheScreen)
{
    CreateMany(3000);
    Answer({{"Tables", ordered_json::array()}}, {});
    FingerWatch fingers;
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept place" : "first time");
        if (kept) {
            TIniFile ini(GetUserIniPath());
            for (const char* section : {"Tables", "Debug"}) {
                ini.WriteInteger(section, "Left", 1500);
                ini.WriteInteger(section, "Top", 1200);
                ini.WriteInteger(section, "Width", 1600);
                ini.WriteInteger(section, "Height", 1000);
            }
            ini.save();
        }
        TTablesForm tables(panel.get());
        TDebugForm debug;
        for (QWidget* form : {static_cast<QWidget*>(&tables), static_cast<QWidget*>(&debug)}) {
            form->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
            const QRect room = form->screen()->availableGeometry();
            EXPECT_TRUE(room.contains(form->frameGeometry()))
                << form->objectName().toStdString() << " " << form->frameGeometry().width() << "x"
                << form->frameGeometry().height() << " on " << room.width() << "x" << room.height();
        }
        tables.eSQL->setPlainText("SELECT n FROM Many ORDER BY n");
        tables.btnExecSql->click();
        QWidget* cells = tables.eTableGrid->viewport();
        QScrollBar* bar = tables.eTableGrid->verticalScrollBar();
        const int before = bar->value();
        Finger::Drag(cells, QPoint(0, -cells->height() / 2));
        ASSERT_TRUE(Finger::Settled(cells));
        EXPECT_GT(bar->value(), before);
    }
}
