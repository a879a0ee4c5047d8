#pragma once

// Runs small app definitions with the flow actions (comparison, go-to, hold) through the
// engine, in the foreground run or in a background run on a worker thread.

#include "actions/ActionCompare.h"
#include "actions/ActionGoTo.h"
#include "actions/ActionHold.h"
#include "engine/PelmoraClasses.h"
#include "support/AppBuilder.h"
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

    // The background run as the synchronisation thread does it: from the action after `from`,
    // screens and screen elements skipped, until an action stops or the list ends. Runs on a
    // worker thread while this thread keeps handling the hand-overs. The text of an exception
    // that ended the run, else empty.
    QString runBackground(const QString& from)
    {
        QString failure;
        TAppPanel* p = panel.get();
        std::unique_ptr<QThread> worker(QThread::create([p, from, &failure] {
            try {
                p->BackgroundActionPointer = p->FindActionIndex(from) + 1;
                // A run that keeps going this long is stuck on one action.
                for (int steps = 0; p->BackgroundActionPointer >= 0 && p->BackgroundActionPointer < p->FActions.size();
                     ++steps) {
                    if (steps > 10000) throw std::runtime_error("background run does not end");
                    IAction* a = p->FActions.at(p->BackgroundActionPointer);
                    if (a->IsControl()) {
                        ++p->BackgroundActionPointer;
                        continue;
                    }
                    const TFlowAction result = a->Execute(true);
                    if (result == faStop) return;
                    if (result == faNext) ++p->BackgroundActionPointer;
                    if (result == faWait) throw std::runtime_error("Wait not alowed in background.");
                }
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        }));
        worker->start();
        while (!worker->wait(5)) QCoreApplication::processEvents();
        return failure;
    }

    MessageCapture messages;
    ScriptedKinds kinds;
    std::unique_ptr<TAppPanel> panel;
};
