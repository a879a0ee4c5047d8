/*
 * Checks that finger input on the tables window does what the mouse does. A double tap on a table
 * name opens that table, and a finger held on a grid cell makes that cell current and opens the
 * grid's menu. The fixture builds a local database with two tables and points the server API at a
 * fake server that lists no tables. It registers both tables with the panel, creates the gesture
 * object and shows the form. The tests then tap through the Finger helpers and wait on the form's
 * SQL text, its grid model and its menu.
 */
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "support/FakeHttpServer.h"
#include "support/PelmoraTest.h"
#include "support/TouchInput.h"
#include "support/Waiting.h"
#include "tools/FTablesForm.h"
#include "window/FingerGestures.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

// The table browser over a local database with the app's tables "Items" (three rows) and
// "Stock" (two), no server tables, and the program's gesture object watching every window.
class FingerOnTablesTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        OpenLocalDatabase(QDir(homeDir()).filePath("local.db"));
        CreateSystemTables();
        auto q = GetQuery();
        for (const char* sql : {"CREATE TABLE Items (code TEXT, qty INTEGER)",
                                "INSERT INTO Items VALUES ('a', 1), ('b', 2), ('c', 3)",
                                "CREATE TABLE Stock (code TEXT)", "INSERT INTO Stock VALUES ('M2995'), ('M2996')"}) {
            q->SetSQL(sql);
            q->ExecSQL();
        }
        Pelmora::NewApi = true;
        Pelmora::CdsApiServer = server.url("/json");
        // The form asks the server for its tables; an empty Tables array leaves the server list
        // empty.
        server.onPost("/json", [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json({{"Tables", nlohmann::ordered_json::array()}});
        });
        panel = std::make_unique<TAppPanel>();
        for (const char* name : {"Items", "Stock"}) {
            auto table = std::make_unique<TPelTable>();
            table->name = name;
            table->TableName = name;
            panel->FTables.push_back(std::move(table));
        }
        // The gesture object's parent is main, so it is deleted with main.
        new TFingerGestures(&main, [](QWidget*) {});
        form = std::make_unique<TTablesForm>(panel.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        // The form was built on panel.get(), so it goes before the panel, and both go before the
        // database they read is closed.
        form.reset();
        panel.reset();
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }

    QListWidgetItem* Table(const QString& name) const
    {
        // An exact match keeps "Items" from matching a longer name; nullptr lets the ASSERT_NE
        // checks fail instead of crashing.
        const QList<QListWidgetItem*> found = form->eLocalTables->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.constFirst();
    }
    // The grid shows that many rows, all read.
    bool Shows(int rows) const
    {
        return WaitUntil(
            [&] {
                const QAbstractItemModel* m = form->eTableGrid->model();
                // canFetchMore being false means no rows remain unread, so the count is final and
                // not just a first page.
                return m && m->rowCount() == rows && !m->canFetchMore(QModelIndex());
            },
            5000);
    }

    FakeHttpServer server;
    std::unique_ptr<TAppPanel> panel;
    QWidget main;
    std::unique_ptr<TTablesForm> form;
};

// Two taps on a table's name, quick enough for a double-click, open the table as a double-click
// does; a single tap only selects it.
TEST_F(FingerOnTablesTest, ADoubleTapOnATableNameOpensIt)
{
    QListWidget* tables = form->eLocalTables;
    QWidget* names = tables->viewport();
    ASSERT_NE(Table("Items"), nullptr);
    ASSERT_NE(Table("Stock"), nullptr);

    Finger::Tap(names, tables->visualItemRect(Table("Stock")).center());
    ASSERT_TRUE(WaitUntil([&] { return tables->currentItem() == Table("Stock"); }, 3000));
    // Waiting past the double-click interval keeps this tap from pairing with the next test tap.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    EXPECT_TRUE(form->eSQL->toPlainText().isEmpty()) << "a tap only selects";

    struct Case {
        QString table;
        int apart;  // ms between the taps
        int rows;
    } cases[] = {{"Items", 150, 3}, {"Stock", 250, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        const QPoint at = tables->visualItemRect(Table(c.table)).center();
        Finger::Tap(names, at);
        QTest::qWait(c.apart - 30);
        Finger::Tap(names, at);
        ASSERT_TRUE(WaitUntil([&] { return form->eSQL->toPlainText().contains(c.table); }, 3000));
        EXPECT_TRUE(form->eSQL->toPlainText().startsWith("SELECT * FROM ")) << form->eSQL->toPlainText().toStdString();
        EXPECT_TRUE(Shows(c.rows)) << "the table is opened";
    }

    // The mouse's double-click as before.
    form->eSQL->clear();
    // mouseDClick on the window handle takes form coordinates, so the item's centre is mapped from
    // the list's viewport to the form.
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       names->mapTo(form.get(), tables->visualItemRect(Table("Items")).center()));
    EXPECT_TRUE(form->eSQL->toPlainText().contains("Items"));
    EXPECT_TRUE(Shows(3));
}

// Copy from a finger held on a cell copies that cell, not the one selected before: the held cell
// becomes the current one before the menu opens, as with a right-click.
TEST_F(FingerOnTablesTest, AHeldFingersCopyCopiesTheHeldCell)
{
    form->eSQL->setPlainText("SELECT code, qty FROM Items ORDER BY code");
    form->btnExecSql->click();
    ASSERT_TRUE(Shows(3));
    QTableView* grid = form->eTableGrid;
    // Ordered by code, row 0 column 1 is 'a''s qty "1" and row 2 column 0 is "c"; distinct values
    // show which cell was copied.
    const QModelIndex before = grid->model()->index(0, 1);
    const QModelIndex held = grid->model()->index(2, 0);
    grid->setCurrentIndex(before);
    ASSERT_EQ(before.data().toString(), "1");
    ASSERT_EQ(held.data().toString(), "c");
    // Cleared so that "c" can only come from this copy.
    QApplication::clipboard()->clear();

    Finger::Hold(grid->viewport(), grid->visualRect(held).center());
    ASSERT_TRUE(WaitUntil([&] { return form->mnuGrid->isVisible(); }, 3000)) << "a finger held still";
    EXPECT_EQ(grid->currentIndex().data().toString(), "c") << "the held cell is the current one";
    // Copy is expected as the menu's first action; its text is checked before tapping it.
    QAction* copy = form->mnuGrid->actions().constFirst();
    ASSERT_EQ(copy->text(), "Copy");
    Finger::Tap(form->mnuGrid, form->mnuGrid->actionGeometry(copy).center());
    // The clipboard is read only after the menu has closed.
    ASSERT_TRUE(WaitUntil([&] { return !form->mnuGrid->isVisible(); }, 3000));
    EXPECT_EQ(QApplication::clipboard()->text(), "c");
}
