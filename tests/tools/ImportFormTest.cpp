/*
 * Tests the import dialog TImportForm by driving its widgets against the fixture's Items table.
 * They cover the file preview, the field mapping rows, settings kept per operation in an INI
 * section, predefined rules, errors passed back to the caller, and import templates loaded from
 * and saved to a fake JSON server. OpenForm fills in the file, table, panel and operation name
 * before Init and then shows the dialog. Columns, Cell, Row and ShownRows read the dialog's state
 * back in compact form for comparison. The last test checks that the preview's column widths fit
 * their values.
 */
#include "ToolsFixture.h"
#include "WidgetDriver.h"

#include "engine/PelmoraClassesGlobals.h"
#include "platform/IniFile.h"
#include "support/FakeHttpServer.h"
#include "tools/FImport.h"
#include "tools/OperationSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using nlohmann::ordered_json;

class ImportFormTest : public ToolsTest {
protected:
    // Init runs only after the file name, table, panel and operation name are set. The operation
    // name is also the INI section that the choices are saved to and restored from, as the second
    // test checks.
    std::unique_ptr<TImportForm> OpenForm(const QString& file, const QString& operation = "Import items")
    {
        auto form = std::make_unique<TImportForm>();
        form->FileName = file;
        form->Tbl = table.get();
        form->AppPanel = panel.get();
        form->OperationName = operation;
        form->Init();
        form->show();
        return form;
    }

    // Returns the header texts from left to right: numbers as text without a header line, the
    // file's names with one.
    static QStringList Columns(const TImportForm& form)
    {
        QStringList names;
        for (int c = 0; c < form.grid->columnCount(); ++c) names << form.grid->horizontalHeaderItem(c)->text();
        return names;
    }
    // A cell without an item reads as an empty string, so a missing cell and an empty cell compare
    // equal.
    static QString Cell(const TImportForm& form, int row, int column)
    {
        const QTableWidgetItem* item = form.grid->item(row, column);
        return item ? item->text() : QString();
    }
    // Looks a row up by the table field's name (for example "code"), not by its shown label. If no
    // row matches, it records a non-fatal test failure and returns nullptr.
    static TMyImportField* Row(const TImportForm& form, const QString& fieldName)
    {
        for (TMyImportField* row : form.FFields)
            if (row->FieldName == fieldName) return row;
        ADD_FAILURE() << "no row " << fieldName.toStdString();
        return nullptr;
    }
    // "field=choice" per shown row, top to bottom.
    static QStringList ShownRows(const TImportForm& form)
    {
        QList<TMyImportField*> rows;
        for (TMyImportField* row : form.FFields)
            if (!row->isHidden()) rows << row;
        // Sorting by y gives the on-screen order. The y value is also part of each string, so
        // tests check the layout: shown rows sit 32 pixels apart from 4 (4, 36, 68, 100), and a
        // hidden row leaves no gap.
        std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        QStringList out;
        for (TMyImportField* row : rows) {
            QString choice = row->Edit->text();
            // A constant row adds its typed text, so "Note" set to "from file" reads
            // "Note=Constant value:from file@100".
            if (row->GetImportWhat() == iwConst) choice += ":" + row->EditConst->text();
            out << row->Lbl->text() + "=" + choice + "@" + QString::number(row->y());
        }
        return out;
    }

    // Writes a header line and ten data lines from "K1;Item 1;1" to "K10;Item 10;10", separated by
    // semicolons. That is eleven lines, more than the eight the preview shows.
    QString ItemsFile()
    {
        QByteArray text = "Code;Item name;Qty\n";
        for (int i = 1; i <= 10; ++i) text += "K" + QByteArray::number(i) + ";Item " + QByteArray::number(i) + ";" +
                                              QByteArray::number(i) + "\n";
        return WriteFile("items.csv", text);
    }
};

TEST_F(ImportFormTest, ThePreviewShowsEightLinesAndOneRowPerField)
{
    auto form = OpenForm(ItemsFile());
    EXPECT_EQ(form->windowTitle(), "Import");
    EXPECT_EQ(form->size(), QSize(740, 544));

    // Without a header the columns are numbered and the first line is data.
    EXPECT_EQ(Columns(*form), (QStringList{"0", "1", "2"}));
    // The preview stops at eight lines whether the first line is a header or data. Without a
    // header, row 0 is the header line itself, which is why cell (0,1) reads "Item name".
    EXPECT_EQ(form->grid->rowCount(), 8);
    EXPECT_EQ(Cell(*form, 0, 1), "Item name");
    EXPECT_EQ(ShownRows(*form),
              (QStringList{"Code=Skip@4", "Item name=Skip@36", "Quantity=Skip@68", "Note=Skip@100"}));

    // With a header its names are the columns, and fields take the column of their name.
    Click(form->cbHeader);
    EXPECT_EQ(Columns(*form), (QStringList{"Code", "Item name", "Qty"}));
    EXPECT_EQ(form->grid->rowCount(), 8);
    // With the header line taken out, row 0 is K1 and row 7 is K8, whose quantity is 8.
    EXPECT_EQ(Cell(*form, 0, 0), "K1");
    EXPECT_EQ(Cell(*form, 7, 2), "8");
    // Matching goes by field name, not by shown label, and ignores case: "code" takes "Code" and
    // "qty" takes "Qty". "name" stays Skip even though its label "Item name" equals a column name.
    EXPECT_EQ(ShownRows(*form),
              (QStringList{"Code=Code@4", "Item name=Skip@36", "Quantity=Qty@68", "Note=Skip@100"}));
    // Each combo offers the two fixed choices first, then the file's columns in file order.
    EXPECT_EQ(Row(*form, "code")->Combo->Items,
              (QStringList{"Skip", "Constant value", "Code", "Item name", "Qty"}));

    // A typed separator splits the lines anew.
    Type(form->eDelimiter, ",");
    // The header line has no comma, so it becomes one column named after the whole line.
    EXPECT_EQ(Columns(*form), QStringList{"Code;Item name;Qty"});
}

TEST_F(ImportFormTest, ChoicesAreImportedAndRestoredForTheNextImport)
{
    const QString file = WriteFile("plain.csv", "A1,Apple,3\nB2,Pear,4\n");
    {
        auto form = OpenForm(file);
        Type(form->eDelimiter, ",");
        EXPECT_EQ(Columns(*form), (QStringList{"0", "1", "2"}));
        // Without a header, a column is chosen by its number as text.
        Pick(Row(*form, "code")->Combo, "0");
        Pick(Row(*form, "name")->Combo, "1");
        Pick(Row(*form, "note")->Combo, "Constant value");
        EXPECT_TRUE(Row(*form, "note")->EditConst->isEnabled());
        Type(Row(*form, "note")->EditConst, "from file");
        Pick(form->cbDateFormat, "DMY");
        Pick(form->cbMode, "Update or add");
        // Each key added from the list is appended to eKeyCols, separated by ";".
        PickFrom(form->btnAddKey, form->lstKeys, "code");
        PickFrom(form->btnAddKey, form->lstKeys, "name");
        EXPECT_EQ(form->eKeyCols->text(), "code;name");
        // The key image shows only on rows whose field is in the key list.
        EXPECT_FALSE(Row(*form, "code")->ImgKey->isHidden());
        EXPECT_TRUE(Row(*form, "qty")->ImgKey->isHidden());
        Click(form->cbSkipErrors);

        Click(form->btnImport);
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(messages.texts(), QStringList{"2 were processed."});
        // When the import finishes, the done bar fills the whole progress bar.
        EXPECT_EQ(form->pDone->width(), form->pProgress->width());
    }
    // The second value of each line went to the column chosen as "1".
    EXPECT_EQ(Rows(), (QStringList{"A1|Apple|<null>|from file", "B2|Pear|<null>|from file"}));

    const TIniFile ini(ImportsIniPath());
    const QString s = "Import items";
    // The section lists the general settings, then NumCols and Delimiter, then a Typ_/Fld_ pair
    // for each field in table order.
    EXPECT_EQ(ini.ReadSection(s),
              (QStringList{"FileName", "Header", "DateFormat", "Mode", "KeyField", "Clear", "SkipErrors", "NumCols",
                           "Delimiter", "Typ_code", "Fld_code", "Typ_name", "Fld_name", "Typ_qty", "Fld_qty",
                           "Typ_note", "Fld_note"}));
    EXPECT_EQ(ini.ReadString(s, "FileName", ""), file);
    // Yes/no settings are stored as "0" or "1".
    EXPECT_EQ(ini.ReadString(s, "Header", ""), "0");
    EXPECT_EQ(ini.ReadString(s, "NumCols", ""), "3");
    EXPECT_EQ(ini.ReadString(s, "SkipErrors", ""), "1");
    // A skipped field is stored as type 1. A constant is stored as type 2, with its text kept in
    // Fld_.
    EXPECT_EQ(ini.ReadString(s, "Typ_qty", ""), "1");
    EXPECT_EQ(ini.ReadString(s, "Typ_note", "") + ini.ReadString(s, "Fld_note", ""), "2from file");

    // Reopening with the same operation name restores every choice made above. cbClear stays
    // unchecked because it was never clicked.
    auto again = OpenForm(file);
    EXPECT_EQ(again->eDelimiter->text(), ",");
    EXPECT_FALSE(again->cbHeader->isChecked());
    EXPECT_EQ(again->cbDateFormat->Text(), "DMY");
    EXPECT_EQ(again->cbMode->Text(), "Update or add");
    EXPECT_EQ(again->eKeyCols->text(), "code;name");
    EXPECT_FALSE(again->cbClear->isChecked());
    EXPECT_TRUE(again->cbSkipErrors->isChecked());
    EXPECT_EQ(ShownRows(*again), (QStringList{"Code=0@4", "Item name=1@36", "Quantity=Skip@68",
                                              "Note=Constant value:from file@100"}));

    // Another operation keeps its own settings.
    auto other = OpenForm(file, "Other/import");
    // The new section has no saved values, so the dialog shows its defaults: ";" as separator and
    // no key fields.
    EXPECT_EQ(other->eDelimiter->text(), ";");
    EXPECT_EQ(other->eKeyCols->text(), "");
}

TEST_F(ImportFormTest, ASpreadsheetShowsAnEmptyPreviewWithFixedSettings)
{
    // The text content does not matter: an .xls file gets no text preview. The separator and
    // header settings are disabled, but all four mapping rows still show.
    auto form = OpenForm(WriteFile("book.xls", "a;b\n"));
    EXPECT_EQ(form->grid->columnCount(), 0);
    EXPECT_EQ(form->grid->rowCount(), 0);
    EXPECT_FALSE(form->eDelimiter->isEnabled());
    EXPECT_FALSE(form->cbHeader->isEnabled());
    EXPECT_EQ(ShownRows(*form).size(), 4);
}

TEST_F(ImportFormTest, APredefinedRuleHasAHiddenRowAndComesWithTheImport)
{
    const QString file = WriteFile("codes.csv", "A1\nB2\n");
    auto form = std::make_unique<TImportForm>();
    form->FileName = file;
    form->Tbl = table.get();
    form->AppPanel = panel.get();
    form->OperationName = "With rule";
    // A rule given before Init takes the note field out of the mapping. iaActionValue fills it
    // from the app variable "Shop", which the fixture sets to "North".
    form->ImportFields = {{"note", iaActionValue, "Shop"}};
    form->Init();
    form->show();
    // The note row is hidden and the rows below close up, so only three rows are left.
    EXPECT_EQ(ShownRows(*form), (QStringList{"Code=Skip@4", "Item name=Skip@36", "Quantity=Skip@68"}));
    Pick(Row(*form, "code")->Combo, "0");
    Click(form->btnImport);
    EXPECT_EQ(Rows(), (QStringList{"A1|<null>|<null>|North", "B2|<null>|<null>|North"}));
    const TIniFile ini(ImportsIniPath());
    // Predefined rules are not saved with the user's choices.
    EXPECT_FALSE(ini.ValueExists("With rule", "Typ_note"));
}

TEST_F(ImportFormTest, AnImportErrorIsShownAndHandedToTheCaller)
{
    const QString file = WriteFile("dup.csv", "Code\nA1\nB2\nA1\n");
    auto form = OpenForm(file);
    Click(form->cbHeader);
    // answerForm runs the lambda once the dialog opens modally inside Execute, standing in for the
    // user's clicks.
    messages.answerForm([](QDialog& dialog) {
        Click(static_cast<TImportForm&>(dialog).btnImport);
        return dialog.result();
    });
    try {
        // Execute shows the import error as an error message and then rethrows it to the caller.
        form->Execute();
        FAIL() << "the error must reach the caller";
    } catch (const EImportError& e) {
        EXPECT_TRUE(e.message().startsWith("Error in line 4: ")) << e.message().toStdString();
        EXPECT_EQ(messages.last().kind, TCaptureKind::ckError);
        EXPECT_EQ(messages.last().text, e.message());
    }
    EXPECT_EQ(form->result(), QDialog::Rejected);
    // Rows imported before the failing line stay in the table.
    EXPECT_EQ(Rows(), (QStringList{"A1|<null>|<null>|<null>", "B2|<null>|<null>|<null>"}));

    // "Close" ends the dialog without importing.
    auto closed = OpenForm(file);
    messages.answerForm([](QDialog& dialog) {
        Click(static_cast<TImportForm&>(dialog).btnCancel);
        return dialog.result();
    });
    // Closing with Cancel makes Execute return false and throw nothing.
    EXPECT_FALSE(closed->Execute());
}

// --- Templates ----------------------------------------------------------------------------

class ImportTemplateTest : public ImportFormTest {
protected:
    void SetUp() override
    {
        ImportFormTest::SetUp();
        // Points the template requests at the fake server. The credentials and ClientId reappear
        // as members of every request.
        Pelmora::CdsApiServer = server.url("/json");
        Pelmora::ClientId = "device-7";
        Pelmora::CdsServer = "db1";
        Pelmora::CdsUserName = "u";
        Pelmora::CdsPassword = "p";
        // A template holds the general settings plus one entry per field: Visible, DisplayName,
        // Action (Column, Skip or Const) and Value. Value is a column name for Column and the
        // constant text for Const.
        tpl = {{"Header", "1"},
               {"DeleteRows", "1"},
               {"SkipErrors", "0"},
               {"Delimiter", ";"},
               {"DateFormat", "DMY"},
               {"Mode", "Update"},
               {"Key", "code"},
               {"Fields",
                {{{"FieldName", "code"}, {"Visible", "1"}, {"DisplayName", "Article"}, {"Action", "Column"},
                  {"Value", "CODE"}},
                 {{"FieldName", "name"}, {"Visible", "0"}, {"DisplayName", "Item name"}, {"Action", "Skip"}},
                 {{"FieldName", "qty"}, {"Visible", "1"}, {"DisplayName", "Quantity"}, {"Action", "Column"},
                  {"Value", "Amount"}},
                 {{"FieldName", "note"}, {"Visible", "1"}, {"DisplayName", "Note"}, {"Action", "Const"},
                  {"Value", "tpl"}}}}};
        // Replies by the request's "cmd": LoadImportTemplate gets loadReply and any other command
        // gets saveReply. Both are read when a request arrives, so a test can change them before
        // the dialog asks.
        server.onPost("/json", [this](const FakeHttpServer::Request& r) {
            const ordered_json request = r.json();
            if (request["cmd"] == "LoadImportTemplate") return FakeHttpServer::Reply::json(loadReply);
            return FakeHttpServer::Reply::json(saveReply);
        });
        // The template is sent as a JSON string inside the JSON reply, not as a nested object.
        loadReply = {{"template", tpl.dump()}};
    }

    static bool Shows(const QLabel* label, TImportImage image)
    {
        // Compares the pixmap pixel by pixel with the image for the expected state.
        return label->pixmap().toImage() == ImportImage(image).toImage();
    }

    FakeHttpServer server;
    ordered_json tpl;
    ordered_json loadReply;
    // An empty object stands for a save that succeeded.
    ordered_json saveReply = ordered_json::object();
};

TEST_F(ImportTemplateTest, ATemplateFixesTheSettingsAndTheMapping)
{
    auto form = OpenForm(ItemsFile());

    // The first request is the template load, sent while the form opens. Its member order is
    // checked as well.
    const ordered_json load = server.requests().at(0).json();
    std::vector<std::string> members;
    for (const auto& item : load.items()) members.push_back(item.key());
    EXPECT_EQ(members,
              (std::vector<std::string>{"cmd", "appid", "client", "dbname", "user", "pass", "actionname"}));
    EXPECT_EQ(load["appid"], "device-7");
    EXPECT_EQ(load["client"], "osx");
    EXPECT_EQ(load["actionname"], "Import items");

    // With a template, the settings panel is hidden, and lblInfo describes the template's Mode and
    // DeleteRows in words.
    EXPECT_TRUE(form->pSettings->isHidden());
    EXPECT_TRUE(form->cbHeader->isChecked());
    EXPECT_EQ(form->cbMode->Text(), "Update");
    EXPECT_EQ(form->lblInfo->text(),
              "Update rows in the table with rows from the import. Before the import delete all rows.");
    EXPECT_FALSE(form->lblInfo->isHidden());
    // "Amount" is no column of the file: the row keeps its default and the warning shows.
    EXPECT_EQ(ShownRows(*form), (QStringList{"Article=Code@4", "Quantity=Qty@36", "Note=Constant value:tpl@68"}));
    EXPECT_TRUE(Shows(Row(*form, "code")->Img, TImportImage::GreenOk));
    EXPECT_TRUE(Shows(Row(*form, "qty")->Img, TImportImage::RedNotOk));
    EXPECT_FALSE(form->lblWarning->isHidden());
    EXPECT_EQ(form->lblWarning->text(),
              QString::fromUtf8("Some columns in the file you selected don\xE2\x80\x99t match the stored template."));
    EXPECT_FALSE(form->btnTemplate->isHidden());
    EXPECT_FALSE(form->btnUpdateTemplate->isHidden());
    EXPECT_TRUE(form->btnSaveTemplate->isHidden());

    // The import follows the template.
    Click(form->btnImport);
    EXPECT_EQ(Rows().size(), 10);
    // The header is on, as the template sets it. name is skipped and stays NULL, qty comes from
    // Qty, and note gets the constant "tpl".
    EXPECT_EQ(Rows().first(), "K1|<null>|1|tpl");
}

TEST_F(ImportTemplateTest, SetupShowsHiddenRowsAndSavesTheTemplate)
{
    auto form = OpenForm(ItemsFile());
    Click(form->btnTemplate);
    // Setup mode shows the settings and all four rows, each with a check box that holds its
    // Visible flag. The other buttons swap visibility.
    EXPECT_FALSE(form->pSettings->isHidden());
    EXPECT_TRUE(form->lblInfo->isHidden());
    EXPECT_TRUE(form->lblWarning->isHidden());
    for (QPushButton* b : {form->btnSaveTemplate, form->btnCancelTemplate, form->btnReset}) EXPECT_FALSE(b->isHidden());
    for (QPushButton* b : {form->btnTemplate, form->btnUpdateTemplate}) EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(ShownRows(*form).size(), 4);
    TMyImportField* name = Row(*form, "name");
    EXPECT_FALSE(name->Check->isHidden());
    EXPECT_FALSE(name->Check->isChecked());

    // Rename a row and show the hidden one.
    messages.answerText("Amount in stock");
    Click(Row(*form, "qty")->Lbl);
    EXPECT_EQ(messages.last().title, "Display name");
    EXPECT_EQ(messages.last().text, "Text:");
    EXPECT_EQ(Row(*form, "qty")->Lbl->text(), "Amount in stock");
    Click(name->Check);
    Pick(name->Combo, "Item name");
    Click(form->btnSaveTemplate);

    // The save request has the same members as the load request, plus "template", which is again a
    // JSON string.
    const ordered_json save = server.lastJson();
    std::vector<std::string> members;
    for (const auto& item : save.items()) members.push_back(item.key());
    EXPECT_EQ(members, (std::vector<std::string>{"cmd", "appid", "client", "dbname", "user", "pass", "actionname",
                                                  "template"}));
    EXPECT_EQ(save["cmd"], "SaveImportTemplate");
    const ordered_json saved = ordered_json::parse(save["template"].get<std::string>());
    EXPECT_EQ(saved["Mode"], "Update");
    EXPECT_EQ(saved["Key"], "code");
    // Fields keep table order, so index 1 is "name", now visible and mapped to its column.
    EXPECT_EQ(saved["Fields"][1], (ordered_json{{"FieldName", "name"}, {"Visible", "1"}, {"DisplayName", "Item name"},
                                                {"Action", "Column"}, {"Value", "Item name"}}));
    EXPECT_EQ(saved["Fields"][2]["DisplayName"], "Amount in stock");
    // The saved Value is the column the row maps to now ("Qty"), not the template's "Amount".
    EXPECT_EQ(saved["Fields"][2]["Value"], "Qty");

    // Back in normal use with the saved template.
    EXPECT_FALSE(form->btnTemplate->isHidden());
    EXPECT_TRUE(form->btnSaveTemplate->isHidden());
    EXPECT_TRUE(form->pSettings->isHidden());
    // The saved template is applied straight away. Every mapped column exists in the file, so no
    // warning shows.
    EXPECT_EQ(ShownRows(*form), (QStringList{"Article=Code@4", "Item name=Item name@36", "Amount in stock=Qty@68",
                                             "Note=Constant value:tpl@100"}));
    EXPECT_TRUE(form->lblWarning->isHidden());
}

TEST_F(ImportTemplateTest, CancelUpdateAndResetOfTheSetup)
{
    auto form = OpenForm(ItemsFile());
    Click(form->btnTemplate);
    Click(Row(*form, "code")->Check);
    Click(form->btnCancelTemplate);
    // Nothing saved; rows follow their boxes again.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(ShownRows(*form), (QStringList{"Quantity=Qty@4", "Note=Constant value:tpl@36"}));
    EXPECT_FALSE(form->btnTemplate->isHidden());

    // "Update" saves after a Yes.
    messages.answerNo();
    // Declining the confirmation sends nothing.
    Click(form->btnUpdateTemplate);
    EXPECT_EQ(server.requestCount(), 1u);
    messages.answerYes();
    Click(form->btnUpdateTemplate);
    EXPECT_EQ(messages.last().text, "Are you sure you want to update the template?");
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.lastJson()["cmd"], "SaveImportTemplate");

    // "Reset" drops the template for this dialog.
    Click(form->btnTemplate);
    Click(form->btnReset);
    // Reset drops the loaded template but stays in setup mode, showing all rows. Update is hidden
    // because no template is left to update.
    EXPECT_FALSE(form->jsonTemplate.has_value());
    EXPECT_FALSE(form->pSettings->isHidden());
    EXPECT_TRUE(form->lblInfo->isHidden());
    EXPECT_FALSE(form->btnTemplate->isHidden());
    EXPECT_TRUE(form->btnUpdateTemplate->isHidden());
    EXPECT_EQ(ShownRows(*form).size(), 4);
}

TEST_F(ImportTemplateTest, ASaveErrorEndsTheDialogForTheCaller)
{
    auto form = OpenForm(ItemsFile());
    // Only the save gets an error reply. The load still returns the template.
    saveReply = {{"error", "No rights"}};
    messages.answerForm([](QDialog& dialog) {
        auto& f = static_cast<TImportForm&>(dialog);
        Click(f.btnTemplate);
        Click(f.btnSaveTemplate);
        return dialog.result();
    });
    // The save error is shown with the server's text, and Execute throws std::runtime_error.
    EXPECT_THROW(form->Execute(), std::runtime_error);
    EXPECT_EQ(messages.last().text, "No rights");
}

TEST_F(ImportTemplateTest, NoSetupWithoutATemplateServer)
{
    // The server answers with an error: no setup, settings from the local file.
    loadReply = {{"error", ""}};
    auto refused = OpenForm(ItemsFile());
    EXPECT_TRUE(refused->btnTemplate->isHidden());
    EXPECT_FALSE(refused->jsonTemplate.has_value());
    EXPECT_FALSE(refused->pSettings->isHidden());

    // An answer without a template offers setup with nothing applied.
    loadReply = {{"template", ""}};
    auto empty = OpenForm(ItemsFile());
    EXPECT_FALSE(empty->btnTemplate->isHidden());
    EXPECT_TRUE(empty->btnUpdateTemplate->isHidden());

    // No JSON server: nothing is asked.
    Pelmora::CdsApiServer = QString();
    // Clears earlier requests so that the zero below counts only this open.
    server.clearRequests();
    auto none = OpenForm(ItemsFile());
    EXPECT_TRUE(none->btnTemplate->isHidden());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(OperationSectionTest, NamesThatCouldNestOrBreakASectionAreEncoded)
{
    // Leaves plain names unchanged and percent-encodes "/", "\", "[", "]", "%" and newline by
    // their character codes, so "a/b\\c" becomes "a%2Fb%5Cc". Spaces are encoded only at either
    // end.
    EXPECT_EQ(OperationSection("Import items"), "Import items");
    EXPECT_EQ(OperationSection("a/b\\c"), "a%2Fb%5Cc");
    EXPECT_EQ(OperationSection("[x]%\n"), "%5Bx%5D%25%0A");
    EXPECT_EQ(OperationSection(" edge "), "%20edge%20");
}

#include "support/Screenshot.h"

#include <QFontMetrics>
#include <QStyle>

// The preview shows each value whole on one line with room on both sides, so that neighbouring
// values never run into each other; a value longer than half the dialog is cut short with an
// ellipsis.
TEST_F(ImportFormTest, PreviewColumnsFitTheirValues)
{
    const QString longCode = "0104012345678901234567890123456789";
    // The lines end in CRLF. The last data line holds a 200-character value, longer than half the
    // dialog.
    const QByteArray text = "code;name;price;stock\r\nP09;Caf\xE9 table with a long name;45;2\r\n" +
                            longCode.toLatin1() + ";Lamp;12345678;10\r\nP11;" + QByteArray(200, 'x') + ";1;1\r\n";
    auto form = OpenForm(WriteFile("more.csv", text));
    Click(form->cbHeader);
    const QFontMetrics metrics(form->grid->font());
    // The room a table cell keeps on each side of its text.
    const int margin = form->grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, form->grid) + 1;
    // With the 740-pixel width checked in the first test, half the dialog is 370 pixels.
    const int widest = form->width() / 2;
    for (int c = 0; c < form->grid->columnCount(); ++c) {
        for (int r = 0; r < form->grid->rowCount(); ++r) {
            const QString value = Cell(*form, r, c);
            SCOPED_TRACE(value.toStdString());
            // A value fits when its text width plus a margin on each side stays within the limit.
            // Then the column must be at least that wide; otherwise the column is capped at
            // exactly half the dialog.
            const int needed = metrics.horizontalAdvance(value) + 2 * margin;
            if (needed <= widest) EXPECT_GE(form->grid->columnWidth(c), needed);
            else EXPECT_EQ(form->grid->columnWidth(c), widest);
        }
    }
    // Without word wrap, each value stays on one line, so width alone decides whether it fits.
    EXPECT_FALSE(form->grid->wordWrap());
    TakeScreenshot(form.get(), "import-preview");
}
