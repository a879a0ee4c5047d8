#pragma once

// The GPS trigger: each activation waits for one location fix, writes its latitude and
// longitude and jumps to its target.

#include "engine/PelmoraClasses.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

class TTriggerGps : public QObject, public ITrigger {
    Q_OBJECT
public:
    explicit TTriggerGps(QObject* parent = nullptr) : QObject(parent) {}

    QString FGotoAction;
    QString FLat;
    QString FLng;
    QGeoPositionInfoSource* FSensor = nullptr;  // a child, made on first activation
    QString FName;
    QPointer<TAppPanel> AppPanel;

    void Init(const QStringList& properties);

    // ITrigger
    QString GetName() override { return FName; }
    TFlowAction Activate(bool background) override;
    int KeyUp(quint16, QChar) override { return 0; }
    int Simulate() override { return 0; }
    void Deactivate() override;
    void Notify(TNotifyType) override {}
    void GetDebuginfo(QStringList& sl) override;

    void LocationChanged(const QGeoPositionInfo& info);

    // Makes the location source; the platform's default unless a test stands in for it.
    using TSourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;
    static void SetSourceFactory(TSourceFactory factory);

private:
    void StartUpdates();

    bool FWaiting = false;  // a fix is wanted; false once one came or the trigger was switched off
};

void RegisterTriggerGps();
