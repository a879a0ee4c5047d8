/*
 * Tests how a loaded table behaves when used: the pager bar, filters, load-more, sorting from
 * settings and from header clicks along with the sort arrow, keyboard selection and scrolling,
 * which keys the table claims, selection across pages and by id, button cells, the cell a click
 * belongs to, and bad row colours. Clicks are sent as synthetic mouse press and release pairs. The
 * fixture's "Busy" action answers faWait, so startRun leaves a run going until finishRun; this
 * lets tests check which input waits for the run to end and which does not.
 */
#include "TableFixture.h"

#include "engine/ErrorLog.h"
#include "support/KeyboardTaps.h"
#include "support/Screenshot.h"

#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The fourth column has width 0 and gets no cell, as the case-insensitive filter test shows.
const QList<TCol> ItemCols{{60, "code", 0, 0, 20}, {100, "name", 60, 0, 20}, {60, "price", 160, 0, 20},
                           {0, "colour", 0, 0, 20}};
const QStringList ItemNames{"Code", "Name", "Price", "Colour"};

// The table "T", then a stop; "Busy" starts a run that waits, "Rest" ends it; the jump targets stop.
AppBuilder itemsApp(const QStringList& tableItems, const QList<TCol>& cols = ItemCols)
{
    // Besides T and its stop "End", each jump target is a Holde stop, so lastStop() names the one
    // reached. "Busy" is scripted in SetUp.
    AppBuilder a;
    a.line("import", TableTest::itemsDefinition()).screen("Main");
    a.action("T", "FileView", TableItems(cols, ItemNames, tableItems))
        .action("End", "Holde")
        .action("Busy", "Scripted")
        .action("Rest", "Holde")
        .action("Pressed", "Holde")
        .action("Entered", "Holde")
        .action("Sorted", "Holde");
    return a;
}

// Press and release at the widget's centre. ASSERT_NE returns from this void helper early, so no
// event is sent to a null widget.
void Click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    const QPoint centre = w->rect().center();
    SendMouse(w, QEvent::MouseButtonPress, centre);
    SendMouse(w, QEvent::MouseButtonRelease, centre);
}

// A text cell has no widget: the click goes to its row, at the cell's centre.
void Click(const TGridCell* cell)
{
    ASSERT_NE(cell, nullptr);
    const QPoint centre = cell->geometry().center();
    SendMouse(cell->Row, QEvent::MouseButtonPress, centre);
    SendMouse(cell->Row, QEvent::MouseButtonRelease, centre);
}

// Pads to three digits: Code(7) is "C007" and Code(120) is "C120".
QString Code(int n)
{
    return QString("C%1").arg(n, 3, 10, QChar('0'));
}

// Codes from `from` down to `to`.
QStringList CodesDown(int from, int to)
{
    QStringList out;
    for (int i = from; i >= to; --i) out << Code(i);
    return out;
}

}  // namespace

class TablePagingTest : public TableTest {
protected:
    void SetUp() override
    {
        // Base setup runs first, so the "Busy" handler is registered against the fixture's kinds.
        TableTest::SetUp();
        // faWait keeps the run going until the next Run call.
        kinds.on("Busy", [](TScriptedAction&) { return faWait; });
    }

    // A run that waits (as for a server reply) until finishRun.
    void startRun()
    {
        // "Busy" answers faWait, so FRunning stays set after Run returns.
        panel->GotoAction("Busy");
        panel->Run();
        ASSERT_TRUE(panel->FRunning);
    }
    void finishRun()
    {
        // The action after "Busy" is "Rest", a stop, so the run ends there, as the button test
        // checks.
        panel->GotoNextAction();
        panel->Run();
    }

    QStringList pagerTexts()
    {
        QStringList out;
        // Only the footer's direct child labels, in child order, which is the order the pager
        // builds them.
        for (QLabel* l : table()->FFooter->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) out << l->text();
        return out;
    }
    void pager(const QString& text)
    {
        // Clicks the first label whose text matches; FAIL reports a missing control.
        for (QLabel* l : table()->FFooter->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->text() == text) return Click(l);
        FAIL() << "no pager control " << text.toStdString();
    }
    QString pageText() { return table()->FPosLbl->text(); }
    // A key released while the table has the focus, handed over as the window does.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // A key release with no character, routed through ElementServices as the window would
        // route it.
        ElementServices().TableKeyUp(*table(), VirtualKeyCode(k), QChar(), m);
    }
    // Calls KeyUp directly and returns what it reports: 1 for a used key, 0 otherwise.
    int used(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { return table()->KeyUp(VirtualKeyCode(k), m); }
    // The row numbers drawn as selected. After a page move these can differ from FSelectedRow.
    QList<int> drawnSelected()
    {
        QList<int> out;
        for (TGridRow* row : table()->FRows)
            if (row->Selected) out << row->RowNumber;
        return out;
    }
};

TEST_F(TablePagingTest, PagerBarMovesThroughPagesAndKeepsThePageAcrossRefills)
{
    // 23 records at 10 per page make 3 pages: C023..C014, C013..C004 and C003..C001.
    createItems(23);
    load(itemsApp({P(67, "Items"), P(179, "1"), P(58, "10"), P(210, "1"), P(102, "1"), P(103, "20"),
                   P(59, "-4144960"), P(177, "-16776961")}));
    TActionTable* t = table();
    ASSERT_NE(t->FFooter, nullptr);
    // The five pager labels: first, previous, the position, next and last.
    EXPECT_EQ(pagerTexts(), (QStringList{"|<", "<<", "1 / 3", ">>", ">|"}));
    EXPECT_EQ(t->FFooter->geometry(), QRect(0, t->height() - t->FRowHeight, t->width(), t->FRowHeight));
    for (QLabel* l : t->FFooter->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // The labels share the footer equally, a fifth of the table's width each.
        EXPECT_EQ(l->width(), t->width() / 5);
        EXPECT_EQ(l->palette().color(QPalette::WindowText).rgba(), 0xFF0000FFu);
    }
    // The scroll box ends one pixel above the footer, so the two never overlap.
    EXPECT_EQ(t->FScrollBox->geometry().bottom(), t->FFooter->y() - 1);
    EXPECT_EQ(cellTexts(0), CodesDown(23, 14));
    TakeScreenshot(panel.get(), "table-pager");

    struct Step {
        QString button;
        QString page;
        QStringList codes;
    };
    // ">>" on the last page and "<<" or "|<" on the first leave the page as it is.
    const QList<Step> steps{
        {">>", "2 / 3", CodesDown(13, 4)}, {">>", "3 / 3", CodesDown(3, 1)},  {">>", "3 / 3", CodesDown(3, 1)},
        {"<<", "2 / 3", CodesDown(13, 4)}, {"|<", "1 / 3", CodesDown(23, 14)}, {"<<", "1 / 3", CodesDown(23, 14)},
        {">|", "3 / 3", CodesDown(3, 1)},  {">|", "3 / 3", CodesDown(3, 1)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button.toStdString() + " to " + s.page.toStdString());
        pager(s.button);
        EXPECT_EQ(pageText(), s.page);
        EXPECT_EQ(cellTexts(0), s.codes);
    }

    // A reload keeps the page; when it is gone the last page is shown.
    t->Notify(ntRefresh, QString());
    EXPECT_EQ(pageText(), "3 / 3");
    EXPECT_EQ(cellTexts(0), CodesDown(3, 1));
    // Deleting records 1..10 leaves 13, which is two pages. Page 3 is gone, so page 2 shows
    // C013..C011.
    ExecuteSQL("DELETE FROM Items WHERE ItemNom <= 10");
    t->Notify(ntRefresh, QString());
    EXPECT_EQ(pageText(), "2 / 2");
    EXPECT_EQ(cellTexts(0), CodesDown(13, 11));

    // The buttons wait while a run is going on.
    pager("|<");
    startRun();
    // Ignored while the run waits, so the position stays at 1 / 2.
    pager(">>");
    EXPECT_EQ(pageText(), "1 / 2");
    finishRun();
    // After the run ends the same button does move.
    pager(">>");
    EXPECT_EQ(pageText(), "2 / 2");
}

TEST_F(TablePagingTest, FiltersDecideWhichRecordsFillThePages)
{
    createItems(23);
    // 23 records at 10 per page, as in the previous test.
    load(itemsApp({P(67, "Items"), P(179, "1"), P(58, "10"), P(210, "1"), P(103, "20")}));
    TActionTable* t = table();
    pager(">>");
    // On page 2, a filter that keeps four records falls back to the only page; the page
    // count stays that of all records.
    t->FColumns[0]->Filter = "c02";
    // "c02" matches C020..C023 without regard to case. Those four records fit on one page, so the
    // view drops back to page 1.
    t->Filter();
    EXPECT_EQ(cellTexts(0), CodesDown(23, 20));
    EXPECT_EQ(visibleRows(), 4);
    // The pager still counts the pages of all 23 records.
    EXPECT_EQ(pageText(), "1 / 3");
    pager(">>");
    // Moving forward while filtered does not leave page 1.
    EXPECT_EQ(pageText(), "1 / 3");

    // The second visible row answers for the record it shows.
    Click(t->FRows[1]->Cells[1]);
    // The second visible row shows C022, so selecting it answers that record's values.
    EXPECT_EQ(value("T.Code"), "C022");
    EXPECT_EQ(value("T.Name"), "Item 22");

    // A new load clears the filters.
    t->Notify(ntRefresh, QString());
    // The refresh clears the filter, so the first page is full again.
    EXPECT_EQ(t->FColumns[0]->Filter, "");
    EXPECT_EQ(visibleRows(), 10);
}

TEST_F(TablePagingTest, FilterTextsMatchAnyLetterCase)
{
    // The colour function returns "odd" or "even" for each record; the filter case on the colour
    // column uses it.
    createItems(23, [](int i) { return i % 2 ? QStringLiteral("odd") : QStringLiteral("even"); });
    load(itemsApp({P(67, "Items"), P(103, "20")}));
    TActionTable* t = table();
    struct Case {
        const char* label;
        QString code, name, colour;
        QStringList expected;
    };
    // Rows come newest first. For "item 1", the matches are Item 10..19 and then Item 1. "c01"
    // with "item 1" keeps only C010..C019, because C001 does not contain "c01".
    const QList<Case> cases{
        {"no filter", "", "", "", CodesDown(23, 1)},
        {"lower case finds capitals", "", "item 1", "",
         CodesDown(19, 10) << "C001"},
        {"capitals find lower case", "", "ITEM 2", "", CodesDown(23, 20) << "C002"},
        {"letters split by a space do not match", "", "Item1", "", {}},
        {"two filters must both match", "c01", "item 1", "", CodesDown(19, 10)},
        {"a column without a cell does not filter", "", "", "odd", CodesDown(23, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        t->FColumns[0]->Filter = c.code;
        t->FColumns[1]->Filter = c.name;
        t->FColumns[3]->Filter = c.colour;
        t->Filter();
        EXPECT_EQ(cellTexts(0), c.expected);
        // After filtering, the first row is selected; with no rows left the selection is -1.
        EXPECT_EQ(t->FSelectedRow, c.expected.isEmpty() ? -1 : 0);
    }
}

TEST_F(TablePagingTest, LoadMoreRecordsContinuesWithTheFilter)
{
    // 120 records. The filter "c0" matches C001..C099, which is 99 records.
    createItems(120);
    load(itemsApp({P(67, "Items"), P(63, "1"), P(103, "20"), P(59, "-4144960")}));
    TActionTable* t = table();
    const QStringList expected = CodesDown(99, 1);
    t->FColumns[0]->Filter = "c0";
    t->Filter();
    // Only the first batch of 50 matching rows is shown, and the button offers the rest.
    EXPECT_EQ(cellTexts(0), expected.mid(0, 50));
    ASSERT_NE(t->btnMoreRows, nullptr);
    EXPECT_EQ(t->btnMoreRows->palette().color(QPalette::Window).rgba(), 0xFFC0C0C0u);
    // The button row is one row high.
    EXPECT_EQ(t->btnMoreRows->height(), t->FRowHeight);
    Click(t->btnMoreRows);
    EXPECT_EQ(cellTexts(0), expected);
    EXPECT_EQ(t->btnMoreRows, nullptr);
    // Once every matching record is shown, the button is gone and the grid is exactly 99 rows
    // tall.
    EXPECT_EQ(t->FGrid->height(), expected.size() * t->FRowHeight);
}

TEST_F(TablePagingTest, SortColumnAndOrderDecideTheRows)
{
    struct Row {
        QString name;
        QVariant price;
    };
    // Records 1..5 in this order.
    const QList<Row> rows{{"banana", 2.5}, {"Apple", QVariant()}, {"cherry", 10.0}, {"_mid", -1.0}, {"Zebra", 9.0}};
    struct Case {
        const char* label;
        QString column;
        bool desc;
        QStringList names;
    };
    // Prices ascending: NULL, -1, 2.5, 9, 10. An unknown sort column falls back to the first
    // column, code, ascending.
    const QList<Case> cases{
        {"no sort column: record id, highest first", "", false, {"Zebra", "_mid", "cherry", "Apple", "banana"}},
        {"text by character codes, a-z folded", "Name", false, {"Apple", "banana", "cherry", "Zebra", "_mid"}},
        {"text descending", "Name", true, {"_mid", "Zebra", "cherry", "banana", "Apple"}},
        {"numbers, empty first", "Price", false, {"Apple", "_mid", "banana", "Zebra", "cherry"}},
        {"numbers descending, empty last", "Price", true, {"cherry", "Zebra", "banana", "_mid", "Apple"}},
        {"an unknown sort column sorts by the first column", "Nope", false,
         {"banana", "Apple", "cherry", "_mid", "Zebra"}},
    };
    // The local table is created and filled once; each case then loads the app again with its own
    // sort settings.
    const auto table = ImportTableFromDef(itemsDefinition());
    CreateLocalTable(nullptr, *table, QString());
    for (int i = 0; i < rows.size(); ++i)
        ExecuteSQL("INSERT INTO Items (code, name, price) VALUES (:c, :n, :p)",
                   {{"c", Code(i + 1)}, {"n", rows[i].name}, {"p", rows[i].price}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        load(itemsApp({P(67, "Items"), P(103, "20"), P(153, c.column), P(154, c.desc ? "1" : "0")}));
        EXPECT_EQ(cellTexts(1), c.names);
    }
}

TEST_F(TablePagingTest, HeaderClicksSortAndMoveTheArrow)
{
    // Twelve records, so the names show text order: "Item 10" sorts before "Item 2".
    createItems(12);
    load(itemsApp({P(67, "Items"), P(103, "20"), P(102, "1"), P(210, "1")}));
    TActionTable* t = table();
    THeaderLabel* name = t->FColumns[1]->HeaderLabel;
    THeaderLabel* price = t->FColumns[2]->HeaderLabel;
    EXPECT_TRUE(t->FSortImg.isNull() || t->FSortImg->isHidden());
    // The arrow's objectName names the picture shown, or is empty while no arrow exists.
    const auto arrow = [&] { return t->FSortImg ? t->FSortImg->objectName() : QString(); };

    struct Step {
        THeaderLabel* cell;
        QString column;
        QString desc;
        QString picture;
        QStringList firstCodes;
    };
    // A first click on a column sorts ascending and a second click flips to DESC. Moving to
    // another column starts ascending again.
    const QList<Step> steps{
        // "Item 10" < "Item 11" < "Item 12" < "Item 2": text order.
        {name, "Name", "", "SortDownBlack", {"C001", "C010", "C011", "C012", "C002"}},
        {name, "Name", "DESC", "SortUpBlack", {"C009", "C008", "C007", "C006", "C005"}},
        {price, "Price", "", "SortDownBlack", {"C001", "C002", "C003", "C004", "C005"}},
        {price, "Price", "DESC", "SortUpBlack", {"C012", "C011", "C010", "C009", "C008"}},
        {name, "Name", "", "SortDownBlack", {"C001", "C010", "C011", "C012", "C002"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE((s.column + " " + s.desc).toStdString());
        Click(s.cell);
        EXPECT_EQ(value("T.SortColumn"), s.column);
        EXPECT_EQ(value("T.SortDesc"), s.desc);
        EXPECT_EQ(cellTexts(0).mid(0, 5), s.firstCodes);
        EXPECT_EQ(arrow(), s.picture);
        ASSERT_FALSE(t->FSortImg.isNull());
        EXPECT_EQ(t->FSortImg->parentWidget(), t->FHeader);
        // The arrow is 20 by 20, set 3 pixels in from the cell's right edge and centred
        // vertically.
        EXPECT_EQ(t->FSortImg->geometry(),
                  QRect(s.cell->x() + s.cell->width() - 23, s.cell->height() / 2 - 10, 20, 20));
        EXPECT_FALSE(t->FSortImg->isHidden());
        // Each sort selects the first row again.
        EXPECT_EQ(t->FSelectedRow, 0);
    }
    TakeScreenshot(panel.get(), "table-sorted");

    // While a run is going on a click changes nothing.
    startRun();
    // The click waits for the run, so the sort and the arrow stay on Name.
    Click(price);
    EXPECT_EQ(value("T.SortColumn"), "Name");
    EXPECT_EQ(arrow(), "SortDownBlack");
    finishRun();

    // A cell that is no number: logged, the rows stay as they are.
    ClearLastError();
    // A text value in the numeric price column makes the next price sort fail.
    t->FMemoryDataset.GetRecord(3)->Fields[2] = "abc";
    const QStringList before = cellTexts(0);
    Click(price);
    // The failure goes to the error log, not to the message list.
    EXPECT_TRUE(GetLastErrorText().contains("Error in action T")) << GetLastErrorText().toStdString();
    EXPECT_EQ(cellTexts(0), before);
    EXPECT_EQ(messages.count(), 0);
}

// The sorted column's caption keeps clear of the arrow: it ends where the arrow begins (and is
// cut short with an ellipsis when it does not fit there); the other captions keep their whole
// cell.
TEST_F(TablePagingTest, TheSortedCaptionGivesTheArrowItsRoom)
{
    createItems(3);
    // The price column is only 30 wide, too narrow for its caption plus the arrow.
    const QList<TCol> cols{{60, "code", 0, 0, 20}, {100, "name", 60, 0, 20}, {30, "price", 160, 0, 20},
                           {0, "colour", 0, 0, 20}};
    load(itemsApp({P(67, "Items"), P(103, "20"), P(102, "1"), P(210, "1")}, cols));
    TActionTable* t = table();
    const auto caption = [&](int col) { return t->FColumns[size_t(col)]->HeaderLabel->FLbl; };
    // The caption's right edge in header coordinates, to compare with the arrow's x.
    const auto captionEnd = [&](int col) { return caption(col)->mapTo(t->FHeader, QPoint(caption(col)->width(), 0)).x(); };
    const struct {
        int col;
        bool fits;
    } cases[] = {{1, true}, {2, false}, {0, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.col);
        Click(t->FColumns[size_t(k.col)]->HeaderLabel);
        ASSERT_FALSE(t->FSortImg.isNull());
        ASSERT_EQ(t->FSortImg->Col, k.col);
        EXPECT_LE(captionEnd(k.col), t->FSortImg->x()) << "the caption ends where the arrow begins";
        const QString text = caption(k.col)->text();
        EXPECT_EQ(text, ItemNames[k.col]);
        const int needed = caption(k.col)->fontMetrics().horizontalAdvance(text);
        EXPECT_EQ(needed <= caption(k.col)->width(), k.fits);
        for (int other = 0; other < 3; ++other) {
            if (other == k.col) continue;
            const THeaderLabel* cell = t->FColumns[size_t(other)]->HeaderLabel;
            // The columns not sorted keep a caption that fills the whole header cell.
            EXPECT_EQ(caption(other)->geometry(), cell->rect()) << other;
        }
    }
}

TEST_F(TablePagingTest, ArrowColourAndAfterSortAction)
{
    createItems(3);
    // Header text not exactly opaque black: the white arrows; an after-sort action only records.
    load(itemsApp({P(67, "Items"), P(103, "20"), P(102, "1"), P(175, "10"), P(177, "-16777215"), P(153, "Name"),
                   P(224, "Sorted")}));
    TActionTable* t = table();
    ASSERT_FALSE(t->FSortImg.isNull());
    // The initial sort on Name shows the white arrow, pointing down.
    EXPECT_EQ(t->FSortImg->objectName(), "SortDownWhite");
    EXPECT_EQ(cellTexts(0), (QStringList{"C001", "C002", "C003"}));
    Click(t->FColumns[1]->HeaderLabel);
    // The header click runs the after-sort action and records DESC, but the rows stay as they
    // were.
    EXPECT_EQ(lastStop(), "Sorted");
    EXPECT_EQ(value("T.SortDesc"), "DESC");
    EXPECT_EQ(cellTexts(0), (QStringList{"C001", "C002", "C003"}));
    // The app reloads the table, which sorts in the recorded order.
    t->Notify(ntRefresh, QString());
    // The refresh sorts by the recorded DESC, and the arrow turns up.
    EXPECT_EQ(cellTexts(0), (QStringList{"C003", "C002", "C001"}));
    EXPECT_EQ(t->FSortImg->objectName(), "SortUpWhite");

    // Without sort marks a header click does nothing.
    load(itemsApp({P(67, "Items"), P(103, "20"), P(102, "1"), P(238, "0")}));
    // Sort marks are off in this load, so the click sets no sort column and creates no arrow.
    Click(table()->FColumns[1]->HeaderLabel);
    EXPECT_EQ(value("T.SortColumn"), "");
    EXPECT_TRUE(table()->FSortImg.isNull());
}

TEST_F(TablePagingTest, ArrowKeysMoveTheSelectionAndScroll)
{
    // Ten records. With row selection on, rows show C010..C001, so row r holds Code(10 - r).
    createItems(10);
    load(itemsApp({P(67, "Items"), P(103, "20"), P(210, "1"), P(254, "1"), P(58, "3"), P(3, "70"),
                   P(216, "Entered")}));
    TActionTable* t = table();
    QScrollBar* bar = t->FScrollBox->verticalScrollBar();
    // Only three rows fit in view, so the box can scroll.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(t->FSelectedRow, 0);
    EXPECT_EQ(used(Qt::Key_Up), 1);  // the first row: nothing moves
    EXPECT_EQ(t->FSelectedRow, 0);

    struct Step {
        Qt::Key key;
        int row;
        int scroll;  // in rows
    };
    // Three rows in view: the view follows once the selection leaves it.
    const QList<Step> steps{{Qt::Key_Down, 1, 0}, {Qt::Key_Down, 2, 0}, {Qt::Key_Down, 3, 1}, {Qt::Key_Down, 4, 2},
                            {Qt::Key_Up, 3, 2},   {Qt::Key_Up, 2, 2},   {Qt::Key_Up, 1, 1},   {Qt::Key_Up, 0, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        key(s.key);
        EXPECT_EQ(t->FSelectedRow, s.row);
        // The scroll position is in pixels: rows times FRowHeight.
        EXPECT_EQ(bar->value(), s.scroll * t->FRowHeight);
        EXPECT_EQ(drawnSelected(), QList<int>{s.row});
        EXPECT_EQ(value("T.Code"), Code(10 - s.row));
    }
    // Nine Downs from row 0 reach the last row, 9.
    for (int i = 0; i < 9; ++i) key(Qt::Key_Down);
    EXPECT_EQ(t->FSelectedRow, 9);
    EXPECT_EQ(used(Qt::Key_Down), 1);  // the last record
    EXPECT_EQ(t->FSelectedRow, 9);
    // Only the selected row's select cell shows a picture.
    EXPECT_FALSE(static_cast<QLabel*>(t->FRows[9]->SelectCell)->pixmap().isNull());
    EXPECT_TRUE(static_cast<QLabel*>(t->FRows[8]->SelectCell)->pixmap().isNull());

    // Keys and selection clicks go on while a run waits; Enter's jump waits for its end.
    startRun();
    key(Qt::Key_Up);
    // Keys still move the selection while the run waits.
    EXPECT_EQ(t->FSelectedRow, 8);
    Click(t->FRows[2]->Cells[1]);
    EXPECT_EQ(t->FSelectedRow, 2);
    key(Qt::Key_Return);
    // Enter does not jump at once; it queues "Entered" to run after the current run.
    EXPECT_EQ(panel->AdditionalRun, QStringList{"Entered"});
    finishRun();
    EXPECT_EQ(lastStop(), "Entered");
    // Row 2 holds C008, the record that was selected when Enter was pressed.
    EXPECT_EQ(value("T.Code"), "C008");

    // Enter on an empty table is used and jumps nowhere.
    load(itemsApp({P(67, "Items"), P(103, "20"), P(210, "1"), P(216, "Entered")}));
    // The clear empties the grid, so Enter has no row to act on.
    table()->Notify(ntClear, QString());
    EXPECT_EQ(used(Qt::Key_Return), 1);
    // No jump happened, so the run still rests at "End".
    EXPECT_EQ(lastStop(), "End");
}

TEST_F(TablePagingTest, WhichKeysTheTableUses)
{
    createItems(3);
    struct Case {
        const char* label;
        bool select;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int used;
        int filterDialogs;
    };
    // Ctrl+F is used even without row selection. Plain letters, Escape, and arrows or Enter
    // without row selection are not used.
    const QList<Case> cases{
        {"Ctrl+F opens the filter dialog", false, Qt::Key_F, Qt::ControlModifier, 1, 1},
        {"Ctrl+Shift+F is not Ctrl+F", true, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, 0, 0},
        {"F alone", true, Qt::Key_F, Qt::NoModifier, 0, 0},
        {"arrows without row selection", false, Qt::Key_Down, Qt::NoModifier, 0, 0},
        {"Enter without row selection", false, Qt::Key_Return, Qt::NoModifier, 0, 0},
        {"Enter", true, Qt::Key_Return, Qt::NoModifier, 1, 0},
        {"Escape", true, Qt::Key_Escape, Qt::NoModifier, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        load(itemsApp({P(67, "Items"), P(103, "20"), P(210, c.select ? "1" : "0")}));
        int dialogs = 0;
        // A trigger of the popup's first action counts as the filter dialog opening.
        QObject::connect(table()->FPopupMenu->actions().first(), &QAction::triggered, [&] { ++dialogs; });
        EXPECT_EQ(used(c.key, c.mods), c.used);
        EXPECT_EQ(dialogs, c.filterDialogs);
        // No key case moves the selection away from the first row.
        EXPECT_EQ(table()->FSelectedRow, 0);
    }
}

TEST_F(TablePagingTest, SelectionAcrossPagesAndById)
{
    createItems(23);
    // 23 records at 10 per page, with row selection on.
    load(itemsApp({P(67, "Items"), P(179, "1"), P(58, "10"), P(210, "1"), P(103, "20")}));
    TActionTable* t = table();
    // Row 2 on page 1 holds C021.
    Click(t->FRows[2]->Cells[0]);
    EXPECT_EQ(value("T.Code"), "C021");
    // A page move keeps the selection; only a row showing the selected record looks selected.
    pager(">>");
    EXPECT_EQ(t->FSelectedRow, 2);
    EXPECT_EQ(drawnSelected(), QList<int>{});
    EXPECT_EQ(value("T.Code"), "C021");
    pager("|<");
    EXPECT_EQ(drawnSelected(), QList<int>{2});
    // The last page holds C003..C001, so its row 2 holds C001.
    pager(">|");
    // The last page has three rows: Down stops on its last one.
    Click(t->FRows[2]->Cells[0]);
    EXPECT_EQ(used(Qt::Key_Down), 1);
    EXPECT_EQ(t->FSelectedRow, 2);
    EXPECT_EQ(value("T.Code"), "C001");

    pager("|<");
    // On page 1, id 15 is C015 and sits at row 23 - 15 = 8.
    t->SelectRowWithId("15");
    EXPECT_EQ(t->FSelectedRow, 8);
    EXPECT_EQ(drawnSelected(), QList<int>{8});
    // Id 3 is not on the current page, so the selection does not change.
    t->SelectRowWithId("3");  // not on this page
    EXPECT_EQ(t->FSelectedRow, 8);
    // Rows hidden by a filter keep no record to select.
    t->FColumns[0]->Filter = "c02";
    t->Filter();
    // Id 15 is hidden by the filter, so the selection falls back to the first visible row, C023.
    t->SelectRowWithId("15");
    EXPECT_EQ(t->FSelectedRow, 0);
    EXPECT_EQ(value("T.Code"), "C023");

    // No selection after a load when the table asks for none.
    load(itemsApp({P(67, "Items"), P(210, "1"), P(103, "20"), P(320, "1")}));
    // The last item in this load asks for no selection: none is drawn and column values answer
    // empty.
    EXPECT_EQ(table()->FSelectedRow, -1);
    EXPECT_EQ(drawnSelected(), QList<int>{});
    EXPECT_EQ(value("T.Code"), "");
}

TEST_F(TablePagingTest, ButtonCellsJumpUnlessARunIsGoingOn)
{
    createItems(3);
    int commits = 0;
    // Counts commits through the FinishTableEditing hook; it is reset at the end so later tests
    // are not affected.
    ElementServices().FinishTableEditing = [&] { ++commits; };
    QList<TCol> cols = ItemCols;
    cols[1].button = true;
    cols[1].goTo = "Pressed";
    // The same checks run with the card layout off and then on.
    for (bool cards : {false, true}) {
        SCOPED_TRACE(cards);
        commits = 0;
        load(itemsApp({P(67, "Items"), P(103, "40"), P(233, cards ? "1" : "0")}, cols));
        TActionTable* t = table();
        // Clicking a button cell selects its row and column, then jumps to "Pressed".
        Click(t->FRows[1]->Cells[1]);
        EXPECT_EQ(lastStop(), "Pressed");
        EXPECT_EQ(t->FSelectedRow, 1);
        EXPECT_EQ(t->FSelectedCol, 1);
        EXPECT_EQ(value("T.Code"), "C002");
        EXPECT_EQ(commits, 1);  // an open edit is committed first

        startRun();
        // The click waits for the run, so the selection stays on row 1.
        Click(t->FRows[2]->Cells[1]);
        EXPECT_EQ(t->FSelectedRow, 1);
        finishRun();
        // finishRun ends at "Rest", so the click made no jump later either.
        EXPECT_EQ(lastStop(), "Rest");
    }
    // Removes the hook, so later tests run without this counter.
    ElementServices().FinishTableEditing = nullptr;
}

// Text cells have no widget of their own: the row finds the cell under the press and the release.
TEST_F(TablePagingTest, AClickBelongsToTheCellPressedAndReleasedOn)
{
    createItems(3);
    QList<TCol> cols = ItemCols;
    cols[1].button = true;
    cols[1].goTo = "Pressed";
    load(itemsApp({P(67, "Items"), P(103, "40"), P(210, "1")}, cols));
    TActionTable* t = table();
    const QString before = lastStop();
    // The load must not already have ended at "Pressed", or the checks below would prove nothing.
    ASSERT_NE(before, "Pressed");

    // Pressed on the button cell, let go over another cell: no click at all.
    TGridRow* row = t->FRows[1];
    // Press on the button cell and release over cell 0 of the same row.
    SendMouse(row, QEvent::MouseButtonPress, row->Cells[1]->geometry().center());
    SendMouse(row, QEvent::MouseButtonRelease, row->Cells[0]->geometry().center());
    EXPECT_EQ(lastStop(), before);
    EXPECT_EQ(t->FSelectedRow, 0);

    // Off every cell the click is the row's: it selects.
    const QPoint offCells(row->width() - 2, row->height() / 2);
    // A point near the row's right edge lies outside every cell.
    ASSERT_EQ(row->CellAt(offCells), nullptr);
    SendMouse(row, QEvent::MouseButtonPress, offCells);
    SendMouse(row, QEvent::MouseButtonRelease, offCells);
    EXPECT_EQ(t->FSelectedRow, 1);
    EXPECT_EQ(lastStop(), before);

    // A hidden column's cell takes no click; the row under it does.
    t->ShowColumn("Name", false);
    // With the Name column hidden, the click lands on the row, which selects it without jumping.
    Click(t->FRows[2]->Cells[1]);
    EXPECT_EQ(t->FSelectedRow, 2);
    EXPECT_EQ(lastStop(), before);

    // On a card only button cells take clicks; a click on another cell selects the card.
    load(itemsApp({P(67, "Items"), P(103, "40"), P(210, "1"), P(233, "1")}, cols));
    t = table();
    // On a card, a text cell takes no click itself: CellAt finds nothing there.
    EXPECT_EQ(t->FRows[2]->CellAt(t->FRows[2]->Cells[0]->geometry().center()), nullptr);
    Click(t->FRows[2]->Cells[0]);
    EXPECT_EQ(t->FSelectedRow, 2);
    EXPECT_NE(lastStop(), "Pressed");
    Click(t->FRows[1]->Cells[1]);
    EXPECT_EQ(t->FSelectedRow, 1);
    EXPECT_EQ(lastStop(), "Pressed");
}

TEST_F(TablePagingTest, BadRowColourIsLoggedAndTheRowsStillFill)
{
    // Record 2 gets "green" and the others "#00FF00". The Colour column is used as the row colour.
    createItems(3, [](int i) { return i == 2 ? QStringLiteral("green") : QStringLiteral("#00FF00"); });
    ClearLastError();
    load(itemsApp({P(67, "Items"), P(103, "20"), P(60, "-1"), P(104, "-986896"), P(173, "Colour")}));
    TActionTable* t = table();
    EXPECT_EQ(visibleRows(), 3);
    EXPECT_EQ(messages.count(), 0);
    // Rows come newest first, so row 1 is record 2.
    EXPECT_EQ(t->FRows[0]->Color.rgba(), 0xFF00FF00u);
    // The bad colour leaves row 1 with its alternating colour.
    EXPECT_EQ(t->FRows[1]->Color.rgba(), 0xFFFFFFFFu);  // its alternating colour
    EXPECT_EQ(t->FRows[2]->Color.rgba(), 0xFF00FF00u);
    // The bad value is logged with its text, and no message is shown.
    EXPECT_TRUE(GetLastErrorText().contains("green")) << GetLastErrorText().toStdString();
}

TEST_F(TablePagingTest, ArrowFollowsItsColumnWhenTheHeaderScrollsOrIsBuiltAgain)
{
    createItems(3);
    // Three 150-wide columns, 450 in all, so the header can scroll sideways.
    const QList<TCol> wide{{150, "code", 0, 0, 20}, {150, "name", 150, 0, 20}, {150, "price", 300, 0, 20},
                           {0, "colour", 0, 0, 20}};
    load(itemsApp({P(67, "Items"), P(103, "20"), P(102, "1"), P(101, "1"), P(153, "Price")}, wide));
    TActionTable* t = table();
    THeaderLabel* price = t->FColumns[2]->HeaderLabel;
    ASSERT_FALSE(t->FSortImg.isNull());
    t->FScrollBox->horizontalScrollBar()->setValue(100);
    ASSERT_GT(t->FScrollBox->horizontalScrollBar()->value(), 0);
    // After the scroll the arrow still sits 23 pixels in from the price cell's right edge.
    EXPECT_EQ(t->FSortImg->x(), price->x() + price->width() - 23);
    // The header scrolled with the box, so the price cell's x is below its unscrolled 300.
    EXPECT_LT(price->x(), 300);

    // A header built again gets the arrow back over its column.
    t->FScrollBox->horizontalScrollBar()->setValue(0);
    t->BuildHeader();
    // BuildHeader makes new header labels, so the pointer is fetched again.
    price = t->FColumns[2]->HeaderLabel;
    ASSERT_FALSE(t->FSortImg.isNull());
    EXPECT_FALSE(t->FSortImg->isHidden());
    EXPECT_EQ(t->FSortImg->objectName(), "SortDownBlack");
    EXPECT_EQ(t->FSortImg->geometry(), QRect(price->x() + price->width() - 23, price->height() / 2 - 10, 20, 20));
}
