/*
 * Collects Qt messages that tell of work on the wrong thread. A message handler installed by the
 * constructor keeps every warning-or-worse message containing one of a few marker phrases in a
 * mutex-guarded list. It then passes every message on to the handler it replaced, which the
 * destructor puts back. A flag records that an instance is collecting, and a second one reports a
 * test failure.
 */
#include "support/CrossThreadWarnings.h"

#include <QMutex>
#include <gtest/gtest.h>

namespace {

QMutex g_lock;
QStringList g_texts;
QtMessageHandler g_previous = nullptr;
bool g_installed = false;

bool TellsOfAWrongThread(const QString& text)
{
    // The markers are matched as case-sensitive substrings anywhere in the text.
    static const char* const marks[] = {"another thread", "different thread", "GUI thread", "Cannot set parent"};
    for (const char* mark : marks)
        if (text.contains(QLatin1String(mark))) return true;
    return false;
}

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Debug and info messages are never collected, even when they contain a marker.
    if (type != QtDebugMsg && type != QtInfoMsg && TellsOfAWrongThread(text)) {
        QMutexLocker l(&g_lock);
        g_texts << text;
    }
    // Every message, collected or not, still reaches the earlier handler.
    if (g_previous) g_previous(type, context, text);
}

}  // namespace

CrossThreadWarnings::CrossThreadWarnings()
{
    QMutexLocker l(&g_lock);
    if (g_installed) ADD_FAILURE() << "CrossThreadWarnings is already collecting";
    g_installed = true;
    g_texts.clear();
    // qInstallMessageHandler returns the handler it replaces, which is kept for chaining and for
    // restoring.
    g_previous = qInstallMessageHandler(Collect);
}

CrossThreadWarnings::~CrossThreadWarnings()
{
    // The earlier handler is restored first, so Collect stops being called before its state is
    // reset.
    qInstallMessageHandler(g_previous);
    QMutexLocker l(&g_lock);
    g_previous = nullptr;
    g_installed = false;
}

QStringList CrossThreadWarnings::texts() const
{
    QMutexLocker l(&g_lock);
    // A copy is returned, so the caller may read it while messages keep arriving.
    return g_texts;
}

void CrossThreadWarnings::clear()
{
    QMutexLocker l(&g_lock);
    g_texts.clear();
}
