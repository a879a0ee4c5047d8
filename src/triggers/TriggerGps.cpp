/*
 * Each activation hands StartUpdates to the main thread, which makes the location source on first
 * use and sets FWaiting. The first position that arrives while waiting stops updates, writes
 * latitude and longitude into the FLat and FLng actions, and jumps the run to FGotoAction.
 * Deactivate clears FWaiting and stops the source. Sources come from a replaceable factory.
 */
#include "triggers/TriggerGps.h"

#include "engine/ErrorLog.h"
#include "library/PelmoraUtilsDefinition.h"
#include "platform/FloatFormat.h"
#include "triggers/TriggerKind.h"

#include <QGeoPositionInfoSource>

namespace {
TTriggerGps::TSourceFactory& sourceFactory()
{
    // A function-local static, built on first use and shared by every GPS trigger; when empty, the
    // platform default source is used.
    static TTriggerGps::TSourceFactory factory;
    return factory;
}
}  // namespace

void TTriggerGps::SetSourceFactory(TSourceFactory factory) { sourceFactory() = std::move(factory); }

void TTriggerGps::Init(const QStringList& properties)
{
    FGotoAction = GetPropStr("$0002", properties);
    FLat = GetPropStr("$0306", properties);
    FLng = GetPropStr("$0307", properties);
}

TFlowAction TTriggerGps::Activate(bool)
{
    // The location source lives on the main thread, where its updates arrive; a trigger control
    // in a background run hands the start over there.
    RunOnMainThreadAndWait([self = QPointer<TTriggerGps>(this)] {
        if (self) self->StartUpdates();
    });
    return faContinue;
}

void TTriggerGps::StartUpdates()
{
    if (!FSensor) {
        // The source is made once as this object's child; later activations only restart its
        // updates.
        FSensor = sourceFactory() ? sourceFactory()(this) : QGeoPositionInfoSource::createDefaultSource(this);
        if (!FSensor) {
            // Without a source the trigger only logs, and no fix will ever move the run.
            LogError(QStringLiteral("GPS error"), QStringLiteral("No location source"));
            return;
        }
        connect(FSensor, &QGeoPositionInfoSource::positionUpdated, this, &TTriggerGps::LocationChanged);
        connect(FSensor, &QGeoPositionInfoSource::errorOccurred, this,
                [](QGeoPositionInfoSource::Error error) {
                    LogError(QStringLiteral("GPS error"), QStringLiteral("Location source error %1").arg(int(error)));
                });
    }
    FWaiting = true;
    FSensor->startUpdates();
}

void TTriggerGps::Deactivate()
{
    RunOnMainThreadAndWait([self = QPointer<TTriggerGps>(this)] {
        if (!self) return;
        // A fix that arrives after this must not move the run.
        self->FWaiting = false;
        if (self->FSensor) self->FSensor->stopUpdates();
    });
}

void TTriggerGps::LocationChanged(const QGeoPositionInfo& info)
{
    // Only the first fix after an activation counts; updates already queued before stopUpdates
    // took effect are ignored.
    if (!FWaiting) return;
    FWaiting = false;
    FSensor->stopUpdates();
    if (!AppPanel) return;
    AppPanel->SetActionValue(FLat, FloatToStr(info.coordinate().latitude()));
    AppPanel->SetActionValue(FLng, FloatToStr(info.coordinate().longitude()));
    AppPanel->GotoAction(FGotoAction);
    AppPanel->Run();
}

void TTriggerGps::GetDebuginfo(QStringList& sl)
{
    sl << "  Goto: " + FGotoAction << "  Lat: " + FLat << "  Lng: " + FLng;
}

void RegisterTriggerGps() { RegisterTriggerKind<TTriggerGps>("Gps"); }
