#pragma once

// Action and trigger kinds for engine tests. While a ScriptedKinds object lives, the factories
// know the kinds "Scripted" (an action), "ScriptedElement" (an action placed on its screen)
// and "ScriptedTrigger". What an action does when executed is scripted by name; every
// execution, broadcast and value call is recorded. An action's "$0001" is its first value;
// a "$9999" item that is not an integer makes its Init (or a trigger's) fail with a
// conversion error, as a real kind's would.
//
//   ScriptedKinds kinds;
//   kinds.on("B", [&](TScriptedAction& a) { a.Panel->GotoAction("D"); return faContinue; });
//   panel.InitFromText("", app.text(), false);
//   EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "D"}));

#include "engine/PelmoraClasses.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <functional>

class QThread;

class ScriptedKinds;

class TScriptedAction : public QObject, public IAction {
    Q_OBJECT
public:
    TScriptedAction(ScriptedKinds& kinds, const TActionCreateContext& c);

    QPointer<TAppPanel> Panel;
    QPointer<TActionScreen> Screen;
    QString Name;
    QStringList Properties;
    QString Value;                          // the plain value
    QHash<QString, QString> SubValues;      // values of sub-names
    QList<QPair<TNotifyType, QString>> Notifications;
    QList<QPair<TMemoryDataset*, int>> Translations;  // each Translate, in order
    QList<IAction*> Senders;                // the sender of every GetValue
    int Counter = 0;
    int Executions = 0;
    QThread* SetValueThread = nullptr;     // the thread of the last SetValue
    QThread* TranslateThread = nullptr;    // the thread of the last Translate

    // The notifications of one type received so far.
    int notified(TNotifyType type) const;

    TFlowAction Execute(bool background) override;
    QString GetName() override { return Name; }
    QString GetValue(const QString& name, IAction* sender) override;
    bool IsMultiSearch() override { return false; }
    TMemoryDataset* GetDataset() override { return nullptr; }
    TActionScreen* GetScreen() override { return Screen; }
    QString Validate() override { return QString(); }
    bool IsControl() override { return false; }
    int HitCounter(int a) override;
    int GetImageIndex() override { return 0; }
    void SetValue(const QString& name, const QString& value) override;
    void Notify(TNotifyType aType, const QString& params) override;
    void Translate(TMemoryDataset* data, int column) override;
    void IResize() override {}
    void GetWatches(QStringList&) override {}
    void AddCallStack(nlohmann::ordered_json&) override {}
    void GetDebuginfo(QStringList&) override {}

private:
    ScriptedKinds& FKinds;
};

class TScriptedTrigger : public QObject, public ITrigger {
    Q_OBJECT
public:
    TScriptedTrigger(ScriptedKinds& kinds, const TTriggerCreateContext& c);

    QString Name;
    QStringList Properties;
    bool InitCalled = false;
    bool Armed = false;
    int KeyAnswer = 0;
    int KeyUps = 0;
    QList<TNotifyType> Notifications;
    TFlowAction ActivateAnswer = faNext;
    // When set, Activate and Deactivate append "+name" and "-name" (one log for several triggers).
    QStringList* CallLog = nullptr;

    QString GetName() override { return Name; }
    TFlowAction Activate(bool) override
    {
        Armed = true;
        if (CallLog) *CallLog << "+" + Name;
        return ActivateAnswer;
    }
    int KeyUp(quint16, QChar) override
    {
        ++KeyUps;
        return KeyAnswer;
    }
    int Simulate() override { return 0; }
    void Deactivate() override
    {
        Armed = false;
        if (CallLog) *CallLog << "-" + Name;
    }
    void Notify(TNotifyType aType) override { Notifications.append(aType); }
    void GetDebuginfo(QStringList&) override {}
};

class ScriptedKinds {
public:
    using Script = std::function<TFlowAction(TScriptedAction&)>;

    ScriptedKinds();
    ~ScriptedKinds();
    ScriptedKinds(const ScriptedKinds&) = delete;
    ScriptedKinds& operator=(const ScriptedKinds&) = delete;

    // What the action of that name does when executed (default: faNext).
    void on(const QString& name, Script script);
    // Triggers whose name is given here arm themselves in Init (as a listening kind would).
    void armOnInit(const QString& name) { FArmOnInit << name; }

    // Names of executed actions, in order.
    QStringList executed() const { return FExecuted; }
    void clearExecuted() { FExecuted.clear(); }
    QList<QPointer<TScriptedTrigger>> triggers() const { return FTriggers; }

private:
    friend class TScriptedAction;
    friend class TScriptedTrigger;
    QHash<QString, Script> FScripts;
    QStringList FExecuted;
    QStringList FArmOnInit;
    QList<QPointer<TScriptedTrigger>> FTriggers;
};

// The action or trigger of that name in the panel as its scripted kind; null when missing.
TScriptedAction* Scripted(TAppPanel& panel, const QString& name);
TScriptedTrigger* ScriptedTrigger(TAppPanel& panel, const QString& name);
