#pragma once

// The go-to action (kind "Gotod"): a plain jump, a jump to the action named by another
// action's value, the loop step over a search result, the call of a function screen and the
// return from it ("Function call").

#include "engine/PelmoraClasses.h"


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

class TActionGoTo : public TPlainAction {
    Q_OBJECT
public:
    // The target that marks the return from a function screen.
    static inline const QString ReturnMark = QStringLiteral("Function call");

    explicit TActionGoTo(QObject* parent = nullptr) : TPlainAction(parent) {}

    QString FGoToAction;
    bool FGoToActionValue = false;
    bool FLoop = false;
    bool FFunctionCall = false;

    void Init(const QStringList& properties);

    TFlowAction Execute(bool background) override;
    int GetImageIndex() override { return 8; }
    void GetDebuginfo(QStringList& sl) override;

private:
    void CallFunction(TAppPanel& panel, bool background);
    void ReturnFromFunction(TAppPanel& panel, bool background);
    void Jump(TAppPanel& panel, bool background);
};

// Registers the kind "Gotod" with the action factory.
void RegisterActionGoTo();
