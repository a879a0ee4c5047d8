#include "engine/PelmoraApplication.h"

#include "engine/ErrorLog.h"
#include "engine/GuiThread.h"
#include "engine/Messages.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <atomic>

namespace {

const QString ErrorTitle = QStringLiteral("Error");

// An error box of the net is waiting or open.
std::atomic<bool> g_telling{false};

QString ErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? QStringLiteral("Unknown error") : text;
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

bool TPelmoraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportUncaughtError(std::current_exception());
        return true;
    }
}

void ReportUncaughtError(std::exception_ptr error) noexcept
{
    try {
        const QString text = ErrorText(error);
        LogError(ErrorTitle, text, !OnGuiThread());
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QCoreApplication::closingDown() || g_telling.exchange(true)) return;
        // Told from the event loop: the handler that failed may have been painting or holding
        // what a modal box would need.
        const bool queued = QMetaObject::invokeMethod(
            app,
            [text] {
                const auto told = qScopeGuard([] { g_telling = false; });
                try {
                    ReportError(ErrorTitle, text);
                } catch (...) {
                    // the error is logged; a box that cannot show must not start this again
                }
            },
            Qt::QueuedConnection);
        if (!queued) g_telling = false;
    } catch (...) {
        // Nothing is left to tell it with.
    }
}
