/*
 * Tests TMemoryDataset, an in-memory table of TMemoryRecord rows, each holding a RecId and a list
 * of text fields, plus columns that carry a name, a cds id and a type name. A cursor index,
 * FCurrentRecord, is moved by Next, First, GotoRecord and Locate. Empty drops rows and columns and
 * raises FTimeStamp. Sort orders the rows by RecId, by text, or by number according to the column
 * type. The fixture fills a single column and changes the decimal and thousands separators that
 * number parsing reads.
 */
#include "engine/MemoryDataset.h"
#include "library/PelmoraUtilsDefinition.h"
#include "platform/FormatSettings.h"
#include "support/PelmoraTest.h"


// Fill, Column and Ids build and read back a one-column dataset so that each test can compare
// whole columns or id lists at once.
class MemoryDatasetTest : public PelmoraTest {
protected:
    // One column of the given type; one record per value, ids 1, 2, 3, ...
    void Fill(const QString& type, const QStringList& values)
    {
        ds.AddColumn("Col", "c1", type);
        qint32 id = 1;
        for (const QString& v : values) {
            auto* r = new TMemoryRecord;
            r->RecId = id++;
            r->Fields << v;
            ds.AddRecord(r);
        }
    }
    QStringList Column(int col = 0) const
    {
        QStringList out;
        for (const auto& r : ds.FRecords)
            out << r->Fields.at(col);
        return out;
    }
    QList<qint32> Ids() const
    {
        QList<qint32> out;
        for (const auto& r : ds.FRecords)
            out << r->RecId;
        return out;
    }
    // Installs these separators through the fixture's format settings, which MyConvert and the
    // numeric sorts then read.
    void SetDecimal(QChar dec, QChar thousands)
    {
        FormatSettings fs;
        fs.DecimalSeparator = dec;
        fs.ThousandSeparator = thousands;
        setFormatSettings(fs);
    }
    TMemoryDataset ds;
};

TEST_F(MemoryDatasetTest, NewDatasetIsEmpty)
{
    EXPECT_EQ(ds.FCurrentRecord, 0);
    EXPECT_EQ(ds.GetRecordCount(), 0);
    EXPECT_EQ(ds.FieldsCount(), 0);
    EXPECT_FALSE(ds.FIsOrdered);
    EXPECT_EQ(ds.FTimeStamp, 0u);
    // With no records, cursor index 0 points nowhere, so reading the current record throws
    // EListError rather than returning null.
    EXPECT_THROW(ds.GetCurrentRecord(), EListError);
}

TEST_F(MemoryDatasetTest, CursorMovesAndStopsAtTheLastRecord)
{
    ds.Next();
    EXPECT_EQ(ds.FCurrentRecord, 0);  // no records

    Fill("TEXT", {"a", "b", "c"});
    ds.Next();
    ds.Next();
    EXPECT_EQ(ds.GetCurrentRecord()->Fields.at(0), "c");
    // Next past the last record leaves the index at 2. GotoRecord does not check the range, so
    // moving to 7 only fails at the later read.
    ds.Next();
    EXPECT_EQ(ds.FCurrentRecord, 2);
    ds.First();
    EXPECT_EQ(ds.GetCurrentRecord()->RecId, 1);
    ds.GotoRecord(7);
    EXPECT_THROW(ds.GetCurrentRecord(), EListError);
}

TEST_F(MemoryDatasetTest, ColumnsAndLookups)
{
    ds.AddColumn("Name", "c1", "TEXT");
    ds.AddColumn("Qty", "c2", "REAL");
    // Field names match regardless of case. Any out-of-range column index throws EListError.
    EXPECT_EQ(ds.FieldIndex("qty"), 1);
    EXPECT_EQ(ds.FieldIndex("NAME"), 0);
    EXPECT_EQ(ds.FieldIndex("none"), -1);
    EXPECT_EQ(ds.FieldName(1), "Qty");
    EXPECT_EQ(ds.CdsId(1), "c2");
    EXPECT_EQ(ds.DataType(1), "REAL");
    EXPECT_THROW(ds.FieldName(2), EListError);
    EXPECT_THROW(ds.CdsId(-1), EListError);
    EXPECT_THROW(ds.DataType(5), EListError);

    TMemoryRecord r;
    r.Fields << "x";
    EXPECT_EQ(TMemoryDataset::DisplayValue(&r, 0), "x");
    EXPECT_THROW(TMemoryDataset::DisplayValue(&r, 1), EListError);
}

TEST_F(MemoryDatasetTest, LocateIsCaseSensitiveAndKeepsCursorOnMiss)
{
    Fill("TEXT", {"Apple", "apple", "Pear", "apple"});
    ds.GotoRecord(2);
    // Locate compares exactly: "APPLE" misses and leaves the cursor at 2, while "apple" lands on
    // index 1 rather than the later match at 3.
    EXPECT_FALSE(ds.Locate(0, "APPLE"));
    EXPECT_EQ(ds.FCurrentRecord, 2);
    EXPECT_TRUE(ds.Locate(0, "apple"));
    EXPECT_EQ(ds.FCurrentRecord, 1);  // first match
    EXPECT_FALSE(ds.Locate(3, "apple"));  // no such column: no match, no crash
    EXPECT_EQ(ds.FCurrentRecord, 1);
}

TEST_F(MemoryDatasetTest, EmptyClearsAndRaisesStamp)
{
    Fill("TEXT", {"a", "b"});
    ds.FIsOrdered = true;
    ds.GotoRecord(1);
    ds.Empty();
    ds.Empty();
    // Two Empty calls raise the stamp by two. Empty also drops the columns, resets the cursor to 0
    // and clears FIsOrdered.
    EXPECT_EQ(ds.FTimeStamp, 2u);
    EXPECT_EQ(ds.GetRecordCount(), 0);
    EXPECT_EQ(ds.FieldsCount(), 0);
    EXPECT_EQ(ds.FCurrentRecord, 0);
    EXPECT_FALSE(ds.FIsOrdered);

    ds.AddColumn("A", "ca", "REAL");
    ds.AddColumn("B", "cb", "TEXT");
    ds.AddColumn("C", "cc", "INTEGER");
    // Columns added after Empty start again at index 0, which shows the old column list was
    // cleared.
    EXPECT_EQ(ds.CdsId(0), "ca");
    EXPECT_EQ(ds.DataType(0), "REAL");

    // The stamp is unsigned and wraps, so 0xFFFFFFFF plus one becomes 0.
    ds.FTimeStamp = 0xFFFFFFFFu;
    ds.Empty();
    EXPECT_EQ(ds.FTimeStamp, 0u);
}

TEST_F(MemoryDatasetTest, SortByRecIdIsAlwaysHighestFirst)
{
    Fill("TEXT", {"a", "b", "c"});
    ds.FRecords[1]->RecId = 10;
    for (bool asc : {true, false}) {
        // With ids 1, 10 and 3, column -1 sorts by RecId and gives 10, 3, 1 whether asc is true or
        // false.
        ds.Sort(-1, asc);
        EXPECT_EQ(Ids(), (QList<qint32>{10, 3, 1})) << asc;
    }
}

TEST_F(MemoryDatasetTest, TextSortFoldsOnlyAsciiLetters)
{
    Fill("TEXT", {"zebra", "Apple", "b", "_x", "Zulu", "apple2"});
    ds.GotoRecord(2);
    ds.FIsOrdered = true;
    // Sorting moves the rows but leaves FCurrentRecord at index 2 and FIsOrdered true.
    ds.Sort(0, true);
    // "_" (95) sorts after the folded upper-case letters (65..90).
    EXPECT_EQ(Column(), (QStringList{"Apple", "apple2", "b", "zebra", "Zulu", "_x"}));
    EXPECT_EQ(ds.FCurrentRecord, 2);
    EXPECT_TRUE(ds.FIsOrdered);
    ds.Sort(0, false);
    EXPECT_EQ(Column(), (QStringList{"_x", "Zulu", "zebra", "b", "apple2", "Apple"}));

    ds.Empty();
    // Three spellings that fold to the same key: all three must survive the sort, in an order the
    // test leaves open.
    Fill("TEXT", {"word", "WORD", "Word"});
    ds.Sort(0, true);
    EXPECT_EQ(ds.GetRecordCount(), 3);
    for (const QString& v : Column())
        EXPECT_EQ(v.toUpper(), "WORD");
}

TEST_F(MemoryDatasetTest, NumericSortWhateverTheDecimalSeparator)
{
    struct Case {
        QChar dec, thousands;
        QStringList values;
        QStringList ascending;
    };
    // With "," as the decimal separator, "9,5" and "9.5" both parse, so "2,25" sorts as 2.25,
    // between -1 and 9.5.
    const Case cases[] = {
        {'.', ',', {"10", "9.5", "-1", "100"}, {"-1", "9.5", "10", "100"}},
        {',', '.', {"10", "9,5", "-1", "100"}, {"-1", "9,5", "10", "100"}},
        // Server and SQLite values keep "." whatever the locale says.
        {',', '.', {"10", "9.5", "-1", "100", "2,25"}, {"-1", "2,25", "9.5", "10", "100"}},
        // An empty cell sorts below every number instead of failing the sort.
        {'.', ',', {"3", "", "-7", " "}, {"", " ", "-7", "3"}},
    };
    for (const Case& c : cases) {
        SetDecimal(c.dec, c.thousands);
        for (const char* type : {"REAL", "INTEGER"}) {
            ds.Empty();
            Fill(type, c.values);
            ds.Sort(0, true);
            EXPECT_EQ(Column(), c.ascending) << type << " dec " << c.dec.toLatin1();
            ds.Sort(0, false);
            QStringList desc = c.ascending;
            std::reverse(desc.begin(), desc.end());
            // Descending puts the numbers first, highest first, followed by the two blank cells in
            // fill order rather than reversed.
            if (c.values.contains(""))
                desc = QStringList{"3", "-7", "", " "};  // empties stay in their own order
            EXPECT_EQ(Column(), desc) << type << " dec " << c.dec.toLatin1();
        }
    }
}

TEST_F(MemoryDatasetTest, NumericTypeNamesAreExact)
{
    // The lower-case type name "real" is not treated as numeric, so "10" sorts before "9" as text.
    Fill("real", {"10", "9"});
    ds.Sort(0, true);
    EXPECT_EQ(Column(), (QStringList{"10", "9"}));  // text order
}

TEST_F(MemoryDatasetTest, BadNumberFailsWithoutLosingRecords)
{
    Fill("REAL", {"3", "abc", "1", "2"});
    // The unparsable "abc" throws EConvertError, and the rows stay in fill order.
    EXPECT_THROW(ds.Sort(0, true), EConvertError);
    EXPECT_EQ(Column(), (QStringList{"3", "abc", "1", "2"}));

    // A record shorter than the sorted column is a list index error, again without loss.
    ds.Empty();
    Fill("TEXT", {"b", "a"});
    ds.AddColumn("Second", "c2", "TEXT");
    // Only the first record gets a second field, so sorting on column 1 throws EListError with
    // both records kept. A column index past every record also throws.
    ds.FRecords[0]->Fields << "x";
    EXPECT_THROW(ds.Sort(1, true), EListError);
    EXPECT_EQ(ds.GetRecordCount(), 2);
    EXPECT_THROW(ds.Sort(5, true), EListError);
}

TEST_F(MemoryDatasetTest, MyConvert)
{
    // MyConvert trims spaces and rejects empty text, nan, inf and thousands grouping. With "," as
    // the decimal separator it accepts both "," and ".", but "1.000,5" still fails.
    EXPECT_DOUBLE_EQ(TMemoryDataset::MyConvert("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(TMemoryDataset::MyConvert(" -2 "), -2);
    for (const char* bad : {"", "1,5", "nan", "inf", "1,000.5", "x"})
        EXPECT_THROW(TMemoryDataset::MyConvert(bad), EConvertError) << bad;
    SetDecimal(',', '.');
    EXPECT_DOUBLE_EQ(TMemoryDataset::MyConvert("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(TMemoryDataset::MyConvert("1.5"), 1.5);
    EXPECT_THROW(TMemoryDataset::MyConvert("1.000,5"), EConvertError);
}
