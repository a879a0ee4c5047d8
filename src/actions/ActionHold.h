#pragma once

// The hold action (kind "Holde"): ends the current run, so that the app waits for the user or
// a trigger.

#include "core/PelmoraClasses.h"

#include <QObject>
#include <QPointer>

class TActionHold : public QObject, public IAction {
    Q_OBJECT
public:
    explicit TActionHold(QObject* parent = nullptr) : QObject(parent) {}

    QPointer<TAppPanel> AppPanel;
    QString FName;
    QPointer<TActionScreen> Screen;

    void Init(const QStringList&) {}

    TFlowAction Execute(bool background) override;
    QString GetName() override { return FName; }
    QString GetValue(const QString&, IAction*) override { return QString(); }
    bool IsMultiSearch() override { return false; }
    TMemoryDataset* GetDataset() override { return nullptr; }
    TActionScreen* GetScreen() override { return Screen; }
    QString Validate() override { return QString(); }
    bool IsControl() override { return false; }
    // Counts nothing: waiting for the user is never an endless loop.
    int HitCounter(int) override { return 0; }
    int GetImageIndex() override { return 7; }
    void SetValue(const QString&, const QString&) override {}
    void Notify(TNotifyType, const QString&) override {}
    void Translate(TMemoryDataset*, int) override {}
    void IResize() override {}
    void GetWatches(QStringList&) override {}
    void AddCallStack(nlohmann::ordered_json&) override {}
    void GetDebuginfo(QStringList&) override {}
};

// Registers the kind "Holde" with the action factory.
void RegisterActionHold();
