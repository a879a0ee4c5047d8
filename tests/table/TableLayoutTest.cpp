/*
 * Tests how a table's columns are rearranged, resized, saved and restored: header drags, resize
 * grips, the popup menu's Filter, Columns and Reset columns items, and the stored layout. Each
 * test builds a screen with layoutApp or its own AppBuilder, loads it, and acts through synthetic
 * mouse events or direct calls on the table. It then checks cell positions through the fixture
 * helpers order, rowsOrder, expectFlowing and expectUnderHeader. The saved layout is read back as
 * JSON from PelMoraSystemTable rows of rectype 'C'. Loading the app again on the same database is
 * how a test checks that a layout survives a restart.
 */
#include "TableFixture.h"

#include "elements/FFilter.h"
#include "engine/ErrorLog.h"
#include "engine/ScreenScaling.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// Screen pixels for v design units under the current ScreenScaling, rounded to the nearest whole
// number; under the 2x scaling used below, sx(50) is 100.
int sx(float v) { return int(std::lround(ratioX(v))); }

// A mouse event as the window system delivers it to the widget under the pointer.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt reports no changed button on a move, and no held buttons once the button is released; the
    // event is sent straight to w, so a whole drag goes to the widget it started on.
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), changed, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Code, Name and Price with captions, and a caption-less colour column at the end.
const QList<TCol> LayoutCols{{50, "code", 0, 0, 20}, {80, "name", 50, 0, 20}, {50, "price", 130, 0, 20},
                             {30, "colour", 180, 0, 20}};
// Captions in column order; the empty fourth caption makes the colour column the one with no grip
// that cannot be dragged.
const QStringList LayoutNames{"Code", "Name", "Price", ""};

// Builds a Main screen with table action T over the imported items, followed by an End action;
// extra codes are appended after the defaults.
AppBuilder layoutApp(bool locked = true, const QStringList& extra = {})
{
    // The table's base codes; the one appended when locked is set is what the menu and
    // stored-layout tests switch on and off.
    QStringList codes{P(67, "Items"), P(103, "20"), P(102, "1"), P(210, "1")};
    if (locked) codes << P(101, "1");
    AppBuilder a;
    a.line("import", TableTest::itemsDefinition()).screen("Main");
    a.action("T", "FileView", TableItems(LayoutCols, LayoutNames, codes + extra)).action("End", "Holde");
    return a;
}

}  // namespace

// Fixture for the layout tests; helpers read the table through table(), which points at the most
// recently loaded table.
class TableLayoutTest : public TableTest {
protected:
    // Clears the design and display sizes that the scaled tests set, before the base teardown, so
    // later tests do not inherit the 2x scaling.
    void TearDown() override
    {
        ScreenScaling().SetDesignSize(0, 0);
        ScreenScaling().SetDisplaySize(0, 0);
        TableTest::TearDown();
    }

    // Field names of the cells of a row (or the header), left to right.
    static QStringList order(const TActionTable* t, const TGridRow* row)
    {
        // Columns without a cell (CellIndex below 0) are left out, so the result lists only fields
        // that appear in the row.
        QList<const TTableColumn*> cols;
        for (const auto& c : t->FColumns)
            if (c->CellIndex >= 0) cols << c.get();
        // The sort is stable so columns whose cells share an x keep their FColumns order, which
        // keeps the result repeatable.
        std::stable_sort(cols.begin(), cols.end(), [row](const TTableColumn* a, const TTableColumn* b) {
            return row->Cells[a->CellIndex]->x() < row->Cells[b->CellIndex]->x();
        });
        QStringList out;
        for (const TTableColumn* c : cols) out << c->FieldName;
        return out;
    }
    QStringList headerOrder() { return order(table(), table()->FHeader); }
    // Every shown row in the header's order; "mixed" when one differs.
    QString rowsOrder()
    {
        const QStringList header = headerOrder();
        // Hidden rows are skipped, so rows outside the current filter or fill cannot make the
        // result "mixed".
        for (const TGridRow* row : table()->FRows)
            if (!row->isHidden() && order(table(), row) != header) return "mixed";
        return header.join(',');
    }
    // Cells flow without gaps or overlaps in the header and in every row.
    void expectFlowing()
    {
        const TActionTable* t = table();
        // The header is checked first with the same rule as the data rows.
        QList<const TGridRow*> rows{t->FHeader};
        for (const TGridRow* row : t->FRows) rows << row;
        for (const TGridRow* row : rows) {
            // Each cell must start exactly where the previous one ended, beginning at 0; widths
            // 50, 80 and 50 give expected x values of 0, 50 and 130.
            int x = 0;
            for (const QString& field : order(t, row)) {
                // The column is found by FieldName, so this assumes field names are unique among
                // the columns.
                const TTableColumn& c = **std::find_if(t->FColumns.begin(), t->FColumns.end(),
                                                       [&](const auto& p) { return p->FieldName == field; });
                const TGridCell* cell = row->Cells[c.CellIndex];
                EXPECT_EQ(cell->x(), x) << field.toStdString();
                x += cell->width();
            }
        }
    }
    // The row's cells stand under the header's, as wide as they are.
    void expectUnderHeader(const TGridRow* row)
    {
        const TActionTable* t = table();
        // The header cells are shifted left by the horizontal scroll value (see
        // AScrolledHeaderSavesUnscrolledPlaces), while row cells keep unscrolled places; adding
        // the offset back lines the two up.
        const int offset = t->FScrollBox->horizontalScrollBar()->value();
        for (const auto& c : t->FColumns) {
            if (c->CellIndex < 0) continue;
            SCOPED_TRACE(c->FieldName.toStdString() + " of row " + std::to_string(row->RowNumber));
            EXPECT_EQ(row->Cells[c->CellIndex]->x(), header(c->ColIndex)->x() + offset);
            EXPECT_EQ(row->Cells[c->CellIndex]->width(), header(c->ColIndex)->width());
        }
    }
    // Indexed by position in FColumns, which is the designed column order, not the order currently
    // shown.
    THeaderLabel* header(int col) { return table()->FColumns[size_t(col)]->HeaderLabel; }
    // Null when the header cell has no resize grip, as for the caption-less column or a table
    // without locked cells.
    QWidget* grip(int col) { return header(col)->findChild<QWidget*>("FSplitter"); }

    // Drags the header cell of column from by dx, dy, or onto the middle of column onto.
    void drag(int from, QPoint by, std::optional<QPoint> at = std::nullopt)
    {
        THeaderLabel* cell = header(from);
        // By default the press lands in the middle of the cell; at lets a case press elsewhere,
        // for example at (1, 10) near the left edge.
        const QPoint start = at.value_or(QPoint(cell->width() / 2, cell->height() / 2));
        // Press, one move and release are all sent to the source cell, so the cell itself has to
        // work out the target from the final offset.
        Mouse(cell, QEvent::MouseButtonPress, start);
        Mouse(cell, QEvent::MouseMove, start + by);
        Mouse(cell, QEvent::MouseButtonRelease, start + by);
    }
    void dragOnto(int from, int onto)
    {
        // The pointer moves by the distance between the two cell centres, so it ends on the middle
        // of the target cell.
        const QPoint target = header(onto)->geometry().center();
        drag(from, target - header(from)->geometry().center());
    }
    // Moves the grip of column col to x within its header cell, then lets it go.
    void pullGrip(int col, int x, Qt::MouseButton release = Qt::LeftButton)
    {
        // The press lands 1 unit inside the grip; the move and release are given in the grip's
        // coordinates, so x - g->x() puts the pointer at x within the header cell.
        QWidget* g = grip(col);
        Mouse(g, QEvent::MouseButtonPress, QPoint(1, 5));
        Mouse(g, QEvent::MouseMove, QPoint(x - g->x(), 5));
        Mouse(g, QEvent::MouseButtonRelease, QPoint(x - g->x(), 5), release);
    }

    QString storedLayout(const QString& name = "T")
    {
        // One row per table name; the test tables are all named T.
        auto q = SelectSQL("SELECT datafield FROM PelMoraSystemTable WHERE rectype = 'C' AND keyfield = :k",
                           {{"k", name}});
        return q->Eof() ? QString("<none>") : q->AsString("datafield");
    }
    void storeLayout(const QString& text)
    {
        // Writes the same row storedLayout reads (key T, rectype C), so a load sees it as the
        // saved layout.
        ExecuteSQL("INSERT INTO PelMoraSystemTable VALUES ('T', :d, 'C')", {{"d", text}});
    }
    QAction* menuItem(const QString& text)
    {
        for (QAction* a : table()->FPopupMenu->actions())
            if (a->text() == text) return a;
        // Callers dereference the result directly, so a missing menu text fails the test with a
        // crash rather than an assertion.
        return nullptr;
    }
};

TEST_F(TableLayoutTest, DraggedColumnGoesJustPastOrBeforeItsTargetAndTheLayoutIsKept)
{
    struct Case {
        int from, onto;
        QString expected;
    };
    // A drag to the right ends just past its target and a drag to the left just before it, so 0
    // onto 1 and 1 onto 0 both give name,code.
    const QList<Case> cases{
        {0, 2, "name,price,code,colour"},  // to the right: just past the target
        {2, 0, "price,code,name,colour"},  // to the left: just before it
        {0, 1, "name,code,price,colour"},
        {1, 0, "name,code,price,colour"},
    };
    createItems(3);
    // Twice the design size: cells are twice as wide, the stored layout is in design units.
    ScreenScaling().SetDesignSize(240, 320);
    // Display twice the design size in both directions, so every cell is drawn twice as wide as
    // designed.
    ScreenScaling().SetDisplaySize(480, 640);
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 onto %2").arg(c.from).arg(c.onto).toStdString());
        // Each case starts from the designed columns, because the previous case's layout was
        // saved.
        ExecuteSQL("DELETE FROM PelMoraSystemTable WHERE rectype = 'C'");
        load(layoutApp());
        ASSERT_EQ(rowsOrder(), "code,name,price,colour");
        dragOnto(c.from, c.onto);
        EXPECT_EQ(rowsOrder(), c.expected);
        expectFlowing();
        // A new table on the same database shows the same order, rows added later too.
        load(layoutApp());
        EXPECT_EQ(rowsOrder(), c.expected);
        expectFlowing();
    }
    // The last layout, as stored: header cells in column order, places and widths in design units.
    EXPECT_EQ(storedLayout(), "{\"Columns\":[{\"Name\":\"Code\",\"Left\":80,\"Width\":50},"
                              "{\"Name\":\"Name\",\"Left\":0,\"Width\":80},"
                              "{\"Name\":\"Price\",\"Left\":130,\"Width\":50},"
                              "{\"Name\":\"\",\"Left\":180,\"Width\":30}]}");
    EXPECT_EQ(header(0)->width(), sx(50));
}

TEST_F(TableLayoutTest, ShortMovesAndBadTargetsSwapNothing)
{
    createItems(2);
    load(layoutApp());
    const QString designed = "code,name,price,colour";
    struct Case {
        const char* what;
        int from;
        QPoint by;
        std::optional<QPoint> at = std::nullopt;
    };
    // Horizontal distance from Code's centre to Price's centre; the "below the header" case uses
    // it with 60 units down, so the pointer ends under Price but outside the header.
    const int toPrice = header(2)->geometry().center().x() - header(0)->geometry().center().x();
    const QList<Case> cases{
        {"3 units onto the neighbour is a click", 1, QPoint(-3, 0), QPoint(1, 10)},
        {"3 units down is a click", 0, QPoint(0, 3)},
        {"onto the caption-less column", 0, QPoint(header(3)->geometry().center().x() - header(0)->geometry().center().x(), 0)},
        {"below the header", 0, QPoint(toPrice, 60)},
        {"onto itself", 1, QPoint(10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // None of these cases moves a column, and none saves a layout either.
        drag(c.from, c.by, c.at);
        EXPECT_EQ(rowsOrder(), designed);
        EXPECT_EQ(storedLayout(), "<none>");
    }
    // The caption-less column cannot be dragged and has no grip.
    EXPECT_FALSE(header(3)->FAllowDrag);
    EXPECT_EQ(grip(3), nullptr);
    // Tries to move the colour column almost to the left edge; without FAllowDrag the order must
    // stay as designed.
    drag(3, QPoint(-header(3)->x() + 5, 0));
    EXPECT_EQ(rowsOrder(), designed);
    // Four units start the drag.
    drag(1, QPoint(-4, 0), QPoint(1, 10));
    EXPECT_EQ(rowsOrder(), "name,code,price,colour");
}

TEST_F(TableLayoutTest, GripResizesTheColumnWithinTheScrollBoxAndSavesOnRelease)
{
    createItems(3);
    load(layoutApp());
    TActionTable* t = table();
    ASSERT_NE(grip(1), nullptr);
    // The grip is a 3-unit-wide strip on the right edge of the header cell, as tall as the cell.
    EXPECT_EQ(grip(1)->geometry(), QRect(header(1)->width() - 3, 0, 3, header(1)->height()));
    EXPECT_EQ(grip(1)->cursor().shape(), Qt::SizeHorCursor);

    // Name's width becomes 60 and the cells after it close up: Price moves from 130 to 110 and
    // colour from 180 to 160, as the saved JSON shows.
    pullGrip(1, 60);
    EXPECT_EQ(header(1)->width(), 60);
    for (const TGridRow* row : t->FRows) EXPECT_EQ(row->Cells[t->FColumns[1]->CellIndex]->width(), 60);
    expectFlowing();
    // The grip moves with the new right edge, 60 - 3.
    EXPECT_EQ(grip(1)->x(), 57);
    EXPECT_EQ(storedLayout(), "{\"Columns\":[{\"Name\":\"Code\",\"Left\":0,\"Width\":50},"
                              "{\"Name\":\"Name\",\"Left\":50,\"Width\":60},"
                              "{\"Name\":\"Price\",\"Left\":110,\"Width\":50},"
                              "{\"Name\":\"\",\"Left\":160,\"Width\":30}]}");

    // The others take 130; 240 is all the room there is.
    ASSERT_EQ(t->FScrollBox->width(), 240);
    // Code 50, Price 50 and colour 30 take 130 of the 240-wide box, so Name can be at most 110;
    // asking for 111 leaves the width at 60.
    pullGrip(1, 111);
    EXPECT_EQ(header(1)->width(), 60);
    pullGrip(1, 110);
    EXPECT_EQ(header(1)->width(), 110);
    // Beyond the left edge is width 0; letting go with the right button saves too.
    pullGrip(1, -20, Qt::RightButton);
    EXPECT_EQ(header(1)->width(), 0);
    EXPECT_TRUE(storedLayout().contains("{\"Name\":\"Name\",\"Left\":50,\"Width\":0}"));
    // The grid does not shrink below the scroll box width even when the columns together are
    // narrower.
    EXPECT_EQ(t->FGrid->width(), 240);
}

TEST_F(TableLayoutTest, ResetColumnsRestoresTheDesignAndRemovesTheStoredLayout)
{
    createItems(3);
    load(layoutApp());
    dragOnto(0, 2);
    // Name is moved to 40 after the drag; the reload then checks that both changes were saved
    // together.
    pullGrip(1, 40);
    ASSERT_EQ(rowsOrder(), "name,price,code,colour");
    load(layoutApp());
    ASSERT_EQ(header(1)->width(), 40);

    // Goes through the popup menu action, so the menu's handler is what is being tested.
    menuItem("Reset columns")->trigger();
    EXPECT_EQ(rowsOrder(), "code,name,price,colour");
    EXPECT_EQ(header(1)->width(), 80);
    expectFlowing();
    EXPECT_EQ(storedLayout(), "<none>");
    // All three rows are still shown after the rebuild.
    EXPECT_EQ(visibleRows(), 3);
    for (int col = 0; col < 4; ++col) EXPECT_TRUE(header(col)->isVisible()) << col;
    // Dragging works again on the rebuilt header.
    dragOnto(0, 1);
    EXPECT_EQ(rowsOrder(), "name,code,price,colour");
    load(layoutApp());
    EXPECT_EQ(rowsOrder(), "name,code,price,colour");
}

// Every case must leave the designed order and Code's width of 50; only the logged flag changes
// from case to case.
TEST_F(TableLayoutTest, AStoredLayoutThatCannotBeUsedLeavesTheDesignedColumns)
{
    struct Case {
        QString stored;
        bool logged;
    };
    const QList<Case> cases{
        {"", false},
        {"not json", true},
        {"[]", true},
        {"{\"Columns\": 5}", true},
        {"{\"Rows\": []}", true},
        {"{\"Columns\": [{\"Name\": \"Code\", \"Left\": 300, \"Width\": 10}, 7]}", true},
        {"{\"Columns\": [{\"Name\": \"Code\", \"Left\": \"300\", \"Width\": 10}]}", true},
        {"{\"Columns\": [{\"Name\": \"Code\", \"Left\": 300, \"Width\": 1e300}]}", true},
        {"{\"Columns\": [{\"Name\": 4, \"Left\": 300, \"Width\": 10}]}", true},
        // Numbers no user's layout has: a negative width, and places or widths that would
        // overflow the cells' positions.
        {"{\"Columns\": [{\"Name\": \"Code\", \"Left\": 0, \"Width\": -40}]}", true},
        {"{\"Columns\": [{\"Name\": \"Code\", \"Left\": 0, \"Width\": 2e9}]}", true},
        {"{\"Columns\": [{\"Name\": \"Code\", \"Left\": 2e9, \"Width\": 50}]}", true},
        {"{\"Columns\": [{\"Name\": \"Code\", \"Left\": -300, \"Width\": 50}]}", true},
    };
    // Each case replaces the stored row and clears the last error, so the log check sees only what
    // this load wrote.
    createItems(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        ExecuteSQL("DELETE FROM PelMoraSystemTable WHERE rectype = 'C'");
        storeLayout(c.stored);
        ClearLastError();
        load(layoutApp());
        ASSERT_NE(table(), nullptr);
        EXPECT_EQ(rowsOrder(), "code,name,price,colour");
        EXPECT_EQ(header(0)->width(), 50);
        // Failures are reported as errors of action T; an empty stored text loads silently.
        EXPECT_EQ(GetLastErrorText().contains("Error in action T"), c.logged) << GetLastErrorText().toStdString();
    }

    // A name the table no longer has is skipped; the others take their stored places.
    ExecuteSQL("DELETE FROM PelMoraSystemTable WHERE rectype = 'C'");
    // Gone is ignored. Price gets Left 0 and width 70, and Code gets Left 200.7 and width 40. Name
    // and colour keep their designed places of 50 and 180.
    storeLayout("{\"Columns\":[{\"Name\":\"Gone\",\"Left\":0,\"Width\":99},{\"Name\":\"Price\",\"Left\":0,"
                "\"Width\":70},{\"Name\":\"Code\",\"Left\":200.7,\"Width\":40}]}");
    ClearLastError();
    load(layoutApp());
    // Sorting the cells by x gives Price at 0, Name at 50, colour at 180 and Code at 200, so Price
    // overlapping Name is accepted as it stands.
    EXPECT_EQ(rowsOrder(), "price,name,colour,code");
    EXPECT_EQ(header(2)->width(), 70);
    EXPECT_EQ(header(0)->width(), 40);
    // The fractional place 200.7 is cut to 200, not rounded to 201.
    EXPECT_EQ(table()->FColumns[0]->NewX, 200.f);
    EXPECT_EQ(GetLastErrorText(), "");

    // Without locked cells the stored layout is not used.
    load(layoutApp(false));
    EXPECT_EQ(header(0)->x(), 0);
    EXPECT_EQ(header(2)->width(), 50);
}

TEST_F(TableLayoutTest, TheMenuOffersColumnItemsOnlyForLockedCells)
{
    createItems(1);
    load(layoutApp(false));
    QStringList texts;
    for (QAction* a : table()->FPopupMenu->actions()) texts << a->text();
    // Without locked cells only Filter is offered, and the header can be neither dragged nor
    // resized.
    EXPECT_EQ(texts, QStringList{"Filter"});
    EXPECT_FALSE(header(0)->FAllowDrag);
    EXPECT_EQ(grip(0), nullptr);

    load(layoutApp());
    texts.clear();
    for (QAction* a : table()->FPopupMenu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Filter", "Columns", "Reset columns"}));
}

TEST_F(TableLayoutTest, FilterDialogShowsTheFilterTextsAndSetsThem)
{
    createItems(3);
    load(layoutApp());
    // Price onto Code gives price,code,name; the filter dialog follows this order.
    dragOnto(2, 0);  // the dialog lists columns in their shown order
    TActionTable* t = table();
    // Column 1 already has a filter before the first showing, so the dialog must show it and OK
    // must keep it.
    t->FColumns[1]->Filter = "item";

    struct Seen {
        QStringList captions, values, names;
    } seen;
    struct Case {
        const char* what;
        std::function<void(TFilterForm&)> act;
        QStringList filters;
    };
    // The cases run in order on the same table, so each one starts from the filters the one before
    // it left; Cancel and Escape expect the values that OK set.
    const QList<Case> cases{
        {"OK takes the texts",
         [](TFilterForm& f) {
             f.findChild<QLineEdit*>("filter0")->setText("C00");
             f.findChild<QLineEdit*>("filter2")->setText("3");
             f.btnOk->click();
         },
         {"C00", "item", "3", ""}},
        {"Cancel changes nothing",
         [](TFilterForm& f) {
             f.findChild<QLineEdit*>("filter0")->setText("x");
             f.btnCancel->click();
         },
         {"C00", "item", "3", ""}},
        {"Escape changes nothing",
         [](TFilterForm& f) {
             f.findChild<QLineEdit*>("filter0")->setText("x");
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(f.findChild<QLineEdit*>("filter0"), &escape);
         },
         {"C00", "item", "3", ""}},
        {"Reset empties every filter", [](TFilterForm& f) { f.btnReset->click(); }, {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen = {};
        // Each edit's object name is "filter" plus the column's FColumns index, not its place in
        // the dialog.
        messages.answerForm([&](QDialog& d) {
            auto& f = dynamic_cast<TFilterForm&>(d);
            EXPECT_EQ(f.windowTitle(), "Filter");
            EXPECT_EQ(f.mode, ffmFilter);
            for (const auto& item : f.items) {
                seen.captions << item->Lbl->text();
                seen.values << item->Edit->text();
                seen.names << item->Edit->objectName();
            }
            // The action is queued so it runs only once exec has started the dialog's event loop;
            // clicking before that would not end the modal loop.
            QTimer::singleShot(0, &f, [&] { c.act(f); });
            return f.exec();
        });
        menuItem("Filter")->trigger();
        // Exactly one form was captured per trigger, so no second dialog or message followed.
        EXPECT_EQ(messages.count(TCaptureKind::ckForm), 1);
        messages.clear();
        EXPECT_EQ(seen.captions, (QStringList{"Price:", "Code:", "Name:"}));
        EXPECT_EQ(seen.names, (QStringList{"filter2", "filter0", "filter1"}));
        QStringList filters;
        for (const auto& col : t->FColumns) filters << col->Filter;
        EXPECT_EQ(filters, c.filters);
    }
    // The second showing started from what the first set.
    EXPECT_EQ(seen.values, (QStringList{"3", "C00", "item"}));
}

TEST_F(TableLayoutTest, DialogsDoNothingWhileARunIsGoingOn)
{
    createItems(1);
    load(layoutApp());
    // FRunning is set directly for the two calls and cleared before the assertion; neither dialog
    // may produce any captured message or form.
    panel->FRunning = true;
    table()->ShowFilterDialog();
    table()->ShowColumnsDialog();
    panel->FRunning = false;
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(TableLayoutTest, ColumnDialogAppliesWidthsThatFitAndOffersToShrinkTheOthers)
{
    createItems(3);
    load(layoutApp());
    // 240 wide, less 20 for the scroll bar and 30 for the caption-less column.
    const float room = 190;

    struct Step {
        const char* what;
        QStringList entered;
        // The step's answer to the question is queued before the menu is triggered.
        int answer;  // -1 none, 0 No, 1 Yes
        QStringList shownAfter;
        bool closed;
        QString message;
    };
    // Too wide with Yes scales the entries by 190/290 and truncates them: 100 becomes 65.5, shown
    // as 65, and 90 becomes 58.96, shown as 58; the dialog stays open so the user can confirm.
    const QList<Step> steps{
        {"fits", {"60", "70", "60"}, -1, {"60", "70", "60"}, true, ""},
        {"too wide, No", {"100", "100", "100"}, 0, {"100", "100", "100"}, false,
         "Columns are to wide. Resize proportional?"},
        {"too wide, Yes", {"100", "100", "90"}, 1, {"65", "65", "58"}, false,
         "Columns are to wide. Resize proportional?"},
        {"not a number", {"60", "7x", "60"}, -1, {"60", "7x", "60"}, false, "'7x' is not a valid integer value"},
        {"negative", {"60", "-1", "60"}, -1, {"60", "-1", "60"}, false, "'-1' is not a valid width"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        QStringList shown, initial;
        bool closed = false;
        float maxWidth = 0;
        messages.clear();
        messages.answerForm([&](QDialog& d) {
            auto& f = dynamic_cast<TFilterForm&>(d);
            maxWidth = f.maxWidth;
            EXPECT_EQ(f.mode, ffmColumns);
            for (const auto& item : f.items) initial << item->Edit->text();
            QTimer::singleShot(0, &f, [&] {
                // Entries are filled in FColumns order, the order the dialog lists them when no
                // column has been moved.
                for (size_t i = 0; i < f.items.size(); ++i) f.items[i]->Edit->setText(s.entered[qsizetype(i)]);
                f.btnOk->click();
                for (const auto& item : f.items) shown << item->Edit->text();
                closed = !f.isVisible();
                // A dialog that stayed open after OK is cancelled, so exec returns and the next
                // step can run.
                if (!closed) f.btnCancel->click();
            });
            return f.exec();
        });
        if (s.answer == 0) messages.answerNo();
        if (s.answer == 1) messages.answerYes();
        const QStringList before{QString::number(header(0)->width()), QString::number(header(1)->width()),
                                 QString::number(header(2)->width())};
        menuItem("Columns")->trigger();
        EXPECT_EQ(maxWidth, room);
        EXPECT_EQ(initial, before);
        EXPECT_EQ(shown, s.shownAfter);
        EXPECT_EQ(closed, s.closed);
        // The form itself counts as one message; a question or an error adds a second.
        EXPECT_EQ(messages.count(), s.message.isEmpty() ? 1 : 2);
        if (!s.message.isEmpty()) {
            EXPECT_EQ(messages.last().text, s.message);
        }
        if (s.closed) {
            EXPECT_EQ(header(0)->width(), 60);
            EXPECT_EQ(header(1)->width(), 70);
            expectFlowing();
            // Only the step that closes the dialog applies widths: Code 60 moves Name to Left 60.
            EXPECT_TRUE(storedLayout().contains("{\"Name\":\"Name\",\"Left\":60,\"Width\":70}"));
        }
    }
    // Reset in the dialog resets the columns, also after a restart.
    load(layoutApp());
    // Name's width of 70 was saved by the first step and survives the reload; Reset must bring
    // back the designed 80 and remove the stored row.
    EXPECT_EQ(header(1)->width(), 70);
    messages.answerForm([](QDialog& d) {
        QTimer::singleShot(0, &d, [&d] { static_cast<TFilterForm&>(d).btnReset->click(); });
        return d.exec();
    });
    menuItem("Columns")->trigger();
    EXPECT_EQ(header(1)->width(), 80);
    EXPECT_EQ(storedLayout(), "<none>");

    // Unchanged widths with OK save nothing.
    messages.answerForm([](QDialog& d) {
        QTimer::singleShot(0, &d, [&d] { static_cast<TFilterForm&>(d).btnOk->click(); });
        return d.exec();
    });
    // After Reset nothing is stored, and OK with the widths unchanged must not create a row.
    menuItem("Columns")->trigger();
    EXPECT_EQ(storedLayout(), "<none>");
}

TEST_F(TableLayoutTest, AScrolledHeaderSavesUnscrolledPlaces)
{
    createItems(3);
    AppBuilder a;
    a.line("import", TableTest::itemsDefinition()).screen("Main");
    // Three 100-wide columns with locked cells, so the grid is wider than the scroll box and can
    // be scrolled sideways.
    a.action("T", "FileView",
             TableItems({{100, "code", 0, 0, 20}, {100, "name", 100, 0, 20}, {100, "price", 200, 0, 20}},
                        {"Code", "Name", "Price"}, {P(67, "Items"), P(103, "20"), P(102, "1"), P(101, "1")}))
        .action("End", "Holde");
    load(a);
    TActionTable* t = table();
    t->FScrollBox->horizontalScrollBar()->setValue(40);
    // The scroll bar may clamp the value, so the value actually reached is what is used.
    const int offset = t->FScrollBox->horizontalScrollBar()->value();
    ASSERT_GT(offset, 0);
    dragOnto(1, 2);
    EXPECT_EQ(rowsOrder(), "code,price,name");
    // The header still follows the scrolling; the stored places do not.
    EXPECT_EQ(header(0)->x(), -offset);
    // The stored Lefts are unscrolled: Price now at 100 and Name at 200, not shifted by the
    // offset.
    EXPECT_EQ(storedLayout(), "{\"Columns\":[{\"Name\":\"Code\",\"Left\":0,\"Width\":100},"
                              "{\"Name\":\"Name\",\"Left\":200,\"Width\":100},"
                              "{\"Name\":\"Price\",\"Left\":100,\"Width\":100}]}");
}

TEST_F(TableLayoutTest, WithoutAHeaderTheColumnDialogStillKeepsItsWidths)
{
    createItems(3);
    AppBuilder a;
    a.line("import", TableTest::itemsDefinition()).screen("Main");
    // Codes that build this table with no header row; the column dialog is then opened by a direct
    // call, since there are no header cells to use.
    a.action("T", "FileView",
             TableItems(LayoutCols, LayoutNames, {P(67, "Items"), P(103, "20"), P(101, "1"), P(227, "50")}))
        .action("End", "Holde");
    load(a);
    ASSERT_EQ(table()->FHeader, nullptr);
    messages.answerForm([](QDialog& d) {
        QTimer::singleShot(0, &d, [&d] {
            auto& f = static_cast<TFilterForm&>(d);
            f.items[1]->Edit->setText("40");
            f.btnOk->click();
        });
        return d.exec();
    });
    table()->ShowColumnsDialog();
    const auto widths = [this] {
        QStringList out;
        // Lists every cell of the first row as x+width.
        for (const TGridCell* cell : table()->FRows[0]->Cells) out << QString::number(cell->x()) + "+" + QString::number(cell->width());
        return out.join(' ');
    };
    // The row's cells close up after Name shrinks to 40, while the stored layout keeps Price at
    // its designed Left of 130 and changes only Name's width.
    EXPECT_EQ(widths(), "0+50 50+40 90+50 140+30");
    EXPECT_EQ(storedLayout(), "{\"Columns\":[{\"Name\":\"Code\",\"Left\":0,\"Width\":50},"
                              "{\"Name\":\"Name\",\"Left\":50,\"Width\":40},"
                              "{\"Name\":\"Price\",\"Left\":130,\"Width\":50},"
                              "{\"Name\":\"\",\"Left\":180,\"Width\":30}]}");
    load(a);
    EXPECT_EQ(widths(), "0+50 50+40 90+50 140+30");
}

TEST_F(TableLayoutTest, ColumnDialogWidthsAreScreenUnitsOnAScaledScreen)
{
    createItems(2);
    // The same 2x scaling as the first test: the dialog shows and takes screen units, and the
    // stored layout holds design units.
    ScreenScaling().SetDesignSize(240, 320);
    ScreenScaling().SetDisplaySize(480, 640);
    load(layoutApp());
    QStringList shown;
    float maxWidth = 0;
    bool closed = false;
    messages.answerForm([&](QDialog& d) {
        auto& f = static_cast<TFilterForm&>(d);
        maxWidth = f.maxWidth;
        for (const auto& item : f.items) shown << item->Edit->text();
        QTimer::singleShot(0, &f, [&] {
            f.items[0]->Edit->setText("140");
            f.btnOk->click();
            closed = !f.isVisible();
            if (!closed) f.btnCancel->click();
        });
        return f.exec();
    });
    menuItem("Columns")->trigger();
    // The widths shown fit the room they are measured against: no question.
    EXPECT_EQ(shown, (QStringList{"100", "160", "100"}));
    // Room in screen units: the 480-wide display less 20 for the scroll bar and 60 for the colour
    // column drawn at twice its 30.
    EXPECT_EQ(maxWidth, 480 - 20 - 60);
    EXPECT_TRUE(closed);
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(header(0)->width(), 140);
    // The entered 140 screen units are stored as 70 design units.
    EXPECT_TRUE(storedLayout().contains("{\"Name\":\"Code\",\"Left\":0,\"Width\":70}"));
}

TEST_F(TableLayoutTest, RowsOutOfSightFollowResizesAndMovesOnceReached)
{
    struct Case {
        const char* what;
        std::function<void(TActionTable*)> reach;
        bool allRows;  // else only the rows in sight afterwards
    };
    // Scrolling cases check only the rows in sight afterwards; refill and save cases must update
    // every row.
    const QList<Case> cases{
        {"scrolled to the end", [](TActionTable* t) { t->FScrollBox->verticalScrollBar()->setValue(1 << 20); }, false},
        {"scrolled half way",
         [](TActionTable* t) {
             QScrollBar* bar = t->FScrollBox->verticalScrollBar();
             bar->setValue(bar->maximum() / 2);
         },
         false},
        {"refilled", [](TActionTable* t) { t->Filter(); }, true},
        {"saved", [](TActionTable* t) { t->SaveColumnLayout(); }, true},
    };
    createItems(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecuteSQL("DELETE FROM PelMoraSystemTable WHERE rectype = 'C'");
        load(layoutApp());
        TActionTable* t = table();
        // With at least twice a screenful of rows, the rows far down start out of sight.
        ASSERT_GT(t->FGrid->height(), 2 * t->FScrollBox->height());
        // Traced from code,name,price,colour: Name becomes 70 wide, the drag gives
        // name,price,code, Price becomes 40 wide, the swap gives price,name,code, and Code becomes
        // 35 wide.
        t->ResizeColumn(1, 70);
        dragOnto(0, 2);
        t->ResizeColumn(2, 40);
        t->SwapColumns(2, 1);
        t->ResizeColumn(0, 35);
        c.reach(t);
        ASSERT_EQ(headerOrder(), QStringList({"price", "name", "code", "colour"}));
        ASSERT_EQ(header(0)->width(), 35);
        const QScrollBar* bar = t->FScrollBox->verticalScrollBar();
        int checked = 0;
        for (const TGridRow* row : t->FRows) {
            // A row is in sight when it overlaps the viewport, which starts at the scroll value
            // and is as tall as the viewport.
            const bool inSight = row->y() + row->height() > bar->value() &&
                                 row->y() < bar->value() + t->FScrollBox->viewport()->height();
            if (row->isHidden() || !(c.allRows || inSight)) continue;
            expectUnderHeader(row);
            ++checked;
        }
        // At least 5 rows in sight, or 50 of the 60 when every row is checked, so the test cannot
        // pass by checking almost nothing.
        EXPECT_GE(checked, c.allRows ? 50 : 5);
        if (c.allRows) expectFlowing();
    }
}
