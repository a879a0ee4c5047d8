#pragma once

// The app engine: a loaded app (TAppPanel) with its screens, actions, triggers, variables,
// tables and printers, run as a program over its action list.

#include "engine/PelTable.h"
#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsDefinition.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

class QThread;
class TAppPanel;
class TActionScreen;
class TvxRPNExpr;
class TvxExprEnvironment;
class TvxExprCache;
class TvxValue;

// An error of the engine ("Can not find action ...").
class EEngineError : public std::runtime_error {
public:
    explicit EEngineError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// One printer definition.
struct TPrint {
    QString name;
    QString NameFromAction;
    bool Bluetooth = false;
    QString IpFromAction;
    QString Ip;
    QString Port;
    QString Local;
    bool Remember = false;
    qint32 Pause = 1000;
};

// Variables read and written by the main run and the synchronisation thread alike.
class TVariableList {
public:
    std::optional<QString> value(const QString& name) const;
    bool contains(const QString& name) const;
    // Sets the first variable of that name; false when there is none.
    bool setValue(const QString& name, const QString& value);
    void append(const QString& name, const QString& value);
    void clear();
    int count() const;
    QList<TVariable> items() const;

private:
    mutable QMutex FLock;
    QList<TVariable> FItems;
};

namespace Pelmora {
// Variables shared by the main app and its sub-apps; emptied at every main-app load.
inline TVariableList GlobalVariableList;
}  // namespace Pelmora

// ---- Factories -----------------------------------------------------------------------------

struct TActionCreateContext {
    TAppPanel* Panel = nullptr;
    TActionScreen* Screen = nullptr;   // the screen the line stands under
    QWidget* Parent = nullptr;         // the screen for screen elements, else the panel
    QString Name;                      // item 1
    QStringList Properties;            // the line's items, for kinds that read no index
    const TPropIndex* Index = nullptr; // the line read in place, for kinds that read one
};
// Creates the action with Parent as its owner, sets its panel, name and screen and calls its
// Init with the properties.
using TActionCreator = std::function<IAction*(const TActionCreateContext&)>;

struct TTriggerCreateContext {
    TAppPanel* Panel = nullptr;        // also the owner
    QString Name;
    QStringList Properties;
    bool CallInit = true;              // false for the kinds that take no properties
};
using TTriggerCreator = std::function<ITrigger*(const TTriggerCreateContext&)>;

// An ordered list of kind keywords. An object line's kind (item 2) takes the first registered
// keyword it starts with, so a keyword that begins another one must come after it. The known
// keywords keep their place whenever their kind is registered; other keywords go last.
template <class Creator>
class TKindRegistry {
public:
    struct Kind {
        QString Keyword;
        Creator Create;        // empty: not built, the keyword matches nothing
        bool Flag = false;     // actions: a screen element; triggers: Init is called
        bool Ignore = false;   // matches and makes nothing (trigger "Info")
        bool Known = false;
        bool ReadsIndex = false; // Create reads the context's index, not its items
    };

    explicit TKindRegistry(const std::vector<Kind>& known) : FKinds(known)
    {
        for (auto& k : FKinds) k.Known = true;
    }

    void Register(const QString& keyword, Creator create, bool flag, bool readsIndex = false)
    {
        for (auto& k : FKinds)
            if (k.Keyword == keyword) {
                k.Create = std::move(create);
                k.ReadsIndex = readsIndex;
                if (!k.Known) k.Flag = flag;
                return;
            }
        FKinds.push_back(Kind{keyword, std::move(create), flag, false, false, readsIndex});
    }
    void Unregister(const QString& keyword)
    {
        for (auto it = FKinds.begin(); it != FKinds.end(); ++it)
            if (it->Keyword == keyword) {
                if (it->Known) it->Create = nullptr;
                else FKinds.erase(it);
                return;
            }
    }
    // The kind of an object line, or none.
    const Kind* Match(const QStringList& properties) const
    {
        return properties.size() < 2 ? nullptr : Match(QStringView(properties.at(1)));
    }
    // The kind of an object line's kind item.
    const Kind* Match(QStringView kindItem) const
    {
        for (const auto& k : FKinds)
            if ((k.Create || k.Ignore) && kindItem.startsWith(k.Keyword)) return &k;
        return nullptr;
    }
    QStringList Keywords() const
    {
        QStringList out;
        for (const auto& k : FKinds) out << k.Keyword;
        return out;
    }

private:
    std::vector<Kind> FKinds;
};

using TActionFactory = TKindRegistry<TActionCreator>;
using TTriggerFactory = TKindRegistry<TTriggerCreator>;

// The process-wide factories; each action or trigger unit registers its kind at start.
// "Newscreen" is the engine's own and always known.
TActionFactory& ActionFactory();
TTriggerFactory& TriggerFactory();

// Work on actions and their widgets asked for by the background run: done on the main thread
// while the calling thread waits (at once when called on the main thread). A logout or window
// close that asks the cycle to stop (SyncAbort) ends the wait, so the work must own what it
// uses. An exception of the work is raised again in the caller. False when the wait was
// ended that way before the work was done.
bool RunOnMainThreadAndWait(std::function<void()> work);

// ---- Screens -------------------------------------------------------------------------------

// A screen of the app; also an action ("Newscreen").
class TActionScreen : public QWidget, public IAction {
    Q_OBJECT
public:
    explicit TActionScreen(QWidget* parent = nullptr);

    bool FNewPel = false;
    QString FPelFile;
    QString FBackgroundImage;
    bool FUseBackgroundImageAction = false;
    QString FBackgroundImageAction;
    QString FBackgroundFile;
    bool FFormScreen = false;
    bool FClearData = false;
    bool FBlurBackground = false;
    qint32 FHitCounter = 0;
    TOrigin FOrigin;
    TScreenType FScreenType = stNormal;
    QPointer<TActionScreen> FFrameParent;
    QPointer<TAppPanel> AppPanel;
    QString FName;
    QString ReturnTo;

    void Init(const QStringList& properties);
    void SetRightBackground();
    void MakeItVisible();
    void HideAutoComplete();
    void SetPosition(const TOrigin& p);
    int X() const { return x(); }
    int Y() const { return y(); }
    // The colour under the screen's elements.
    QColor BackgroundColor() const { return FColor; }

    TFlowAction Execute(bool background) override;
    QString GetName() override { return FName; }
    QString GetValue(const QString&, IAction*) override { return QString(); }
    bool IsMultiSearch() override { return false; }
    TMemoryDataset* GetDataset() override { return nullptr; }
    TActionScreen* GetScreen() override { return this; }
    QString Validate() override { return QString(); }
    bool IsControl() override { return true; }
    int HitCounter(int a) override;
    int GetImageIndex() override { return 5; }
    void SetValue(const QString&, const QString&) override {}
    void Notify(TNotifyType aType, const QString& params) override;
    void Translate(TMemoryDataset*, int) override {}
    void IResize() override;
    void GetWatches(QStringList&) override {}
    void AddCallStack(nlohmann::ordered_json&) override {}
    void GetDebuginfo(QStringList& sl) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor FColor;

    void ApplyOrigin();
    TFlowAction OpenSubApp();
};

// An action that is no screen element: it knows its panel, name and screen, and answers the
// IAction questions it has no business with the plain way (no value, always valid, no data,
// no notifications). A kind overrides what it really does.
class TPlainAction : public QObject, public IAction {
    Q_OBJECT
public:
    explicit TPlainAction(QObject* parent = nullptr) : QObject(parent) {}

    qint32 FHitCounter = 0;
    QPointer<TAppPanel> AppPanel;
    QString FName;
    QPointer<TActionScreen> Screen;

    void Init(const QStringList&) {}

    QString GetName() override { return FName; }
    QString GetValue(const QString&, IAction*) override { return QString(); }
    bool IsMultiSearch() override { return false; }
    TMemoryDataset* GetDataset() override { return nullptr; }
    TActionScreen* GetScreen() override { return Screen; }
    QString Validate() override { return QString(); }
    bool IsControl() override { return false; }
    // Counts the visits for the loop guard; 0 resets the count.
    int HitCounter(int a) override
    {
        FHitCounter = a ? FHitCounter + 1 : 0;
        return FHitCounter;
    }
    void SetValue(const QString&, const QString&) override {}
    void Notify(TNotifyType, const QString&) override {}
    void Translate(TMemoryDataset*, int) override {}
    void IResize() override {}
    void GetWatches(QStringList&) override {}
    void AddCallStack(nlohmann::ordered_json&) override {}
    void GetDebuginfo(QStringList&) override {}
};

// Registers an action kind: the factory makes it under the context's parent, gives it its
// panel, name and screen and calls its Init with the line's items, or with their index when
// Init reads one (the loader then splits no list of items). `element` is the factory's flag
// for kinds placed on their screen.
template <class T>
void RegisterActionKind(const QString& keyword, bool element)
{
    constexpr bool readsIndex = requires(T* a, const TPropIndex& index) { a->Init(index); };
    ActionFactory().Register(
        keyword,
        [](const TActionCreateContext& c) -> IAction* {
            auto* a = new T(c.Parent);
            a->AppPanel = c.Panel;
            a->FName = c.Name;
            a->Screen = c.Screen;
            if constexpr (readsIndex) a->Init(c.Index ? *c.Index : TPropIndex(c.Properties));
            else a->Init(c.Properties);
            return a;
        },
        element, readsIndex);
}

// Registers a TPlainAction kind (not a screen element).
template <class T>
void RegisterPlainAction(const QString& keyword)
{
    RegisterActionKind<T>(keyword, false);
}

// Stands in for a definition line of unknown kind, so names and positions still line up.
class TActionDummy : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionDummy(QObject* parent = nullptr) : TPlainAction(parent) {}

    TFlowAction Execute(bool) override { return faNext; }
    int HitCounter(int) override { return 0; }
    int GetImageIndex() override { return -1; }
};

class TAppPanel : public QWidget {
    Q_OBJECT
public:
    explicit TAppPanel(QWidget* parent = nullptr);
    ~TAppPanel() override;

    QStringList FPel;  // the definition's lines while loading; empty once loaded
    QList<IAction*> FActions;
    TVariableList FVariables;
    TPelTableList FTables;
    QList<ITrigger*> FTriggers;
    std::vector<std::unique_ptr<TPrint>> FPrints;
    QStringList FBreakpoints;
    qint32 FScreenWidth = 240;
    qint32 FScreenHeight = 320;
    bool FIsApp = false;
    bool FRunning = false;
    quint32 FWaiting = 0;
    bool FEnableGlobals = false;
    TSharedText FServerMessage;
    QString FPelName;
    QPointer<TAppPanel> NextPanel;
    QPointer<TAppPanel> PreviousPanel;
    QPointer<TActionScreen> ActiveScreen;
    qint32 MainActionPointer = 0;
    std::atomic<qint32> BackgroundActionPointer{0};
    // Jumps asked for by screen elements while a run went on, taken in order when it stops.
    QStringList AdditionalRun;
    bool HasFrames = false;

    // Loading. Init loads the app file record (the main app with an empty name) and runs it.
    // A load that fails throws (the caller shows the text), after disarming every trigger it
    // built, and runs nothing.
    void Init(const QString& formName, bool check);
    // The same from a definition text, without the database (the record's text).
    void InitFromText(const QString& formName, const QString& definition, bool check);
    void InitProps();
    void InitScreen();
    void InitTables();
    void InitGlobals();
    void InitPrints();
    void InitVariables();
    void InitTriggers();
    void InitActions();
    void InitCom();
    void LoadBreakpoints();

    // Running.
    void Run();
    // Ends the panel's life as an app before it is freed: triggers disarmed, the run ended,
    // and no later run, jump or resume of it executes anything.
    void Unload();
    bool IsUnloaded() const { return FUnloaded; }
    void Stop() { FRunning = false; }
    void ResetCounters();
    void GotoAction(const QString& ActionName);
    void GotoActionBackground(const QString& ActionName);
    void GotoNextAction() { ++MainActionPointer; }
    void ChangeScreen(TActionScreen* newScreen);
    void Notify(TNotifyType aType, const QString& params, TActionScreen* Screen = nullptr);
    // Shows a screen as a jump to one of its actions would (no counter change).
    void EnterScreen(TActionScreen* target);
    // Resumes a run that a window left waiting at the action: at the action after it, on its
    // screen, wherever the pointer moved meanwhile. Without the action in the app the run ends.
    void ResumeAfter(IAction* action);

    // Look-ups. An action name finds the first action of that name; FindAction takes the
    // part before the first '.'.
    int FindActionIndex(const QString& ActionName) const;
    IAction* FindAction(const QString& name) const;
    // A variable's value: global variables first, then the app's.
    std::optional<QString> FindVariable(const QString& name) const;
    std::optional<QString> FindGlobalVariable(const QString& name) const;
    // Sets the variable FindVariable finds; false when there is none.
    bool SetVariable(const QString& name, const QString& value);
    ITrigger* FindTrigger(const QString& triggerName) const;
    TPrint* FindPrint(const QString& name) const;
    bool IsShortcutKey(quint16 Key, QChar KeyChar);
    TPelTable* TableByName(const QString& name) const;
    TPelTable* FindTableByName(const QString& name) const;
    TPelTable* FindTableByTableName(const QString& TableName) const;

    // Background threads: only the first registered one may run.
    void AddThread(QThread* t);
    void RemoveThread(QThread* t);
    int CanExecuteThread(QThread* t) const;

    void Blur();
    void UnBlur();
    bool IsBlurred() const;
    void HideOtherFrames(TActionScreen* scr);
    void ShowDebugWindow(bool showIt);
    void HideDebugWindow();
    void CheckFromTerminalTables();
    void PopScreenHistory(TActionScreen* screen);
    void HideAutoCompleteScreen();

    // Values by name.
    QString GetActionValueEx(const QString& name, IAction* sender);
    QString GetActionValue(const QString& name, bool msgIfNotFound);
    QString GetActionValue(const QString& name, IAction* sender, bool msgIfNotFound);
    void SetActionValue(const QString& name, const QString& value);
    // The value of an expression of the app's language; its errors propagate. Each text is
    // parsed once (per thread that runs it); names are read at every evaluation.
    TvxValue CalcExpression(const QString& Expr);
    QString ExprIdentifierValue(const QString& name);

    TActionScreen* DefaultScreen() const { return FDefaultScreen; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void AddProfilerTiming();
    void RunPastEnd();
    void Disarm();
    void EnterByType(TActionScreen* target);

    QPointer<TActionScreen> FDefaultScreen;
    QPointer<QWidget> FBlurControl;
    bool FUnloaded = false;
    mutable QMutex FThreadLock;
    QList<QThread*> FBackgroundThreadList;
    std::shared_ptr<TvxExprEnvironment> FExprEnvironment;
    std::once_flag FExprOnce;
    std::unique_ptr<TvxExprCache> FExprCache;            // main thread
    QMutex FBackgroundExprLock;                          // held while evaluating
    std::unique_ptr<TvxExprCache> FBackgroundExprCache;  // other threads
    // Name to first index. Actions appended to FActions are entered at the next look-up, so
    // the table never misses one, wherever it was added.
    mutable QMutex FActionIndexLock;
    mutable QHash<QString, int> FActionIndex;
    mutable qsizetype FIndexedActions = 0;
};

// The text logged for a value written by name: secrets are masked.
QString LoggedValue(const QString& name, const QString& value);
