#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for the app's exit password before the user leaves the app; also offers to install
// the app again.
class TLogoutForm : public QDialog {
    Q_OBJECT
public:
    // The modal results.
    enum { mrCancel = 2, mrLogout = 3, mrUpdate = 4 };

    TLogoutForm(QWidget* parent, const QString& exitPassword);

    QLineEdit* Edit1;
    QPushButton* btnLogout;
    QPushButton* btnUpdate;
    QPushButton* btnCancel;

    // Logout and Update close only with the right password; a wrong one leaves the dialog open.
    void btnLogoutClick();
    void btnUpdateClick();
    void btnCancelClick();

    // Escape and the window's own close answer Cancel.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PasswordMatches() const;

    QString FExitPassword;
};
