#pragma once

// The comparison action (kind "Comparison"): a switch on another action's value, a Boolean
// expression, or a compare of two values as numbers or texts, ending in a jump to the
// matching target. It never falls through to the next action.

#include "engine/PelmoraClasses.h"


class TvxValue;

class TActionCompare : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionCompare(QObject* parent = nullptr) : TPlainAction(parent) {}

    qint32 FCompareType = 0;  // 0: compare; anything else: switch
    bool FUseActionValue1 = false;
    bool FUseActionValue2 = false;
    QString FActionValue1;    // in a switch: the action switched on
    QString FActionValue2;
    QString FStaticValue1;
    QString FStaticValue2;
    QString FGoToTrue;
    QString FGoToFalse;       // in a switch: the else target
    bool FCompareNumeric = false;
    bool FCompareText = false;
    QString FNumericOperator;
    QString FTextOperator;
    QString FExpression;
    QString FCases;           // "value=target;value=target;..."
    bool FIgnoreError = false;
    bool FStopOnError = true;
    QString FGoToError;
    QString FCompareResult;   // "true"/"false", or in a switch the value switched on

    void Init(const QStringList& properties);

    // The compare rules on their own; unknown operators and values that are no number throw.
    static bool CompareNumeric(const QString& value1, const QString& op, const QString& value2);
    static bool CompareText(const QString& value1, const QString& op, const QString& value2);
    // An expression result as a condition: empty is false, a number is true unless 0, a text
    // must read "true"/"false" (any case) or as a number; anything else throws.
    static bool ToBoolean(const TvxValue& value);

    TFlowAction Execute(bool background) override;
    int GetImageIndex() override { return 9; }
    void AddCallStack(nlohmann::ordered_json& stackItem) override;
    void GetDebuginfo(QStringList& sl) override;

private:
    struct TCase {
        QString Value;
        QString Target;
    };
    // The case items in order; completely empty items are left out.
    QList<TCase> Cases() const;
    void RunSwitch(TAppPanel& panel, bool background);
    bool Outcome(TAppPanel& panel);
    QString ValueOf(TAppPanel& panel, bool useAction, const QString& action, const QString& fixed);
    QString DebugValue(const QString& action);
};

// Registers the kind "Comparison" with the action factory.
void RegisterActionCompare();
