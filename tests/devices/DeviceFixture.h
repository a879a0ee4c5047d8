/*
 * A gtest fixture on top of DatabaseEngineTest that also registers the built-in kinds and a "Wait"
 * kind, and owns at most one simulator window. openSimulator wires the window's targets back into
 * the fixture: scanned codes and COM values are appended to the scanned and comValues lists, and
 * the three RFID buttons go through simulateRfid to the active panel's triggers. Tests load an app
 * first, since simulateRfid and trigger read panel.
 */
#pragma once

#include "window/BuiltInKinds.h"
#include "engine/EngineFixture.h"
#include "engine/ErrorLog.h"
#include "library/PelmoraUtilsPaths.h"
#include "tools/FSimulate.h"

#include <QFile>
#include <QObject>
#include <memory>

// An engine with a local database and the device kinds; the simulator window sends its RFID
// buttons to the triggers of the active panel as the main window does.
class DeviceTest : public DatabaseEngineTest {
protected:
    void SetUp() override
    {
        DatabaseEngineTest::SetUp();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: errors stay here
        RegisterBuiltInKinds();
        // Each "Wait" action answers faStop, so an app can end its run by reaching one.
        kinds.on("Wait", [](TScriptedAction&) { return faStop; });
    }
    void TearDown() override
    {
        // The form's targets capture this and reach panel, so the form is destroyed before the
        // base tears the engine down.
        simulator.reset();
        DatabaseEngineTest::TearDown();
    }

    TSimulateForm& openSimulator()
    {
        // Built on first call and reused afterwards; each call shows it again.
        if (!simulator) {
            TSimulateTargets targets;
            targets.Scan = [this](const QString& code) { scanned << code; };
            targets.ComPort = [this](const QString& value) { comValues << value; };
            targets.RfidRead = [this] { simulateRfid("RFIDReader"); };
            targets.RfidWrite = [this] { simulateRfid("RFIDWriter"); };
            targets.RfidLocate = [this] { simulateRfid("RFIDLocator"); };
            simulator = std::make_unique<TSimulateForm>(targets);
        }
        simulator->show();
        return *simulator;
    }
    void closeSimulator()
    {
        if (simulator) simulator->close();
        simulator.reset();
    }
    void simulateRfid(const QString& kind)
    {
        // Only the first trigger whose triggerKind property names the kind and whose Simulate()
        // returns 1 ends the search. Triggers that are not QObjects, or that return anything else,
        // are passed over. With no match the button does nothing.
        for (ITrigger* trigger : panel->FTriggers) {
            auto* object = dynamic_cast<QObject*>(trigger);
            if (object && object->property("triggerKind").toString() == kind && trigger->Simulate() == 1) return;
        }
    }
    static QString simulateFile(const QString& name) { return GetAppDataPath("Simulate") + name; }
    static QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        // An unreadable file gives the bytes "<missing>" instead of an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    template <class T>
    T* trigger(const QString& name)
    {
        // Null when no trigger has the name or it is not a T.
        return dynamic_cast<T*>(panel->FindTrigger(name));
    }

    std::unique_ptr<TSimulateForm> simulator;
    // Filled only by the simulator's Scan and ComPort targets, in arrival order.
    QStringList scanned;
    QStringList comValues;
};
