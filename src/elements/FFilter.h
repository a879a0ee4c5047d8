#pragma once

// The table's filter and column dialog: one row per column, a caption and an edit. In filter
// mode the edits hold the columns' filter texts; in column mode their widths in screen units,
// which together may not exceed the room the table has for them.

#include <QDialog>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

enum TFilterFormMode { ffmFilter, ffmColumns };

struct TOneFilterFieldItem {
    int ColIndex = 0;
    QLineEdit* Edit = nullptr;
    QLabel* Lbl = nullptr;
};

class TFilterForm : public QDialog {
    Q_OBJECT
public:
    // The result of "Reset".
    static constexpr int mrReset = 12;

    explicit TFilterForm(QWidget* parent = nullptr);
    ~TFilterForm() override;

    QScrollArea* VertScrollBox1;
    QWidget* Panel1;
    QPushButton* btnReset;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    int y = 8;
    TFilterFormMode mode = ffmFilter;
    float maxWidth = 0;  // screen units
    std::vector<std::unique_ptr<TOneFilterFieldItem>> items;

    void AddRow(int colIndex, const QString& caption, const QString& value);
    void btnOkClick();
    // Shrinks (or widens) the entered widths, which add up to sum, by one factor so that they
    // fill maxWidth.
    void ResizeProportional(const QList<int>& widths, double sum);
    // The entered widths, one per row; throws EConvertError for an entry that is not a
    // whole number of 0 or more.
    QList<int> EnteredWidths() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* FRows;  // the scroll box's content
};
