/*
 * Routes every user message through the installed TMessageService, held in an atomic pointer that
 * falls back to a no-window service answering neutrally. Each free call wraps its request in a
 * lambda. RunOnMainThread either runs that lambda directly on the GUI thread or blocks the calling
 * worker on a queued call, returning the given fallback when no application can take it. ErrorBox
 * adds releasing the progress overlay and the cut-and-offer handling of long texts, and
 * FileFilterToQt turns the pipe-separated filter form into Qt's.
 */
#include "engine/Messages.h"

#include "engine/GuiThread.h"
#include "engine/PelmoraDatabase.h"
#include "engine/ProgressOverlay.h"

#include <QApplication>
#include <QDialog>
#include <QRegularExpression>
#include <QThread>
#include <atomic>

namespace {

// Without a window nothing can be shown: every box takes its neutral answer.
class TNoMessageService : public TMessageService {
public:
    TMessageAnswer MessageBox(const TMessageBox& box) override { return NeutralAnswer(box.buttons); }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileDialog(const QString&, const QString&) override { return QString(); }
    QString SaveFileDialog(const QString&, const QString&, const QString&, const QString&, bool) override
    {
        return QString();
    }
    int ExecModal(QDialog&) override { return 0; }  // QDialog::Rejected
    void Toast(const QString&) override {}
};

TNoMessageService g_noService;
// Atomic because MessageService is read from any thread while the window may swap the service.
std::atomic<TMessageService*> g_service{&g_noService};
// QPointer turns null when the window is destroyed, so MessageWindow falls back instead of
// returning a dangling pointer.
QPointer<QWidget> g_window;

// Runs f on the main thread and returns its result. A worker waits for it; when the main
// thread cannot take the call (no application, shutting down) the fallback is returned.
template <class R, class F>
R RunOnMainThread(F f, R fallback)
{
    // On the GUI thread f runs directly and an exception from it reaches the caller; only the
    // queued path swallows exceptions.
    if (OnGuiThread()) return f();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown()) return fallback;
    R result = fallback;
    const TMainThreadWait handOver;
    // BlockingQueuedConnection makes the worker wait until the main thread has run the lambda,
    // which is what lets result and f be captured by reference.
    QMetaObject::invokeMethod(
        app,
        [&result, &f] {
            try {
                result = f();
            } catch (...) {
                // Nothing may leave the queued call; the worker gets the fallback.
            }
        },
        Qt::BlockingQueuedConnection);
    // Still the fallback when f threw on the main thread.
    return result;
}

QString CrLf() { return QStringLiteral("\r\n"); }

TMessageAnswer ShowBox(TMessageKind kind, TMessageButtons buttons, const QString& title,
                       const QString& text)
{
    return RunOnMainThread<TMessageAnswer>(
        [&] { return MessageService().MessageBox(TMessageBox{kind, buttons, title, text}); },
        NeutralAnswer(buttons));
}

void ErrorBox(const QString& title, const QString& message)
{
    // Both boxes end a progress overlay, so a failed request never leaves the window blocked.
    RunOnMainThread<bool>(
        [] {
            ProgressOverlay::free();
            return true;
        },
        false);
    // Example: a 450-character message first shows its first 300 characters, then "..." and the
    // question; Yes shows all 450, No ends there. A message of exactly 300 characters is shown
    // whole.
    if (message.size() <= MaxShownMessageLength) {
        ShowBox(TMessageKind::mkError, TMessageButtons::mbOK, title, title + CrLf() + message);
        return;
    }
    const QString cut = title + CrLf() + message.left(MaxShownMessageLength) + QStringLiteral("...") +
                        CrLf() + CrLf() + QStringLiteral("Show the whole message?");
    if (ShowBox(TMessageKind::mkError, TMessageButtons::mbYesNo, title, cut) == TMessageAnswer::maYes)
        ShowBox(TMessageKind::mkError, TMessageButtons::mbOK, title, title + CrLf() + message);
}

}  // namespace

// ---- the service in use ----

TMessageAnswer NeutralAnswer(TMessageButtons buttons)
{
    switch (buttons) {
    case TMessageButtons::mbOK: return TMessageAnswer::maOK;
    case TMessageButtons::mbYesNo: return TMessageAnswer::maNo;
    case TMessageButtons::mbOKCancel: return TMessageAnswer::maCancel;
    }
    // Reached only for a value outside the three enumerators.
    return TMessageAnswer::maCancel;
}

TMessageService& MessageService() { return *g_service.load(); }

TMessageService* SetMessageService(TMessageService* service)
{
    // nullptr installs the no-window service, so when none had been set the returned previous
    // service is that one rather than nullptr.
    return g_service.exchange(service ? service : &g_noService);
}

void SetMessageWindow(QWidget* window) { g_window = window; }

QWidget* MessageWindow()
{
    if (g_window) return g_window;
    // Only a QApplication has widgets; under a QCoreApplication, or with no application at all,
    // the result is nullptr.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow()
                                                                     : nullptr;
}

// ---- the calls ----

void ReportError(const QString& title, const QString& message) { ErrorBox(title, message); }

// Warning takes the same path as ReportError, error kind included.
void Warning(const QString& title, const QString& message) { ErrorBox(title, message); }

void Toast(const QString& text)
{
    if (OnGuiThread()) {
        MessageService().Toast(text);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown()) return;
    // The text is captured by copy because the caller does not wait for the toast and may return
    // first; nothing is queued during shutdown.
    QMetaObject::invokeMethod(app, [text] { MessageService().Toast(text); }, Qt::QueuedConnection);
}

void ShowInformation(const QString& text)
{
    ShowBox(TMessageKind::mkInformation, TMessageButtons::mbOK, QString(), text);
}

void ShowErrorMessage(const QString& text)
{
    ShowBox(TMessageKind::mkError, TMessageButtons::mbOK, QString(), text);
}

bool AskYesNo(const QString& text)
{
    return ShowBox(TMessageKind::mkConfirmation, TMessageButtons::mbYesNo, QString(), text) ==
           TMessageAnswer::maYes;
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    // The service edits a copy, so value keeps its text when the prompt is cancelled or falls back
    // on a worker.
    QString edited = value;
    const bool ok = RunOnMainThread<bool>(
        [&] { return MessageService().InputQuery(caption, prompt, edited); }, false);
    if (ok) value = edited;
    return ok;
}

QString OpenFileDialog(const QString& filter, const QString& caption)
{
    return RunOnMainThread<QString>([&] { return MessageService().OpenFileDialog(caption, filter); },
                                    QString());
}

QString SaveFileDialog(const QString& filter, const QString& initialName, const QString& defaultExt,
                       bool overwritePrompt, const QString& caption)
{
    return RunOnMainThread<QString>(
        [&] {
            return MessageService().SaveFileDialog(caption, filter, initialName, defaultExt,
                                                   overwritePrompt);
        },
        QString());
}

int ShowModal(QDialog& form)
{
    // A dialog belongs to the thread that made it; only the main thread can show one.
    if (!CheckGuiThread("A modal form") || form.thread() != QThread::currentThread()) return QDialog::Rejected;
    // Reached only on the GUI thread with a dialog created on it.
    return MessageService().ExecModal(form);
}

QString FileFilterToQt(const QString& filter)
{
    // The filter alternates description and pattern list, and i steps by two over the pairs.
    // Example: "Images|*.jpg;*.png|All|*" gives the pairs ("Images", "*.jpg;*.png") and ("All",
    // "*").
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        // An odd count leaves a last item with no partner; it is added unchanged when not blank,
        // and the loop ends.
        if (i + 1 >= parts.size()) {
            // A lone pattern without description.
            if (!description.isEmpty()) out << description;
            break;
        }
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        // The patterns the description already names in brackets are the ones Qt shows after it.
        static const QRegularExpression named(QStringLiteral("\\s*\\([^()]*\\)$"));
        QString shown = description;
        // Strips a bracketed list that ends the description, so "Images (*.jpg)" with
        // "*.jpg;*.png" yields "Images (*.jpg *.png)" rather than two bracket groups.
        shown.remove(named);
        out << shown + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    // Qt's dialogs take the entries joined by ";;".
    return out.join(QStringLiteral(";;"));
}
