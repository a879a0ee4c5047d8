#pragma once

// The go-to action (kind "Gotod"): a plain jump, a jump to the action named by another
// action's value, the loop step over a search result, the call of a function screen and the
// return from it ("Function call").

#include "core/PelmoraClasses.h"

#include <QObject>
#include <QPointer>

// What a loop go-to needs of its target: an action that can deliver its next result row on
// its next run instead of starting over (the search action). Any other target is just a jump.
class ISearchLoop {
public:
    virtual ~ISearchLoop() = default;
    // The next Execute steps to the next result row (LoopNext := true).
    virtual void SetLoopNext() = 0;
};

// Jumps the run to the named action: GotoAction in the foreground, GotoActionBackground in the
// background run. The background jump leaves the counter alone for a name no action has, so
// the same action would run again and again: there it throws "Can not go to action " + name.
void FlowJump(TAppPanel& panel, const QString& target, bool background);

class TActionGoTo : public QObject, public IAction {
    Q_OBJECT
public:
    // The target that marks the return from a function screen.
    static inline const QString ReturnMark = QStringLiteral("Function call");

    explicit TActionGoTo(QObject* parent = nullptr) : QObject(parent) {}

    QString FGoToAction;
    bool FGoToActionValue = false;
    bool FLoop = false;
    bool FFunctionCall = false;
    qint32 FHitCounter = 0;
    QPointer<TAppPanel> AppPanel;
    QString FName;
    QPointer<TActionScreen> Screen;

    void Init(const QStringList& properties);

    TFlowAction Execute(bool background) override;
    QString GetName() override { return FName; }
    QString GetValue(const QString&, IAction*) override { return QString(); }
    bool IsMultiSearch() override { return false; }
    TMemoryDataset* GetDataset() override { return nullptr; }
    TActionScreen* GetScreen() override { return Screen; }
    QString Validate() override { return QString(); }
    bool IsControl() override { return false; }
    int HitCounter(int a) override;
    int GetImageIndex() override { return 8; }
    void SetValue(const QString&, const QString&) override {}
    void Notify(TNotifyType, const QString&) override {}
    void Translate(TMemoryDataset*, int) override {}
    void IResize() override {}
    void GetWatches(QStringList&) override {}
    void AddCallStack(nlohmann::ordered_json&) override {}
    void GetDebuginfo(QStringList& sl) override;

private:
    void CallFunction(TAppPanel& panel, bool background);
    void ReturnFromFunction(TAppPanel& panel, bool background);
    void Jump(TAppPanel& panel, bool background);
};

// Registers the kind "Gotod" with the action factory.
void RegisterActionGoTo();
