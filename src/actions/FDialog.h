#pragma once

// The client's own message box: a caption, one of four pictures, the message and one or two
// buttons. Enter chooses OK and Escape Cancel; the choice is made on key-down and the form
// closes on key-up, so the key's release never reaches the window underneath.

#include <QDialog>

class QLabel;
class QPushButton;

class TDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TDialogForm(QWidget* parent = nullptr);

    QPushButton* btnOK;
    QPushButton* btnCancel;
    QLabel* Label1;
    QLabel* imgConfirm;
    QLabel* imgInfo;
    QLabel* imgWarning;
    QLabel* imgError;
    int mr = -1;  // the result chosen by the keyboard; -1 for none

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

// Box kinds of ShowDialog.
enum TDialogKind { dkWarning = 0, dkError = 1, dkInformation = 2, dkOkCancel = 3, dkYesNo = 4 };

// Shows a fresh dialog form of that kind modally; QDialog::Accepted for OK or Yes, else
// QDialog::Rejected (also for the single button of the warning, error and information kinds).
int ShowDialog(int kind, const QString& message, const QString& okText, const QString& cancelText);
