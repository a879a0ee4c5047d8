#include "engine/Messages.h"

#include "engine/PelmoraControls.h"
#include "window/ProgressPanel.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

TQtMessageService g_qtService;
std::atomic<TMessageService*> g_service{&g_qtService};
QPointer<QWidget> g_window;

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs f on the main thread and returns its result. A worker waits for it; when the main
// thread cannot take the call (no application, shutting down) the fallback is returned.
template <class R, class F>
R RunOnMainThread(F f, R fallback)
{
    if (OnMainThread()) return f();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown()) return fallback;
    R result = fallback;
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
    return result;
}

QString CrLf() { return QStringLiteral("\r\n"); }

QMessageBox::Icon IconOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::mkError: return QMessageBox::Critical;
    case TMessageKind::mkWarning: return QMessageBox::Warning;
    case TMessageKind::mkInformation: return QMessageBox::Information;
    case TMessageKind::mkConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString CaptionOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::mkError: return QStringLiteral("Error");
    case TMessageKind::mkWarning: return QStringLiteral("Warning");
    case TMessageKind::mkInformation: return QStringLiteral("Information");
    case TMessageKind::mkConfirmation: return QStringLiteral("Confirm");
    }
    return QString();
}

TMessageAnswer ShowBox(TMessageKind kind, TMessageButtons buttons, const QString& title,
                       const QString& text)
{
    const TMessageAnswer neutral =
        buttons == TMessageButtons::mbOK ? TMessageAnswer::maOK
        : buttons == TMessageButtons::mbYesNo ? TMessageAnswer::maNo
                                              : TMessageAnswer::maCancel;
    return RunOnMainThread<TMessageAnswer>(
        [&] { return MessageService().MessageBox(TMessageBox{kind, buttons, title, text}); },
        neutral);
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

// ---- the Qt service ----

TMessageAnswer TQtMessageService::MessageBox(const TMessageBox& box)
{
    QMessageBox mb(IconOf(box.kind), CaptionOf(box.kind), box.text, QMessageBox::NoButton,
                   MessageWindow());
    switch (box.buttons) {
    case TMessageButtons::mbOK: mb.setStandardButtons(QMessageBox::Ok); break;
    case TMessageButtons::mbYesNo: mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case TMessageButtons::mbOKCancel: mb.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    switch (mb.exec()) {
    case QMessageBox::Ok: return TMessageAnswer::maOK;
    case QMessageBox::Yes: return TMessageAnswer::maYes;
    case QMessageBox::No: return TMessageAnswer::maNo;
    default: return box.buttons == TMessageButtons::mbYesNo ? TMessageAnswer::maNo : TMessageAnswer::maCancel;
    }
}

bool TQtMessageService::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(MessageWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok) value = text;
    return ok;
}

QString TQtMessageService::OpenFileDialog(const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileName(MessageWindow(), caption, QString(), FileFilterToQt(filter));
}

QString TQtMessageService::SaveFileDialog(const QString& caption, const QString& filter,
                                          const QString& initialName, const QString& defaultExt,
                                          bool overwritePrompt)
{
    QFileDialog dialog(MessageWindow(), caption, QString(), FileFilterToQt(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultExt);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
    if (!initialName.isEmpty()) dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

int TQtMessageService::ExecModal(QDialog& form)
{
    return form.exec();
}

void TQtMessageService::Toast(const QString& text)
{
    QWidget* window = MessageWindow();
    if (!window) return;  // a note needs a form to sit on
    auto* toast = new TToast(window);
    // The note is used once: it goes when it has hidden itself.
    QObject::connect(toast->timer(), &QTimer::timeout, toast, &QObject::deleteLater);
    toast->Init(text);
}

// ---- the service in use ----

TMessageService& MessageService() { return *g_service.load(); }

TMessageService* SetMessageService(TMessageService* service)
{
    return g_service.exchange(service ? service : &g_qtService);
}

void SetMessageWindow(QWidget* window) { g_window = window; }

QWidget* MessageWindow()
{
    if (g_window) return g_window;
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow()
                                                                     : nullptr;
}

// ---- the calls ----

void ReportError(const QString& title, const QString& message) { ErrorBox(title, message); }

void Warning(const QString& title, const QString& message) { ErrorBox(title, message); }

void Toast(const QString& text)
{
    if (OnMainThread()) {
        MessageService().Toast(text);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown()) return;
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
    if (!OnMainThread() || form.thread() != QThread::currentThread()) return QDialog::Rejected;
    return MessageService().ExecModal(form);
}

QString FileFilterToQt(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        if (i + 1 >= parts.size()) {
            // A lone pattern without description.
            if (!description.isEmpty()) out << description;
            break;
        }
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        out << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}
