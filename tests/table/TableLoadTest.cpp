/*
 * Tests how a FileView table action loads: how its stored items become columns, local names, row
 * counts, colours and edit settings, and how it fills from a local table or a search result. Each
 * test builds an app with AppBuilder, runs it through the fixture's load, and then inspects the
 * action through table(), value() and the message list. Further tests cover the "Load more
 * records" row, the debugger views, and the focus-table trigger that hands keys only to a table
 * whose rows can be selected.
 */
#include "TableFixture.h"
#include "engine/PelmoraClassesGlobals.h"

namespace {

// Columns shared by the local-table tests. As the column case below shows, the first value is the
// width and the third the x position, so the three columns sit side by side at 0, 60 and 160.
const QList<TCol> ItemCols{{60, "code", 0, 0, 20}, {100, "name", 60, 0, 20}, {40, "price", 160, 0, 20}};
const QStringList ItemNames{"Code", "Name", "Price"};

// Imports the items definition, then places table "T" and a stop "End" of kind Holde on screen
// "Main". A run that gets past the table ends at "End", so lastStop() == "End" shows the table did
// not halt the run.
AppBuilder itemsApp(const QStringList& tableItems)
{
    AppBuilder a;
    a.line("import", TableTest::itemsDefinition()).screen("Main");
    a.action("T", "FileView", tableItems).action("End", "Holde");
    return a;
}

}  // namespace

using TableDefinitionTest = TableTest;

TEST_F(TableDefinitionTest, CodesAndColumnListsAreRead)
{
    // Each case gives the table's raw items and a check that runs against the loaded action.
    struct Case {
        const char* label;
        QStringList items;
        std::function<void(TActionTable&)> check;
    };
    // Two column item strings, the second at x 50. The cases join them with QChar(11), the
    // separator the column list is read with.
    const QString c1 = TCol{50, "code"}.items(), c2 = TCol{70, "name", 50}.items();
    const QList<Case> cases{
        {"35 items make two columns, the last item ignored",
         {P(105, c1 + QChar(11) + c2 + QChar(11) + "extra"), P(88, "code;name"), P(69, "Code;Name")},
         [](TActionTable& t) {
             // ASSERT rather than EXPECT, so the index 1 checks that follow never read past the
             // end.
             ASSERT_EQ(t.FColumns.size(), 2u);
             EXPECT_EQ(t.FColumns[1]->FieldName, "name");
             EXPECT_EQ(t.FColumns[1]->X, 50);
             EXPECT_EQ(t.FColumns[1]->Width, 70);
         }},
        {"one local name fewer than columns appends an empty one",
         {P(105, c1 + QChar(11) + c2), P(88, "code"), P(69, "Code;Name")},
         [](TActionTable& t) { EXPECT_EQ(t.FColumns[1]->LocalName, ""); }},
        {"rows to load below 50 become 50", {P(227, "10")}, [](TActionTable& t) { EXPECT_EQ(t.FNumOfRowsToLoad, 50); }},
        {"rows to load above 50 stay", {P(227, "120")}, [](TActionTable& t) { EXPECT_EQ(t.FNumOfRowsToLoad, 120); }},
        {"colours left out are opaque red, header text black", {},
         [](TActionTable& t) {
             // No colour items are given in this case, so each of the four colours falls back to
             // the same default.
             for (const QColor& c : {t.FHeaderColor, t.FRow1Color, t.FRow2Color, t.FSelectedColor})
                 EXPECT_EQ(c.rgba(), 0xFFFF0000u);
             EXPECT_EQ(t.FHeaderTextColor.rgba(), 0xFF000000u);
             EXPECT_TRUE(t.FSortMarks);
             EXPECT_FALSE(t.FSortDesc);
             EXPECT_EQ(t.GetImageIndex(), 4);
             EXPECT_TRUE(t.IsControl());
         }},
        {"edit settings of exactly 12 fields keep the caption, field 1 not set drops the target",
         {P(105, c1), P(88, "code"), P(69, "Code"),
          P(174, QStringList{"1", "0", "Next", "1", "", "0", "", "", "0", "0", "0", ""}.join(QChar(11)))},
         [](TActionTable& t) {
             // Twelve fields leave the caption as the local name "Code". The second field is "0",
             // so the "Next" target in the third field is dropped.
             EXPECT_EQ(t.FColumns[0]->Text, "Code");
             EXPECT_TRUE(t.FColumns[0]->EditInTable);
             EXPECT_EQ(t.FColumns[0]->EditType, cetNumeric);
             EXPECT_EQ(t.FColumns[0]->GotoFinishEditing, "");
         }},
        {"a 13th field is the caption",
         {P(105, c1), P(88, "code"), P(69, "Code"),
          P(174, QStringList{"0", "1", "Next", "", "", "1", "", "", "0", "0", "0", "", "Article"}.join(QChar(11)))},
         [](TActionTable& t) {
             // Same column as before, but a 13th field replaces the local name as caption, and the
             // second field "1" keeps the "Next" target.
             EXPECT_EQ(t.FColumns[0]->Text, "Article");
             EXPECT_EQ(t.FColumns[0]->GotoFinishEditing, "Next");
             EXPECT_TRUE(t.FColumns[0]->IsImage);
         }},
    };
    // Every case gets a fresh app, with the same two fixed items appended after its own items.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppBuilder a;
        a.screen("Main").action("T", "FileView", c.items + QStringList{P(4, "240"), P(3, "200")});
        load(a);
        // Stops the case before check dereferences a missing table.
        ASSERT_NE(table(), nullptr);
        c.check(*table());
    }
}

using TableLocalTest = TableTest;

TEST_F(TableLocalTest, LocalTableFillsRowsNewestFirstAndAnswersValuesByName)
{
    // Three records, C001..C003, each priced at its record number.
    createItems(3);
    load(itemsApp(TableItems(ItemCols, ItemNames, {P(67, "Items"), P(210, "1"), P(103, "20")})));
    EXPECT_EQ(lastStop(), "End");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    // Without a sort column the records come by record id, highest first.
    EXPECT_EQ(cellTexts(0), (QStringList{"C003", "C002", "C001"}));
    // The price column shows the record number, newest first, like the codes.
    EXPECT_EQ(cellTexts(2), (QStringList{"3", "2", "1"}));
    // The price column is stored as REAL in the in-memory dataset, not as text.
    EXPECT_EQ(table()->FMemoryDataset.DataType(2), "REAL");
    EXPECT_EQ(value("T.Name"), "Item 3");
    EXPECT_EQ(value("T.SelectedRow"), "3");  // the record id
    // Row 2 is the third and oldest row, so the selected record becomes C001.
    table()->SelectRow(2);
    EXPECT_EQ(value("T.Code"), "C001");
    // A name that is no column and no known property throws instead of answering empty.
    EXPECT_THROW(table()->GetValue("Nope", nullptr), std::exception);
    // No descending sort is set, so SortDesc answers an empty string.
    EXPECT_EQ(value("T.SortDesc"), "");
}

TEST_F(TableLocalTest, SortColumnAndMissingTable)
{
    createItems(3);
    // Sorting by Name with the descending flag on puts "Item 3" first, and SortDesc then reads
    // "DESC".
    load(itemsApp(TableItems(ItemCols, ItemNames, {P(67, "Items"), P(153, "Name"), P(154, "1"), P(103, "20")})));
    EXPECT_EQ(cellTexts(1), (QStringList{"Item 3", "Item 2", "Item 1"}));
    EXPECT_EQ(value("T.SortDesc"), "DESC");

    // An import table without a local table: empty grid, the run goes on.
    ExecuteSQL("DROP TABLE Items");
    // Same definition, but the local Items table was dropped just before.
    load(itemsApp(TableItems(ItemCols, ItemNames, {P(67, "Items"), P(103, "20")})));
    EXPECT_EQ(lastStop(), "End");
    EXPECT_EQ(visibleRows(), 0);
    // With no rows, a column value answers empty.
    EXPECT_EQ(value("T.Name"), "");
    EXPECT_EQ(messages.count(), 0);

    // No table definition: shown as the table's error, the run goes on.
    load(itemsApp(TableItems(ItemCols, ItemNames, {P(67, "Nowhere"), P(103, "20")})));
    // The missing table definition gives exactly one message, yet the run still reaches "End".
    EXPECT_EQ(lastStop(), "End");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.texts().join(" ").contains("Can't find table Nowhere"));
}

TEST_F(TableLocalTest, LoadMoreRecordsAddsTheNextBatch)
{
    // 120 records, and the table asks for only 10 rows. As the first test shows, values below 50
    // are raised to 50.
    createItems(120);
    load(itemsApp(TableItems(ItemCols, ItemNames, {P(67, "Items"), P(63, "1"), P(227, "10"), P(103, "20")})));
    TActionTable* t = table();
    // The first batch is 50 rows, and the button row follows them.
    EXPECT_EQ(visibleRows(), 50);
    ASSERT_NE(t->btnMoreRows, nullptr);
    EXPECT_EQ(t->btnMoreRows->FLbl->text(), "Load more records");
    // The grid is tall enough for the 50 rows plus the button row.
    EXPECT_EQ(t->FGrid->height(), 50 * t->FRowHeight + t->btnMoreRows->height());
    t->LoadMoreRows();
    EXPECT_EQ(visibleRows(), 100);
    t->LoadMoreRows();
    // The third batch only has 20 records left, so the count stops at 120 and the button is
    // removed.
    EXPECT_EQ(visibleRows(), 120);
    EXPECT_EQ(t->btnMoreRows, nullptr);
    // Newest first, so the very last row shown is the oldest record.
    EXPECT_EQ(cellTexts(0).last(), "C001");

    // Without browsing there is no such row.
    load(itemsApp(TableItems(ItemCols, ItemNames, {P(67, "Items"), P(103, "20")})));
    // Without the browsing item the batch size is still 50, but no button row is offered.
    EXPECT_EQ(visibleRows(), 50);
    EXPECT_EQ(table()->btnMoreRows, nullptr);
}

using TableSearchTest = TableTest;

TEST_F(TableSearchTest, MultiSearchResultIsCopiedOncePerChange)
{
    // Four records. The search keeps prices greater than 1, so records 2..4 make up the result.
    createItems(4);
    AppBuilder a;
    a.line("import", itemsDefinition()).screen("Main");
    a.action("S", "Search",
             {P(71, "Items"), P(110, "1"), P(76, "price"), P(109, "Greater than"), P(73, "1"),
              P(27, "1;Code;x;code;1;Name;x;name;1;Price;x;price"), P(77, "T"), P(78, "T")});
    // The table reads its rows from search "S" rather than from a local table. Its fourth column
    // names a field the result does not have.
    a.action("T", "FileView",
             TableItems({{50, "Code"}, {50, "Name", 50}, {50, "Row Number", 100}, {50, "Missing", 150}},
                        {"Code", "Name", "Row", "Missing"}, {P(67, "S"), P(103, "20"), P(210, "1")}));
    a.action("End", "Holde");
    // Loading runs S first and then T, which copies S's result into the grid.
    load(a);
    EXPECT_EQ(lastStop(), "End");
    // Sorted by the first column, descending, when the result is not ordered.
    EXPECT_EQ(cellTexts(0), (QStringList{"C004", "C003", "C002"}));
    EXPECT_EQ(cellTexts(2), (QStringList{"4", "3", "2"}));
    // The missing column is still shown, with empty cells.
    EXPECT_EQ(cellTexts(3), (QStringList{"", "", ""}));
    // One message per copied record for the column the result lacks.
    EXPECT_EQ(messages.count(), 3);
    EXPECT_TRUE(messages.texts().join(" ").contains("Cannot find column Missing in table T"));

    // An unchanged result is not copied again: the selection stays.
    messages.clear();
    // Selects the second row (C003) before running T again, so a fresh copy would show up as a
    // reset selection.
    table()->SelectRow(1);
    panel->GotoAction("T");
    panel->Run();
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(table()->FSelectedRow, 1);
    EXPECT_EQ(value("T.Code"), "C003");
}

TEST_F(TableLocalTest, DebuggerViewsOfTheTable)
{
    createItems(2);
    // Column 0 becomes a button that jumps to "End". The second column gets edit settings, which
    // the debug info renders as text.
    QList<TCol> cols = ItemCols;
    cols[0].button = true;
    cols[0].goTo = "End";
    load(itemsApp(TableItems(cols, ItemNames, {P(67, "Items"), P(103, "20")},
                             {"", QStringList{"1", "1", "Done", "2"}.join(QChar(11))})));
    TActionTable* t = table();
    QStringList info;
    t->GetDebuginfo(info);
    info.removeFirst();  // the geometry
    // Columns are listed by field name, each followed by its click target and edit settings when
    // it has them.
    EXPECT_EQ(info, (QStringList{"Tablename: Items", "Number of records: 2", "Columns:", "  code, On click goto End",
                                 "  name, edit in table, edit type check, finish editing and goto Done", "  price"}));
    QStringList watches;
    t->GetWatches(watches);
    // The watches are the local column names plus SelectedRow.
    EXPECT_EQ(watches, (QStringList{"Code", "Name", "Price", "SelectedRow"}));
    // ordered_json keeps keys in insertion order, so the dump can be compared as one string.
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    // Record 0 is the newest, id 2, so the call stack shows C002.
    t->FMemoryDataset.GotoRecord(0);
    t->AddCallStack(item);
    EXPECT_EQ(item.dump(), R"({"rows":2,"row":[{"name":"id","value":2},{"name":"code","value":"C002"},)"
                           R"({"name":"name","value":"Item 2"},{"name":"price","value":"2"}]})");
}

// The focus-table trigger gives the keys to a table only when its rows can be selected.
TEST_F(TableLocalTest, FocusTableTriggerTakesOnlyATableWithRowSelection)
{
    createItems(2);
    // The same app is loaded with row selection on and then off.
    for (const QString select : {"1", "0"}) {
        AppBuilder a = itemsApp(TableItems(ItemCols, ItemNames, {P(67, "Items"), P(210, select), P(103, "20")}));
        a.trigger("Focus", "Focus table", {P(230, "T")});
        load(a);
        // Cleared before activation, so the checked value comes only from this trigger.
        Pelmora::FocusedTable.clear();
        ITrigger* focus = panel->FindTrigger("Focus");
        ASSERT_NE(focus, nullptr) << messages.texts().join("\n").toStdString();
        // Activation lets the run continue whether or not it took the table.
        EXPECT_EQ(focus->Activate(false), faContinue);
        EXPECT_EQ(static_cast<IAction*>(Pelmora::FocusedTable), select == "1" ? static_cast<IAction*>(table()) : nullptr)
            << select.toStdString();
        // Deactivated before the next iteration loads a new app.
        focus->Deactivate();
    }
}
