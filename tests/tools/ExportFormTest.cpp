/*
 * Tests TExportForm over a three-column dataset. OpenForm sets the operation name and file name
 * before Init. Shown renders each visible row as caption, field name and top position, and adds
 * the check box state while setup is on. btnSetup opens the file name, labels and check boxes for
 * editing. btnSaveTemplate writes the choices to the operation's section of the exports ini file
 * and hides unchecked fields, while btnCancelTemplate restores the form and writes nothing.
 */
#include "WidgetDriver.h"

#include "engine/MemoryDataset.h"
#include "platform/IniFile.h"
#include "support/PelmoraTest.h"
#include "tools/FExport.h"
#include "tools/OperationSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <memory>

class ExportFormTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        for (const char* name : {"code", "name", "qty"}) dataset.AddColumn(name, QString(), "TEXT");
    }

    std::unique_ptr<TExportForm> OpenForm(const QString& fileName = "/tmp/out.csv")
    {
        auto form = std::make_unique<TExportForm>();
        form->OperationName = "Export/items";
        // The file name is set before Init, yet a saved FileName overrides it: in the second test
        // /tmp/stock.csv wins over /tmp/other.csv.
        form->eFileName->setText(fileName);
        form->Init(dataset);
        form->show();
        return form;
    }

    // "caption(field)@top" per shown row, and whether box and label show.
    static QStringList Shown(const TExportForm& form)
    {
        QStringList out;
        for (const TMyExportField* row : form.FFields) {
            if (row->isHidden()) continue;
            QString s = row->Edit->text() + "(" + row->FldName + ")@" + QString::number(row->y());
            if (!row->Check->isHidden()) s += row->Check->isChecked() ? " [x]" : " [ ]";
            out << s;
        }
        return out;
    }

    TMemoryDataset dataset;
};

TEST_F(ExportFormTest, FirstUseShowsEveryFieldUnderItsOwnName)
{
    auto form = OpenForm();
    EXPECT_EQ(form->windowTitle(), "Export");
    EXPECT_EQ(form->size(), QSize(738, 480));
    EXPECT_EQ(form->Label3->text(), "Export fields");
    EXPECT_EQ(Shown(*form), (QStringList{"code(code)@4", "name(name)@36", "qty(qty)@68"}));
    EXPECT_TRUE(form->FFields.at(0)->Edit->isReadOnly());
    EXPECT_TRUE(form->eFileName->isHidden());
    EXPECT_TRUE(form->btnSaveTemplate->isHidden());
    EXPECT_FALSE(form->btnSetup->isHidden());
    EXPECT_EQ(form->ExportFileName(), "/tmp/out.csv");
    EXPECT_EQ(form->Captions(), (QStringList{"code", "name", "qty"}));
}

TEST_F(ExportFormTest, SavedSetupHidesUncheckedFieldsNextTime)
{
    {
        auto form = OpenForm();
        Click(form->btnSetup);
        EXPECT_EQ(form->Label3->text(), "Define what to export");
        EXPECT_FALSE(form->eFileName->isHidden());
        EXPECT_FALSE(form->FFields.at(0)->Lbl->isHidden());
        Click(form->FFields.at(1)->Check);
        Type(form->FFields.at(2)->Edit, "Quantity");
        Type(form->eFileName, "/tmp/stock.csv");
        EXPECT_EQ(Shown(*form), (QStringList{"code(code)@4 [x]", "name(name)@36 [ ]", "Quantity(qty)@68 [x]"}));
        Click(form->btnSaveTemplate);
        // Once the unchecked name row is hidden, qty moves up to 36, the position of the second
        // shown row, since rows sit 32 apart from 4.
        EXPECT_EQ(Shown(*form), (QStringList{"code(code)@4", "Quantity(qty)@36"}));
        EXPECT_TRUE(form->FFields.at(2)->Edit->isReadOnly());
    }
    const TIniFile ini(ExportsIniPath());
    const QString section = OperationSection("Export/items");
    // The section's keys are FileName and then a Chk_ and Cap_ pair for each field in column
    // order; the unchecked name is saved as "0".
    EXPECT_EQ(ini.ReadSection(section),
              (QStringList{"FileName", "Chk_code", "Cap_code", "Chk_name", "Cap_name", "Chk_qty", "Cap_qty"}));
    EXPECT_EQ(ini.ReadString(section, "Chk_name", ""), "0");
    EXPECT_EQ(ini.ReadString(section, "Cap_qty", ""), "Quantity");

    auto again = OpenForm("/tmp/other.csv");
    EXPECT_EQ(Shown(*again), (QStringList{"code(code)@4", "Quantity(qty)@36"}));
    EXPECT_EQ(again->ExportFileName(), "/tmp/stock.csv");
    // Captions keeps an empty entry for the hidden field, so its positions still match the
    // dataset's columns.
    EXPECT_EQ(again->Captions(), (QStringList{"code", "", "Quantity"}));
}

TEST_F(ExportFormTest, CancelRestoresTheSetupExactly)
{
    auto form = OpenForm();
    Click(form->btnSetup);
    Click(form->FFields.at(0)->Check);
    Type(form->FFields.at(1)->Edit, "Name");
    Type(form->eFileName, "/tmp/changed.csv");
    Click(form->btnCancelTemplate);
    EXPECT_EQ(Shown(*form), (QStringList{"code(code)@4", "name(name)@36", "qty(qty)@68"}));
    EXPECT_EQ(form->Captions(), (QStringList{"code", "name", "qty"}));
    EXPECT_EQ(form->ExportFileName(), "/tmp/out.csv");
    // Cancelling the setup writes no section at all, so nothing of the discarded choices persists.
    EXPECT_FALSE(TIniFile(ExportsIniPath()).SectionExists(OperationSection("Export/items")));

    // Export and Close end the dialog.
    Click(form->btnExport);
    // After the setup is cancelled, Export still accepts the dialog, while Cancel on a fresh form
    // rejects it.
    EXPECT_EQ(form->result(), QDialog::Accepted);
    auto closed = OpenForm();
    Click(closed->btnCancel);
    EXPECT_EQ(closed->result(), QDialog::Rejected);
}
