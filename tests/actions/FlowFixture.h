#pragma once

// Runs small app definitions with the flow actions (comparison, go-to, hold) through the
// engine, in the foreground run or in a background run on a worker thread.

#include "actions/ActionCompare.h"
#include "actions/ActionGoTo.h"
#include "actions/ActionHold.h"
#include "engine/PelmoraClasses.h"
#include "support/AppBuilder.h"
#include "support/BackgroundRun.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>
#include <memory>

class FlowTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        Pelmora::GlobalVariableList.clear();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: loop guard on, no error reports
        RegisterActionCompare();
        RegisterActionGoTo();
        RegisterActionHold();
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
    }
    void TearDown() override
    {
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActionFactory().Unregister("Comparison");
        ActionFactory().Unregister("Gotod");
        ActionFactory().Unregister("Holde");
        Pelmora::GlobalVariableList.clear();
        PelmoraTest::TearDown();
    }

    // Loads the text as the main app and runs it from its first action.
    void load(const AppBuilder& app) { panel->InitFromText(QString(), app.text(), false); }

    QString value(const QString& name) { return panel->GetActionValueEx(name, nullptr); }
    QString lastStop() { return value("LastStop"); }

    template <class T>
    T* action(const QString& name)
    {
        return dynamic_cast<T*>(panel->FindAction(name));
    }

    // The background run from the action after `from`; the text of an exception that ended it.
    QString runBackground(const QString& from) { return RunInBackground(*panel, from); }

    MessageCapture messages;
    ScriptedKinds kinds;
    std::unique_ptr<TAppPanel> panel;
};
