/*
 * Runs the import dialog, which maps a file's columns onto a table's fields and then imports the
 * file. Init takes its settings from the JSON template, if LoadTemplate finds one, or else from
 * the operation's imports ini section, and then calls LoadPreview. LoadPreview reads the file
 * once, splits it into the column list and the preview grid, and builds one row per table field.
 * It fills those rows from the template or the ini and lays them out through UpdateView. On
 * Import, the choices are saved and the mapped rows become rules after the operation's predefined
 * ImportFields. ImportLines then runs with a progress bar. Handler exceptions are caught by
 * Guarded, which closes the dialog, and Execute rethrows them to the caller.
 */
#include "tools/FImport.h"

#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "platform/IniFile.h"
#include "tools/OperationSettings.h"
#include "engine/Messages.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using nlohmann::ordered_json;

namespace {

// The preview shows at most eight data lines; the import itself uses every line.
constexpr int PreviewLines = 8;
constexpr int RowSpacing = 32;
constexpr int FirstRowTop = 4;

QLabel* Caption(const QString& text, QWidget* parent)
{
    return new QLabel(text, parent);
}

QPushButton* Button(const QString& text, QWidget* parent, QHBoxLayout* row)
{
    auto* b = new QPushButton(text, parent);
    row->addWidget(b);
    return b;
}

}  // namespace

// Converts the loose arguments into TImportOptions. Progress widens ProgressBar to
// done·ProgressWidth; for example, 0.25 of 700 gives 175 pixels. The QPointer keeps the callback
// from resizing a bar that has been deleted.
TImportResult ImportLines(TAppPanel* AppPanel, const TPelTable& Table, const QList<TImportField>& Fields,
                          const TImportLines& Lines, QChar Delimiter, const QString& DateFormat, int ProgressWidth,
                          bool Clear, const QString& Mode, const QString& KeyField, QWidget* ProgressBar,
                          bool SkipErrors)
{
    TImportOptions options;
    options.Delimiter = Delimiter;
    options.DateFormat = DateFormat;
    options.Clear = Clear;
    options.Mode = Mode;
    options.KeyField = KeyField;
    options.SkipErrors = SkipErrors;
    QPointer<QWidget> bar(ProgressBar);
    return ImportLines(AppPanel, Table, Fields, Lines, options, [bar, ProgressWidth](double done) {
        if (bar) bar->resize(qRound(ProgressWidth * done), bar->height());
    });
}

TImportForm::TImportForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(740, 544);

    pContent = new QWidget(this);

    // The settings bar.
    pSettings = new QWidget(pContent);
    eDelimiter = new QLineEdit(QStringLiteral(";"), pSettings);
    // Only one character is allowed, since Separator uses just the first character anyway.
    eDelimiter->setMaxLength(1);
    eDelimiter->setFixedWidth(32);
    cbDateFormat = new TMyCombo(pSettings);
    cbDateFormat->Items = {QStringLiteral("YMD"), QStringLiteral("DMY"), QStringLiteral("MDY")};
    cbDateFormat->SetText(QStringLiteral("YMD"));
    cbDateFormat->setFixedWidth(90);
    cbMode = new TMyCombo(pSettings);
    cbMode->Items = {QStringLiteral("Add"), QStringLiteral("Update"), QStringLiteral("Update or add")};
    cbMode->SetText(QStringLiteral("Add"));
    cbMode->setFixedWidth(140);
    eKeyCols = new QLineEdit(pSettings);
    eKeyCols->setReadOnly(true);
    btnAddKey = new QToolButton(pSettings);
    btnAddKey->setText(QStringLiteral("+"));
    btnClearKeys = new QToolButton(pSettings);
    btnClearKeys->setText(QStringLiteral("X"));
    lstKeys = new TDropDownList(btnAddKey);
    cbHeader = new QCheckBox(QStringLiteral("Header"), pSettings);
    cbClear = new QCheckBox(QStringLiteral("Delete rows"), pSettings);
    cbSkipErrors = new QCheckBox(QStringLiteral("Skip errors"), pSettings);

    auto* settingsTop = new QHBoxLayout;
    settingsTop->addWidget(Caption(QStringLiteral("Separator:"), pSettings));
    settingsTop->addWidget(eDelimiter);
    settingsTop->addWidget(Caption(QStringLiteral("Date Format:"), pSettings));
    settingsTop->addWidget(cbDateFormat);
    settingsTop->addWidget(Caption(QStringLiteral("Mode:"), pSettings));
    settingsTop->addWidget(cbMode);
    settingsTop->addWidget(Caption(QStringLiteral("Key columns:"), pSettings));
    settingsTop->addWidget(eKeyCols, 1);
    settingsTop->addWidget(btnAddKey);
    settingsTop->addWidget(btnClearKeys);
    auto* settingsBottom = new QHBoxLayout;
    settingsBottom->addWidget(cbHeader);
    settingsBottom->addWidget(cbClear);
    settingsBottom->addWidget(cbSkipErrors);
    settingsBottom->addStretch(1);
    auto* settingsLayout = new QVBoxLayout(pSettings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addLayout(settingsTop);
    settingsLayout->addLayout(settingsBottom);

    grid = new QTableWidget(pContent);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setFixedHeight(180);
    grid->verticalHeader()->hide();
    // One line a value, as in the file.
    grid->setWordWrap(false);
    lblWarning = new QLabel(
        QStringLiteral("Some columns in the file you selected don\u2019t match the stored template."), pContent);
    lblWarning->setStyleSheet(QStringLiteral("color: #dc143c;"));
    lblWarning->hide();
    lblInfo = new QLabel(QStringLiteral("Import info"), pContent);
    lblInfo->hide();
    sbFields = new QScrollArea(pContent);
    // QScrollArea takes ownership of pFields. It is not widget-resizable, so LayoutRows sizes the
    // panel by hand.
    pFields = new QWidget;
    sbFields->setWidget(pFields);

    auto* contentLayout = new QVBoxLayout(pContent);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(pSettings);
    contentLayout->addWidget(Caption(QStringLiteral("Preview:"), pContent));
    contentLayout->addWidget(grid);
    contentLayout->addWidget(Caption(QStringLiteral("Define what to import to each column in the table:"), pContent));
    contentLayout->addWidget(lblWarning);
    contentLayout->addWidget(lblInfo);
    contentLayout->addWidget(sbFields, 1);

    pProgress = new QFrame(this);
    pProgress->setFixedHeight(10);
    pProgress->setFrameShape(QFrame::Box);
    pDone = new QFrame(pProgress);
    pDone->setStyleSheet(QStringLiteral("background-color: #006400;"));
    // pDone starts with zero width inside the pProgress box and grows as the import reports
    // progress.
    pDone->setGeometry(0, 0, 0, 10);

    auto* buttons = new QHBoxLayout;
    btnImport = Button(QStringLiteral("Import"), this, buttons);
    btnCancel = Button(QStringLiteral("Close"), this, buttons);
    buttons->addStretch(1);
    btnTemplate = Button(QStringLiteral("Setup"), this, buttons);
    btnSaveTemplate = Button(QStringLiteral("Save"), this, buttons);
    btnCancelTemplate = Button(QStringLiteral("Cancel"), this, buttons);
    btnUpdateTemplate = Button(QStringLiteral("Update"), this, buttons);
    btnReset = Button(QStringLiteral("Reset"), this, buttons);
    btnImport->setDefault(true);

    // Made lower than its own height (for an on-screen keyboard below), the form scrolls its
    // settings, preview and columns, and keeps its buttons in sight.
    auto* contentBox = new QScrollArea(this);
    contentBox->setFrameShape(QFrame::NoFrame);
    contentBox->setWidgetResizable(true);
    contentBox->setWidget(pContent);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(contentBox, 1);
    layout->addWidget(pProgress);
    layout->addLayout(buttons);

    // The template buttons start hidden; their visibility is later left to UpdateTemplateButtons,
    // which UpdateView calls.
    for (QPushButton* b : {btnTemplate, btnSaveTemplate, btnCancelTemplate, btnUpdateTemplate, btnReset}) b->hide();

    // Each edit of the separator re-splits the lines already loaded. An emptied box is ignored, so
    // the last preview stays until a character is typed.
    connect(eDelimiter, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.isEmpty()) Guarded([this] { LoadPreview(); });
    });
    // Toggling the header changes the column names and the first data line, so the preview and the
    // rows are rebuilt.
    connect(cbHeader, &QCheckBox::clicked, this, [this] { Guarded([this] { LoadPreview(); }); });
    connect(btnAddKey, &QToolButton::clicked, this, [this] { lstKeys->DropDown(eKeyCols, FKeyFields); });
    // Picked key fields are joined with ';', the form UpdateKeyImages and the import read back.
    connect(lstKeys, &TDropDownList::picked, this, [this](const QString& field) {
        const QString keys = eKeyCols->text();
        eKeyCols->setText(keys.isEmpty() ? field : keys + QLatin1Char(';') + field);
        UpdateKeyImages();
    });
    connect(btnClearKeys, &QToolButton::clicked, this, [this] {
        eKeyCols->clear();
        UpdateKeyImages();
    });
    // Handlers that can throw run inside Guarded; Close, Setup and template Cancel run directly.
    connect(btnImport, &QPushButton::clicked, this, [this] { Guarded([this] { btnImportClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnTemplate, &QPushButton::clicked, this, [this] { btnTemplateClick(); });
    connect(btnSaveTemplate, &QPushButton::clicked, this, [this] { Guarded([this] { btnSaveTemplateClick(); }); });
    connect(btnUpdateTemplate, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnUpdateTemplateClick(); }); });
    connect(btnCancelTemplate, &QPushButton::clicked, this, [this] { btnCancelTemplateClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { Guarded([this] { btnResetClick(); }); });
}

TImportForm::~TImportForm() = default;

// An exception must not escape into Qt's event loop. It is stored in FError, reported, and the
// dialog is closed as rejected. Execute rethrows it once the modal loop has ended.
void TImportForm::Guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        FError = std::current_exception();
        ShowErrorMessage(QString::fromUtf8(e.what()));
        done(QDialog::Rejected);
    } catch (...) {
        FError = std::current_exception();
        ShowErrorMessage(QStringLiteral("Unknown error"));
        done(QDialog::Rejected);
    }
}

bool TImportForm::Execute()
{
    // FError is cleared so that an error from an earlier showing is not rethrown.
    FError = nullptr;
    const int result = ShowModal(*this);
    if (FError) std::rethrow_exception(FError);
    return result == QDialog::Accepted;
}

void TImportForm::Init()
{
    // Init always starts outside template mode. Whether LoadTemplate set jsonTemplate decides
    // where the settings come from.
    FTemplateMode = false;
    LoadTemplate();
    if (jsonTemplate)
        ApplyTemplateSettings();
    else
        ApplyIniSettings();
    LoadPreview();
}

void TImportForm::ApplyIniSettings()
{
    const TIniFile ini(ImportsIniPath());
    const QString section = OperationSection(OperationName);
    // Flags are stored as "1"; any other value, or a missing one, leaves the box unchecked.
    cbHeader->setChecked(ini.ReadString(section, QStringLiteral("Header"), QString()) == QLatin1String("1"));
    cbDateFormat->SetText(ini.ReadString(section, QStringLiteral("DateFormat"), QStringLiteral("YMD")));
    cbMode->SetText(ini.ReadString(section, QStringLiteral("Mode"), QStringLiteral("Add")));
    cbClear->setChecked(ini.ReadString(section, QStringLiteral("Clear"), QString()) == QLatin1String("1"));
    cbSkipErrors->setChecked(ini.ReadString(section, QStringLiteral("SkipErrors"), QString()) ==
                             QLatin1String("1"));
    const QString delimiter = ini.ReadString(section, QStringLiteral("Delimiter"), QString());
    // An empty stored delimiter keeps the box's current text, ";" from the constructor.
    if (!delimiter.isEmpty()) eDelimiter->setText(delimiter);
}

QChar TImportForm::Separator() const
{
    // LoadPreview disables the box for spreadsheet files before it asks for the separator, so
    // lines from those files split on tabs.
    if (!eDelimiter->isEnabled()) return QLatin1Char('\t');
    const QString text = eDelimiter->text();
    return text.isEmpty() ? QLatin1Char(';') : text.at(0);
}

void TImportForm::LoadPreview()
{
    const bool spreadsheet = IsSpreadsheetFile(FileName);
    eDelimiter->setEnabled(!spreadsheet);
    cbHeader->setEnabled(!spreadsheet);
    // The file is read once per dialog: a typed separator only splits its lines anew.
    if (!FLinesLoaded || FLoadedFile != FileName) {
        // The loaded lines stay in importLines, and btnImportClick passes them to the import as
        // they are.
        LoadImportFile(FileName, importLines);
        FLoadedFile = FileName;
        FLinesLoaded = true;
    }
    const QChar separator = Separator();

    FColumns.clear();
    grid->clear();
    grid->setRowCount(0);
    grid->setColumnCount(0);
    if (!importLines.isEmpty()) {
        // The first line sets the columns. Example: "id;name" gives the columns "id" and "name"
        // with a header, and "0" and "1" without one.
        const QStringList first = SplitLine(importLines.at(0), separator);
        const bool header = cbHeader->isChecked();
        for (qsizetype i = 0; i < first.size(); ++i) FColumns << (header ? first.at(i) : QString::number(i));
        grid->setColumnCount(static_cast<int>(FColumns.size()));
        grid->setHorizontalHeaderLabels(FColumns);
        const qsizetype start = header ? 1 : 0;
        // Example: a header plus five lines gives four preview rows, a header alone gives none,
        // and twenty lines without a header give eight.
        const int shown = static_cast<int>(std::clamp<qsizetype>(importLines.size() - start, 0, PreviewLines));
        grid->setRowCount(shown);
        for (int r = 0; r < shown; ++r) {
            const QStringList values = SplitLine(importLines.at(start + r), separator);
            // Values beyond the first line's column count are left out of the preview.
            for (qsizetype c = 0; c < values.size() && c < FColumns.size(); ++c)
                grid->setItem(r, static_cast<int>(c), new QTableWidgetItem(values.at(c)));
        }
        // Each column as wide as its widest value, so that neighbours never run into each other;
        // a value longer than half the dialog is cut short with an ellipsis.
        grid->resizeColumnsToContents();
        // At the fixed width of 740, the cap is 370 pixels.
        for (int c = 0; c < grid->columnCount(); ++c)
            grid->setColumnWidth(c, std::min(grid->columnWidth(c), width() / 2));
    }

    // The rows are rebuilt on each preview because the columns may have changed. In template mode
    // they keep BuildRows' by-name defaults rather than stored choices.
    BuildRows();
    // The flag is reset so that the warning reflects only this pass; UpdateView shows it only in
    // the template view.
    FMismatch = false;
    if (jsonTemplate && !FTemplateMode)
        ApplyTemplateRows();
    else if (!FTemplateMode)
        RestoreRowsFromIni();
    UpdateView();
}

int TImportForm::ColumnIndex(const QString& name) const
{
    // The match ignores case, the first match wins, and -1 means no column has that name.
    for (qsizetype i = 0; i < FColumns.size(); ++i)
        if (FColumns.at(i).compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

void TImportForm::BuildRows()
{
    qDeleteAll(FFields);
    FFields.clear();
    FKeyFields.clear();
    // Without a table there are no rows, and btnImportClick later refuses to import.
    if (!Tbl) return;
    const bool fileTable = Tbl->TableType != ttServer;
    for (const auto& field : Tbl->Fields) {
        // File tables use the local name and server tables the CdsId. This name is the key into
        // ImportFields, the ini keys and the key list.
        const QString name = fileTable ? field->LocalName : field->CdsId;
        auto* row = new TMyImportField(pFields);
        row->Lbl->setText(field->DisplayName);
        connect(row->Lbl, &TClickableImage::clicked, this, [this, row] { RowLabelClicked(row); });
        const auto predefined = std::find_if(ImportFields.cbegin(), ImportFields.cend(),
                                             [&](const TImportField& f) { return f.FieldName == name; });
        if (predefined != ImportFields.cend()) {
            // Filled by the operation's own rule: no field name, never shown.
            row->ActionName = predefined->Value;
            row->Edit->setText(predefined->Value);
        } else {
            // Only rows with a FieldName take part in layout, saving, key marks and rules; every
            // loop skips rows with an empty name. FKeyFields offers just these rows through "+".
            row->FieldName = name;
            FKeyFields << name;
            row->SetItems(FColumns);
            const int column = ColumnIndex(name);
            // The default maps a field to the column of the same name, or else skips it. Without a
            // header, columns are named by index, so a field matches only if its name is such a
            // number.
            if (column >= 0)
                row->SetImportWhat(iwField, FColumns.at(column));
            else
                row->SetImportWhat(iwSkip);
        }
        FFields << row;
    }
}

void TImportForm::RestoreRowsFromIni()
{
    const TIniFile ini(ImportsIniPath());
    const QString section = OperationSection(OperationName);
    eKeyCols->setText(ini.ReadString(section, QStringLiteral("KeyField"), eKeyCols->text()));
    for (TMyImportField* row : std::as_const(FFields)) {
        if (row->FieldName.isEmpty()) continue;
        // The codes are "0" for a column, "1" for skip and "2" for a constant, as SaveIni writes
        // them. A missing or unknown code keeps BuildRows' default.
        const QString type = ini.ReadString(section, QStringLiteral("Typ_") + row->FieldName, QString());
        const QString value = ini.ReadString(section, QStringLiteral("Fld_") + row->FieldName, QString());
        if (type == QLatin1String("2")) {
            row->SetImportWhat(iwConst, value);
        } else if (type == QLatin1String("1")) {
            row->SetImportWhat(iwSkip);
        } else if (type == QLatin1String("0")) {
            const int column = ColumnIndex(value);
            // A stored column that the current file lacks keeps the default mapping.
            if (column >= 0) row->SetImportWhat(iwField, FColumns.at(column));
        }
    }
}

void TImportForm::UpdateView()
{
    // In the template view, the stored template is used as it is, and the settings bar gives way
    // to a sentence describing the mode.
    const bool templateView = jsonTemplate && !FTemplateMode;
    pSettings->setVisible(!templateView);
    lblInfo->setVisible(templateView);
    lblWarning->setVisible(templateView && FMismatch);
    if (templateView) {
        const QString mode = cbMode->Text();
        QString info;
        // Any mode other than the two update modes gets the "Add" text.
        if (mode == QLatin1String("Update"))
            info = QStringLiteral("Update rows in the table with rows from the import.");
        else if (mode == QLatin1String("Update or add"))
            info = QStringLiteral("Update rows in the table with rows from the import, if row not found add row.");
        else
            info = QStringLiteral("Add rows from the import to the table.");
        if (cbClear->isChecked()) info += QStringLiteral(" Before the import delete all rows.");
        lblInfo->setText(info);
    }
    LayoutRows();
    UpdateKeyImages();
    UpdateTemplateButtons();
}

void TImportForm::LayoutRows()
{
    int top = FirstRowTop;
    for (TMyImportField* row : std::as_const(FFields)) {
        // A row shows only if it is mapped, and either checked or in template mode; its box shows
        // only in template mode.
        const bool shown = !row->FieldName.isEmpty() && (FTemplateMode || row->Check->isChecked());
        row->SetCheckVisible(FTemplateMode);
        row->setVisible(shown);
        if (!shown) continue;
        row->move(0, top);
        top += RowSpacing;
    }
    // The panel is at least 700 wide, so rows are not cut; its height is the next free top.
    pFields->resize(std::max(sbFields->viewport()->width(), 700), top);
}

void TImportForm::UpdateKeyImages()
{
    // Keys are compared exactly, including case, against FieldName, so rows from predefined rules
    // never get the key mark.
    const QStringList keys = eKeyCols->text().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (TMyImportField* row : std::as_const(FFields))
        row->ImgKey->setVisible(!row->FieldName.isEmpty() && keys.contains(row->FieldName));
}

void TImportForm::SaveIni()
{
    TIniFile ini(ImportsIniPath());
    const QString section = OperationSection(OperationName);
    auto flag = [](const QCheckBox* box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
    // The section is erased first, so keys of fields no longer in the table disappear.
    ini.EraseSection(section);
    ini.WriteString(section, QStringLiteral("FileName"), FileName);
    ini.WriteString(section, QStringLiteral("Header"), flag(cbHeader));
    ini.WriteString(section, QStringLiteral("DateFormat"), cbDateFormat->Text());
    ini.WriteString(section, QStringLiteral("Mode"), cbMode->Text());
    ini.WriteString(section, QStringLiteral("KeyField"), eKeyCols->text());
    ini.WriteString(section, QStringLiteral("Clear"), flag(cbClear));
    ini.WriteString(section, QStringLiteral("SkipErrors"), flag(cbSkipErrors));
    // NumCols records the column count of the current preview.
    ini.WriteInteger(section, QStringLiteral("NumCols"), static_cast<int>(FColumns.size()));
    ini.WriteString(section, QStringLiteral("Delimiter"), eDelimiter->text());
    for (const TMyImportField* row : std::as_const(FFields)) {
        if (row->FieldName.isEmpty()) continue;
        // Rows of kind iwAction write nothing, so they come back with their default mapping.
        switch (row->GetImportWhat()) {
        case iwField:
            ini.WriteString(section, QStringLiteral("Typ_") + row->FieldName, QStringLiteral("0"));
            ini.WriteString(section, QStringLiteral("Fld_") + row->FieldName, row->Edit->text());
            break;
        case iwSkip:
            ini.WriteString(section, QStringLiteral("Typ_") + row->FieldName, QStringLiteral("1"));
            ini.WriteString(section, QStringLiteral("Fld_") + row->FieldName, QString());
            break;
        case iwConst:
            ini.WriteString(section, QStringLiteral("Typ_") + row->FieldName, QStringLiteral("2"));
            ini.WriteString(section, QStringLiteral("Fld_") + row->FieldName, row->EditConst->text());
            break;
        case iwAction:
            break;
        }
    }
    // The import goes on when the settings cannot be kept.
    ini.save();
}

void TImportForm::btnImportClick()
{
    // The throw reaches Guarded, which reports it and closes the dialog as rejected.
    if (!Tbl) throw EImportError(QStringLiteral("No table to import into."));
    // The settings are saved before the import, so the choices survive an import that fails.
    SaveIni();
    const QChar separator = Separator();
    // The content is disabled so that the settings cannot change while lines are imported.
    pContent->setEnabled(false);
    // The operation's predefined rules come first, followed by one rule for each row mapped to a
    // column or a constant.
    QList<TImportField> rules = ImportFields;
    const bool header = cbHeader->isChecked();
    for (const TMyImportField* row : std::as_const(FFields)) {
        if (row->FieldName.isEmpty()) continue;
        switch (row->GetImportWhat()) {
        case iwField:
            // With a header, the edit holds a column name; without one, it holds an index label
            // such as "2". The header box therefore picks the rule's kind.
            rules.append({row->FieldName, header ? iaColumnName : iaColumnNumber, row->Edit->text()});
            break;
        case iwConst:
            rules.append({row->FieldName, iaConst, row->EditConst->text()});
            break;
        case iwSkip:
        case iwAction:
            break;
        }
    }
    ImportLines(AppPanel, *Tbl, rules, importLines, separator, cbDateFormat->Text(), pProgress->width(),
                cbClear->isChecked(), cbMode->Text(), eKeyCols->text(), pDone, cbSkipErrors->isChecked());
    // This line is reached only when ImportLines returns; an exception goes to Guarded, which
    // rejects the dialog instead.
    accept();
}

void TImportForm::btnCancelClick()
{
    reject();
}
