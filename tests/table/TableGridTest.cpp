/*
 * These tests check the table grid element's layout and drawing in apps built around one FileView
 * action over the Items table. They cover row templates with cells at their own positions,
 * headers, row and cell colours, cards, image cells, editable cells, locked tables and hiding and
 * showing columns. Each test fills Items and loads an app whose table items come from TCol lists.
 * It then checks widget geometry, cell texts or grabbed pixels. Expected sizes pass through sx and
 * sy because the table scales template units to screen pixels.
 */
#include "TableFixture.h"

#include "engine/PelmoraControls.h"
#include "engine/PelmoraUtilsImages.h"
#include "support/FakeHttpServer.h"
#include "support/Screenshot.h"
#include "engine/ScreenScaling.h"

#include <QBuffer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

namespace {

// Expected pixel sizes are the scaled unit rounded to nearest, halves away from zero: a scaled
// 87.5 gives 88.
int sx(float v) { return int(std::lround(ratioX(v))); }
int sy(float v) { return int(std::lround(ratioY(v))); }

AppBuilder itemsApp(const QStringList& tableItems)
{
    AppBuilder a;
    // The app imports Items, shows screen Main, and runs the table T with the given items followed
    // by an End action of kind Holde.
    a.line("import", TableTest::itemsDefinition()).screen("Main");
    a.action("T", "FileView", tableItems).action("End", "Holde");
    return a;
}

// A two-line row template: code and name on the first line, price under the name.
const QList<TCol> TwoLineCols{{70, "code", 0, 0, 40, "#"},
                              {150, "name", 70, 0, 20},
                              {150, "price", 70, 20, 20, "", " EUR"},
                              {0, "colour", 0, 0, 20}};
// Header names match TwoLineCols by position; the width-0 colour column still gets a name.
const QStringList TwoLineNames{"Code", "Name", "Price", "Colour"};

}  // namespace

using TableGridTest = TableTest;

TEST_F(TableGridTest, TwoLineRowTemplatePlacesCellsAtTheirOwnPositions)
{
    createItems(3);
    load(itemsApp(TableItems(TwoLineCols, TwoLineNames,
                             {P(67, "Items"), P(103, "40"), P(102, "1"), P(329, "20"), P(59, "-4144960"),
                              P(60, "-1"), P(104, "-986896"), P(255, "-7876885"), P(210, "1")})));
    TActionTable* t = table();
    // Three records give three rows; as the cell texts below show, the newest code, C003, comes
    // first.
    ASSERT_EQ(visibleRows(), 3);
    // The width-0 column has no cell, in rows and header.
    EXPECT_EQ(t->FColumns[3]->CellIndex, -1);
    EXPECT_EQ(t->FRows[0]->Cells.size(), 3);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const TGridRow* row = t->FRows[r];
        EXPECT_EQ(row->geometry(), QRect(0, r * sy(40), t->FGrid->width(), sy(40)));
        EXPECT_EQ(row->Cells[0]->geometry(), QRect(0, 0, sx(70), sy(40)));
        EXPECT_EQ(row->Cells[1]->geometry(), QRect(sx(70), 0, sx(150), sy(20)));
        EXPECT_EQ(row->Cells[2]->geometry(), QRect(sx(70), sy(20), sx(150), sy(20)));
    }
    // The code column's # prefix is placed before each value.
    EXPECT_EQ(cellTexts(0), (QStringList{"#C003", "#C002", "#C001"}));
    // Price 3 shows as "3" with the postfix appended, without decimals.
    EXPECT_EQ(cellTexts(2).first(), "3 EUR");

    // The header sits above the scroll area and follows its horizontal scrolling.
    ASSERT_NE(t->FHeader, nullptr);
    // The header is 20 units tall and the scroll box begins right below it.
    EXPECT_EQ(t->FHeader->geometry(), QRect(0, 0, t->width(), sy(20)));
    EXPECT_EQ(t->FScrollBox->geometry().top(), sy(20));
    EXPECT_EQ(t->FHeader->Cells.size(), 3);
    EXPECT_EQ(dynamic_cast<THeaderCell*>(t->FHeader->Cells[1])->Label->FLbl->text(), "Name");

    // Colours: row 0 the second row colour, row 1 the first; the selected row its own.
    EXPECT_EQ(t->FSelectedRow, 0);
    // Row 0 is selected, so its background is the selection colour while its own Color keeps the
    // alternating colour, which returns once the selection moves.
    EXPECT_EQ(t->FRows[0]->Background().rgba(), QColor::fromRgba(quint32(-7876885)).rgba());
    EXPECT_EQ(t->FRows[0]->Color.rgba(), QColor::fromRgba(quint32(-986896)).rgba());
    // Row 1 is plain white and row 2 has row 0's unselected colour, so row colours alternate.
    EXPECT_EQ(t->FRows[1]->Background().rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(t->FRows[2]->Background().rgba(), QColor::fromRgba(quint32(-986896)).rgba());
    const QImage shot = TakeScreenshot(panel.get(), "table-two-line-rows");
    // The pixel lies one header and one row down, at x 230, right of the cells that end at 70 +
    // 150 = 220, so it shows the row colour filling the whole width.
    EXPECT_EQ(shot.pixelColor(sx(230), sy(20) + sy(40) + 2).rgba(), 0xFFFFFFFFu);  // row 1, right of its cells
    // Clicking row 1 selects it, returns row 0 to its plain colour and sets T.Code to that row's
    // code, C002.
    t->RowClicked(t->FRows[1]);
    EXPECT_EQ(t->FSelectedRow, 1);
    EXPECT_EQ(t->FRows[0]->Background().rgba(), QColor::fromRgba(quint32(-986896)).rgba());
    EXPECT_EQ(value("T.Code"), "C002");
}

TEST_F(TableGridTest, ColourColumnAndTextRules)
{
    // Three forms of colour value: a hex string, a signed decimal number and an empty string,
    // which expects a colour that does not come from the column.
    struct Case {
        QString colour;
        quint32 expected;
    };
    // qint32 turns the value into a negative number, so its text is the signed decimal form.
    const QList<Case> cases{{"#00FF00", 0xFF00FF00u}, {QString::number(qint32(0xFF0000FF)), 0xFF0000FFu},
                            {"", 0xFFF0F0F0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour.toStdString());
        // Items is dropped and rebuilt on each pass, so each case has exactly one record, holding
        // its own colour.
        ExecuteSQL("DROP TABLE IF EXISTS Items");
        createItems(1, [&](int) { return c.colour; });
        // The CR LF pair is dropped from the shown text, so "two\r\nlines" shows as "twolines".
        ExecuteSQL("UPDATE Items SET name = :n", {{"n", "two\r\nlines"}});
        load(itemsApp(TableItems({{70, "code", 0, 0, 1}, {150, "name", 70, 0, 20}, {60, "colour", 0, 20, 20}},
                                 {"Code", "Name", "Colour"},
                                 {P(67, "Items"), P(103, "40"), P(104, "-986896"), P(173, "Colour")})));
        TActionTable* t = table();
        EXPECT_EQ(t->FRows[0]->Color.rgba(), c.expected);
        EXPECT_EQ(cellTexts(0), QStringList{""});  // height 1: no text
        // The height-1 code cell keeps its full 70-unit width even though it shows no text.
        EXPECT_EQ(t->FRows[0]->Cells[0]->width(), sx(70));
        EXPECT_EQ(cellTexts(1), QStringList{"twolines"});
        auto* label = static_cast<TGridCellLabel*>(t->FRows[0]->Cells[1]);
        EXPECT_EQ(label->TextColor().rgba(), 0xFF000000u);  // text colour 12
    }
}

// The row draws its text cells as a label filling each cell (less its padding) would show them:
// colours, selection, font, alignment and clipping, pixel for pixel.
TEST_F(TableGridTest, TextCellsLookAsLabelsInTheCellsWould)
{
    createItems(2);
    TCol code(50, "code", 0, 0, 20);
    code.color = -16711936;  // green cell on the row colour
    TCol name(90, "name", 50, 0, 20);
    name.align = "Right";
    name.textColor = -65536;  // red
    TCol price(20, "price", 140, 0, 20, "", " EUR");  // too narrow: clipped
    price.align = "Center";
    price.transparent = true;
    // Padding 6 and bold for the name column.
    const QString padded = QStringList{"0", "0", "", "0", "", "0", "", "", "", "", "", "", "", "6"}.join(QChar(11));
    load(itemsApp(TableItems({code, name, price}, {"Code", "Name", "Price"},
                             {P(67, "Items"), P(103, "20"), P(60, "-1"), P(104, "-986896"), P(255, "-7876885"),
                              P(210, "1")},
                             {"", padded})));
    TActionTable* t = table();
    ASSERT_EQ(visibleRows(), 2);
    // Only row 1's name cell is made bold, so the two rows differ in font; the expected label
    // copies each cell's font.
    t->FRows[1]->Cells[1]->MakeBold();
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        TGridRow* row = t->FRows[r];
        EXPECT_EQ(row->Selected, r == 0);
        // The expected image uses plain widgets: a row-sized widget filled with the row
        // background, a box per cell filled with the column colour unless the column is
        // transparent, and a label inside it.
        QWidget expected;
        expected.resize(row->size());
        QPalette pal = expected.palette();
        pal.setColor(QPalette::Window, row->Background());
        expected.setPalette(pal);
        expected.setAutoFillBackground(true);
        for (TGridCell* cell : row->Cells) {
            auto* text = dynamic_cast<TGridCellLabel*>(cell);
            ASSERT_NE(text, nullptr);
            auto* box = new QWidget(&expected);
            box->setGeometry(cell->geometry());
            if (!cell->Column().Transparent) {
                QPalette boxPal = box->palette();
                boxPal.setColor(QPalette::Window, cell->Column().Color);
                box->setPalette(boxPal);
                box->setAutoFillBackground(true);
            }
            auto* label = new QLabel(text->Text(), box);
            const int pad = cell->Column().Padding;
            // Padding insets the label on the left and right only: a padding of 8 on a 90-pixel
            // cell leaves a label 74 wide.
            label->setGeometry(QRect(QPoint(0, 0), cell->geometry().size()).adjusted(pad, 0, -pad, 0));
            label->setFont(text->Font());
            QPalette labelPal = label->palette();
            labelPal.setColor(QPalette::WindowText, text->TextColor());
            label->setPalette(labelPal);
            label->setAlignment(text->Alignment());
        }
        // Both grabs are converted to one format, so the comparison is of pixels, not of image
        // formats.
        EXPECT_EQ(row->grab().toImage().convertToFormat(QImage::Format_ARGB32),
                  expected.grab().toImage().convertToFormat(QImage::Format_ARGB32));
    }
    // Padding is scaled and truncated by int(), not rounded as in sx, so the check uses the same
    // conversion.
    EXPECT_EQ(t->FColumns[1]->Padding, int(ratioX(6)));
    // Confirms the scaled padding did not truncate to zero, which would leave padding untested by
    // the pixel comparison.
    EXPECT_GT(t->FColumns[1]->Padding, 0);
    EXPECT_TRUE(dynamic_cast<TGridCellLabel*>(t->FRows[1]->Cells[1])->Font().bold());
    EXPECT_EQ(dynamic_cast<TGridCellLabel*>(t->FRows[0]->Cells[1])->Alignment(), Qt::AlignRight | Qt::AlignVCenter);
}

TEST_F(TableGridTest, CardsStandSideBySide)
{
    createItems(3);
    // The three columns stack at y 0, 20 and 40 inside one 80-unit-wide, 60-unit-tall card.
    load(itemsApp(TableItems({{80, "code", 0, 0, 20}, {80, "name", 0, 20, 20}, {80, "price", 0, 40, 20, "", " EUR"}},
                             {"Code", "Name", "Price"},
                             {P(67, "Items"), P(233, "1"), P(103, "60"), P(60, "-1"), P(104, "-986896")})));
    TActionTable* t = table();
    ASSERT_EQ(t->FRows.size(), 3);
    // The grid is one card tall and three cards wide.
    EXPECT_EQ(t->FGrid->height(), sy(60));
    EXPECT_EQ(t->FGrid->width(), 3 * sx(80));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Card i starts at x i times the card width, y 0, and keeps the name at its template
        // offset inside the card.
        EXPECT_EQ(t->FRows[i]->geometry(), QRect(i * sx(80), 0, sx(80), sy(60)));
        EXPECT_EQ(t->FRows[i]->Cells[1]->geometry(), QRect(0, sy(20), sx(80), sy(20)));
    }
    EXPECT_EQ(t->FRows[2]->Cells[2]->Text(), "1 EUR");
    // The selected card is the first, which holds the newest record, C003.
    EXPECT_EQ(value("T.Code"), "C003");
    TakeScreenshot(panel.get(), "table-cards");
}

TEST_F(TableGridTest, ImageCellsDownloadEachAddressOnce)
{
    FakeHttpServer server;
    // An 8 by 8 blue PNG is served at one address only.
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
    }
    server.onGet("/pic/same.png", [png](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text(png.toStdString(), 200, "image/png");
    });
    // Image download state is reset before the app loads, so the request and running counts start
    // from this test.
    ResetImageDownloads();
    // Fifty records with colour "same" give fifty cells that all point at one address.
    createItems(50, [](int) { return QStringLiteral("same"); });
    const QString prefix = server.url("/pic/");
    // The image column's edit settings have "1" as their sixth entry; its cell text is prefix,
    // value and postfix, the full address.
    load(itemsApp(TableItems({{40, "code", 0, 0, 20}, {40, "colour", 40, 0, 20, prefix, ".png"}}, {"Code", "Pic"},
                             {P(67, "Items"), P(103, "20")},
                             {"", QStringList{"0", "0", "", "0", "", "1"}.join(QChar(11))})));
    ASSERT_EQ(visibleRows(), 50);
    EXPECT_EQ(cellTexts(1).first(), prefix + "same.png");
    ASSERT_TRUE(waitFor([] { return RunningImageDownloads() == 0; }));
    // Fifty cells, one request: the address is fetched once and its image is shared.
    EXPECT_EQ(server.requestCount(), 1u);
    // The last row's image gets up to three more seconds; the check below fails if it never
    // arrives.
    waitFor([&] { return !static_cast<TGridCellImage*>(table()->FRows[49]->Cells[1])->FImage->Bitmap().isNull(); }, 3000);
    EXPECT_FALSE(static_cast<TGridCellImage*>(table()->FRows[49]->Cells[1])->FImage->Bitmap().isNull());
}

TEST_F(TableGridTest, ShowColumnAndRefillReuseRows)
{
    createItems(3);
    load(itemsApp(TableItems(TwoLineCols, TwoLineNames, {P(67, "Items"), P(103, "40"), P(102, "1")})));
    TActionTable* t = table();
    QList<TGridRow*> before = t->FRows;
    // Hiding by header name hides the column's cell in each row and its header label; showing it
    // brings the cell back.
    t->Notify(ntHide, "Name");
    EXPECT_TRUE(t->FRows[0]->Cells[1]->isHidden());
    EXPECT_TRUE(t->FColumns[1]->HeaderLabel->isHidden());
    t->Notify(ntShow, "Name");
    EXPECT_FALSE(t->FRows[0]->Cells[1]->isHidden());
    t->Notify(ntRefresh, QString());
    // A refresh keeps the same row widgets in the same order: the lists are compared by pointer.
    EXPECT_EQ(t->FRows, before);
    t->Notify(ntClear, QString());
    // A clear hides every row and empties T's field values.
    EXPECT_EQ(visibleRows(), 0);
    EXPECT_EQ(value("T.Code"), "");
}

TEST_F(TableGridTest, EditableCellsAndStoppingAtTheFirstEditor)
{
    // Flags alternate with i % 2, so record 2, shown first, has "0" and record 1 has "1".
    createItems(2, [](int i) { return QString::number(i % 2); });
    // Edit settings with first entry "1" and the editor type fourth; type 0 gives an input cell
    // and type 2 a check cell, as the casts below show.
    const auto edit = [](const QString& type) { return QStringList{"1", "0", "", type}.join(QChar(11)); };
    // Each app is loaded twice, without and with the stop item.
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        AppBuilder a;
        a.line("import", itemsDefinition()).screen("Main");
        a.action("T", "FileView",
                 TableItems({{60, "code"}, {80, "name", 60}, {30, "colour", 140}}, {"Code", "Name", "Flag"},
                            {P(67, "Items"), P(103, "20"), P(210, "1"), P(341, stop ? "1" : "0")},
                            {"", edit("0"), edit("2")}))
            .action("After", "Holde");
        load(a);
        TActionTable* t = table();
        auto* input = dynamic_cast<TGridCellInput*>(t->FRows[0]->Cells[1]);
        auto* check = dynamic_cast<TGridCellCheck*>(t->FRows[0]->Cells[2]);
        ASSERT_NE(input, nullptr);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(input->Text(), "Item 2");
        // The input keeps the loaded value as its old value.
        EXPECT_EQ(input->FOldValue, "Item 2");
        EXPECT_EQ(check->Text(), "0");
        EXPECT_EQ(t->FRows[1]->Cells[2]->Text(), "1");
        // With the stop flag the run waits in the first editor of the selected row.
        EXPECT_EQ(lastStop() == "After", !stop);
        // FocusFirstEditor returns faStop when the stop item is set and faNext otherwise.
        EXPECT_EQ(t->FocusFirstEditor(), stop ? faStop : faNext);
    }
}

TEST_F(TableGridTest, LockedCellsFlowByPositionAndTheHeaderFollowsScrolling)
{
    createItems(2);
    // Name is placed first by its position; the cells of a locked table share the row's line.
    load(itemsApp(TableItems({{150, "code", 200, 10, 20}, {150, "name", 0, 0, 20}, {150, "price", 300, 0, 20}},
                             {"Code", "Name", "Price"}, {P(67, "Items"), P(103, "20"), P(102, "1"), P(101, "1")})));
    TActionTable* t = table();
    const TGridRow* row = t->FRows[0];
    // Cells flow left to right by template x: name (x 0), then code (x 200), then price (x 300),
    // each 150 wide; code's y of 10 plays no part.
    EXPECT_EQ(row->Cells[1]->geometry(), QRect(0, 0, sx(150), sy(20)));
    EXPECT_EQ(row->Cells[0]->geometry(), QRect(sx(150), 0, sx(150), sy(20)));
    EXPECT_EQ(row->Cells[2]->geometry(), QRect(2 * sx(150), 0, sx(150), sy(20)));
    // The grid is exactly as wide as the three cells together.
    EXPECT_EQ(t->FGrid->width(), 3 * sx(150));
    EXPECT_EQ(t->FColumns[0]->HeaderLabel->x(), sx(150));

    // The scroll bar may clamp 40, so the actual offset is read back.
    t->FScrollBox->horizontalScrollBar()->setValue(40);
    const int offset = t->FScrollBox->horizontalScrollBar()->value();
    ASSERT_GT(offset, 0);
    // Header labels shift left by the scroll offset so they stay above their columns.
    EXPECT_EQ(t->FColumns[1]->HeaderLabel->x(), -offset);
    EXPECT_EQ(t->FColumns[0]->HeaderLabel->x(), sx(150) - offset);
}

// A hidden column's cells are filled as the others: shown again, every row shows its own
// record's value, also in rows added while it was hidden.
TEST_F(TableGridTest, AColumnHiddenAndShownAgainShowsEachRowsOwnRecord)
{
    createItems(120);
    // With 120 records only 50 rows show at first; each LoadMoreRows below adds more, reaching
    // 100.
    load(itemsApp(TableItems(TwoLineCols, TwoLineNames, {P(67, "Items"), P(103, "40"), P(63, "1"), P(102, "1")})));
    TActionTable* t = table();
    ASSERT_EQ(visibleRows(), 50);
    // What each shown row has in the price column, and what its record holds there.
    const auto shownAndOwn = [t] {
        QStringList shown, own;
        const int index = t->FColumns[2]->CellIndex;
        for (TGridRow* row : t->FRows) {
            if (row->isHidden()) continue;
            shown << (index >= 0 && index < row->Cells.size() ? row->Cells[index]->Text() : QString("<no cell>"));
            for (int i = 0; i < t->FMemoryDataset.GetRecordCount(); ++i)
                if (t->FMemoryDataset.GetRecord(i)->RecId == row->RowId)
                    own << TMemoryDataset::DisplayValue(t->FMemoryDataset.GetRecord(i), 2) + " EUR";
        }
        return std::make_pair(shown, own);
    };

    // Price is hidden before the rows are made, so they are created and filled while it is hidden.
    t->Notify(ntHide, "Price");
    // Rows made while the column is hidden, then a sort by a header click.
    t->LoadMoreRows();
    ASSERT_EQ(visibleRows(), 100);
    // Clicking header 0 sorts by code ascending, putting C001 first, so the existing rows are
    // filled again with other records.
    t->HeaderClicked(0);
    ASSERT_EQ(cellTexts(0).first(), "#C001");
    t->LoadMoreRows();
    t->Notify(ntShow, "Price");
    ASSERT_EQ(visibleRows(), 100);
    const auto [shown, own] = shownAndOwn();
    EXPECT_EQ(shown, own);
    EXPECT_EQ(own.first(), "1 EUR");
    // Every row has its cells at the same places, the price cell shown again.
    for (TGridRow* row : t->FRows) {
        // Every row, hidden ones too, has the same number of cells.
        ASSERT_EQ(row->Cells.size(), t->FRows[0]->Cells.size());
        if (!row->isHidden()) {
            EXPECT_FALSE(row->Cells[t->FColumns[2]->CellIndex]->isHidden());
        }
    }
    EXPECT_FALSE(t->FColumns[2]->HeaderLabel->isHidden());
}

// A cell coloured from a colour column takes its own colour again when its row is filled with
// a record that has none.
TEST_F(TableGridTest, ACellsColourFromAColumnDoesNotStayWithItsRow)
{
    // Only record 1 has a colour; the other three have none.
    createItems(4, [](int i) { return i == 1 ? QString("#00FF00") : QString(); });
    TCol name(100, "name", 60, 0, 20);
    name.color = -1;  // white
    // Fifteen empty settings, the fifteenth naming the Colour column the name cells take their
    // colour from.
    QStringList colourFromColumn(15);
    colourFromColumn[14] = "Colour";
    // Price and colour are width 0, so they get no cells; TwoLineNames supplies all four header
    // names.
    load(itemsApp(TableItems({{60, "code"}, name, {0, "price"}, {0, "colour"}}, TwoLineNames,
                             {P(67, "Items"), P(103, "20")}, {"", colourFromColumn.join(QChar(11))})));
    TActionTable* t = table();
    ASSERT_EQ(cellTexts(0), (QStringList{"C004", "C003", "C002", "C001"}));
    // The background at the cell's top right corner, where no text is drawn.
    const auto background = [t](int row) {
        const QRect cell = t->FRows[row]->Cells[t->FColumns[1]->CellIndex]->geometry();
        return t->FRows[row]->grab().toImage().pixelColor(cell.right() - 1, cell.top() + 1);
    };
    // Newest first, so C001 is row 3 and is green, while row 0 shows the column's white.
    ASSERT_EQ(background(3), QColor(0, 255, 0));
    ASSERT_EQ(background(0), QColor(Qt::white));

    // Sorting by code ascending moves C001 to row 0, so the row widget that was green now shows
    // C004 and must fall back to white.
    t->FSortColumn = "Code";
    t->FSortDesc = false;
    t->SortData(0);
    t->RefreshRows();
    ASSERT_EQ(cellTexts(0), (QStringList{"C001", "C002", "C003", "C004"}));
    EXPECT_EQ(background(0), QColor(0, 255, 0));
    for (int row = 1; row < 4; ++row) EXPECT_EQ(background(row), QColor(Qt::white)) << row;
}
