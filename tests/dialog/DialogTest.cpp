// The dialog action through the engine: each kind on a real dialog form driven with key
// events on the active modal window, the input line, the toast, the background refusal and
// the unknown kind.

#include "actions/ActionDialog.h"
#include "actions/ActionHold.h"
#include "actions/FDialog.h"
#include "engine/PelmoraClasses.h"
#include "support/AppBuilder.h"
#include "support/BackgroundRun.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <memory>

namespace {

// Sends to the active modal widget, so the key reaches the dialog exec'd inside the answer
// callback; a failed ASSERT returns from this helper only, not from the test.
void SendKey(QEvent::Type type, int key)
{
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr) << "no modal window";
    // No modifiers; a modified key has to be built by hand, as the Shift+Return case does.
    QKeyEvent e(type, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// What the shown form looked like, and whether it stayed open between key-down and key-up.
struct TSeenForm {
    // Texts read from the form before any key is sent; picture is the object name of a visible
    // image label.
    QString caption, message, ok, cancel, picture;
    // Whether the message would be drawn as markup (a rich-text label).
    bool drawnAsMarkup = false;
    bool okVisible = false;
    bool openAfterPress = false;
};

// Runs the dialog modally and presses and releases `key` on the active modal window.
int ExecWithKey(QDialog& d, int key, TSeenForm& seen)
{
    // Queued on the dialog so it runs once exec's loop has started and the form is showing; seen
    // is captured by reference and must outlive exec.
    QTimer::singleShot(0, &d, [&d, key, &seen] {
        // Fields are only read from a TDialogForm; any other dialog still gets the keys.
        auto* f = qobject_cast<TDialogForm*>(&d);
        if (f) {
            seen.caption = f->windowTitle();
            seen.message = f->Label1->text();
            const Qt::TextFormat format = f->Label1->textFormat();
            // AutoText counts as markup when Qt would guess rich text, so both ways a label can
            // draw markup are caught.
            seen.drawnAsMarkup = format == Qt::RichText ||
                                 (format == Qt::AutoText && Qt::mightBeRichText(seen.message));
            seen.okVisible = f->btnOK->isVisible();
            seen.ok = f->btnOK->text();
            seen.cancel = f->btnCancel->text();
            // If several images were visible, the last one in this order would win.
            for (QLabel* img : {f->imgConfirm, f->imgInfo, f->imgWarning, f->imgError})
                if (img->isVisible()) seen.picture = img->objectName();
        }
        SendKey(QEvent::KeyPress, key);
        // Checked between press and release, so a form that closes on key-down is caught.
        seen.openAfterPress = d.isVisible();
        SendKey(QEvent::KeyRelease, key);
    });
    // exec's result goes back through the capture as the user's answer.
    return d.exec();
}

}  // namespace

class DialogTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        // Globals are cleared before and after each test, so one test's variables or command-line
        // files cannot leak into the next.
        Pelmora::GlobalVariableList.clear();
        Pelmora::CommandLineFiles = QStringList{};
        RegisterActionDialog();
        RegisterActionHold();
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
    }
    void TearDown() override
    {
        panel.reset();
        // Deletes widgets queued with deleteLater before the factories their actions came from are
        // unregistered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActionFactory().Unregister("Dialog");
        ActionFactory().Unregister("Holde");
        Pelmora::GlobalVariableList.clear();
        PelmoraTest::TearDown();
    }

    // Start (hold), the dialog D with the items, then Next, Yes and No (holds).
    static AppBuilder app(const QStringList& items)
    {
        AppBuilder a;
        a.screen("Main").variable("Msg", "from a value").variable("Def", "typed before");
        QStringList all = items;
        // Yes and No are added after the case's items as the targets of the two answers.
        all << P(55, "Yes") << P(56, "No");
        // Next follows D, so a dialog kind that continues lands there; each Holde action ends the
        // run where lastStop can read it.
        a.action("D", "Dialog", all).action("Next", "Holde").action("Yes", "Holde").action("No", "Holde");
        return a;
    }
    // Loads the text as the main app of a new panel and runs it.
    void run(const AppBuilder& a)
    {
        // The old panel is destroyed and its deferred deletes flushed before the new one is built,
        // so nothing from the previous case survives.
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        // The dialog is shown and answered during this call, so the answer callback must already
        // be installed.
        panel->InitFromText(QString(), a.text(), false);
    }
    QString lastStop() { return Pelmora::LastStop.get(); }
    TActionDialog* dialog() { return dynamic_cast<TActionDialog*>(panel->FindAction("D")); }

    MessageCapture messages;
    std::unique_ptr<TAppPanel> panel;
};

TEST_F(DialogTest, EachBoxKindShowsItsFormAndJumpsByTheKey)
{
    struct Case {
        int kind;
        QString ok, cancel;
        int key;
        QString caption, picture;
        bool okVisible;
        QString shownOk, shownCancel, target;
    };
    // Kinds 0, 3 and 4 show only the cancel button, which carries the OK text, so either key leads
    // to Yes. Kinds 1 and 2 show both buttons: Return picks Yes and Escape picks No. Empty texts
    // fall back to OK and Cancel for kind 1 and to Yes and No for kind 2.
    const QList<Case> cases{
        {0, "", "", Qt::Key_Escape, "Information", "imgInfo", false, "", "OK", "Yes"},
        {0, "Fine", "", Qt::Key_Return, "Information", "imgInfo", false, "", "Fine", "Yes"},
        {3, "", "", Qt::Key_Escape, "Warning", "imgWarning", false, "", "OK", "Yes"},
        {4, "", "", Qt::Key_Return, "Error", "imgError", false, "", "OK", "Yes"},
        {1, "", "", Qt::Key_Return, "Confirm", "imgConfirm", true, "OK", "Cancel", "Yes"},
        {1, "Go", "Stay", Qt::Key_Escape, "Confirm", "imgConfirm", true, "Go", "Stay", "No"},
        {2, "", "", Qt::Key_Return, "Confirm", "imgConfirm", true, "Yes", "No", "Yes"},
        {2, "", "", Qt::Key_Escape, "Confirm", "imgConfirm", true, "Yes", "No", "No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("kind %1 key %2").arg(c.kind).arg(c.key).toStdString());
        TSeenForm seen;
        messages.clear();
        messages.answerForm([&](QDialog& d) { return ExecWithKey(d, c.key, seen); });
        run(app({P(257, QString::number(c.kind)), P(46, "Proceed?"), P(334, c.ok), P(337, c.cancel)}));
        EXPECT_EQ(lastStop(), c.target);
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.message, "Proceed?");
        EXPECT_EQ(seen.picture, c.picture);
        EXPECT_EQ(seen.okVisible, c.okVisible);
        // The OK text is only compared when its button is shown.
        if (c.okVisible) {
            EXPECT_EQ(seen.ok, c.shownOk);
        }
        EXPECT_EQ(seen.cancel, c.shownCancel);
        EXPECT_TRUE(seen.openAfterPress) << "the form closes on key-up, not key-down";
    }
}

TEST_F(DialogTest, OtherKeysAndModifiedEnterChooseNothing)
{
    bool stillOpen = false;
    messages.answerForm([&](QDialog& d) {
        QTimer::singleShot(0, &d, [&] {
            // Plain A and Space choose nothing, and a Shift+Return press leaves the form open, so
            // stillOpen is true; only the final plain Return chooses Yes.
            for (int key : {int(Qt::Key_A), int(Qt::Key_Space)}) {
                SendKey(QEvent::KeyPress, key);
                SendKey(QEvent::KeyRelease, key);
            }
            QKeyEvent shiftEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
            QApplication::sendEvent(QApplication::activeModalWidget(), &shiftEnter);
            SendKey(QEvent::KeyRelease, Qt::Key_Return);
            stillOpen = d.isVisible();
            SendKey(QEvent::KeyPress, Qt::Key_Return);
            SendKey(QEvent::KeyRelease, Qt::Key_Return);
        });
        return d.exec();
    });
    run(app({P(257, "1"), P(46, "Sure?")}));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(lastStop(), "Yes");
}

TEST_F(DialogTest, MessageAndButtonTextsComeFromValues)
{
    TSeenForm seen;
    messages.answerForm([&](QDialog& d) { return ExecWithKey(d, Qt::Key_Return, seen); });
    // The message and the OK text come from the values of Msg and Def, which app sets.
    run(app({P(257, "1"), P(45, "1"), P(47, "Msg"), P(333, "1"), P(335, "Def")}));
    EXPECT_EQ(seen.message, "from a value");
    EXPECT_EQ(seen.ok, "typed before");
    EXPECT_EQ(lastStop(), "Yes");
}

TEST_F(DialogTest, MarkupInAMessageIsShownAsText)
{
    // A string Qt would take for rich text; it must still be shown literally.
    const QString markup = "<font color=\"#ff0000\">Stop</font> <b>now</b>";
    TSeenForm seen;
    messages.answerForm([&](QDialog& d) { return ExecWithKey(d, Qt::Key_Return, seen); });
    AppBuilder a = app({P(257, "1"), P(45, "1"), P(47, "Markup")});
    a.variable("Markup", markup);
    run(a);
    EXPECT_EQ(seen.message, markup);
    EXPECT_FALSE(seen.drawnAsMarkup);
}

TEST_F(DialogTest, InputLineConfirmedOrCancelled)
{
    struct Case {
        bool confirm;
        QString target, value;
    };
    // Confirming goes to Yes and stores the typed text; cancelling goes to No and keeps the text
    // from Def.
    for (const Case& c : {Case{true, "Yes", "typed now"}, Case{false, "No", "typed before"}}) {
        messages.clear();
        if (c.confirm) {
            messages.answerText("typed now");
        } else {
            messages.answerCancel();
        }
        run(app({P(257, "5"), P(46, "Your name"), P(330, "1"), P(332, "Def")}));
        EXPECT_EQ(lastStop(), c.target);
        // The action's own value holds the input line's result.
        EXPECT_EQ(dialog()->GetValue(QString(), nullptr), c.value);
        EXPECT_EQ(messages.last().kind, TCaptureKind::ckInput);
        EXPECT_EQ(messages.last().title, "Input");
        EXPECT_EQ(messages.last().text, "Your name");
    }
}

TEST_F(DialogTest, ToastContinuesWithTheNextAction)
{
    // A toast opens no form: the run continues to Next and captures one toast with Msg's value.
    run(app({P(257, "7"), P(45, "1"), P(47, "Msg")}));
    EXPECT_EQ(lastStop(), "Next");
    ASSERT_EQ(messages.count(TCaptureKind::ckToast), 1);
    EXPECT_EQ(messages.last().text, "from a value");
}

TEST_F(DialogTest, UnknownKindIsReportedAtLoadAndSkipped)
{
    run(app({P(257, "9"), P(46, "x")}));
    EXPECT_EQ(lastStop(), "Next");
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 0);
    ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
    EXPECT_TRUE(messages.last().text.contains("Unknown dialog type 9"));
}

TEST_F(DialogTest, BackgroundRunRefusesWindowsButPostsToasts)
{
    AppBuilder a;
    a.screen("Main")
        .action("Start", "Holde")
        .action("T", "Dialog", {P(257, "7"), P(46, "done")})
        .action("Q", "Dialog", {P(257, "1"), P(46, "Sure?"), P(55, "After"), P(56, "After")})
        .action("After", "Holde");
    run(a);
    QStringList visited;
    // visited lists the actions the background run passed through. Q's confirm box is refused
    // rather than shown, while T's toast is still delivered.
    EXPECT_EQ(RunInBackground(*panel, "Start", &visited), "");
    // The toast is posted to the main thread, so events are processed before it is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(visited, QStringList({"T", "Q"}));
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 0);
    ASSERT_EQ(messages.count(TCaptureKind::ckToast), 1);
    EXPECT_EQ(messages.last().text, "done");
}
