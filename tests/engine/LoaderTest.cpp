/*
 * Runs TAppPanel's text loader through the EngineTest fixture. Each test builds an app definition
 * with AppBuilder and loads it. It then checks the panel's lists, Pelmora's global settings, the
 * host's recorded calls and the captured message boxes. Action and trigger kinds come from the
 * shared ActionFactory and TriggerFactory, so tests that register their own kinds unregister them
 * right after the load. Pelmora globals outlive a single panel, so several tests load a second
 * panel and check which global values that load overwrites and which it keeps.
 */
#include "EngineFixture.h"

#include "library/PelmoraUtilsDefinition.h"

#include <climits>

namespace {

// Collects GetName() of each action in list order, so a panel's whole action list can be compared
// with one QStringList.
QStringList Names(const QList<IAction*>& actions)
{
    QStringList out;
    for (IAction* a : actions) out << a->GetName();
    return out;
}

}  // namespace

using LoaderTest = EngineTest;

// ---- Factories -------------------------------------------------------------------------------

TEST_F(LoaderTest, ActionKindsAreMatchedByPrefixInRegistryOrder)
{
    AppBuilder app;
    // Both the element kind and the plain kind begin with "Scripted". The longer text must pick
    // the element kind. The third line matches no kind but must still take its place in the list.
    app.action("E", "ScriptedElement with more letters").action("A", "Scripted plain").action("U", "Unheard of");
    load(app);

    ASSERT_EQ(Names(panel->FActions), (QStringList{"E", "A", "U"}));
    TScriptedAction* element = Scripted(*panel, "E");
    TScriptedAction* plain = Scripted(*panel, "A");
    ASSERT_TRUE(element && plain);
    // A screen element is placed on the screen its line stands under; other actions on the panel.
    EXPECT_EQ(element->parent(), panel->DefaultScreen());
    EXPECT_EQ(plain->parent(), panel.get());
    EXPECT_EQ(plain->GetScreen(), panel->DefaultScreen());
    // The unknown kind leaves a TActionDummy at its own index, so the action list keeps the order
    // and count of the lines.
    EXPECT_NE(dynamic_cast<TActionDummy*>(panel->FActions.at(2)), nullptr);
    EXPECT_EQ(titles(), QStringList{"Unknown action Unheard of"});
    // The box carries the title alone, not the action's name on a line of its own.
    EXPECT_EQ(messages.last().text, "Unknown action Unheard of\r\n");
}

TEST_F(LoaderTest, KnownKeywordKeepsItsPlaceBeforeKindsAddedLater)
{
    QStringList made;
    // Registered with false, "Lab" is expected to stay out of Keywords(). "Label" below is
    // registered with true and is expected at index 0 of that list.
    ActionFactory().Register("Lab", [&](const TActionCreateContext& c) -> IAction* {
        made << "Lab:" + c.Name;
        auto* d = new TActionDummy(c.Parent);
        d->FName = c.Name;
        return d;
    }, false);
    ActionFactory().Register("Label", [&](const TActionCreateContext& c) -> IAction* {
        made << "Label:" + c.Name;
        auto* d = new TActionDummy(c.Parent);
        d->FName = c.Name;
        return d;
    }, true);
    AppBuilder app;
    // "Label big" must reach the "Label" kind even though "Lab" is also a prefix of it. The bare
    // "Lab" must still reach its own kind. made records which factory built each action.
    app.action("L1", "Label big").action("L2", "Lab");
    load(app);
    // The shared registries are restored before any check runs, so later tests see the usual
    // kinds.
    ActionFactory().Unregister("Lab");
    ActionFactory().Unregister("Label");

    EXPECT_EQ(made, (QStringList{"Label:L1", "Lab:L2"}));
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(ActionFactory().Keywords().indexOf("Label"), 0);
    EXPECT_FALSE(ActionFactory().Keywords().contains("Lab"));
}

TEST_F(LoaderTest, KindNotBuiltYetIsUnknownAndTheLoadGoesOn)
{
    AppBuilder app;
    // "Search" has no kind, yet the load goes on. Both names stay in the list, and only A appears
    // in kinds.executed().
    app.action("S", "Search").action("A", "Scripted");
    load(app);
    EXPECT_EQ(titles(), QStringList{"Unknown action Search"});
    EXPECT_EQ(Names(panel->FActions), (QStringList{"S", "A"}));
    EXPECT_EQ(kinds.executed(), QStringList{"A"});
}

TEST_F(LoaderTest, UnknownActionRunsAsNextAndNeverTripsTheLoopGuard)
{
    Pelmora::CommandLineFiles = QStringList{"app.pel"};
    AppBuilder app;
    app.action("U", "Mystery").action("A", "Scripted");
    int rounds = 0;
    // Each run of A jumps to U, and the dummy passes control to the next action, which is A again.
    // A stops the run at round 1500, so reaching exactly 1500 shows the cycle never ended early.
    kinds.on("A", [&](TScriptedAction& a) {
        if (++rounds == 1500) return faStop;
        a.Counter = 0;  // only the stand-in's counter is under test
        a.Panel->GotoAction("U");
        return faContinue;
    });
    load(app);
    EXPECT_EQ(rounds, 1500);
    auto* dummy = dynamic_cast<TActionDummy*>(panel->FActions.at(0));
    ASSERT_NE(dummy, nullptr);
    // After 1500 passes through it, HitCounter(1) is still 0. The dummy never counts its hits, and
    // it has no image (-1).
    EXPECT_EQ(dummy->HitCounter(1), 0);
    EXPECT_EQ(dummy->GetImageIndex(), -1);
    EXPECT_EQ(titles(), QStringList{"Unknown action Mystery"});  // the guard never spoke
}

TEST_F(LoaderTest, EmptyAndNumberLinesOfTheActionSectionAreSkipped)
{
    AppBuilder app;
    // Action-section lines that are empty or a number, even with a leading space, make no action
    // and raise no message.
    app.line("Action", "").line("Action", "12").line("Action", " 7").action("A", "Scripted");
    load(app);
    EXPECT_EQ(Names(panel->FActions), QStringList{"A"});
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(LoaderTest, TriggerLines)
{
    AppBuilder app;
    app.trigger("T1", "ScriptedTrigger")
        .trigger("I", "Info about the app")
        .trigger("Q", "Quake detector")
        .line("triggers", "")
        .line("triggers", "NoKind")
        .trigger("T2", "ScriptedTrigger");
    load(app);

    // Only T1 and T2 become triggers. The "Info" line adds none and raises no box. The other bare
    // lines yield the two "Unknown trigger" boxes checked below.
    ASSERT_EQ(panel->FTriggers.size(), 2);
    EXPECT_EQ(panel->FTriggers.at(0)->GetName(), "T1");
    EXPECT_EQ(panel->FindTrigger("T2"), panel->FTriggers.at(1));
    EXPECT_EQ(panel->FindTrigger("I"), nullptr);
    EXPECT_TRUE(ScriptedTrigger(*panel, "T1")->InitCalled);
    // The second title ends in a space: one of the bare lines is reported with an empty kind text.
    EXPECT_EQ(titles(), (QStringList{"Unknown trigger Quake detector", "Unknown trigger "}));
    QStringList texts;
    for (const auto& m : messages.messages()) texts << m.text;
    // As with actions, each box text is just its title followed by CRLF.
    EXPECT_EQ(texts, (QStringList{"Unknown trigger Quake detector\r\n", "Unknown trigger \r\n"}));
}

TEST_F(LoaderTest, TriggerKindsWithoutPropertiesGetNoInit)
{
    // The same TScriptedTrigger class, registered here as "UsbSync", is expected not to have Init
    // called, unlike T1 built through the ScriptedTrigger kind.
    TriggerFactory().Register("UsbSync", [&](const TTriggerCreateContext& c) -> ITrigger* {
        return new TScriptedTrigger(kinds, c);
    }, true);
    AppBuilder app;
    app.trigger("U", "UsbSync");
    load(app);
    TriggerFactory().Unregister("UsbSync");
    ASSERT_NE(ScriptedTrigger(*panel, "U"), nullptr);
    EXPECT_FALSE(ScriptedTrigger(*panel, "U")->InitCalled);
}

// ---- The "app" section ---------------------------------------------------------------------

TEST_F(LoaderTest, AppKeys)
{
    // Each case resets the runtime variables and loads a fresh panel, so a check sees only its own
    // line applied over the defaults.
    struct Case {
        QString line;
        std::function<bool()> holds;
    };
    // Timeout is given in seconds and stored in milliseconds: 30 becomes 30000, zero and negative
    // values keep 60000, and 99999999 is capped at INT_MAX / 1000 * 1000 = 2147483000. Flags turn
    // on only for "1", so "NewApi=true" leaves NewApi off. Keys are case-sensitive, and a trailing
    // space defeats a flag. Only the first "=" splits a line. Colours are accepted both as signed
    // decimals and as "$" hex.
    const QList<Case> cases = {
        {"Timeout=0", [] { return Pelmora::RequestTimeout == 60000; }},
        {"Timeout=-5", [] { return Pelmora::RequestTimeout == 60000; }},
        {"Timeout=30", [] { return Pelmora::RequestTimeout == 30000; }},
        {"Timeout=99999999", [] { return Pelmora::RequestTimeout == INT_MAX / 1000 * 1000; }},
        {"NewApi=true", [] { return !Pelmora::NewApi; }},
        {"NewApi=1", [] { return Pelmora::NewApi.load(); }},
        {"AutoCheckApp=1 ", [] { return !Pelmora::AutoCheckApp; }},
        {"autocheckapp=1", [] { return !Pelmora::AutoCheckApp; }},
        {"AutoCheckClient=1", [] { return Pelmora::AutoCheckClient.load(); }},
        {"Maximized=1", [] { return Pelmora::FullScreenMode; }},
        {"OnScreenKeyboard=1", [] { return Pelmora::CustomKeyboardMode; }},
        {"SyncInterval=15", [] { return Pelmora::SyncInterval == 15; }},
        {"SyncScreen=Sync start", [] { return Pelmora::SyncScreen.get() == "Sync start"; }},
        {"AppVersion=2.1=beta", [] { return Pelmora::AppVersion.get() == "2.1=beta"; }},
        {"BuildNumber=42", [] { return Pelmora::BuildNumber == 42; }},
        {"IsDev=1", [] { return Pelmora::IsDev == 1; }},
        {"FontName=Arial", [] { return Pelmora::AppFontName == "Arial"; }},
        {"CheckHour=3", [] { return Pelmora::CheckHour == 3; }},
        {"DefaultColor=-16777216", [] { return Pelmora::DefaultColor == QColor::fromRgba(0xFF000000); }},
        {"MainColor=$FF00FF00", [] { return Pelmora::MainColor == QColor::fromRgba(0xFF00FF00); }},
        {"HttpRepeat=2", [] { return Pelmora::HttpRepeat == 2; }},
        {"ScrollBars=1", [] { return Pelmora::ScrollBars.load(); }},
    };
    for (const Case& c : cases) {
        Pelmora::ResetRuntimeVariables();
        TAppPanel p;
        AppBuilder app;
        app.appLine(c.line);
        // An empty name loads the text as the main app, which is the path that applies the "app"
        // section.
        p.InitFromText("", app.text(), false);
        EXPECT_TRUE(c.holds()) << c.line.toStdString();
    }
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(LoaderTest, MainAppLoadResetsItsPropertiesButNotTheDisplayOnes)
{
    // These values are set before the load. The main load must reset AppVersion, NewApi,
    // SyncInterval, RequestTimeout, the globals and the call stack, while HttpRepeat,
    // FullScreenMode and DefaultColor must keep their values.
    Pelmora::AppVersion = "old";
    Pelmora::NewApi = true;
    Pelmora::SyncInterval = 9;
    Pelmora::RequestTimeout = 5000;
    Pelmora::HttpRepeat = 3;
    Pelmora::FullScreenMode = true;
    Pelmora::DefaultColor = Qt::red;
    Pelmora::GlobalVariableList.append("g", "1");
    // The entry pushed onto CallStack shows that the load empties it. The panel is the dummy's Qt
    // parent and owns it.
    auto* stale = new TActionDummy(panel.get());
    stale->FName = "Stale";
    Pelmora::CallStack.push(stale);

    AppBuilder app;
    app.appLine("FontName=Arial");
    load(app);

    EXPECT_TRUE(Pelmora::AppVersion.isEmpty());
    EXPECT_FALSE(Pelmora::NewApi);
    EXPECT_EQ(Pelmora::SyncInterval, 0);
    EXPECT_EQ(Pelmora::RequestTimeout, 60000);
    EXPECT_EQ(Pelmora::HttpRepeat, 3);
    EXPECT_TRUE(Pelmora::FullScreenMode);
    EXPECT_EQ(Pelmora::DefaultColor, QColor(Qt::red));
    EXPECT_EQ(Pelmora::GlobalVariableList.count(), 0);
    EXPECT_EQ(Pelmora::CallStack.count(), 0);
    // The host's first three calls come in this order: the sync timer stops before InitScreen and
    // InitCDS run, and SetSyncTimer follows later. CheckVersion is absent because no auto-check
    // flag is on.
    EXPECT_EQ(host.calls.mid(0, 3), (QStringList{"StopSyncTimer", "InitScreen", "InitCDS"}));
    EXPECT_TRUE(host.calls.contains("SetSyncTimer"));
    EXPECT_FALSE(host.calls.contains("CheckVersion"));
    EXPECT_TRUE(panel->FIsApp);
}

TEST_F(LoaderTest, VersionCheckRunsWhenAnAutoCheckIsOn)
{
    AppBuilder app;
    app.appLine("AutoCheckApp=1");
    load(app);
    // Turning on one auto-check flag is enough for exactly one CheckVersion call.
    EXPECT_EQ(host.count("CheckVersion"), 1);
}

TEST_F(LoaderTest, SubAppKeepsTheMainAppsPropertiesAndGlobals)
{
    AppBuilder main;
    main.appLine("SyncInterval=5").appLine("AppVersion=1.2").globalVariable("g", "main");
    load(main);
    // Clearing the recorded calls makes the later isEmpty check cover the sub-app load alone.
    host.calls.clear();

    AppBuilder sub;
    sub.appLine("SyncInterval=9").appLine("AppVersion=9.9").globalVariable("g", "sub").globalVariable("h", "2");
    TAppPanel subPanel;
    // A named panel loads as a sub-app. Its app-section values are ignored, the existing global g
    // keeps the main value, the new global h is added, and the host gets no calls.
    subPanel.InitFromText("Sub", sub.text(), false);

    EXPECT_FALSE(subPanel.FIsApp);
    EXPECT_EQ(subPanel.FPelName, "Sub");
    EXPECT_EQ(Pelmora::SyncInterval, 5);
    EXPECT_EQ(Pelmora::AppVersion.get(), "1.2");
    EXPECT_EQ(Pelmora::GlobalVariableList.value("g"), "main");
    EXPECT_EQ(Pelmora::GlobalVariableList.value("h"), "2");
    EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(',').toStdString();
}

TEST_F(LoaderTest, FailedLoadRunsNothingAndLeavesNoTriggerArmed)
{
    // Four ways to fail: a non-numeric BuildNumber, a Screen section with a single line, a
    // non-numeric screen width, and an action whose Init fails.
    const QList<AppBuilder> bad = [] {
        QList<AppBuilder> out;
        AppBuilder a;
        a.appLine("BuildNumber=twelve");
        out << a;
        AppBuilder b;
        b.line("Screen", "480");
        out << b;
        AppBuilder c;
        c.line("Screen", "wide").line("Screen", "320");
        out << c;
        AppBuilder d;
        d.action("Bad", "Scripted", {P(9999, "x")});  // an action whose Init fails
        out << d;
        return out;
    }();
    // Iterating by value means the appended trigger and action change only this copy, not the
    // shared list.
    for (AppBuilder app : bad) {
        app.trigger("T", "ScriptedTrigger").action("A", "Scripted");
        // T is set to arm during its Init, so any Armed trigger found below would mean the failed
        // load left it live.
        kinds.armOnInit("T");
        kinds.clearExecuted();
        TAppPanel p;
        EXPECT_THROW(p.InitFromText("", app.text(), false), EConvertError) << app.text().toStdString();
        EXPECT_TRUE(kinds.executed().isEmpty());
        EXPECT_FALSE(p.FRunning);
        // Only triggers whose parent is this iteration's panel are checked.
        for (const auto& t : kinds.triggers())
            if (t && t->parent() == &p) {
                EXPECT_FALSE(t->Armed);
            }
    }
}

TEST_F(LoaderTest, ScreenSection)
{
    // Without a Screen section, the host gets a 240 x 320 screen and no SetFullScreen call.
    load(AppBuilder());
    EXPECT_EQ(host.screenWidth, 240);
    EXPECT_EQ(host.screenHeight, 320);
    EXPECT_EQ(host.count("SetFullScreen"), 0);

    TAppPanel p;
    AppBuilder app;
    // The first two Screen lines are the width and the height. FullScreen=1 adds one SetFullScreen
    // call.
    app.line("Screen", "480").line("Screen", "800").line("Screen", "FullScreen=1");
    p.InitFromText("", app.text(), false);
    EXPECT_EQ(p.FScreenWidth, 480);
    EXPECT_EQ(p.FScreenHeight, 800);
    EXPECT_EQ(host.screenWidth, 480);
    EXPECT_EQ(host.count("SetFullScreen"), 1);
}

TEST_F(LoaderTest, GlobalsAreOnlyForTheSingleLineOne)
{
    struct Case {
        QStringList lines;
        bool enabled;
    };
    // FEnableGlobals turns on only when Global_var holds exactly one line reading "1". Two lines,
    // no lines, "0" or " 1" all leave it false.
    for (const Case& c : QList<Case>{{{"1"}, true}, {{"0"}, false}, {{"1", "1"}, false}, {{}, false}, {{" 1"}, false}}) {
        TAppPanel p;
        AppBuilder app;
        app.section("Global_var");
        for (const QString& l : c.lines) app.line("Global_var", l);
        p.InitFromText("", app.text(), false);
        EXPECT_EQ(p.FEnableGlobals, c.enabled) << c.lines.join('/').toStdString();
    }
}

TEST_F(LoaderTest, PrinterDefinitions)
{
    AppBuilder app;
    // Each Printlabel line is a name followed by "|"-joined property items built with P.
    app.line("Printlabel", QStringList{"Net", P(6, "1"), P(12, "IpAction"), P(130, "10.0.0.9"), P(131, "9100"),
                                       P(129, "1"), P(221, "1"), P(344, "250"), P(345, "1"), P(346, "Tpl")}
                               .join('|'))
        .line("Printlabel", QStringList{"Fixed", P(130, "10.0.0.5"), P(218, "Office"), P(346, "Ignored")}.join('|'));
    load(app);

    ASSERT_EQ(panel->FPrints.size(), 2u);
    const TPrint* net = panel->FindPrint("Net");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->IpFromAction, "IpAction");
    // Ip stays empty when the address is taken from an action.
    EXPECT_EQ(net->Ip, "");
    EXPECT_EQ(net->Port, "9100");
    EXPECT_TRUE(net->Bluetooth);
    EXPECT_TRUE(net->Remember);
    EXPECT_EQ(net->Pause, 250);
    EXPECT_EQ(net->NameFromAction, "Tpl");
    const TPrint* fixed = panel->FindPrint("Fixed");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->Ip, "10.0.0.5");
    EXPECT_EQ(fixed->Local, "Office");
    // Pause falls back to 1000 when no item gives it. The item that sets NameFromAction on "Net"
    // leaves it empty on "Fixed", which lacks some of Net's other items.
    EXPECT_EQ(fixed->Pause, 1000);
    EXPECT_EQ(fixed->NameFromAction, "");
    EXPECT_FALSE(fixed->Bluetooth);
    EXPECT_EQ(panel->FindPrint("none"), nullptr);
}

TEST_F(LoaderTest, Variables)
{
    AppBuilder app;
    // A repeated global keeps its first value, and that value may contain "=". Plain variables
    // keep both duplicates. A line without a name is kept with an empty name and the whole line as
    // its value.
    app.globalVariable("g", "a=b").globalVariable("g", "second").variable("v", "1").variable("v", "2").line(
        "variables", "novalue");
    load(app);
    EXPECT_EQ(Pelmora::GlobalVariableList.count(), 1);
    EXPECT_EQ(panel->FindGlobalVariable("g"), "a=b");
    const auto vars = panel->FVariables.items();
    ASSERT_EQ(vars.size(), 3);
    EXPECT_EQ(vars.at(1).value, "2");
    EXPECT_EQ(vars.at(2).name, "");
    EXPECT_EQ(vars.at(2).value, "novalue");
    // FindVariable returns the first of the duplicate "v" entries.
    EXPECT_EQ(panel->FindVariable("v"), "1");
}

TEST_F(LoaderTest, ComAndBreakpointSections)
{
    AppBuilder app;
    app.line("com", "COM1").line("com", "9600").line("Breakpoints", "A");
    load(app);
    // The two com lines reach the host as one SetupCom call carrying port and speed.
    EXPECT_EQ(host.count("SetupCom:COM1,9600"), 1);
    EXPECT_TRUE(panel->FBreakpoints.isEmpty());

    Pelmora::DebugMode = true;
    TAppPanel debug;
    debug.InitFromText("", app.text(), false);
    // Breakpoints are read only while DebugMode is on.
    EXPECT_EQ(debug.FBreakpoints, QStringList{"A"});

    host.calls.clear();
    TAppPanel sub;
    sub.InitFromText("Form", app.text(), false);
    // A named sub-app load does not set up the port.
    EXPECT_EQ(host.count("SetupCom:COM1,9600"), 0);
}

TEST_F(LoaderTest, EveryActionIsPreparedOnceBeforeTheRun)
{
    int preparedWhenRun = -1;
    kinds.on("A", [&](TScriptedAction& a) {
        // A's handler records how many ntPrepareApp notices A had received when it ran. Expecting
        // exactly 1 shows that every action, including B on screen S, is prepared once before the
        // first action runs.
        preparedWhenRun = a.notified(ntPrepareApp);
        return faStop;
    });
    AppBuilder app;
    app.action("A", "Scripted").screen("S").action("B", "ScriptedElement");
    load(app);
    EXPECT_EQ(preparedWhenRun, 1);
    EXPECT_EQ(Scripted(*panel, "B")->notified(ntPrepareApp), 1);
}
