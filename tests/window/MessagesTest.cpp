/*
 * Tests the message helpers against a MessageCapture that records each box and answers from a
 * scripted queue. It also tests the Qt-backed service for file filters and toasts. The fixture's
 * capture is the installed service during each test. A capture made inside a test takes over and
 * puts the previous service back when destroyed. Messages over 300 characters are cut and offered
 * whole on Yes. Calls from worker threads reach the service on the main thread. With no service
 * installed, every box returns its neutral answer.
 */
#include "engine/Messages.h"
#include "engine/PelmoraControls.h"
#include "window/ProgressPanel.h"
#include "window/QtMessageService.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

namespace {

class MessagesTest : public PelmoraTest {
protected:
    // Installed as the message service for the fixture's lifetime and records every box shown.
    MessageCapture messages;

    // Runs body on a worker and keeps the main thread's events flowing until it ends,
    // as the main window does while it waits for a worker.
    template <class F>
    void RunOnWorker(F body)
    {
        // The worker writes done and the main thread reads it, hence atomic.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            body();
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
        // Runs whatever the worker posted just before it set done.
        QCoreApplication::processEvents();
    }
};

// The helpers join the title and the message with CR LF, so expected texts are built with it.
const QString CrLf = "\r\n";

// Gives n letters cycling a to z. Chars(3) is "abc", and Chars(28) ends in "zab".
QString Chars(int n)
{
    QString s;
    for (int i = 0; i < n; ++i) s += QChar('a' + i % 26);
    return s;
}

TEST_F(MessagesTest, ShortMessagesShowWholeWithOK)
{
    struct Case {
        QString message;
    };
    // 300 characters is the longest message still shown whole with a single OK. The empty message
    // still gets the CR LF after the title.
    for (const Case& c : {Case{""}, Case{"boom"}, Case{Chars(300)}}) {
        messages.clear();
        ReportError("Error in action A", c.message);
        ASSERT_EQ(messages.count(), 1);
        const TCapturedMessage m = messages.last();
        EXPECT_EQ(m.kind, TCaptureKind::ckError);
        EXPECT_EQ(m.buttons, TMessageButtons::mbOK);
        EXPECT_EQ(m.title, "Error in action A");
        EXPECT_EQ(m.text, "Error in action A" + CrLf + c.message) << c.message.size();
    }
}

TEST_F(MessagesTest, LongMessageIsCutAndShownWholeOnYes)
{
    const QString message = Chars(301);
    // At 301 characters the box keeps the first 300, adds "..." and asks whether to show the rest,
    // so it has Yes and No buttons.
    const QString cut = "T" + CrLf + Chars(300) + "..." + CrLf + CrLf + "Show the whole message?";

    messages.answerNo();
    ReportError("T", message);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().buttons, TMessageButtons::mbYesNo);
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckError);
    EXPECT_EQ(messages.last().text, cut);

    messages.clear();
    // Answering Yes yields a second box with the full text and only OK.
    messages.answerYes();
    ReportError("T", message);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.messages()[0].text, cut);
    EXPECT_EQ(messages.messages()[1].text, "T" + CrLf + message);
    EXPECT_EQ(messages.messages()[1].buttons, TMessageButtons::mbOK);
    EXPECT_EQ(messages.messages()[1].kind, TCaptureKind::ckError);
}

TEST_F(MessagesTest, WarningShowsTheSameBoxesAsReportError)
{
    // Chars(500) takes the cut path, so both the one-box and the two-box sequences are compared.
    for (const QString& message : {QString("short"), Chars(500)}) {
        MessageCapture first;
        first.answerYes();
        ReportError("Title", message);
        const auto shownByError = first.messages();

        MessageCapture second;
        second.answerYes();
        Warning("Title", message);
        const auto shownByWarning = second.messages();

        ASSERT_EQ(shownByError.size(), shownByWarning.size());
        for (int i = 0; i < shownByError.size(); ++i) {
            EXPECT_EQ(shownByError[i].kind, shownByWarning[i].kind);
            EXPECT_EQ(shownByError[i].buttons, shownByWarning[i].buttons);
            EXPECT_EQ(shownByError[i].text, shownByWarning[i].text);
        }
    }
}

TEST_F(MessagesTest, ErrorBoxEndsTheProgressOverlay)
{
    QWidget form;
    form.resize(200, 200);
    TProgressPanelOverlay window;
    // install returns the overlay implementation it replaced, which is put back at the end for
    // later tests.
    IProgressOverlay* previous = ProgressOverlay::install(&window);
    for (auto show : {&ReportError, &Warning}) {
        // ensure creates a panel over the form. The QPointer turns null once that panel is
        // deleted.
        ProgressOverlay::ensure(&form);
        QPointer<TProgressPanel> overlay = window.current();
        ProgressOverlay::present("Login...", true);
        show("Login failed", "no connection");
        EXPECT_FALSE(ProgressOverlay::exists());
        // The panel goes through deferred deletion, so those events are run before the pointer is
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(overlay.isNull());
    }
    ProgressOverlay::install(previous);
}

// Records on which thread the service was asked.
class ThreadRecordingCapture : public MessageCapture {
public:
    TMessageAnswer MessageBox(const TMessageBox& box) override
    {
        // The application object lives on the main thread, so this compares against that thread.
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return MessageCapture::MessageBox(box);
    }
    void Toast(const QString& text) override
    {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        MessageCapture::Toast(text);
    }
    // Atomic because the service call writes it, possibly from another thread, and the test reads
    // it.
    std::atomic<bool> onMainThread{false};
};

TEST_F(MessagesTest, CallsFromAWorkerAreShownOnTheMainThread)
{
    ThreadRecordingCapture capture;
    capture.answerYes();
    bool answer = false;
    // AskYesNo blocks the worker until the main thread's service returns the scripted Yes.
    RunOnWorker([&] { answer = AskYesNo("Remove data?"); });
    EXPECT_TRUE(answer);
    EXPECT_TRUE(capture.onMainThread);
    ASSERT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.last().kind, TCaptureKind::ckConfirmation);
    EXPECT_EQ(capture.last().text, "Remove data?");

    // Reset before each call, so a true left by the previous call cannot pass the check.
    capture.onMainThread = false;
    RunOnWorker([] { ReportError("Error in sync at tbl", Chars(20)); });
    EXPECT_TRUE(capture.onMainThread);
    EXPECT_EQ(capture.last().text, "Error in sync at tbl" + CrLf + Chars(20));

    capture.onMainThread = false;
    RunOnWorker([] { Toast("Saved"); });
    EXPECT_TRUE(capture.onMainThread);
    EXPECT_EQ(capture.last().kind, TCaptureKind::ckToast);
    EXPECT_EQ(capture.last().text, "Saved");
}

TEST_F(MessagesTest, QuestionsTakeScriptedAnswersInOrderAndDefaultToNo)
{
    // Scripted answers are consumed first in, first out.
    messages.answerYes();
    messages.answerNo();
    EXPECT_TRUE(AskYesNo("Backup data?"));
    EXPECT_FALSE(AskYesNo("Backup data?"));
    EXPECT_FALSE(AskYesNo("Backup data?"));  // nothing scripted: the neutral answer
    EXPECT_EQ(messages.count(TCaptureKind::ckConfirmation), 3);

    // An OK-only box takes no answer from the queue.
    messages.answerYes();
    ShowInformation("Sync running.");
    EXPECT_EQ(messages.pendingAnswers(), 1);
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckInformation);
    // The Yes left in the queue is the one this question takes.
    EXPECT_TRUE(AskYesNo("Upgrade app to version 2?"));
}

TEST_F(MessagesTest, InputAndFileDialogs)
{
    QString value = "old";
    messages.answerText("typed");
    EXPECT_TRUE(InputQuery("Input", "Your name", value));
    EXPECT_EQ(value, "typed");
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckInput);
    EXPECT_EQ(messages.last().title, "Input");
    EXPECT_EQ(messages.last().text, "Your name");

    messages.answerCancel();
    EXPECT_FALSE(InputQuery("Input", "Your name", value));
    EXPECT_EQ(value, "typed");  // a cancelled prompt leaves the value alone

    messages.answerFile("/tmp/a.csv");
    EXPECT_EQ(OpenFileDialog("CSV Files (*.csv)|*.csv"), "/tmp/a.csv");
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckOpenFile);
    EXPECT_EQ(messages.last().text, "CSV Files (*.csv)|*.csv");
    // Nothing was scripted for the save dialog, so it gets the empty path.
    EXPECT_EQ(SaveFileDialog("CSV Files (*.csv)|*.csv", "out", "csv"), "");  // cancelled
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckSaveFile);
}

TEST_F(MessagesTest, ModalFormsAreAnsweredByTheTest)
{
    QDialog form;
    form.setWindowTitle("Logout");
    // The handler receives the real dialog, and its return value becomes ShowModal's result.
    messages.answerForm([](QDialog& d) {
        d.setProperty("touched", true);
        return 3;
    });
    EXPECT_EQ(ShowModal(form), 3);
    EXPECT_TRUE(form.property("touched").toBool());
    EXPECT_EQ(messages.last().kind, TCaptureKind::ckForm);
    EXPECT_EQ(messages.last().title, "Logout");
    // With the handler used up, the form is answered Rejected.
    EXPECT_EQ(ShowModal(form), int(QDialog::Rejected));
}

TEST_F(MessagesTest, CaptureRestoresTheServiceItReplaced)
{
    TMessageService* outer = &MessageService();
    {
        MessageCapture inner;
        EXPECT_EQ(&MessageService(), &inner);
        ShowInformation("inner");
    }
    EXPECT_EQ(&MessageService(), outer);
    // The inner capture recorded the box, so the fixture's capture saw nothing.
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(MessagesTest, WithoutAServiceEveryBoxTakesItsNeutralAnswer)
{
    // With no service, each helper returns its neutral value and leaves in/out arguments
    // untouched.
    SetMessageService(nullptr);
    QString value = "kept";
    QDialog form;
    EXPECT_FALSE(AskYesNo("Delete?"));
    EXPECT_FALSE(InputQuery("Name", "Name:", value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(OpenFileDialog("All|*"), "");
    EXPECT_EQ(SaveFileDialog("All|*", "a.csv", "csv"), "");
    EXPECT_EQ(ShowModal(form), QDialog::Rejected);
    ReportError("Title", "nothing to show it on");
    // Reinstalling the fixture's capture confirms that none of the calls above reached it.
    SetMessageService(&messages);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(MessagesTest, FileFiltersInQtForm)
{
    struct Case {
        QString filter;
        QString qt;
    };
    const Case cases[] = {
        // A description that names its patterns already shows them once.
        {"CSV Files (*.csv)|*.csv", "CSV Files (*.csv)"},
        {"Image Files (*.jpg, *.png)|*.jpg;*.png", "Image Files (*.jpg *.png)"},
        {"Importable Files (*.csv)|*.csv|All|*", "Importable Files (*.csv);;All (*)"},
        {"Lists (old) and more|*.lst", "Lists (old) and more (*.lst)"},
        {"*.csv", "*.csv"},
        {"", ""},
    };
    // A pipe-separated description|patterns filter becomes Qt's "description (patterns)", with
    // pairs joined by ";;" and semicolons turned into spaces. A description whose brackets already
    // list the patterns is kept, with its commas dropped. Unrelated brackets still get the
    // patterns appended. Input without '|' passes through unchanged.
    for (const Case& c : cases) EXPECT_EQ(FileFilterToQt(c.filter), c.qt) << c.filter.toStdString();
}

// The file dialog of an import shows its filter once: "Importable Files (*.csv)".
TEST_F(MessagesTest, QtServiceFileDialogShowsTheFilterOnce)
{
    TQtMessageService qt;
    SetMessageService(&qt);
    QStringList shown;
    // The dialog blocks inside OpenFileDialog, so a zero-delay timer fired from the dialog's own
    // event loop reads the entries of its file type combo and rejects it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // If no QFileDialog is modal, nothing is read, and the final check fails on an empty list.
        if (!dialog) return;
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        dialog->reject();
    });
    EXPECT_EQ(OpenFileDialog("Importable Files (*.csv)|*.csv"), "");
    SetMessageService(&messages);
    EXPECT_EQ(shown, QStringList{"Importable Files (*.csv)"});
}

TEST_F(MessagesTest, QtServiceToastSitsOnTheMessageWindow)
{
    TQtMessageService qt;
    SetMessageService(&qt);  // the capture puts itself back below
    QWidget window;
    window.resize(480, 640);
    window.show();
    // Toasts are created as children of the window set here.
    SetMessageWindow(&window);
    Toast("Saved");
    // Cleared before the stack-allocated window goes out of scope.
    SetMessageWindow(nullptr);
    SetMessageService(&messages);

    const QList<TToast*> toasts = window.findChildren<TToast*>();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0]->isVisible());
    EXPECT_EQ(toasts[0]->lbl()->text(), "Saved");
    // The toast's timer is already running once it is shown.
    EXPECT_TRUE(toasts[0]->timer()->isActive());
}

}  // namespace
