/*
 * Tests SplitLine, Dequote, LoadImportFile and ImportLines against the fixture's local Items
 * table, whose Rows() shows each row as code|name|qty|note with <null> for NULL. LoadImportFile
 * turns a file into lines. ImportLines maps each line to columns through TImportField rules,
 * reports "N were processed." as both message and result, and throws EImportError when it fails.
 * The tests cover splitting and quoting, file encodings, each rule kind, decimal separators, the
 * byte and text paths, failures, clearing, quoted names, and progress with its lock against a
 * second import.
 */
#include "ToolsFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "platform/FormatSettings.h"
#include "tools/ImportEngine.h"
#include "engine/StatementServices.h"

using ImportEngineTest = ToolsTest;

namespace {

TImportField Rule(const QString& field, TImportAction action, const QString& value = QString())
{
    return TImportField{field, action, value};
}

}  // namespace

TEST(SplitLineTest, ValuesAreTrimmedDequotedAndNeverProtectedByQuotes)
{
    struct Case {
        const char* what;
        QString line;
        QChar delimiter;
        QStringList values;
    };
    const Case cases[] = {
        {"plain", "a;b;c", ';', {"a", "b", "c"}},
        {"spaces and tabs trimmed", "  a \t;\tb  ", ';', {"a", "b"}},
        {"empty values kept", ";x;", ';', {"", "x", ""}},
        {"empty line is one empty value", "", ';', {""}},
        {"a quote does not protect the delimiter", "\"a;b\";c", ';', {"\"a", "b\"", "c"}},
        {"quoted value loses its quotes, doubled ones made single", " \"say \"\"hi\"\"\" ;2", ';',
         {"say \"hi\"", "2"}},
        {"a value that only starts with a quote stays", "\"open;x", ';', {"\"open", "x"}},
        {"a lone quote stays", "\";x", ';', {"\"", "x"}},
        {"other delimiter", "a,b;c", ',', {"a", "b;c"}},
        {"null delimiter: the whole line", "a;b", QChar(0), {"a;b"}},
        {"null delimiter splits at line breaks", "a\r\n\"b\"\nc", QChar(0), {"a", "b", "c"}},
    };
    // Each value is trimmed, and the split ignores quotes. Only a value that both starts and ends
    // with a quote after trimming loses them, with doubled quotes made single. A null delimiter
    // splits only at line breaks, so "a;b" stays whole.
    for (const Case& c : cases) EXPECT_EQ(SplitLine(c.line, c.delimiter), c.values) << c.what;
    EXPECT_EQ(Dequote("\"a\"\"b\""), "a\"b");
}

TEST_F(ImportEngineTest, LoadImportFileReadsLinesInAnyLineEndingAndSkipsSpreadsheets)
{
    TImportLines lines{"left over"};
    // The UTF-8 mark is dropped, CR LF, LF and CR each end a line, and the empty line between is
    // kept as "". The earlier "left over" is replaced, not appended to.
    LoadImportFile(WriteFile("a.csv", "\xEF\xBB\xBFK\xC3\xA4se;1\r\nb;2\n\nc;3\rd;4\n"), lines);
    EXPECT_EQ(lines.toStringList(), (QStringList{"K\u00e4se;1", "b;2", "", "c;3", "d;4"}));
    // These are twelve bytes of UTF-16 little-endian behind its mark; the length is given
    // explicitly because the text holds zero bytes.
    LoadImportFile(WriteFile("u16.csv", QByteArray("\xFF\xFE" "a\0;\0\xE4\0\n\0b\0", 12)), lines);
    EXPECT_EQ(lines.toStringList(), (QStringList{"a;\u00e4", "b"}));

    lines = {"left over"};
    // A spreadsheet is recognised by its extension in any case and yields no lines.
    LoadImportFile(WriteFile("BOOK.XLSX", "a;1\n"), lines);
    EXPECT_TRUE(lines.isEmpty());
    LoadImportFile(WriteFile("old.xls", "a;1\n"), lines);
    EXPECT_TRUE(lines.isEmpty());

    EXPECT_THROW(LoadImportFile(QDir(homeDir()).filePath("missing.csv"), lines), EImportError);
}

TEST_F(ImportEngineTest, AFileIsUtf8WhenValidElseWindows1252AndNoInvalidTextIsStored)
{
    const QList<TImportField> rules{Rule("code", iaColumnNumber, "0"), Rule("name", iaColumnNumber, "1")};
    struct Case {
        const char* what;
        QByteArray name;  // the second value as the file holds it
        QString stored;
    };
    const Case cases[] = {
        {"UTF-8", "Caf\xC3\xA9", "Caf\u00e9"},
        {"Latin-1", "Caf\xE9", "Caf\u00e9"},
        {"Windows-1252 beyond Latin-1", "\x80 5 \x9C", "\u20ac 5 \u0153"},
    };
    // The separators as the file holds them: the UTF-8 file in UTF-8, the others in the code page.
    const struct {
        QChar delimiter;
        QByteArray utf8, codePage;
    } separators[] = {{';', ";", ";"}, {QChar(0x00A7), "\xC2\xA7", "\xA7"}};
    // The section sign is one byte in the code page and two in UTF-8, so each file holds its
    // separator in the same encoding as its text.
    for (const auto& sep : separators) {
        for (const Case& c : cases) {
            for (const bool bom : {false, true}) {
                // A value that is valid UTF-8 makes the file UTF-8; otherwise its bytes are read
                // as Windows-1252, and the third case uses two bytes outside Latin-1 to show this.
                const bool utf8 = c.name.isValidUtf8();
                // A mark goes only with a UTF-8 file, so cases that are not UTF-8 run without one.
                if (bom && !utf8) continue;
                const QByteArray s = utf8 ? sep.utf8 : sep.codePage;
                const QByteArray content = (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + "A1" + s + c.name +
                                           "\r\n" + "B2" + s + "x\r\n";
                TImportLines lines;
                LoadImportFile(WriteFile("in.csv", content), lines);
                TImportOptions options;
                options.Delimiter = sep.delimiter;
                ExecuteSQL("DELETE FROM Items");
                ImportLines(panel.get(), *table, rules, lines, options);
                const std::string what = std::string(c.what) + (bom ? " with mark, " : ", ") +
                                         QString(sep.delimiter).toStdString();
                EXPECT_EQ(Rows(), (QStringList{"A1|" + c.stored + "|<null>|<null>", "B2|x|<null>|<null>"})) << what;
                // The stored bytes themselves: Qt would hide invalid UTF-8 behind replacement characters.
                auto q = GetQuery();
                q->SetSQL("SELECT hex(name) FROM Items WHERE code = 'A1'");
                q->Open();
                // hex() of the stored name must equal the UTF-8 bytes of the expected text, which
                // proves the stored bytes themselves are valid.
                EXPECT_EQ(q->Value(0).toString().toLatin1(), c.stored.toUtf8().toHex().toUpper()) << what;
            }
        }
    }
}

TEST_F(ImportEngineTest, EveryRuleKindFillsItsColumn)
{
    struct Case {
        const char* what;
        QList<TImportField> rules;
        QStringList lines;
        QStringList rows;
        QString message;
    };
    // A column-name rule makes the first line a header, matched in any case, while column numbers
    // count from 0 and read every line as data. Constants and action values repeat on every line.
    // A skip rule or a column with no rule stays NULL, but a column number beyond a short line
    // stores the empty text. Empty or blank lines, and lines whose rules are all skips, are
    // counted without adding a row.
    const Case cases[] = {
        {"a header exactly when a rule names a column (names in any case)",
         {Rule("code", iaColumnName, "CODE"), Rule("name", iaColumnName, "Name")},
         {"Name;Code", "Apple;A1", "Pear;P2"},
         {"A1|Apple|<null>|<null>", "P2|Pear|<null>|<null>"},
         "2 were processed."},
        {"column numbers from 0: the first line is data even when it holds names",
         {Rule("code", iaColumnNumber, "0"), Rule("name", iaColumnNumber, "2")},
         {"code;qty;name", "A1;3;Apple"},
         {"code|name|<null>|<null>", "A1|Apple|<null>|<null>"},
         "2 were processed."},
        {"constants and action values are the same for every line",
         {Rule("code", iaColumnNumber, "0"), Rule("name", iaConst, "fixed"), Rule("note", iaActionValue, "Shop")},
         {"A1", "B2"},
         {"A1|fixed|<null>|North", "B2|fixed|<null>|North"},
         "2 were processed."},
        {"a skipped column stays empty",
         {Rule("code", iaColumnNumber, "0"), Rule("name", iaSkip, "1")},
         {"A1;Apple"},
         {"A1|<null>|<null>|<null>"},
         "1 were processed."},
        {"a short line fills the missing values with the empty text",
         {Rule("code", iaColumnNumber, "0"), Rule("name", iaColumnNumber, "1"), Rule("note", iaColumnNumber, "7")},
         {"A1;Apple", "B2"},
         {"A1|Apple|<null>|", "B2||<null>|"},
         "2 were processed."},
        {"an empty line is counted but adds no row",
         {Rule("code", iaColumnNumber, "0")},
         {"A1", "", "  ", "B2"},
         {"A1|<null>|<null>|<null>", "B2|<null>|<null>|<null>"},
         "4 were processed."},
        {"quotes are read as the line stands",
         {Rule("code", iaColumnNumber, "0"), Rule("name", iaColumnNumber, "1"), Rule("note", iaColumnNumber, "2")},
         {"\"a;b\";c", "\"Q\";\"say \"\"hi\"\"\";x"},
         {"\"a|b\"|<null>|c", "Q|say \"hi\"|<null>|x"},
         "2 were processed."},
        {"a number column takes \".\" as decimal separator",
         {Rule("code", iaColumnNumber, "0"), Rule("qty", iaColumnNumber, "1")},
         {"A1;3.5"},
         {"A1|<null>|3.5|<null>"},
         "1 were processed."},
        {"no lines", {Rule("code", iaColumnName, "code")}, {}, {}, "0 were processed."},
        {"every column skipped: lines are counted, nothing is inserted",
         {Rule("code", iaSkip, "0"), Rule("name", iaSkip, "1")},
         {"A1;Apple", "", "B2;Pear"},
         {},
         "3 were processed."},
        {"every column skipped and no lines", {Rule("code", iaSkip, "0")}, {}, {}, "0 were processed."},
        {"no rules at all", {}, {"A1"}, {}, "1 were processed."},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table and no messages, so the rows and the single message
        // belong to that case alone.
        ExecuteSQL("DELETE FROM Items");
        messages.clear();
        const TImportResult result = ImportLines(panel.get(), *table, c.rules, c.lines, TImportOptions{});
        EXPECT_EQ(Rows(), c.rows) << c.what;
        EXPECT_EQ(messages.texts(), QStringList{c.message}) << c.what;
        EXPECT_EQ(result.Message, c.message) << c.what;
    }
}

TEST_F(ImportEngineTest, NumberValuesUnderACommaDecimalSeparatorAreStoredAsNumbers)
{
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    setFormatSettings(fs);
    ImportLines(panel.get(), *table, {Rule("code", iaColumnNumber, "0"), Rule("qty", iaColumnNumber, "1"),
                                      Rule("note", iaColumnNumber, "1")},
                {"A1;3,5"}, TImportOptions{});
    // Only the number column is changed; the text column keeps the comma.
    EXPECT_EQ(Rows(), QStringList{"A1|<null>|3.5|3,5"});
    auto q = GetQuery();
    // typeof shows a REAL was stored, not the text "3.5".
    q->SetSQL("SELECT typeof(qty) FROM Items");
    q->Open();
    EXPECT_EQ(q->Value(0).toString(), "real");
}

TEST_F(ImportEngineTest, SeparatorsBeyondAsciiAndTheNullSeparatorReadTheSame)
{
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    setFormatSettings(fs);
    const QList<TImportField> rules{Rule("code", iaColumnNumber, "0"), Rule("name", iaColumnNumber, "1"),
                                    Rule("qty", iaColumnNumber, "2")};
    TImportOptions options;
    options.Delimiter = QChar(0x00A6);
    // Trimming and dequoting work the same with the broken bar: " A1 " becomes A1, the quoted name
    // loses its quotes and halves the doubled ones, and "2,5" becomes 2.5. B2 has no third value,
    // so qty holds the empty text.
    ImportLines(panel.get(), *table, rules, {" A1 \u00A6\"K\u00e4se \"\"alt\"\"\"\u00A62,5", "B2\u00A6x"}, options);
    EXPECT_EQ(Rows(), (QStringList{"A1|K\u00e4se \"alt\"|2.5|<null>", "B2|x||<null>"}));

    ExecuteSQL("DELETE FROM Items");
    options.Delimiter = QChar(0);
    // With the null delimiter each line is one value for column 0, trimmed and dequoted. Columns 1
    // and 2 lie beyond it and get the empty text.
    ImportLines(panel.get(), *table, rules, {" C3 ", "\"D4\""}, options);
    EXPECT_EQ(Rows(), (QStringList{"C3|||<null>", "D4|||<null>"}));
}

// A file goes through the fast path (values bound as the file's bytes) unless a separator
// beyond ASCII sends it through the text path; both must store the same bytes.
TEST_F(ImportEngineTest, OneFileStoresTheSameRowsOnTheByteAndTheTextPath)
{
    struct Case {
        const char* what;
        QByteArray file;
        QStringList stored;  // "code|name" in hex; empty: any valid UTF-8, the same on both paths
    };
    // A mark is dropped only at the very start of the file. Anywhere else it is stored as its
    // three bytes EFBBBF, even on a line holding just a mark and a space, which still yields a row
    // with an empty name. For the invalid bytes only agreement between the paths and UTF-8
    // validity are checked.
    const Case cases[] = {
        {"a mark at the start of the file is dropped", "\xEF\xBB\xBF" "a;x\nb;y\n", {"61|78", "62|79"}},
        {"a mark at the start of a later line is a character of it", "a;x\n\xEF\xBB\xBF" "b;y\n",
         {"61|78", "EFBBBF62|79"}},
        {"a line of a mark and a space is a row", "a;x\n\xEF\xBB\xBF \n", {"61|78", "EFBBBF|"}},
        {"a mark after a delimiter", "a; \xEF\xBB\xBFx\n", {"61|EFBBBF78"}},
        {"a Latin-1 letter, a broken pair and a stray byte", "caf\xE9;x\n\xC3\x28;\xFF\n", {}},
        {"a lone continuation byte and a cut sequence", "\x80;\xE2\x82\n", {}},
    };
    const QList<TImportField> rules{Rule("code", iaColumnNumber, "0"), Rule("name", iaColumnNumber, "1")};
    auto storedBytes = [] {
        QStringList rows;
        auto q = GetQuery();
        q->SetSQL("SELECT hex(code), hex(name) FROM Items ORDER BY ItemNom");
        for (q->Open(); !q->Eof(); q->Next()) rows << q->Value(0).toString() + "|" + q->Value(1).toString();
        return rows;
    };
    for (const Case& c : cases) {
        TImportLines lines;
        LoadImportFile(WriteFile("paths.csv", c.file), lines);
        QStringList stored[2];
        for (int path = 0; path < 2; ++path) {
            FormatSettings fs;
            // With "." the file stays on the byte path, and U+066B, a separator beyond ASCII,
            // forces the text path; the same lines are imported once on each.
            fs.DecimalSeparator = path == 0 ? QChar('.') : QChar(0x066B);
            setFormatSettings(fs);
            ExecuteSQL("DELETE FROM Items");
            ImportLines(panel.get(), *table, rules, lines, TImportOptions{});
            stored[path] = storedBytes();
        }
        EXPECT_EQ(stored[0], stored[1]) << c.what;
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(stored[0], c.stored) << c.what;
        }
        // Every stored value, and so every value of the equal second run, must turn from hex into
        // valid UTF-8.
        for (const QString& row : stored[0])
            for (const QString& value : row.split('|'))
                EXPECT_TRUE(QByteArray::fromHex(value.toLatin1()).isValidUtf8()) << c.what << ": " << value.toStdString();
    }
}

TEST_F(ImportEngineTest, AFailingRowKeepsTheRowsBeforeItAndNamesItsLine)
{
    const QStringList lines{"code;name", "A1;Apple", "B2;Pear", "A1;Again", "C3;Plum"};
    try {
        ImportLines(panel.get(), *table, {Rule("code", iaColumnName, "code"), Rule("name", iaColumnName, "name")},
                    lines, TImportOptions{});
        FAIL() << "the duplicate key must fail the import";
    } catch (const EImportError& e) {
        EXPECT_TRUE(e.message().startsWith("Error in line 4: ")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("UNIQUE")) << e.message().toStdString();
    }
    EXPECT_EQ(Rows(), (QStringList{"A1|Apple|<null>|<null>", "B2|Pear|<null>|<null>"}));
    EXPECT_EQ(messages.count(), 0) << "no closing message after a failure";
    // The running flag is released even though the import ended by throwing.
    EXPECT_FALSE(ImportRunning());
    // The connection is left usable, outside any transaction.
    ExecuteSQL("INSERT INTO Items (code) VALUES ('Z9')");
    EXPECT_EQ(Rows().size(), 3);
}

TEST_F(ImportEngineTest, AMissingHeaderColumnFailsBeforeAnyRowIsDeleted)
{
    ExecuteSQL("INSERT INTO Items (code) VALUES ('OLD')");
    TImportOptions options;
    options.Clear = true;
    try {
        // Clear is set, yet the header check fails first, so OLD remains; the message names the
        // column exactly as the rule gives it.
        ImportLines(panel.get(), *table, {Rule("code", iaColumnName, "Article")}, {"code", "A1"}, options);
        FAIL() << "the missing column must fail the import";
    } catch (const EImportError& e) {
        EXPECT_EQ(e.message(), "Cannot find column Article in the import file.");
    }
    EXPECT_EQ(Rows(), QStringList{"OLD|<null>|<null>|<null>"});

    // A column number that is no number fails as well.
    EXPECT_THROW(ImportLines(panel.get(), *table, {Rule("code", iaColumnNumber, "x")}, {"A1"}, options),
                 std::exception);
    // Only some std::exception is required for a column number that does not parse, and the
    // unchanged count shows Clear did not run here either.
    EXPECT_EQ(Rows().size(), 1);
}

TEST_F(ImportEngineTest, ClearDeletesTheRowsFirstAndNamesAreQuoted)
{
    ExecuteSQL("INSERT INTO Items (code) VALUES ('OLD')");
    TImportOptions options;
    options.Clear = true;
    ImportLines(panel.get(), *table, {Rule("code", iaColumnNumber, "0")}, {"NEW"}, options);
    EXPECT_EQ(Rows(), QStringList{"NEW|<null>|<null>|<null>"});

    // A table and a column whose names are no plain identifiers.
    TPelTable odd;
    odd.TableName = "Odd items";
    odd.TableType = ttExportFile;
    AddField(odd, "the \"code\"", "Code", "Text");
    AddField(odd, "a`b", "Other", "Text");
    CreateLocalTable(nullptr, odd, QString());
    // The line splits at each ";" into "x')", "DROP TABLE Items", "--" and "y", which land as
    // plain values. The table and column names, one holding double quotes and one a backtick, have
    // to reach SQL quoted. Items still existing shows no value ran as SQL.
    ImportLines(panel.get(), odd, {Rule("the \"code\"", iaColumnNumber, "0"), Rule("a`b", iaColumnNumber, "1")},
                {"x');DROP TABLE Items;--;y"}, TImportOptions{});
    auto q = GetQuery();
    q->SetSQL("SELECT \"the \"\"code\"\"\", \"a`b\" FROM \"Odd items\"");
    q->Open();
    EXPECT_EQ(q->Value(0).toString(), "x')");
    EXPECT_EQ(q->Value(1).toString(), "DROP TABLE Items");
    EXPECT_TRUE(TableExists("Items"));
}

TEST_F(ImportEngineTest, ASpreadsheetFileImportsNothing)
{
    TImportLines lines;
    LoadImportFile(WriteFile("DATA.XLSX", "A1\n"), lines);
    // The spreadsheet gives no lines, so the import reports 0 and stores nothing.
    ImportLines(panel.get(), *table, {Rule("code", iaColumnNumber, "0")}, lines, TImportOptions{});
    EXPECT_EQ(messages.texts(), QStringList{"0 were processed."});
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(ImportEngineTest, ProgressReachesTheEndAndASecondImportIsRefusedMeanwhile)
{
    QStringList lines;
    for (int i = 0; i < 20000; ++i) lines << QString("K%1;name %1").arg(i);
    QList<double> shares;
    QString refused;
    // The callback runs while the import holds its running flag, so the nested ImportLines is
    // refused with EImportError. The shares reported must never decrease and must end at exactly
    // 1.0.
    const TImportResult result = ImportLines(
        panel.get(), *table, {Rule("code", iaColumnNumber, "0"), Rule("name", iaColumnNumber, "1")}, lines,
        TImportOptions{}, [&](double done) {
            shares << done;
            EXPECT_TRUE(ImportRunning());
            try {
                ImportLines(panel.get(), *table, {Rule("code", iaColumnNumber, "0")}, {"X"}, TImportOptions{});
            } catch (const EImportError& e) {
                refused = e.message();
            }
        });
    EXPECT_EQ(result.Processed, 20000);
    EXPECT_EQ(Rows().size(), 20000);
    ASSERT_FALSE(shares.isEmpty());
    EXPECT_DOUBLE_EQ(shares.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(shares.cbegin(), shares.cend()));
    EXPECT_EQ(refused, "An import is already running.");
    // The flag is cleared once the outer import returns.
    EXPECT_FALSE(ImportRunning());
}
