#pragma once

#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "support/AppBuilder.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"
#include "tools/FDebugForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <memory>

// The debugger part of the main window, recording whether the client was asked to quit.
class DebuggerTestHost : public TDebuggerHost {
public:
    int terminated = 0;
    void Terminate() override { ++terminated; }
};

// A debug-mode client: the host with the debugger window, scripted actions and captured
// modal forms. load() runs the app the way the client does.
class DebuggerTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        Pelmora::GlobalVariableList.clear();
        SetMainHost(&host);
        Pelmora::DebugMode = true;
        panel = std::make_unique<TAppPanel>();
        host.SetActivePanel(panel.get());
    }
    void TearDown() override
    {
        host.FreeDebugWindow();
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMainHost(nullptr);
        Pelmora::GlobalVariableList.clear();
        PelmoraTest::TearDown();
    }

    // Actions of these names with breakpoints at the given ones.
    static AppBuilder App(const QStringList& names, const QStringList& breakpoints = {})
    {
        AppBuilder app;
        app.variable("Shop", "North");
        for (const QString& n : names) app.action(n, "Scripted");
        for (const QString& b : breakpoints) app.line("Breakpoints", b);
        return app;
    }
    void load(const AppBuilder& app) { panel->InitFromText("", app.text(), false); }

    TDebugForm* form() const { return host.DebugForm(); }

    static QStringList Lines(const QListView* list)
    {
        QStringList out;
        const QAbstractItemModel* rows = list->model();
        for (int i = 0; i < rows->rowCount(); ++i) out << rows->index(i, 0).data().toString();
        return out;
    }
    // The call stack's "Clear" menu entry.
    static void ClearCallStack(TDebugForm* f)
    {
        for (QAction* a : f->mnuCallstack->actions())
            if (a->text() == "Clear") a->trigger();
    }
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(w, &press);
    }
    static void Type(QLineEdit* edit, const QString& text)
    {
        for (const QChar c : text) Key(edit, 0, Qt::NoModifier, QString(c));
    }

    DebuggerTestHost host;
    MessageCapture messages;
    ScriptedKinds kinds;
    std::unique_ptr<TAppPanel> panel;
};
