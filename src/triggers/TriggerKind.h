#pragma once

// Shared pieces of the trigger units: registration and the jump that starts a chain.

#include "engine/PelmoraClasses.h"

#include <QObject>
#include <QPointer>
#include <functional>

// A trigger owned by its panel that knows its name, takes no keys and simulates nothing; the
// kinds override what they really do.
class TPlainTrigger : public QObject, public ITrigger {
    Q_OBJECT
public:
    explicit TPlainTrigger(QObject* parent = nullptr) : QObject(parent) {}

    QString FName;
    QPointer<TAppPanel> AppPanel;

    QString GetName() override { return FName; }
    int KeyUp(quint16, QChar) override { return 0; }
    int Simulate() override { return 0; }
    void Deactivate() override {}
    void Notify(TNotifyType) override {}
};

// Registers a trigger kind: the factory makes it under the panel, gives it its panel and name
// and, when the kind takes its properties, calls Init with the line's items.
template <class T>
void RegisterTriggerKind(const QString& keyword)
{
    TriggerFactory().Register(
        keyword,
        [](const TTriggerCreateContext& c) -> ITrigger* {
            auto* t = new T(c.Panel);
            t->AppPanel = c.Panel;
            t->FName = c.Name;
            if (c.CallInit) t->Init(c.Properties);
            return t;
        },
        true);
}

// Jumps to the target action and runs from there once the panel's run has ended, testing
// every 100 ms while the event loop goes on; at once when no run is going on. Nothing happens
// when the owner is freed first or `allowed` (checked at the jump) says no.
void JumpWhenIdle(QObject* owner, const QPointer<TAppPanel>& panel, const QString& target,
                  std::function<bool()> allowed = {});
