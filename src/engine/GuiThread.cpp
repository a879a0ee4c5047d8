/*
 * Tells whether code runs on the thread that owns the application object, and warns through
 * qWarning, naming the caller's text, when it does not.
 */
#include "engine/GuiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // With no application object yet, there is no GUI thread to compare against, so any thread
    // passes.
    return !app || QThread::currentThread() == app->thread();
}

bool CheckGuiThread(const char* what)
{
    if (OnGuiThread()) return true;
    qWarning("%s outside the GUI thread", what);
    return false;
}
