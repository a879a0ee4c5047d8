/*
 * Builds and runs the export dialog. Init makes one row widget per dataset field inside a scrolled
 * panel and fills each from the operation's section of the exports ini file. The dialog has two
 * views. The normal view shows only checked rows, with read-only captions. The setup view shows
 * every row with its field name and box, plus the file name, all editable. SetSetupMode switches
 * between the views and snapshots the current values, so "Cancel" can roll back to them and "Save"
 * can rewrite the whole section. The caller sets OperationName, calls Init, runs the dialog, then
 * reads ExportFileName and Captions.
 */
#include "tools/FExport.h"

#include "engine/MemoryDataset.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraUtilsImages.h"
#include "platform/IniFile.h"
#include "tools/OperationSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A row is RowHeight (28) tall, so rows sit 4 pixels apart. With FirstRowTop, the n-th shown row
// starts at 4 + 32·n; for example, the third starts at 68.
constexpr int RowSpacing = 32;
constexpr int FirstRowTop = 4;

}  // namespace

// Each row has a fixed layout: caption edit at x 0, field name at 158, box at 316. The box starts
// checked, so a new row counts as exported until Init reads the stored choice.
TMyExportField::TMyExportField(const QString& fieldName, QWidget* parent) : QWidget(parent), FldName(fieldName)
{
    Edit = new QLineEdit(fieldName, this);
    Edit->setGeometry(0, 2, 150, 24);
    Lbl = new QLabel(fieldName, this);
    Lbl->setGeometry(158, 2, 150, 24);
    Check = new QCheckBox(this);
    Check->setChecked(true);
    Check->setGeometry(316, 4, 20, 20);
    resize(340, RowHeight);
}

TExportForm::TExportForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(738, 480);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setStyleSheet(QStringLiteral("#client { background: white; }"));
    Label3 = new QLabel(QStringLiteral("Export fields"), client);
    sbFields = new QScrollArea(client);
    // pFields has no parent until setWidget hands it to the scroll area. The area is not
    // widget-resizable, so LayoutRows sets the panel's size itself.
    pFields = new QWidget;
    sbFields->setWidget(pFields);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->addWidget(Label3);
    clientLayout->addWidget(sbFields, 1);

    auto* bar = new QHBoxLayout;
    auto button = [this, bar](const QString& text) {
        auto* b = new QPushButton(text, this);
        bar->addWidget(b);
        return b;
    };
    btnExport = button(QStringLiteral("Export"));
    btnCancel = button(QStringLiteral("Close"));
    btnSetup = button(QStringLiteral("Setup"));
    btnSaveTemplate = button(QStringLiteral("Save"));
    btnCancelTemplate = button(QStringLiteral("Cancel"));
    lblFileName = new QLabel(QStringLiteral("File name:"), this);
    eFileName = new QLineEdit(this);
    bar->addWidget(lblFileName);
    bar->addWidget(eFileName, 1);
    btnExport->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(client, 1);
    layout->addLayout(bar);

    btnSaveTemplate->hide();
    btnCancelTemplate->hide();
    lblFileName->hide();
    eFileName->hide();
    // The buttons take the main colour only when one is set; otherwise they keep the style's
    // default.
    if (Pelmora::MainColor.isValid())
        for (QPushButton* b : {btnExport, btnCancel, btnSetup, btnSaveTemplate, btnCancelTemplate})
            SetStyledBackgroundColor(b, Pelmora::MainColor);

    connect(btnExport, &QPushButton::clicked, this, &TExportForm::btnExportClick);
    connect(btnCancel, &QPushButton::clicked, this, &TExportForm::btnCancelClick);
    connect(btnSetup, &QPushButton::clicked, this, &TExportForm::btnSetupClick);
    connect(btnSaveTemplate, &QPushButton::clicked, this, &TExportForm::btnSaveTemplateClick);
    connect(btnCancelTemplate, &QPushButton::clicked, this, &TExportForm::btnCancelTemplateClick);
}

void TExportForm::Init(const TMemoryDataset& dataset)
{
    // A repeated Init drops the previous rows; as children of pFields they also leave the panel
    // when deleted.
    qDeleteAll(FFields);
    FFields.clear();
    const TIniFile ini(ExportsIniPath());
    const QString section = OperationSection(OperationName);
    // When the section holds no file name, the current text is kept.
    eFileName->setText(ini.ReadString(section, QStringLiteral("FileName"), eFileName->text()));
    for (int i = 0; i < dataset.FieldsCount(); ++i) {
        const QString name = dataset.FieldName(i);
        auto* row = new TMyExportField(name, pFields);
        // This position is provisional: SetSetupMode below calls LayoutRows, which hides unchecked
        // rows and closes the gaps.
        row->move(0, RowSpacing * i + FirstRowTop);
        row->Check->setChecked(ini.ReadBool(section, QStringLiteral("Chk_") + name, true));
        row->Edit->setText(ini.ReadString(section, QStringLiteral("Cap_") + name, name));
        FFields << row;
    }
    // Without stored choices every field is shown (and checked).
    SetSetupMode(false);
}

QString TExportForm::ExportFileName() const
{
    return eFileName->text();
}

QStringList TExportForm::Captions() const
{
    QStringList captions;
    // There is one entry per row, so entry i belongs to dataset field i, and callers recognise an
    // excluded field by its empty caption. A checked row whose caption was cleared gives the same
    // empty text.
    for (const TMyExportField* row : FFields) captions << (row->Check->isChecked() ? row->Edit->text() : QString());
    return captions;
}

void TExportForm::btnExportClick()
{
    accept();
}

void TExportForm::btnCancelClick()
{
    reject();
}

void TExportForm::btnSetupClick()
{
    SetSetupMode(true);
}

void TExportForm::btnSaveTemplateClick()
{
    TIniFile ini(ExportsIniPath());
    const QString section = OperationSection(OperationName);
    // The section is erased first so that keys of fields no longer in the dataset do not linger.
    ini.EraseSection(section);
    ini.WriteString(section, QStringLiteral("FileName"), eFileName->text());
    for (const TMyExportField* row : std::as_const(FFields)) {
        ini.WriteBool(section, QStringLiteral("Chk_") + row->FldName, row->Check->isChecked());
        ini.WriteString(section, QStringLiteral("Cap_") + row->FldName, row->Edit->text());
    }
    ini.save();
    SetSetupMode(false);
}

void TExportForm::btnCancelTemplateClick()
{
    // Restores the snapshot that SetSetupMode took when the setup view opened.
    for (TMyExportField* row : std::as_const(FFields)) {
        row->Check->setChecked(row->OldIsChecked);
        row->Edit->setText(row->OldText);
    }
    eFileName->setText(FOldFileName);
    SetSetupMode(false);
}

void TExportForm::SetSetupMode(bool on)
{
    FSetupMode = on;
    Label3->setText(on ? QStringLiteral("Define what to export") : QStringLiteral("Export fields"));
    lblFileName->setVisible(on);
    eFileName->setVisible(on);
    btnSaveTemplate->setVisible(on);
    btnCancelTemplate->setVisible(on);
    btnSetup->setVisible(!on);
    // Every switch snapshots the file name and each row, so Cancel rolls back to the state at
    // entry to the setup view; leaving the view simply retakes the snapshot.
    FOldFileName = eFileName->text();
    for (TMyExportField* row : std::as_const(FFields)) {
        row->OldIsChecked = row->Check->isChecked();
        row->OldText = row->Edit->text();
        row->Lbl->setVisible(on);
        row->Check->setVisible(on);
        row->Edit->setReadOnly(!on);
    }
    LayoutRows();
}

void TExportForm::LayoutRows()
{
    int top = FirstRowTop;
    for (TMyExportField* row : std::as_const(FFields)) {
        // Shown rows are packed without gaps. Example in the normal view: A checked, B unchecked,
        // C checked gives A at 4, C at 36, and a panel height of 68.
        const bool shown = FSetupMode || row->Check->isChecked();
        row->setVisible(shown);
        if (!shown) continue;
        row->move(0, top);
        top += RowSpacing;
    }
    // The panel is at least 340 wide, one row's width, so the box column stays reachable. Its
    // height is the next free top, which gives the scroll area its range.
    pFields->resize(std::max(sbFields->viewport()->width(), 340), top);
}
