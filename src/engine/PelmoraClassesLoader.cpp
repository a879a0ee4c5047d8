// Loading an app definition into a TAppPanel.

#include "engine/PelmoraClasses.h"

#include "engine/MainHost.h"
#include "engine/Messages.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/ProgressOverlay.h"

#include <climits>

namespace {

QStringList Section(const QStringList& pel, const QString& name)
{
    // Section markers are built from the name: "app" spans the lines between "app begin" and "app
    // end".
    return GetSectionLines(pel, name + " begin", name + " end");
}

// The "app" section's keys, tested in this order; the first key a line starts with wins.
enum class TPropKind { Bool, Int, Text, Color, Timeout };

// Each entry pairs a line prefix, "=" included, with a setter that receives only the text after
// the prefix.
struct TAppProp {
    const char* key;
    TPropKind kind;
    std::function<void(const QString&)> set;
};

// Only exactly "1" is true. "true", " 1" or "2" all give false.
bool IsTrue(const QString& v)
{
    return v == QLatin1String("1");
}

// The table is built once, on the first call, and reused for every later load of any panel.
const std::vector<TAppProp>& AppProps()
{
    using namespace Pelmora;
    static const std::vector<TAppProp> props = {
        {"SyncInterval=", TPropKind::Int, [](const QString& v) { SyncInterval = StrToInt(v); }},
        {"NewApi=", TPropKind::Bool, [](const QString& v) { NewApi = IsTrue(v); }},
        {"ImagesAsStream=", TPropKind::Bool, [](const QString& v) { ImagesAsStream = IsTrue(v); }},
        {"NewFontSize=", TPropKind::Bool, [](const QString& v) { NewFontSize = IsTrue(v); }},
        {"DirectDbAccess=", TPropKind::Bool, [](const QString& v) { DirectDbAccess = IsTrue(v); }},
        {"NewScanButtons=", TPropKind::Bool, [](const QString& v) { NewScanButtons = IsTrue(v); }},
        {"Maximized=", TPropKind::Bool, [](const QString& v) { FullScreenMode = IsTrue(v); }},
        {"OnScreenKeyboard=", TPropKind::Bool, [](const QString& v) { CustomKeyboardMode = IsTrue(v); }},
        {"ScrollBars=", TPropKind::Bool, [](const QString& v) { ScrollBars = IsTrue(v); }},
        {"SyncScreen=", TPropKind::Text, [](const QString& v) { SyncScreen = v; }},
        {"AppVersion=", TPropKind::Text, [](const QString& v) { AppVersion = v; }},
        {"BuildNumber=", TPropKind::Int, [](const QString& v) { BuildNumber = StrToInt(v); }},
        {"IsDev=", TPropKind::Int, [](const QString& v) { IsDev = StrToInt(v); }},
        {"FontName=", TPropKind::Text, [](const QString& v) { AppFontName = v; }},
        {"AutoCheckClient=", TPropKind::Bool, [](const QString& v) { AutoCheckClient = IsTrue(v); }},
        {"AutoCheckApp=", TPropKind::Bool, [](const QString& v) { AutoCheckApp = IsTrue(v); }},
        {"CheckHour=", TPropKind::Int, [](const QString& v) { CheckHour = StrToInt(v); }},
        {"AskToUpdate=", TPropKind::Bool, [](const QString& v) { AskToUpdate = IsTrue(v); }},
        {"DefaultColor=", TPropKind::Color,
         [](const QString& v) { DefaultColor = QColor::fromRgba(QRgb(quint32(StrToInt(v)))); }},
        {"MainColor=", TPropKind::Color,
         [](const QString& v) { MainColor = QColor::fromRgba(QRgb(quint32(StrToInt(v)))); }},
        {"Timeout=", TPropKind::Timeout,
         [](const QString& v) {
             // Seconds; a value too large for milliseconds is held at the largest one.
             const qint32 seconds = StrToInt(v);
             // For example, Timeout=30 gives 30000. Timeout=3000000 exceeds 2147483, so it gives
             // 2147483000. A value of 0 or less leaves the 60000 that InitProps set.
             if (seconds > 0) RequestTimeout = seconds > INT_MAX / 1000 ? INT_MAX / 1000 * 1000 : seconds * 1000;
         }},
        {"HttpRepeat=", TPropKind::Int, [](const QString& v) { HttpRepeat = StrToInt(v); }},
    };
    return props;
}

QString ItemOrEmpty(const QStringList& items, int index)
{
    // Callers pass non-negative indexes. An index past the end yields an empty string rather than
    // failing.
    return index < items.size() ? items.at(index) : QString();
}

}  // namespace

// An empty form name marks the main app. A sub-app skips the app properties, screen size, CDS and
// com setup, and keeps the main app's settings.
void TAppPanel::InitFromText(const QString& formName, const QString& definition, bool check)
{
    FPelName = formName;
    FIsApp = formName.isEmpty();
    // The definition's lines are separated by NUL characters.
    FPel = SplitToList(definition, QChar(0));
    IMainHost& host = MainHost();
    host.SetDefaultCursor();

    try {
        if (FIsApp) {
            // InitProps must run first for the main app: it empties GlobalVariableList, which
            // InitVariables then fills.
            InitProps();
            InitScreen();
            host.InitCDS(FPel);
        }
        InitTables();
        InitGlobals();
        InitPrints();
        InitVariables();
        InitTriggers();
        InitActions();
        if (FIsApp) InitCom();
        // Breakpoints are read while FPel still holds the lines, so this must stay before FPel is
        // emptied.
        if (Pelmora::DebugMode) LoadBreakpoints();
    } catch (...) {
        // Nothing of a half-loaded app may keep listening.
        FPel = QStringList();
        // The load failure is rethrown to the caller after the panel has been disarmed and marked
        // as not running.
        Disarm();
        FRunning = false;
        throw;
    }
    // Nothing reads the definition's lines after loading.
    FPel = QStringList();

    Notify(ntPrepareApp, QString());
    // After loading, the version is checked if either auto-check flag was set. The main app's sync
    // timer is restarted, since InitProps stopped it. Then the progress overlay is freed and the
    // run starts at MainActionPointer.
    if (Pelmora::AutoCheckClient || Pelmora::AutoCheckApp) host.CheckVersion();
    if (FIsApp) host.SetSyncTimer();
    ProgressOverlay::free();
    if (check) CheckFromTerminalTables();
    Run();
}

void TAppPanel::InitProps()
{
    using namespace Pelmora;
    // Every setting the "app" section can set is reset, so a key missing from a reloaded
    // definition does not keep the previous app's value. Maximized, OnScreenKeyboard, the two
    // colours and HttpRepeat are not reset here.
    CallStack.clear();
    GlobalVariableList.clear();
    RequestTimeout = 60000;
    AskToUpdate = AutoCheckApp = AutoCheckClient = ScrollBars = NewApi = ImagesAsStream = NewFontSize =
        NewScanButtons = DirectDbAccess = false;
    CheckHour = 0;
    BuildNumber = 0;
    IsDev = 0;
    SyncInterval = 0;
    AppFontName.clear();
    AppVersion = QString();
    SyncScreen = QString();
    MainHost().StopSyncTimer();

    // Lines matching no prefix are ignored. Only the first matching prefix is applied.
    for (const QString& line : Section(FPel, "app")) {
        for (const TAppProp& p : AppProps()) {
            const QLatin1String key(p.key);
            if (line.startsWith(key)) {
                p.set(line.mid(key.size()));
                break;
            }
        }
    }
}

void TAppPanel::InitScreen()
{
    const QStringList lines = Section(FPel, "Screen");
    // Without a "Screen" section the size is 240x320. With one, the section needs a width line and
    // a height line. A third line counts only if it is exactly "FullScreen=1".
    if (lines.isEmpty()) {
        FScreenWidth = 240;
        FScreenHeight = 320;
    } else {
        if (lines.size() < 2) throw EConvertError("The \"Screen\" section needs a width and a height");
        FScreenWidth = StrToInt(lines.at(0));
        FScreenHeight = StrToInt(lines.at(1));
        if (lines.size() > 2 && lines.at(2) == QLatin1String("FullScreen=1")) MainHost().SetFullScreen();
    }
    MainHost().InitScreen(FScreenWidth, FScreenHeight);
}

void TAppPanel::InitGlobals()
{
    const QStringList lines = Section(FPel, "Global_var");
    // Only a section of exactly one line changes FEnableGlobals. An absent or longer section
    // leaves its current value.
    if (lines.size() == 1) FEnableGlobals = lines.at(0) == QLatin1String("1");
}

void TAppPanel::InitPrints()
{
    // Each line describes one printer as pipe-separated properties, with item 0 as its name. The
    // IP comes either from an action or from a fixed value, depending on one flag. Pause defaults
    // to 1000.
    for (const QString& line : Section(FPel, "Printlabel")) {
        QStringList props;
        PipedTextToList(line, props);
        auto p = std::make_unique<TPrint>();
        p->name = ItemOrEmpty(props, 0);
        p->Bluetooth = GetPropBool("$0129", props, false);
        if (GetPropBool("$0006", props, false)) p->IpFromAction = GetPropStr("$0012", props);
        else p->Ip = GetPropStr("$0130", props);
        p->Port = GetPropStr("$0131", props);
        p->Local = GetPropStr("$0218", props);
        p->Remember = GetPropBool("$0221", props, false);
        p->Pause = GetPropInt("$0344", props, 1000);
        if (GetPropBool("$0345", props, false)) p->NameFromAction = GetPropStr("$0346", props);
        FPrints.push_back(std::move(p));
    }
}

void TAppPanel::InitVariables()
{
    for (const QString& line : Section(FPel, "globalvariables")) {
        const QString name = GetPairName(line);
        // The first definition of a global name wins, so a later sub-app cannot overwrite it.
        // Panel variables are appended without a duplicate check.
        if (!Pelmora::GlobalVariableList.contains(name)) Pelmora::GlobalVariableList.append(name, GetPairValue(line));
    }
    for (const QString& line : Section(FPel, "variables")) FVariables.append(GetPairName(line), GetPairValue(line));
}

void TAppPanel::InitTriggers()
{
    for (const QString& line : Section(FPel, "triggers")) {
        // Unknown trigger kinds are reported and skipped, and loading goes on. A known kind whose
        // Create returns null throws, which aborts the whole load in InitFromText.
        if (line.isEmpty()) continue;
        QStringList props;
        PipedTextToList(line, props);
        const auto* kind = TriggerFactory().Match(props);
        if (!kind) {
            ReportError("Unknown trigger " + ItemOrEmpty(props, 1), QString());
            continue;
        }
        // Ignored kinds are recognised but create nothing.
        if (kind->Ignore) continue;
        TTriggerCreateContext ctx;
        ctx.Panel = this;
        ctx.Name = ItemOrEmpty(props, 0);
        ctx.Properties = props;
        ctx.CallInit = kind->Flag;
        ITrigger* trigger = kind->Create(ctx);
        if (!trigger) throw EEngineError("Unknown trigger " + ItemOrEmpty(props, 1));
        // The simulator finds the RFID triggers by their kind.
        if (auto* object = dynamic_cast<QObject*>(trigger)) object->setProperty("triggerKind", kind->Keyword);
        FTriggers.append(trigger);
    }
}

void TAppPanel::InitActions()
{
    // The default screen exists before any action line, so elements listed ahead of the first
    // screen action belong to it.
    auto* defaultScreen = new TActionScreen(this);
    defaultScreen->AppPanel = this;
    defaultScreen->FName = QStringLiteral("DefaultScreen");
    defaultScreen->setGeometry(rect());
    FDefaultScreen = defaultScreen;
    ActiveScreen = defaultScreen;
    TActionScreen* current = defaultScreen;

    const QStringList lines = Section(FPel, "Action");
    // One block for the whole list rather than the growing ones appending leaves behind.
    FActions.reserve(FActions.size() + lines.size());
    for (const QString& line : lines) {
        // Empty lines and lines holding only an integer are not actions.
        if (line.isEmpty() || IsInteger(line)) continue;
        const TPropIndex items = TPropIndex::OfLine(line);
        const QString name = items.Item(0).toString();
        // A line with fewer than two items has no kind and becomes a dummy. The dummy keeps the
        // name's place in FActions, so the indexes of later actions and jumps to this name still
        // line up with the definition.
        const auto* kind = items.Count() < 2 ? nullptr : ActionFactory().Match(items.Item(1));
        if (!kind) {
            auto* dummy = new TActionDummy(this);
            dummy->AppPanel = this;
            dummy->FName = name;
            dummy->Screen = current;
            FActions.append(dummy);
            ReportError("Unknown action " + items.Item(1).toString(), QString());
            continue;
        }
        TActionCreateContext ctx;
        ctx.Panel = this;
        ctx.Screen = current;
        // Kinds with Flag set are elements placed on the current screen. All other kinds are
        // parented to the panel itself.
        ctx.Parent = kind->Flag ? static_cast<QWidget*>(current) : static_cast<QWidget*>(this);
        ctx.Name = name;
        // items is local to this loop pass, so Create must not keep the Index pointer after it
        // returns.
        if (kind->ReadsIndex) ctx.Index = &items;
        else ctx.Properties = items.Items();
        IAction* action = kind->Create(ctx);
        if (!action) throw EEngineError("Unknown action " + items.Item(1).toString());
        // Elements are placed on a screen and are never one: only other kinds need the check.
        if (auto* screen = kind->Flag ? nullptr : dynamic_cast<TActionScreen*>(action)) {
            if (screen->parentWidget() != this) screen->setParent(this);
            // Normal and hidden screens fill the panel. Popup, autocomplete and frame screens keep
            // the rectangle Init gave them.
            if (screen->FScreenType == stNormal || screen->FScreenType == stHidden) screen->setGeometry(rect());
            screen->hide();
            current = screen;
        }
        FActions.append(action);
    }
}

void TAppPanel::InitCom()
{
    MainHost().SetupCom(Section(FPel, "com"));
}

void TAppPanel::LoadBreakpoints()
{
    FBreakpoints.append(Section(FPel, "Breakpoints"));
}
