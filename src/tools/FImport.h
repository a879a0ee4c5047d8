#pragma once

// The import dialog: the user maps the columns of a delimited file onto the columns of an
// app table, sees a preview of the file and imports it. The last choices are kept per
// operation in "imports.ini"; with a JSON server an operation can carry a server-side
// import template that fixes the settings and the mapping. Also the import routine in the
// form the operation action calls it, with a bar that shows the progress.

#include "tools/FImportControls.h"
#include "tools/ImportEngine.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QToolButton;
class TAppPanel;
class TPelTable;

// ImportLines with its arguments in the operation action's order: ProgressBar (or null) is
// widened up to ProgressWidth as lines are imported.
TImportResult ImportLines(TAppPanel* AppPanel, const TPelTable& Table, const QList<TImportField>& Fields,
                          const TImportLines& Lines, QChar Delimiter, const QString& DateFormat, int ProgressWidth,
                          bool Clear, const QString& Mode, const QString& KeyField, QWidget* ProgressBar,
                          bool SkipErrors);

class TImportForm : public QDialog {
    Q_OBJECT
public:
    // FormCreate.
    explicit TImportForm(QWidget* parent = nullptr);
    ~TImportForm() override;

    // Set by the caller before Init.
    QString FileName;
    TPelTable* Tbl = nullptr;
    QPointer<TAppPanel> AppPanel;
    QString OperationName;
    QList<TImportField> ImportFields;  // the operation's predefined rules

    // Looks for the operation's template on the JSON server, takes the settings from it or
    // from "imports.ini", and builds the preview. Throws when the file cannot be read.
    void Init();
    // Shows the dialog modally; true when it imported. An import or template error ends the
    // dialog; it has been shown to the user and is thrown here, to the caller.
    bool Execute();
    // The error that ended the dialog, or null.
    std::exception_ptr Error() const { return FError; }

    void LoadPreview();
    void btnImportClick();
    void btnCancelClick();
    void btnTemplateClick();
    void btnSaveTemplateClick();
    void btnUpdateTemplateClick();
    void btnCancelTemplateClick();
    void btnResetClick();

    // The settings bar.
    QWidget* pSettings;
    QLineEdit* eDelimiter;
    TMyCombo* cbDateFormat;
    TMyCombo* cbMode;
    QLineEdit* eKeyCols;
    QToolButton* btnAddKey;    // "+"
    QToolButton* btnClearKeys; // "X"
    TDropDownList* lstKeys;
    QCheckBox* cbHeader;
    QCheckBox* cbClear;
    QCheckBox* cbSkipErrors;

    QWidget* pContent;  // everything but the progress bar, disabled while importing
    QTableWidget* grid;
    QLabel* lblWarning;
    QLabel* lblInfo;
    QScrollArea* sbFields;
    QWidget* pFields;
    QFrame* pProgress;
    QFrame* pDone;
    QPushButton* btnImport;
    QPushButton* btnCancel;           // "Close"
    QPushButton* btnTemplate;         // "Setup"
    QPushButton* btnSaveTemplate;     // "Save"
    QPushButton* btnCancelTemplate;   // "Cancel"
    QPushButton* btnUpdateTemplate;   // "Update"
    QPushButton* btnReset;            // "Reset"

    TImportLines importLines;
    QList<TMyImportField*> FFields;  // children of pFields
    QStringList FColumns;            // the preview's column names
    QStringList FKeyFields;          // the fields "+" offers
    bool FTemplateMode = false;
    std::optional<nlohmann::ordered_json> jsonTemplate;

private:
    QChar Separator() const;
    // The preview column of that name (letter case ignored), or -1.
    int ColumnIndex(const QString& name) const;
    void BuildRows();
    // Shows what the mode asks for: the settings bar or the template's info, the rows, the
    // key images and the template buttons.
    void UpdateView();
    void ApplyTemplateRows();
    void RestoreRowsFromIni();
    void LayoutRows();
    void UpdateTemplateButtons();
    void UpdateKeyImages();
    void LoadTemplate();
    void ApplyTemplateSettings();
    void ApplyIniSettings();
    void SaveIni();
    nlohmann::ordered_json BuildTemplate() const;
    void SaveTemplate();
    void RowLabelClicked(TMyImportField* row);
    // Runs a button's work; an error ends the dialog and is kept for the caller.
    void Guarded(const std::function<void()>& work);

    bool FTemplateServer = false;  // the JSON server keeps templates: "Setup" is offered
    bool FMismatch = false;        // a template column that the file lacks
    QString FLoadedFile;  // the file whose lines importLines holds
    bool FLinesLoaded = false;
    std::exception_ptr FError;
};
