/*
 * Drives the logout dialog with real button clicks and key events, and checks the result code it
 * closes with. It also checks the caption, the masked password field, the button texts and the
 * colour styling. Each case builds a fresh form holding the expected password, shows it, types
 * into Edit1 and then acts. Only an exact match of the typed text, letter case included, lets
 * Logout, Update or Enter close the dialog. Cancel and Escape close it whatever was typed.
 */
#include "window/FLogout.h"
#include "engine/PelmoraClassesGlobals.h"
#include "support/PelmoraTest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class LogoutFormTest : public PelmoraTest {};

// What the user does in the dialog: a typed password, then a button or a key.
struct LogoutCase {
    const char* name;
    QString typed;
    enum Step { Logout, Update, Cancel, Enter, Escape } step;
    int result;  // 0: the dialog stays open
};

TEST_F(LogoutFormTest, OnlyTheExactPasswordLetsTheUserLeaveOrUpdate)
{
    const LogoutCase cases[] = {
        {"right password, Logout", "s3cret", LogoutCase::Logout, TLogoutForm::mrLogout},
        {"right password, Update", "s3cret", LogoutCase::Update, TLogoutForm::mrUpdate},
        {"right password, Enter", "s3cret", LogoutCase::Enter, TLogoutForm::mrLogout},
        {"wrong letter case, Logout", "S3CRET", LogoutCase::Logout, 0},
        {"wrong password, Update", "s3cre", LogoutCase::Update, 0},
        {"wrong password, Enter", "x", LogoutCase::Enter, 0},
        {"nothing typed, Logout", "", LogoutCase::Logout, 0},
        {"wrong password, Cancel", "x", LogoutCase::Cancel, TLogoutForm::mrCancel},
        {"Escape", "", LogoutCase::Escape, TLogoutForm::mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new form, so the result or hidden state left by one case cannot carry
        // into the next.
        TLogoutForm form(nullptr, "s3cret");
        form.show();
        QApplication::processEvents();
        form.Edit1->setText(c.typed);
        switch (c.step) {
        case LogoutCase::Logout: form.btnLogout->click(); break;
        case LogoutCase::Update: form.btnUpdate->click(); break;
        case LogoutCase::Cancel: form.btnCancel->click(); break;
        case LogoutCase::Enter:
        case LogoutCase::Escape: {
            // Enter and Escape go straight to the password field rather than through a button. The
            // table expects Enter to act as Logout and Escape as Cancel.
            QKeyEvent key(QEvent::KeyPress, c.step == LogoutCase::Enter ? Qt::Key_Return : Qt::Key_Escape,
                          Qt::NoModifier);
            QApplication::sendEvent(form.Edit1, &key);
            break;
        }
        }
        EXPECT_EQ(form.result(), c.result);
        // A result of 0 means the dialog stayed open. Any other result must have hidden it.
        EXPECT_EQ(form.isVisible(), c.result == 0);
    }
}

TEST_F(LogoutFormTest, ShowsItsCaptionFieldsAndTheAppsColour)
{
    // Teal at full alpha. Each button's style sheet must carry it as rgba(0, 128, 128, 255).
    Pelmora::MainColor = QColor::fromRgba(0xFF008080);
    TLogoutForm form(nullptr, "pw");
    EXPECT_EQ(form.windowTitle(), "Logout");
    EXPECT_EQ(form.Edit1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.btnLogout->text(), "Logout");
    EXPECT_EQ(form.btnUpdate->text(), "Update");
    EXPECT_EQ(form.btnCancel->text(), "Cancel");
    // The title bar offers no close button.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form.findChild<QLabel*>()->text(), "Password:");
    for (QPushButton* b : {form.btnLogout, form.btnUpdate, form.btnCancel})
        EXPECT_TRUE(b->styleSheet().contains("rgba(0, 128, 128, 255)")) << b->styleSheet().toStdString();
}
