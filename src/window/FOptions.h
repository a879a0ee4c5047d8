#pragma once

// The options dialog (Ctrl+O): switches the request timing log on and shows or clears
// "cds.log".

#include <QDialog>

class QCheckBox;
class QPushButton;

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsForm(QWidget* parent = nullptr);

    QCheckBox* cbLogCds = nullptr;
    QPushButton* btnShowLog = nullptr;
    QPushButton* btnClearLog = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // OK: a ticked "Log CDS" switches the timing log on (an unticked box leaves it as it is).
    void accept() override;

    // Opens "cds.log" with the system's viewer; says so when there is none yet or no viewer.
    static void ShowLog();
    // Deletes "cds.log".
    static void ClearLog();
};
