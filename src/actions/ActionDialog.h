#pragma once

// The dialog action (kind "Dialog"): shows a message box, an OK/Cancel or Yes/No question, an
// input line, a web page or a toast, then jumps to its true or false target. GetValue answers
// the text typed into the input line.

#include "engine/PelmoraClasses.h"

class TActionDialog : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionDialog(QObject* parent = nullptr) : TPlainAction(parent) {}

    enum TKind { dtInformation, dtOkCancel, dtYesNo, dtWarning, dtError, dtInput, dtWebPage, dtToast };

    int FDialogType = dtInformation;
    bool FUseActionValue = false;
    QString FActionValue;
    QString FStaticValue;
    bool FUseActionValueOk = false;
    QString FActionValueOk;
    QString FStaticValueOk;
    bool FUseActionValueCancel = false;
    QString FActionValueCancel;
    QString FStaticValueCancel;
    bool FUseValActionValue = false;
    QString FValActionValue;
    QString FValStaticValue;
    QString FGoToTrue;
    QString FGoToFalse;
    QString FValue;

    void Init(const QStringList& properties);

    TFlowAction Execute(bool background) override;
    QString GetValue(const QString&, IAction*) override { return FValue; }
    int GetImageIndex() override { return 17; }
    void GetDebuginfo(QStringList& sl) override;

    static bool KnownKind(int kind) { return kind >= dtInformation && kind <= dtToast; }

private:
    QString GroupValue(bool useAction, const QString& action, const QString& text);
};

void RegisterActionDialog();
