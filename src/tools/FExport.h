#pragma once

// The export dialog: the user confirms which fields of a result an export writes, under
// which column captions and into which file. The choices are kept per operation in
// "exports.ini"; the setup view edits them.

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class TMemoryDataset;

// One field row: the caption edit at the left, the field's name and its box beside it
// (those two only in the setup view).
class TMyExportField : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 28;

    TMyExportField(const QString& fieldName, QWidget* parent);

    QString FldName;
    QCheckBox* Check;
    QLabel* Lbl;
    QLineEdit* Edit;       // the column caption
    bool OldIsChecked = true;
    QString OldText;
};

class TExportForm : public QDialog {
    Q_OBJECT
public:
    // FormCreate.
    explicit TExportForm(QWidget* parent = nullptr);

    QString OperationName;  // set by the caller before Init

    // One row per field of the dataset, with the operation's stored choices.
    void Init(const TMemoryDataset& dataset);
    // After OK: the file name, and per row in field order its caption, or an empty text for
    // a field that is not exported.
    QString ExportFileName() const;
    QStringList Captions() const;

    void btnExportClick();
    void btnCancelClick();
    void btnSetupClick();
    void btnSaveTemplateClick();
    void btnCancelTemplateClick();
    void SetSetupMode(bool on);

    QLabel* Label3;          // the title
    QScrollArea* sbFields;
    QWidget* pFields;
    QLabel* lblFileName;
    QLineEdit* eFileName;
    QPushButton* btnExport;
    QPushButton* btnCancel;          // "Close"
    QPushButton* btnSetup;
    QPushButton* btnSaveTemplate;    // "Save"
    QPushButton* btnCancelTemplate;  // "Cancel"
    QList<TMyExportField*> FFields;  // children of pFields

private:
    void LayoutRows();

    bool FSetupMode = false;
    QString FOldFileName;
};
