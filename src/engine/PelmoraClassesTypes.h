#pragma once

// The engine's contracts: the interfaces every action, trigger, editor and device listener
// implements, the enumerations that travel through them and the small record types.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

class TMemoryDataset;
class TActionScreen;

enum TFlowAction { faStop, faNext, faContinue, faWait };

enum TNotifyType {
    ntPrepareApp, ntClear, ntDrop, ntShow, ntHide, ntEnable, ntDisable, ntChangeScreen, ntStartRun,
    ntColor, ntTextColor, ntPrepareScreen, ntUpdate, ntExecute, ntRecord, ntSetFocus, ntRefresh, ntJump
};

enum TScreenType { stNormal, stHidden, stPopup, stAutoComplete, stFrame };

enum TTableType { ttImportFile, ttExportFile, ttServer };

enum TImportAction { iaColumnName, iaColumnNumber, iaActionValue, iaSkip, iaConst };

enum TInsideButtonType { ibtScan, ibtDropDown, ibtKeyboard };

// Left, top, width, height.
struct TOrigin {
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;
};

struct TVariable {
    QString name;
    QString value;
};

struct TImportField {
    QString FieldName;
    TImportAction ImportAction = iaColumnName;
    QString Value;
};

struct TCDSField {
    QString DbInternalName;
    QString DbPublicName;
    QString CDSInternalName;
    QString DataValue;
};

// One row of an integration request; owns its fields.
struct TCDSLine {
    QList<std::shared_ptr<TCDSField>> Fields;
};

// Every action implements this. Implementations are QObjects (widgets for screen elements)
// owned by their panel or screen; the engine keeps non-owning lists of IAction*.
class IAction {
public:
    virtual ~IAction() = default;

    virtual TFlowAction Execute(bool background) = 0;
    virtual QString GetName() = 0;
    virtual QString GetValue(const QString& name, IAction* sender) = 0;
    virtual bool IsMultiSearch() = 0;
    virtual TMemoryDataset* GetDataset() = 0;
    virtual TActionScreen* GetScreen() = 0;
    virtual QString Validate() = 0;
    virtual bool IsControl() = 0;
    virtual int HitCounter(int a) = 0;
    virtual int GetImageIndex() = 0;
    virtual void SetValue(const QString& name, const QString& value) = 0;
    virtual void Notify(TNotifyType aType, const QString& params) = 0;
    virtual void Translate(TMemoryDataset* ms, int col) = 0;
    virtual void IResize() = 0;
    virtual void GetWatches(QStringList& sl) = 0;
    virtual void AddCallStack(nlohmann::ordered_json& stackItem) = 0;
    virtual void GetDebuginfo(QStringList& sl) = 0;
};

class ITrigger {
public:
    virtual ~ITrigger() = default;

    virtual QString GetName() = 0;
    virtual TFlowAction Activate(bool background) = 0;
    virtual int KeyUp(quint16 Key, QChar KeyChar) = 0;
    virtual int Simulate() = 0;
    virtual void Deactivate() = 0;
    virtual void Notify(TNotifyType aType) = 0;
    virtual void GetDebuginfo(QStringList& sl) = 0;
};

// The editor that a drop-down screen fills.
class IDropDown {
public:
    virtual ~IDropDown() = default;
    virtual void SetDropDownText(const QString& text) = 0;
    virtual QString GetDropDownText() = 0;
    virtual TOrigin GetDropDownOrigin() = 0;
    virtual QString GetDropDownOwner() = 0;
};

class IScanInterface {
public:
    virtual ~IScanInterface() = default;
    virtual void OnScan(const QString& barcode) = 0;
};

class ISkaleInterface {
public:
    virtual ~ISkaleInterface() = default;
    virtual void OnWeight(int w) = 0;
};
