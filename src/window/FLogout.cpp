/*
 * Builds a password dialog with Logout, Update and Cancel buttons, each finishing through done
 * with its modal result. Logout and Update finish only when the typed text equals the exit
 * password given at construction. Cancel, Escape and closing the window always answer mrCancel. An
 * event filter on the password field turns Enter into a Logout attempt and Escape into Cancel
 * before the field or the dialog sees the key.
 */
#include "window/FLogout.h"

#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraUtilsImages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TLogoutForm::TLogoutForm(QWidget* parent, const QString& exitPassword)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FExitPassword(exitPassword)
{
    setObjectName("LogoutForm");
    setWindowTitle("Logout");
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Password:", this), 0, 0);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->installEventFilter(this);
    layout->addWidget(Edit1, 0, 1);

    btnLogout = new QPushButton("Logout", this);
    btnUpdate = new QPushButton("Update", this);
    btnCancel = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnLogout, btnUpdate, btnCancel}) {
        // Enter belongs to the password field, never to a default button.
        b->setAutoDefault(false);
        if (Pelmora::MainColor.isValid()) SetStyledBackgroundColor(b, Pelmora::MainColor);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons, 1, 0, 1, 2);
    connect(btnLogout, &QPushButton::clicked, this, [this] { btnLogoutClick(); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // The fixed-size constraint keeps the dialog at its layout's size hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TLogoutForm::PasswordMatches() const
{
    // This is plain string equality with the typed text, with no trimming.
    return Edit1->text() == FExitPassword;
}

void TLogoutForm::btnLogoutClick()
{
    if (PasswordMatches()) done(mrLogout);
}

void TLogoutForm::btnUpdateClick()
{
    if (PasswordMatches()) done(mrUpdate);
}

void TLogoutForm::btnCancelClick()
{
    done(mrCancel);
}

void TLogoutForm::reject()
{
    done(mrCancel);
}

bool TLogoutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter tries Logout. Returning true keeps the key from the field and the dialog, so a
            // wrong password leaves the dialog open.
            btnLogoutClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            btnCancelClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
