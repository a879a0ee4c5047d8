/*
 * Tests the parsing of table definition lines into TPelTable objects. ImportTableFromDef,
 * ExportTableFromDef and ServerTableFromDef each read a name followed by "|"-separated "$"-coded
 * items. The field item holds groups split by ";". TablesFromDefinition sorts lines into tables by
 * their begin/end sections and sets each table's type. Each test opens a local database in the
 * home directory, which offline server tables read their column types from, and closes it
 * afterwards. MessageCapture records any error box raised during parsing.
 */
#include "engine/PelTable.h"
#include "library/PelmoraUtilsDefinition.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"

#include "engine/PelmoraDatabase.h"


class PelTableTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        OpenLocalDatabase(homeDir() + "/local.db");
    }
    void TearDown() override
    {
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }
    void Exec(const QString& sql)
    {
        // Runs one statement on the open local database. The tests use it to create tables for the
        // offline type lookup.
        auto q = GetQuery();
        q->SetSQL(sql);
        q->ExecSQL();
    }
    static QStringList LocalNames(const TPelTable& t)
    {
        QStringList out;
        for (const auto& f : t.Fields)
            out << f->LocalName;
        return out;
    }

    MessageCapture messages;
};

TEST_F(PelTableTest, ImportLine)
{
    auto t = ImportTableFromDef("My items.v2|$00831|$0163code|$02851|$0026,|$011901|"
                                "$0027code;Code;Text;20;qty;Quantity;Number;8;note;Note;Text;100");
    EXPECT_EQ(t->name, "My items.v2");
    // TableName is derived from name: the space becomes "_" and the "." is dropped, so "My
    // items.v2" gives "My_itemsv2".
    EXPECT_EQ(t->TableName, "My_itemsv2");
    EXPECT_EQ(t->TableType, ttImportFile);
    EXPECT_TRUE(t->HasHeader);
    EXPECT_EQ(t->PrimaryKey, "code");
    EXPECT_TRUE(t->CaseInsensitive);
    EXPECT_EQ(t->Delimiter, QChar(u','));
    ASSERT_EQ(t->Fields.size(), 3u);
    const TPelField& qty = *t->Fields[1];
    EXPECT_EQ(qty.LocalName, "qty");
    EXPECT_EQ(qty.DisplayName, "Quantity");
    EXPECT_EQ(qty.DataType, "Number");
    EXPECT_EQ(qty.Size, 8);
    EXPECT_FALSE(qty.Enabled);
    EXPECT_TRUE(qty.ActionName.isEmpty());
    // "01": only the second field is indexed; the short text leaves the third unindexed.
    EXPECT_FALSE(t->Fields[0]->IsIndex);
    EXPECT_TRUE(t->Fields[1]->IsIndex);
    EXPECT_FALSE(t->Fields[2]->IsIndex);
}

TEST_F(PelTableTest, DelimitersOfImportAndExportDiffer)
{
    struct Case {
        QString line;
        bool import;
        QChar expected;
    };
    // Import takes the first character of the delimiter item and falls back to ";" when the item
    // is missing or empty. Export reads the item as a character code, so "9" gives a tab and "59"
    // gives ";", and a missing item gives character 0.
    const Case cases[] = {
        {"T|$0027", true, u';'},          // missing
        {"T|$0026|$0027", true, u';'},    // empty
        {"T|$0026\t", true, u'\t'},
        {"T|$0026ab", true, u'a'},        // first character
        {"T|$00269", false, u'\t'},       // character code
        {"T|$002659", false, u';'},
        {"T|$0027", false, QChar(0)},     // missing: character 0
    };
    for (const Case& c : cases) {
        auto t = c.import ? ImportTableFromDef(c.line) : ExportTableFromDef(c.line);
        EXPECT_EQ(t->Delimiter, c.expected) << c.line.toStdString();
    }
    // On export, an empty code item fails integer conversion.
    EXPECT_THROW(ExportTableFromDef("T|$0026"), EConvertError);
}

TEST_F(PelTableTest, FieldGroupsOfFour)
{
    struct Case {
        QString fields;
        size_t count;
    };
    // Fields come in groups of four. A trailing group of three is dropped, a trailing ";" adds
    // nothing, and an all-empty group with size 0 still counts.
    const Case cases[] = {
        {"", 0},
        {"a;A;Text;1;b;B;Text", 1},
        {"a;A;Text;1;b;B;Text;2", 2},
        {"a;A;Text;1;b;B;Text;2;", 2},
        {";;;0", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImportTableFromDef("T|$0027" + c.fields)->Fields.size(), c.count) << c.fields.toStdString();
        EXPECT_EQ(ExportTableFromDef("T|$0027" + c.fields)->Fields.size(), c.count) << c.fields.toStdString();
    }
    // A fourth item that is empty, not a number or not an integer throws EConvertError for both
    // kinds.
    for (const char* bad : {"a;A;Text;", "a;A;Text;x", "a;A;Text;1;b;B;Text;1.5"}) {
        EXPECT_THROW(ImportTableFromDef(QString("T|$0027") + bad), EConvertError) << bad;
        EXPECT_THROW(ExportTableFromDef(QString("T|$0027") + bad), EConvertError) << bad;
    }
}

TEST_F(PelTableTest, ExportLine)
{
    auto t = ExportTableFromDef("Out|Export|$00221|$0023orders|$0024ActName|$0025csv|$002659|$03271|"
                                "$0328sepVar|$0163id|$0111custom.txt|$00911|$02461|$02851|$0027id;Id;Number;10");
    EXPECT_EQ(t->TableType, ttExportFile);
    EXPECT_TRUE(t->UseAction);
    EXPECT_EQ(t->TableNameNoExt, "orders");
    EXPECT_EQ(t->ActionValue, "ActName");
    EXPECT_EQ(t->Ext, "csv");
    EXPECT_TRUE(t->DelimiterUseVar);
    EXPECT_EQ(t->DelimiterVar, "sepVar");
    EXPECT_EQ(t->PrimaryKey, "id");
    EXPECT_EQ(t->CustomFileName, "custom.txt");
    EXPECT_TRUE(t->DeleteAfterSync);
    EXPECT_TRUE(t->Rewrite);
    EXPECT_TRUE(t->CaseInsensitive);
    ASSERT_EQ(t->Fields.size(), 1u);
    EXPECT_EQ(t->Fields[0]->Size, 10);
    EXPECT_FALSE(t->Fields[0]->IsIndex);
}

TEST_F(PelTableTest, OnlineServerLine)
{
    // Server groups give local name, display name and CdsId. An online table leaves DataType empty
    // and raises no message.
    auto t = ServerTableFromDef("Customers|$0126cust01|$00021|$0004Act|$01311|"
                                "$0027cname;Name;c_name;x;ccity;City;c_city;y");
    EXPECT_EQ(t->TableType, ttImportFile);  // the section loader sets ttServer
    EXPECT_EQ(t->CdsId, "cust01");
    EXPECT_TRUE(t->UseAction);
    EXPECT_EQ(t->ActionValue, "Act");
    EXPECT_TRUE(t->UseIntegrationServer);
    EXPECT_FALSE(t->Offline);
    EXPECT_EQ(LocalNames(*t), (QStringList{"cname", "ccity"}));
    EXPECT_EQ(t->Fields[1]->DisplayName, "City");
    EXPECT_EQ(t->Fields[1]->CdsId, "c_city");
    EXPECT_EQ(t->Fields[1]->Size, 0);  // the fourth item is not read
    EXPECT_TRUE(t->Fields[0]->DataType.isEmpty());
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(PelTableTest, OfflineServerTableTakesLocalColumnTypes)
{
    // An offline field takes its local name from its cds id and its type from the local column's
    // declared type. integer and REAL give Number, DateTime stays DateTime, varchar gives Text,
    // and a column absent from the table gets no type. C_QTY still matches c_qty, and the
    // apostrophe in the table name must survive the lookup.
    Exec("CREATE TABLE \"it's\" (C_QTY integer, c_price REAL, c_when DateTime, c_name varchar(20), extra text)");
    auto t = ServerTableFromDef("Items|$0126it's|$01521|"
                                "$0027q;Qty;c_qty;;p;Price;c_price;;w;When;c_when;;n;Name;c_name;;m;Missing;c_missing;");
    EXPECT_TRUE(t->Offline);
    EXPECT_EQ(LocalNames(*t), (QStringList{"c_qty", "c_price", "c_when", "c_name", "c_missing"}));
    QStringList types;
    for (const auto& f : t->Fields)
        types << f->DataType;
    EXPECT_EQ(types, (QStringList{"Number", "Number", "DateTime", "Text", ""}));
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(PelTableTest, OfflineTableWithoutLocalTableGetsNoTypesAndNoMessage)
{
    // A local table that does not exist is not treated as an error: the fields simply stay
    // untyped.
    auto t = ServerTableFromDef("Items|$0126nothere|$01521|$0027q;Qty;c_qty;");
    ASSERT_EQ(t->Fields.size(), 1u);
    EXPECT_TRUE(t->Fields[0]->DataType.isEmpty());
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(PelTableTest, LocalTypeFailureIsReportedAndTableReturned)
{
    // With the database closed the lookup fails. One box titled with the table name appears, and
    // the table is still returned with untyped fields.
    CloseLocalDatabase();  // no local database: the type step fails
    auto t = ServerTableFromDef("Items|$0126tbl|$01521|$0027q;Qty;c_qty;");
    ASSERT_EQ(t->Fields.size(), 1u);
    EXPECT_TRUE(t->Fields[0]->DataType.isEmpty());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, "Error in get struct for tbl");
}

TEST_F(PelTableTest, SectionsAndLookups)
{
    // Toserver comes first in the text, yet its table comes last. Here the results follow the
    // order import, export, Fromserver, Toserver, and both server sections set ttServer.
    const QStringList lines{
        "Toserver begin", "Sent|$0126s1|$0027a;A;ca;", "Toserver end",
        "import begin", "Stock list|$0027a;A;Text;1", "Dup|", "import end",
        "export begin", "Dup|$00231", "export end",
        "Fromserver begin", "Got|$0126g1", "Fromserver end",
    };
    TPelTableList tables;
    TablesFromDefinition(lines, tables);
    QStringList names;
    QList<TTableType> types;
    for (const auto& t : tables) {
        names << t->name;
        types << t->TableType;
    }
    EXPECT_EQ(names, (QStringList{"Stock list", "Dup", "Dup", "Got", "Sent"}));
    EXPECT_EQ(types, (QList<TTableType>{ttImportFile, ttImportFile, ttExportFile, ttServer, ttServer}));

    EXPECT_EQ(FindTableByName(tables, "Dup"), tables[1].get());  // the first of duplicates
    // Name lookup compares name only and is case-sensitive. FindTableByTableName compares the
    // derived TableName and ignores case.
    EXPECT_EQ(FindTableByName(tables, "dup"), nullptr);
    EXPECT_EQ(FindTableByName(tables, "Stock_list"), nullptr);
    EXPECT_EQ(FindTableByTableName(tables, "STOCK_LIST"), tables[0].get());
    EXPECT_EQ(FindTableByTableName(tables, "Stock list"), nullptr);
    EXPECT_EQ(FindTableByTableName(tables, "none"), nullptr);
}

TEST_F(PelTableTest, FieldLookups)
{
    // The fields are a/Alpha, Alpha/Beta and c/a. Local names are searched across all fields
    // before any display name, and both lookups are case-sensitive, so "A" and "alpha" find
    // nothing.
    auto t = ImportTableFromDef("T|$0027a;Alpha;Text;1;Alpha;Beta;Text;1;c;a;Text;1");
    EXPECT_EQ(t->FindFieldByLocalName("a"), t->Fields[0].get());
    EXPECT_EQ(t->FindFieldByLocalName("Alpha"), t->Fields[1].get());  // LocalName first
    EXPECT_EQ(t->FindFieldByLocalName("Beta"), t->Fields[1].get());   // then DisplayName
    EXPECT_EQ(t->FindFieldByLocalName("A"), nullptr);
    EXPECT_EQ(t->FindFieldByDisplayName("a"), t->Fields[2].get());
    EXPECT_EQ(t->FindFieldByDisplayName("alpha"), nullptr);
}
