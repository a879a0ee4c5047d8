/*
 * Exercises the search action on the local database file: single and multi searches with bound
 * values, comparisons, ordering, unique lists, scripts, splitting a value, listing data files,
 * errors and their targets, record ids, values by name, notifications and debugger texts. Most
 * tests call createItems with the shoes rows and load an app built by the fixture's app helper,
 * which runs until the first hold it reaches. They then check the stop, the result columns and the
 * captured messages. Tests that run S again jump to it with GotoAction and then call Run.
 */
#include "SearchFixture.h"

#include "platform/FormatSettings.h"

#include <QFile>

namespace {

// A1 to D4 get ItemNom 1 to 4 in insert order, which the record id test relies on. C3's made has
// only a time on 1899-12-30, and D4 has a null made and a quote in descr.
QList<TItem> shoes()
{
    return {{"A1", "Red shoe", "leather", 10, "2024-05-01 08:00:00"},
            {"B2", "Blue shoe", "canvas", 20, "2024-05-01 00:00:00"},
            {"C3", "Green hat", "wool", 15, "1899-12-30 10:15:00"},
            {"D4", "Red hat", "o'neil from store", 30, ""}};
}

// Price is the third result field, index 2, which the decimal separator test reads by index.
QString names()
{
    return Fields({Field("Code", "code"), Field("Name", "name"), Field("Price", "price")});
}

}  // namespace

using SearchLocalTest = SearchTest;

TEST_F(SearchLocalTest, SingleSearchFindsOneRowByABoundValue)
{
    struct Case {
        const char* label;
        QString fields;
        QString value;
        QString stop;
        QStringList codes;
    };
    // Each case binds its value. So the quotes, the word from and the OR text in the last two
    // cases are compared as plain text: D4's descr matches, and no code equals the OR text.
    const QList<Case> cases{
        {"three matches give the first", "descr", "same", "Found", {"A1"}},
        {"two fields are joined by OR", "code;name", "Green hat", "Found", {"C3"}},
        {"no match", "code", "Z9", "NotFound", {}},
        {"quotes and from stay a value", "descr", "o'neil from store", "Found", {"D4"}},
        {"a statement in the value is no statement", "code", "x' OR '1'='1", "NotFound", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<TItem> rows = shoes();
        // Only the case whose label starts with three rewrites descr on the first three rows. The
        // single search then has three hits and keeps A1, the first.
        if (QString(c.label).startsWith("three"))
            for (int i = 0; i < 3; ++i) rows[i].descr = "same";
        createItems(rows);
        load(app({P(76, c.fields), P(73, c.value), P(27, names())}));
        EXPECT_EQ(lastStop(), c.stop);
        EXPECT_EQ(column("Code"), c.codes);
        // A single search keeps at most one row, so NumOfRows is 0 or 1, the same as the number of
        // codes.
        EXPECT_EQ(value("S.NumOfRows"), QString::number(c.codes.size()));
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    }
}

TEST_F(SearchLocalTest, SingleSearchValueComesFromAnotherAction)
{
    createItems(shoes());
    // The value comes from the variable Which rather than from a static item, so the search looks
    // for code B2.
    load(app({P(76, "code"), P(74, "1"), P(75, "Which"), P(27, names())},
             [](AppBuilder& a) { a.variable("Which", "B2"); }));
    EXPECT_EQ(lastStop(), "Found");
    EXPECT_EQ(value("S.Name"), "Blue shoe");
    EXPECT_EQ(value("S.Price"), "20");
    // The statement keeps the :s0 placeholder whatever the value's source.
    EXPECT_EQ(search()->FSql, "SELECT * FROM Items WHERE code = :s0");
}

TEST_F(SearchLocalTest, MultiSearchComparisons)
{
    struct Case {
        QString function;
        QString value1, value2;
        QStringList codes;  // ordered by the first enabled result field
    };
    // Prices are A1 10, B2 20, C3 15, D4 30. Between 10 and 30 keeps 20 and 15, since both ends
    // are excluded. Less than 20 gives 10 and 15, Greater than 15 gives 20 and 30. Results are
    // then sorted by Code.
    const QList<Case> cases{
        {"Equal", "15", "", {"C3"}},
        {"Not Equal", "15", "", {"A1", "B2", "D4"}},
        {"Containing", "shoe", "", {"A1", "B2"}},
        {"Less than", "20", "", {"A1", "C3"}},
        {"Greater than", "15", "", {"B2", "D4"}},
        {"Between", "10", "30", {"B2", "C3"}},  // both ends excluded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function.toStdString());
        createItems(shoes());
        // Only Containing searches the name text; the other comparisons use the numeric price.
        load(app({P(110, "1"), P(76, c.function == "Containing" ? "name" : "price"), P(109, c.function),
                  P(73, c.value1), P(106, c.value2), P(27, names())}));
        EXPECT_EQ(column("Code"), c.codes);
        EXPECT_EQ(lastStop(), "Found");
        EXPECT_TRUE(search()->IsMultiSearch());
        // The order comes from the generated statement, so FIsOrdered stays false. A script with
        // its own ORDER BY, as in the Scripts test, sets it.
        EXPECT_FALSE(search()->GetDataset()->FIsOrdered);
    }
}

TEST_F(SearchLocalTest, MultiSearchOrdersByTheFirstEnabledResultField)
{
    createItems(shoes());
    // Code is disabled, so Price is the first enabled field. Ordering by 10, 15, 20, 30 gives Red
    // shoe, Green hat, Blue shoe, Red hat, and the disabled field is no column.
    load(app({P(110, "1"), P(76, "code"), P(109, "Not Equal"), P(73, "none"),
              P(27, Fields({Field("Code", "code", false), Field("Price", "price"), Field("Name", "name")}))}));
    EXPECT_EQ(column("Name"), (QStringList{"Red shoe", "Green hat", "Blue shoe", "Red hat"}));
    EXPECT_EQ(search()->GetDataset()->FieldsCount(), 2);
    EXPECT_TRUE(search()->FSql.endsWith(" ORDER BY price")) << search()->FSql.toStdString();
}

TEST_F(SearchLocalTest, UniqueListsDistinctCombinationsOfTheSearchFields)
{
    QList<TItem> rows = shoes();
    // E5 repeats D4's name and price, so Unique lists Red hat at 30 once. Only the two search
    // fields become columns, named by their display names and sorted by name.
    rows << TItem("E5", "Red hat", "wool", 30);
    createItems(rows);
    load(app({P(110, "1"), P(76, "name;price"), P(109, "Unique"), P(27, names())}));
    TMemoryDataset* d = search()->GetDataset();
    ASSERT_EQ(d->FieldsCount(), 2);
    EXPECT_EQ(d->FieldName(0), "Name");
    EXPECT_EQ(d->FieldName(1), "Price");
    EXPECT_EQ(column("Name"), (QStringList{"Blue shoe", "Green hat", "Red hat", "Red shoe"}));
}

TEST_F(SearchLocalTest, FailingSearchesEndInTheErrorBlock)
{
    struct Case {
        const char* label;
        QStringList items;
        QString text;
    };
    // The last case expects an empty text, which every message contains, so only its title is
    // checked.
    const QList<Case> cases{
        {"unknown comparison", {P(110, "1"), P(76, "name"), P(109, "Like"), P(27, names())}, "Unknown search type Like"},
        {"unknown column", {P(76, "nosuch"), P(73, "x"), P(27, names())}, "no such column: nosuch"},
        {"unknown table", {P(76, "code"), P(73, "x"), P(71, "Nowhere")}, "Can't find table Nowhere"},
        {"no enabled result field",
         {P(110, "1"), P(76, "name"), P(109, "Equal"), P(27, Field("Name", "name", false))},
         ""},
    };
    // Each case runs twice. By default the run stops at S; with the added item it goes to Failed.
    // Either way one message titled Error in action S is shown and LastError keeps it.
    for (bool stopOnError : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (stopOnError ? " stop" : " go to error"));
            createItems(shoes());
            messages.clear();
            QStringList items = c.items;
            if (!stopOnError) items << P(253, "0");
            load(app(items));
            EXPECT_EQ(lastStop(), stopOnError ? "S" : "Failed");
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().title, "Error in action S");
            EXPECT_TRUE(messages.last().text.contains(c.text)) << messages.last().text.toStdString();
            EXPECT_TRUE(Pelmora::LastError.get().contains("Error in action S"));
        }
    }
}

TEST_F(SearchLocalTest, IgnoredErrorsAreLoggedNotShown)
{
    createItems(shoes());
    // With the added item the error shows no message, yet LastError keeps the text and the run
    // still reaches Failed.
    load(app({P(76, "nosuch"), P(73, "x"), P(217, "1"), P(253, "0")}));
    EXPECT_EQ(lastStop(), "Failed");
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(Pelmora::LastError.get().contains("no such column")) << Pelmora::LastError.get().toStdString();
}

TEST_F(SearchLocalTest, ARejectedStatementKeepsThePreviousResult)
{
    createItems(shoes());
    // Min is 15, so price > 15 finds B2 (20) and D4 (30). After the table is dropped, the rerun
    // fails and stops at S while the dataset keeps those two rows.
    load(app({P(110, "1"), P(114, "1"), P(116, "price > [Min]"), P(27, names())},
             [](AppBuilder& a) { a.variable("Min", "15"); }));
    EXPECT_EQ(column("Code"), (QStringList{"B2", "D4"}));
    ExecuteSQL("DROP TABLE Items");
    panel->GotoAction("S");
    panel->Run();
    EXPECT_EQ(lastStop(), "S");
    EXPECT_TRUE(messages.last().text.contains("no such table")) << messages.last().text.toStdString();
    EXPECT_EQ(column("Code"), (QStringList{"B2", "D4"}));
}

TEST_F(SearchLocalTest, Scripts)
{
    struct Case {
        const char* label;
        bool multi;
        QString script;
        QStringList codes;
        bool ordered;
    };
    // Case traces: price > 10 descending gives D4 30, B2 20, C3 15. With Word set to e, price < 20
    // keeps A1 and C3, whose names hold e. Single mode keeps D4, the first row by code descending.
    // Typed is put in as text, so no name equals it.
    const QList<Case> cases{
        {"select with order by keeps the query order", true, "select * from Items where price > 10 ORDER BY price desc",
         {"D4", "B2", "C3"}, true},
        {"a condition filters the table", true, "price < 20 and name like '%[Word]%'", {"A1", "C3"}, false},
        {"single mode keeps one row", false, "select * from Items order by code desc", {"D4"}, true},
        {"a typed value is a text, not SQL", true, "name = [Typed]", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        createItems(shoes());
        QStringList items{P(27, names())};
        // Even the single-mode items, which name code as a search field, leave FSearchFields empty
        // once a script is used.
        items << (c.multi ? QStringList{P(110, "1"), P(114, "1"), P(116, c.script)}
                          : QStringList{P(113, "1"), P(115, c.script), P(76, "code")});
        load(app(items, [](AppBuilder& a) {
            a.variable("Word", "e").variable("Typed", "x OR 1=1");
        }));
        EXPECT_EQ(column("Code"), c.codes);
        EXPECT_EQ(search()->GetDataset()->FIsOrdered, c.ordered);
        EXPECT_TRUE(search()->FSearchFields.isEmpty());
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    }
}

TEST_F(SearchLocalTest, DateTimeColumnsShowDateTimeOrBoth)
{
    createItems(shoes());
    // Not Equal to "-" matches every code, so all four rows come back in Code order.
    load(app({P(110, "1"), P(76, "code"), P(109, "Not Equal"), P(73, "-"),
              P(27, Fields({Field("Code", "code"), Field("Made", "made")}))}));
    EXPECT_EQ(search()->GetDataset()->DataType(1), "DATETIME");
    // A midnight time shows only the date, a day of 1899-12-30 shows only the time, and a null
    // shows empty.
    EXPECT_EQ(column("Made"), (QStringList{"2024-05-01 08:00:00", "2024-05-01", "10:15:00", ""}));
}

TEST_F(SearchLocalTest, FormatDateValue)
{
    struct Case {
        TDateTime value;
        QString text;
    };
    // Per these cases, a value before 1900-01-01 shows only its time, a value with no time part
    // shows only its date, and any other value shows both.
    const QList<Case> cases{
        {EncodeTime(10, 15, 0, 0), "10:15:00"},
        {EncodeDate(1900, 1, 1) - 1 + EncodeTime(23, 0, 0, 0), "23:00:00"},
        {EncodeDate(1900, 1, 1), "1900-01-01"},
        {EncodeDate(2024, 5, 1), "2024-05-01"},
        {EncodeDate(2024, 5, 1) + EncodeTime(8, 0, 0, 0), "2024-05-01 08:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(TActionSearch::FormatDateValue(c.value), c.text);
}

TEST_F(SearchLocalTest, RealValuesUseTheLocalDecimalSeparator)
{
    // With a comma as the decimal separator, the REAL Price 12.5 reads back as 12,5.
    FormatSettings fs = formatSettings();
    fs.DecimalSeparator = ',';
    setFormatSettings(fs);
    createItems({{"A1", "Red shoe", "", 12.5, ""}});
    load(app({P(76, "code"), P(73, "A1"), P(27, names())}));
    EXPECT_EQ(search()->GetDataset()->DataType(2), "REAL");
    EXPECT_EQ(value("S.Price"), "12,5");
}

TEST_F(SearchLocalTest, RecordIdsComeFromTheIdColumnOrThePosition)
{
    createItems(shoes());
    // T is added before S, so it runs first and then goes on to S. Its script has no id column, so
    // its record ids are the positions 1 to 4.
    load(app({P(110, "1"), P(76, "code"), P(109, "Less than"), P(73, "C"), P(27, names())},
             [](AppBuilder& a) {
                 a.action("T", "Search",
                          {P(71, "Items"), P(110, "1"), P(114, "1"), P(116, "select code, name from Items order by code"),
                           P(27, Fields({Field("Code", "code")})), P(77, "S")});
             }));
    EXPECT_EQ(recIds("T"), (QList<qint32>{1, 2, 3, 4}));
    // S keeps codes below "C", which are A1 and B2, and their ids are 1 and 2.
    EXPECT_EQ(recIds("S"), (QList<qint32>{1, 2}));  // ItemNom of the rows
    EXPECT_EQ(value("S.Row Number"), "1");
    // With no rows Items is left empty, so after the insert only ids 7 and 9 exist and the rerun
    // reports them.
    createItems({});
    ExecuteSQL("INSERT INTO Items (ItemNom, code) VALUES (7, 'A'), (9, 'B')");
    panel->GotoAction("S");
    panel->Run();
    EXPECT_EQ(recIds("S"), (QList<qint32>{7, 9}));
}

TEST_F(SearchLocalTest, ItemNomResultFieldAndCustomFields)
{
    createItems(shoes());
    // S names the ItemNom column by its local name and Name by its display name. T's extra item
    // takes the columns from the select's own aliases and ignores the local names. B2's price 20
    // doubled gives Twice 40, and C3's ItemNom is 3.
    load(app({P(110, "1"), P(76, "code"), P(109, "Equal"), P(73, "C3"),
              P(27, Fields({Field("Row", "ItemNom"), Field("Name", "name")}))},
             [](AppBuilder& a) {
                 a.action("T", "Search",
                          {P(71, "Items"), P(110, "1"), P(229, "1"), P(114, "1"),
                           P(116, "select name as Title, price * 2 as Twice from Items where code = 'B2'"),
                           P(27, Fields({Field("Title", "ignored"), Field("Twice", "ignored")})), P(77, "S")});
             }));
    EXPECT_EQ(search("T")->GetDataset()->FColumns, (QStringList{"Title", "Twice"}));
    EXPECT_EQ(value("T.Twice"), "40");
    EXPECT_EQ(search()->GetDataset()->FColumns, (QStringList{"ItemNom", "Name"}));
    EXPECT_EQ(value("S.ItemNom"), "3");
}

TEST_F(SearchLocalTest, CreateIfNotFoundMakesAMissingImportTable)
{
    // Items was never created here. With the create item the search makes the table empty and goes
    // to NotFound with no messages.
    load(app({P(76, "code"), P(73, "x"), P(89, "1"), P(27, names())}));
    EXPECT_EQ(lastStop(), "NotFound");
    EXPECT_TRUE(TableExists("Items"));
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

TEST_F(SearchLocalTest, NotFoundSoundOnlyInTheForegroundWhenAsked)
{
    createItems(shoes());
    // The sound item plays Error for a NotFound in the foreground. The background run from Main
    // plays nothing.
    load(app({P(76, "code"), P(73, "none"), P(278, "1"), P(27, names())}));
    EXPECT_EQ(lastStop(), "NotFound");
    EXPECT_EQ(host.sounds, QStringList{"Error"});
    host.sounds.clear();
    EXPECT_EQ(runBackground("Main"), "");
    EXPECT_TRUE(host.sounds.isEmpty());
}

TEST_F(SearchLocalTest, SplitCutsAValueIntoColumns)
{
    struct Rule {
        QString name, separator;
        bool dec, del;
    };
    struct Case {
        const char* label;
        QString value;
        QList<Rule> rules;
        QStringList values;
    };
    // Each rule encodes a column name, a separator, whether that separator is a character code (9
    // for the tab), and whether the separator is deleted. A kept separator starts the next piece,
    // text beyond the last rule is dropped, and a value without separators fills the first column
    // and leaves the rest empty.
    const QList<Case> cases{
        {"separator deleted", "A-B-C", {{"a", "-", false, true}, {"b", "-", false, true}, {"c", "-", false, true}},
         {"A", "B", "C"}},
        {"separator kept", "A-B-C", {{"a", "-", false, false}, {"b", "-", false, false}, {"c", "-", false, false}},
         {"A", "-B", "-C"}},
        {"character code, the rest past the rules dropped", "x\ty\tz", {{"a", "9", true, true}, {"b", "9", true, true}},
         {"x", "y"}},
        {"value used up", "only", {{"a", ";", false, true}, {"b", ";", false, true}}, {"only", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QStringList rules;
        // Each rule becomes five fields, a leading x then name, separator and two flags, all
        // joined by character 1.
        for (const Rule& r : c.rules) rules << "x" << r.name << r.separator << (r.dec ? "1" : "0") << (r.del ? "1" : "0");
        load(app({P(110, "2"), P(112, "Input"), P(111, rules.join(QChar(1)))},
                 [&](AppBuilder& a) { a.variable("Input", c.value); }));
        TMemoryDataset* d = search()->GetDataset();
        ASSERT_EQ(d->GetRecordCount(), 1);
        // A split makes exactly one record, and its RecId is 0.
        EXPECT_EQ(d->GetRecord(0)->RecId, 0);
        EXPECT_EQ(d->GetRecord(0)->Fields, c.values);
        // A split never jumps: the run goes on with the next action.
        EXPECT_EQ(lastStop(), "Found");
        EXPECT_FALSE(search()->IsMultiSearch());
    }
}

TEST_F(SearchLocalTest, SplitWithABadCharacterCodeFails)
{
    // The character-code flag is set but "tab" is no number, so the split fails and stops at S
    // with one error.
    load(app({P(110, "2"), P(112, "Input"), P(111, QStringList{"x", "a", "tab", "1", "1"}.join(QChar(1)))},
             [](AppBuilder& a) { a.variable("Input", "a\tb"); }));
    EXPECT_EQ(lastStop(), "S");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, "Error in action S");
}

TEST_F(SearchLocalTest, FilesListsTheDataFoldersInNameOrder)
{
    auto touch = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // Paths are appended straight to GetAppDataPath. Names sort within each folder, and record ids
    // restart at 1 per folder, giving 1, 2, 1. The empty files show an empty Size.
    touch(GetAppDataPath("Capture") + "b.jpg");
    touch(GetAppDataPath("Capture") + "a.jpg");
    touch(GetAppDataPath("Export") + "out");
    load(app({P(110, "3"), P(27, Fields({Field("File", "FileName"), Field("Size", "Size")}))}));
    EXPECT_EQ(lastStop(), "Found");
    EXPECT_EQ(column("FileName"), (QStringList{"a.jpg", "b.jpg", "out"}));
    EXPECT_EQ(column("Size"), (QStringList{"", "", ""}));
    EXPECT_EQ(recIds(), (QList<qint32>{1, 2, 1}));
    EXPECT_TRUE(search()->IsMultiSearch());
}

TEST_F(SearchLocalTest, ValuesByNameOnAnEmptyResult)
{
    // The data folders are empty here, so the files search finds nothing. Row Number reads 0 and
    // an unknown name reads empty while there are no rows.
    load(app({P(110, "3"), P(27, Fields({Field("Row Number", "r"), Field("Code", "code"), Field("Name", "name")}))}));
    ASSERT_EQ(lastStop(), "NotFound");
    EXPECT_EQ(value("S.NumOfRows"), "0");
    EXPECT_EQ(value("S.Row Number"), "0");
    EXPECT_EQ(value("S.Anything"), "");

    // Writing one field of an empty result makes a row holding only that value.
    panel->SetActionValue("S.Name", "Cap");
    TMemoryDataset* d = search()->GetDataset();
    // Row Number is no column: only Code and Name exist, and the written Name makes row 1 with an
    // empty Code.
    EXPECT_EQ(d->FColumns, (QStringList{"Code", "Name"}));
    ASSERT_EQ(d->GetRecordCount(), 1);
    EXPECT_EQ(d->GetRecord(0)->RecId, 1);
    EXPECT_EQ(d->GetRecord(0)->Fields, (QStringList{"", "Cap"}));
    // Row Number can be written as well, and reading it back gives the written 42.
    panel->SetActionValue("S.Row Number", "42");
    panel->SetActionValue("S.Code", "K1");
    EXPECT_EQ(value("S.Row Number"), "42");
    EXPECT_EQ(value("S.Code"), "K1");

    // Column names are case-sensitive here; an unknown one is an error.
    try {
        value("S.code");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Can't find field >code< in action S");
    }
}

TEST_F(SearchLocalTest, ClearBroadcastEmptiesOnlyForAllAndOp)
{
    createItems(shoes());
    load(app({P(110, "1"), P(76, "code"), P(109, "Not Equal"), P(73, "-"), P(27, names())}));
    const QStringList params{"x", "", "op", "all"};
    // S runs again before each notify, so each parameter starts from 4 rows. Only op and all empty
    // the result.
    for (const QString& param : params) {
        SCOPED_TRACE(param.toStdString());
        panel->GotoAction("S");
        panel->Run();
        search()->Notify(ntClear, param);
        EXPECT_EQ(value("S.NumOfRows"), (param == "op" || param == "all") ? "0" : "4");
    }
}

TEST_F(SearchLocalTest, RefreshSearchesAgainWithoutJumping)
{
    createItems(shoes());
    // The hold Before is added ahead of S, so loading stops before the search runs and it has 0
    // rows.
    load(app({P(110, "1"), P(76, "code"), P(109, "Not Equal"), P(73, "-"), P(27, names())}, [](AppBuilder& a) {
        a.action("Before", "Holde");
    }));
    EXPECT_EQ(lastStop(), "Before");
    EXPECT_EQ(value("S.NumOfRows"), "0");
    const int pointer = panel->MainActionPointer;
    // Refresh runs S in place, filling 4 rows without moving the main pointer.
    panel->Notify(ntRefresh, QString());
    EXPECT_EQ(value("S.NumOfRows"), "4");
    EXPECT_EQ(panel->MainActionPointer, pointer);
}

TEST_F(SearchLocalTest, LoopVisitsEveryRowThenTakesTheNotFoundTarget)
{
    createItems(shoes());
    QStringList seen;
    // Records each row visited as code@row number and goes on to the next action.
    kinds.on("Row", [&](TScriptedAction& a) {
        seen << a.Panel->GetActionValueEx("S.Code", nullptr) + "@" + a.Panel->GetActionValueEx("S.Row Number", nullptr);
        return faNext;
    });
    // The loop follows the search's own targets.
    AppBuilder full = app({P(110, "1"), P(76, "price"), P(109, "Less than"), P(73, "25"), P(27, names()),
                           P(77, "Row"), P(78, "Done")});
    full.action("Row", "Scripted").action("Next", "Gotod", {"S", P(214, "1")}).action("Done", "Holde");
    load(full);
    EXPECT_EQ(seen, (QStringList{"A1@1", "B2@2", "C3@3"}));
    EXPECT_EQ(lastStop(), "Done");
    // The step past the last row leaves the cursor there.
    EXPECT_EQ(value("S.Code"), "C3");
    EXPECT_FALSE(search()->LoopNext);
}

TEST_F(SearchLocalTest, BackgroundSearchJumpsInTheBackgroundRunAndTellsTheListsOnTheMainThread)
{
    createItems(shoes());
    kinds.on("Lister", [](TScriptedAction&) { return faNext; });
    // Start and Lister come before S, so the load stops at Start. The background run starts after
    // Lister, visiting S and then Found.
    AppBuilder a = app({P(76, "code"), P(73, "B2"), P(27, names())}, [](AppBuilder& b) {
        b.action("Start", "Holde").action("Lister", "ScriptedElement");
    });
    load(a);
    ASSERT_EQ(lastStop(), "Start");
    search()->NotifyOnExecute = true;
    auto* lister = dynamic_cast<TScriptedAction*>(panel->FindAction("Lister"));
    ASSERT_TRUE(lister);
    QStringList visited;
    EXPECT_EQ(runBackground("Lister", &visited), "");
    EXPECT_EQ(visited, (QStringList{"S", "Found"}));
    EXPECT_EQ(value("S.Name"), "Blue shoe");
    // With NotifyOnExecute set, the lister receives exactly one ntExecute notification for the
    // background search.
    EXPECT_EQ(lister->notified(ntExecute), 1);
}

TEST_F(SearchLocalTest, DebuggerAndCallStackTexts)
{
    createItems(shoes());
    // Value 1 comes from Word (hat) and value 2 is the static z. name or code containing hat gives
    // C3 and D4, which is 2 records. The search fields are listed by their result display names in
    // the given order, Title;Code.
    load(app({P(110, "1"), P(76, "name;code"), P(109, "Containing"), P(74, "1"), P(75, "Word"), P(106, "z"),
              P(27, Fields({Field("Code", "code"), Field("Title", "name")}))},
             [](AppBuilder& a) { a.variable("Word", "hat"); }));
    QStringList sl;
    search()->GetDebuginfo(sl);
    EXPECT_EQ(sl, (QStringList{"Multi search", "Tablename: Items", "Search fields: Title;Code", "Search type Containing",
                               "Search value 1 is value from action Word: hat", "Static search 2 is static value: z",
                               "SQL:", search()->FSql, "Result has 2 records", "If found go to: Found",
                               "If not found go to: NotFound"}));
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    search()->AddCallStack(item);
    // The call stack item shows the statement, the row count and the current row, C3 with id 3.
    EXPECT_EQ(item.dump(), nlohmann::ordered_json::parse(
                               R"({"sql":")" + search()->FSql.toStdString() +
                               R"(","rows":2,"row":[{"name":"id","value":3},{"name":"Code","value":"C3"},)"
                               R"({"name":"Name","value":"Green hat"}]})")
                               .dump());
    QStringList watches;
    search()->GetWatches(watches);
    // The watches are NumOfRows followed by the result fields' display names.
    EXPECT_EQ(watches, (QStringList{"NumOfRows", "Code", "Title"}));
}

TEST_F(SearchLocalTest, DebuggerTextsOfTheOtherModes)
{
    struct Case {
        const char* label;
        QStringList items;
        QStringList lines;
    };
    // Script mode shows the script text and the statement built from it. Files mode has no table
    // or search lines. Split shows only where its value came from, V holding 1-2, and no result
    // lines.
    const QList<Case> cases{
        {"single static", {P(76, "code"), P(73, "Q"), P(27, names())},
         {"Single search", "Tablename: Items", "Search fields: Code", "Static search is static value: Q", "SQL:",
          "SELECT * FROM Items WHERE code = :s0", "Result has 0 records", "If found go to: Found",
          "If not found go to: NotFound"}},
        {"script", {P(113, "1"), P(115, "code = 'A1'"), P(27, names())},
         {"Single search", "Tablename: Items", "Script:", "code = 'A1'", "SQL:",
          "SELECT * FROM Items WHERE code = 'A1'", "Result has 1 records", "If found go to: Found",
          "If not found go to: NotFound"}},
        {"files", {P(110, "3")}, {"Files", "Result has 0 records", "If found go to: Found", "If not found go to: NotFound"}},
        {"split", {P(110, "2"), P(112, "V")}, {"Split", "Split value is value from action V: 1-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        createItems(shoes());
        load(app(c.items, [](AppBuilder& a) { a.variable("V", "1-2"); }));
        QStringList sl;
        search()->GetDebuginfo(sl);
        EXPECT_EQ(sl, c.lines);
    }
}
