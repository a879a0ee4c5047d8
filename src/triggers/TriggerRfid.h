/*
 * Declares the RFID triggers. The base class holds the panel, name, error action and volume,
 * implements activation, the current-trigger check and shared helpers, and leaves
 * SimulateOperation to the reader, writer and locator. Each kind adds its own action names and an
 * Init that reads its properties.
 */
#pragma once

// The simulated RFID reader, writer and locator. The active one is the current RFID
// trigger; the simulator's buttons ask each trigger of a kind to act until one does.

#include "engine/PelmoraClasses.h"

#include <QObject>
#include <QPointer>

class IRfidTags;

// Implements ITrigger directly, so it carries its own name and panel fields, which the
// registration template fills in.
class TTriggerRfid : public QObject, public ITrigger {
    Q_OBJECT
public:
    explicit TTriggerRfid(QObject* parent = nullptr) : QObject(parent) {}
    ~TTriggerRfid() override;

    QString FOnError;
    // Above 0, a beep follows each successful tag operation.
    int FVolume = 0;
    QString FName;
    QPointer<TAppPanel> AppPanel;

    QString GetName() override { return FName; }
    TFlowAction Activate(bool background) override;
    int KeyUp(quint16, QChar) override { return 0; }
    int Simulate() override;
    void Deactivate() override;
    void Notify(TNotifyType) override {}

protected:
    // Called only from Simulate, with a live panel and while this trigger is current.
    virtual void SimulateOperation(IRfidTags& tags) = 0;
    void Fail(const QString& details);  // logs "RFID error" and runs the error chain
    void JumpAndRun(const QString& action);
    void BeepIfWanted() const;
    QString ActionValue(const QString& name) const;
};

class TTriggerRFIDReader : public TTriggerRfid {
    Q_OBJECT
public:
    using TTriggerRfid::TTriggerRfid;
    QString FTable;
    QString FOnRead;
    // When set, only the selected tag line is read instead of all marked ones.
    bool FSingleRead = false;

    void Init(const QStringList& properties);
    void GetDebuginfo(QStringList& sl) override;

protected:
    void SimulateOperation(IRfidTags& tags) override;

private:
    void WriteTagRow(const QString& sqlTable, const QString& line);
};

class TTriggerRFIDWriter : public TTriggerRfid {
    Q_OBJECT
public:
    using TTriggerRfid::TTriggerRfid;
    QString FTagId;
    QString FNewEpc;
    QString FOnWrite;

    void Init(const QStringList& properties);
    void GetDebuginfo(QStringList& sl) override;

protected:
    void SimulateOperation(IRfidTags& tags) override;
};

class TTriggerRFIDLocator : public TTriggerRfid {
    Q_OBJECT
public:
    using TTriggerRfid::TTriggerRfid;
    QString FSendResultTo;
    QString FEpc;

    void Init(const QStringList& properties);
    void GetDebuginfo(QStringList& sl) override;

protected:
    void SimulateOperation(IRfidTags& tags) override;
};

void RegisterTriggerRfid();
