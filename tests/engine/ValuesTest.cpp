/*
 * Tests how a panel resolves a name to a value and writes one back: system names first, then the
 * Global slots when the app turns them on, then global and panel variables, then actions and their
 * sub-values, with an error when nothing answers. Each case loads an app through AppBuilder and
 * load(), sets the Pelmora globals directly, and checks GetActionValueEx, GetActionValue,
 * SetActionValue and CalcExpression against them. Several cases write from a second std::thread.
 * They check that shared values stay consistent, and that timer, drop-down and action work is
 * passed to the main thread, where it happens only once processEvents runs.
 */
#include "EngineFixture.h"

#include "library/PelmoraUtilsDefinition.h"

#include "expr/vxExpr.h"

#include <thread>

class ValuesTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Running action First returns faStop at once.
        kinds.on("First", [](TScriptedAction&) { return faStop; });
    }
    // An app with an action "A" (value "a-value", sub-value "s" = "sub"), a variable "V" and
    // an action and a variable both named "N".
    void loadApp(bool globals)
    {
        AppBuilder app;
        // The Global_var line set to 1 is what turns on the Global1 to Global9 slots tested below.
        if (globals) app.line("Global_var", "1");
        app.action("First", "Scripted").action("A", "Scripted", {P(1, "a-value")}).action("N", "Scripted", {P(1, "action")});
        app.variable("V", "v-value").variable("N", "variable").variable("Global3", "plain variable");
        load(app, "Form");
        // Sub-values are filled after loading, so A.s reads sub.
        Scripted(*panel, "A")->SubValues.insert("s", "sub");
    }
};

TEST_F(ValuesTest, SystemNames)
{
    loadApp(false);
    using namespace Pelmora;
    // Each system name is backed by a Pelmora global, and the panel reads the live value on every
    // call: booleans come back as 1 or 0, numbers as decimal text.
    LastError = "e";
    LastScan = "scan";
    LastStop = "stop";
    AppName = "app";
    AppVersion = "1.0";
    BuildNumber = 12;
    IsDev = 1;
    ClientName = "dev";
    ClientId = "id";
    SyncInfo = "sync";
    SkaleInfo = "kg";
    SyncRunning = true;
    SyncInterval = 7;
    NetServer = "net";
    IntegrationServer = "int";
    CdsApiServer = "api";
    CdsServer = "cds";
    CdsUserName = "user";
    CdsPassword = "pw";
    Language = "de";
    // ClientVersion, Platform and MobileBrowser are not set by this test; DropDownInput with no
    // editor reads as empty.
    const QList<QPair<QString, QString>> expected = {
        {"LastError", "e"}, {"LastScan", "scan"}, {"LastStop", "stop"}, {"AppName", "app"},
        {"AppVersion", "1.0"}, {"BuildNumber", "12"}, {"IsDev", "1"}, {"ClientName", "dev"},
        {"ClientId", "id"}, {"ClientVersion", "7.0.134"}, {"Platform", "osx"}, {"MobileBrowser", "0"},
        {"DropDownInput", ""}, {"SyncInfo", "sync"}, {"SkaleInfo", "kg"}, {"SyncRunning", "1"},
        {"SyncInterval", "7"}, {"NetServer", "net"}, {"IntegrationServer", "int"}, {"CdsApiServer", "api"},
        {"CdsServer", "cds"}, {"CdsUserName", "user"}, {"CdsPassword", "pw"}, {"Language", "de"},
    };
    // Names are passed with no sender; the name is streamed so a mismatch shows which one failed.
    for (const auto& e : expected) EXPECT_EQ(panel->GetActionValueEx(e.first, nullptr), e.second) << e.first.toStdString();
    SyncRunning = false;
    EXPECT_EQ(panel->GetActionValueEx("SyncRunning", nullptr), "0");
}

TEST_F(ValuesTest, SystemNamesComeBeforeVariablesAndAreCaseSensitive)
{
    AppBuilder app;
    // A variable spelt exactly like a system name, and one differing only in case.
    app.action("First", "Scripted").variable("LastScan", "variable").variable("lastscan", "lower");
    load(app, "Form");
    Pelmora::LastScan = "system";
    EXPECT_EQ(panel->GetActionValueEx("LastScan", nullptr), "system");
    EXPECT_EQ(panel->GetActionValueEx("lastscan", nullptr), "lower");
}

TEST_F(ValuesTest, DropDownEditor)
{
    // A stub editor: reading DropDownInput returns its text and writing DropDownInput calls
    // SetDropDownText.
    struct Editor : IDropDown {
        QString text = "typed";
        void SetDropDownText(const QString& t) override { text = t; }
        QString GetDropDownText() override { return text; }
        TOrigin GetDropDownOrigin() override { return {}; }
        QString GetDropDownOwner() override { return "A"; }
    } editor;
    loadApp(false);
    Pelmora::DropDownInput = &editor;
    EXPECT_EQ(panel->GetActionValueEx("DropDownInput", nullptr), "typed");
    panel->SetActionValue("DropDownInput", "picked");
    EXPECT_EQ(editor.text, "picked");
    // With no editor set, writing DropDownInput does nothing and throws nothing.
    Pelmora::DropDownInput.clear();
    EXPECT_NO_THROW(panel->SetActionValue("DropDownInput", "nobody"));
}

TEST_F(ValuesTest, GlobalSlotsOnlyWhenEnabled)
{
    loadApp(true);
    // GlobalValues is zero-based: Global3 is index 2 and Global9 index 8.
    Pelmora::GlobalValues[2] = "slot three";
    EXPECT_EQ(panel->GetActionValueEx("Global3", nullptr), "slot three");
    panel->SetActionValue("Global9", "nine");
    EXPECT_EQ(Pelmora::GlobalValues[8].get(), "nine");
    // A missing, non-numeric, zero, negative or two-digit suffix is no slot, and with slots on
    // each such name throws on read and on write.
    for (const QString bad : {"Global", "GlobalX", "Global0", "Global10", "Global-1"}) {
        EXPECT_ANY_THROW(panel->GetActionValueEx(bad, nullptr)) << bad.toStdString();
        EXPECT_ANY_THROW(panel->SetActionValue(bad, "x")) << bad.toStdString();
    }

    // A second panel without the Global_var line: Global3 falls through to the app's own variable,
    // and Global4, which nothing answers, raises EEngineError.
    TAppPanel off;
    AppBuilder app;
    app.action("First", "Scripted").variable("Global3", "plain variable");
    off.InitFromText("Form", app.text(), false);
    EXPECT_EQ(off.GetActionValueEx("Global3", nullptr), "plain variable");
    EXPECT_THROW(off.GetActionValueEx("Global4", nullptr), EEngineError);
}

TEST_F(ValuesTest, VariablesAndActions)
{
    loadApp(false);
    TScriptedAction* a = Scripted(*panel, "A");
    EXPECT_EQ(panel->GetActionValueEx("V", nullptr), "v-value");
    EXPECT_EQ(panel->GetActionValueEx("N", nullptr), "variable");
    // Anything after the first dot is ignored for a variable, so N.anything still reads variable
    // N, and N as a variable wins over action N.
    EXPECT_EQ(panel->GetActionValueEx("N.anything", nullptr), "variable");
    EXPECT_EQ(panel->GetActionValueEx("A", nullptr), "a-value");
    // Reading a sub-value with a sender records that sender as the last entry of the action's
    // Senders list.
    EXPECT_EQ(panel->GetActionValueEx("A.s", a), "sub");
    EXPECT_EQ(a->Senders.last(), a);
    // Only the first dot splits the name: A.s.t asks A for sub-value s.t, which it lacks, so it
    // reads empty.
    EXPECT_EQ(panel->GetActionValueEx("A.s.t", nullptr), "");  // sub-name "s.t"

    // A global variable of the same name shadows the panel's variable for reading and writing, and
    // the panel's own copy stays as loaded.
    Pelmora::GlobalVariableList.append("V", "global first");
    EXPECT_EQ(panel->GetActionValueEx("V", nullptr), "global first");
    panel->SetActionValue("V", "changed");
    EXPECT_EQ(Pelmora::GlobalVariableList.value("V"), "changed");
    EXPECT_EQ(panel->FVariables.value("V"), "v-value");

    // The write goes to variable N, not to action N, and the part after the dot is dropped.
    panel->SetActionValue("N.x", "new");
    EXPECT_EQ(panel->FVariables.value("N"), "new");
    panel->SetActionValue("A", "plain");
    panel->SetActionValue("A.s", "other");
    EXPECT_EQ(a->Value, "plain");
    EXPECT_EQ(a->SubValues.value("s"), "other");
}

TEST_F(ValuesTest, NothingAnswers)
{
    loadApp(false);
    // GetActionValueEx throws for an unknown name; GetActionValue returns empty instead and posts
    // the error as a message only when its second argument is true.
    try {
        panel->GetActionValueEx("Nope", nullptr);
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.message(), "Can not find action Nope");
    }
    EXPECT_EQ(panel->GetActionValue("Nope", false), "");
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(panel->GetActionValue("Nope", true), "");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, "Can not find action Nope");

    // Read-only system names are not written: they are looked up like any name.
    try {
        panel->SetActionValue("AppName", "x");
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.message(), "Can not find action AppName");
    }
}

TEST_F(ValuesTest, WritableSystemNames)
{
    loadApp(false);
    using namespace Pelmora;
    const QList<QPair<QString, TSharedText*>> servers = {
        {"NetServer", &NetServer}, {"IntegrationServer", &IntegrationServer}, {"CdsApiServer", &CdsApiServer},
        {"CdsServer", &CdsServer}, {"CdsUserName", &CdsUserName}, {"CdsPassword", &CdsPassword},
        {"Language", &Language}, {"ClientName", &ClientName}, {"LastScan", &LastScan},
    };
    // Each of these names stores the written text in its Pelmora global.
    for (const auto& s : servers) {
        panel->SetActionValue(s.first, s.first + "-new");
        EXPECT_EQ(s.second->get(), s.first + "-new");
    }
    LastError = "old";
    // Writing LastError clears it, whatever text is given.
    panel->SetActionValue("LastError", "whatever");
    EXPECT_TRUE(LastError.isEmpty());

    // SyncInterval parses its text as an integer and asks the host once to reset the timer; a
    // non-number raises EConvertError and keeps the old interval.
    host.calls.clear();
    panel->SetActionValue("SyncInterval", "15");
    EXPECT_EQ(SyncInterval, 15);
    EXPECT_EQ(host.count("SetSyncTimer"), 1);
    EXPECT_THROW(panel->SetActionValue("SyncInterval", "soon"), EConvertError);
    EXPECT_EQ(SyncInterval, 15);
}

TEST_F(ValuesTest, PasswordIsMaskedInTheDebugLog)
{
    loadApp(false);
    panel->SetActionValue("CdsPassword", "s3cret");
    panel->SetActionValue("V", "visible");
    QStringList logged;
    // The debug log records each write as name to value, with the password shown as six stars
    // while the stored value is the real one.
    for (const auto& e : host.debugLog)
        if (e.first == "set value") logged << e.second;
    EXPECT_EQ(logged, (QStringList{"CdsPassword to ******", "V to visible"}));
    EXPECT_EQ(Pelmora::CdsPassword.get(), "s3cret");
}

TEST_F(ValuesTest, VariablesAndSystemValuesAreSafeFromAnotherThread)
{
    loadApp(false);
    constexpr int Rounds = 20000;
    // Each thread writes one variable and a system name while the other reads them, 20000 rounds
    // each; afterwards every name must hold its writer's last value.
    std::thread sync([&] {
        for (int i = 0; i < Rounds; ++i) {
            panel->SetActionValue("V", QString::number(i));
            panel->SetActionValue("NetServer", QString::number(i));
            (void)panel->GetActionValueEx("N", nullptr);
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        panel->SetActionValue("N", QString::number(i));
        (void)panel->GetActionValueEx("V", nullptr);
        (void)panel->GetActionValueEx("NetServer", nullptr);
    }
    sync.join();
    EXPECT_EQ(panel->GetActionValueEx("V", nullptr), QString::number(Rounds - 1));
    EXPECT_EQ(panel->GetActionValueEx("N", nullptr), QString::number(Rounds - 1));
    EXPECT_EQ(Pelmora::NetServer.get(), QString::number(Rounds - 1));
}

// The background run writes system names on the synchronisation thread: the timer and the
// drop-down editor are only touched on the main thread.
TEST_F(ValuesTest, WindowWorkOfABackgroundWriteIsDoneOnTheMainThread)
{
    // Counts timer calls and notes whether any came from a thread other than the application's.
    struct ThreadHost : RecordingHost {
        std::atomic<int> timerCalls{0};
        std::atomic<bool> offMainThread{false};
        void SetSyncTimer() override
        {
            ++timerCalls;
            if (QThread::currentThread() != qApp->thread()) offMainThread = true;
        }
    } threadHost;
    // The recording host is swapped in before loading and restored at the end, so later cases see
    // the usual host.
    SetMainHost(&threadHost);
    threadHost.SetActivePanel(panel.get());
    loadApp(false);

    struct Editor : IDropDown {
        QString text;
        std::atomic<bool> offMainThread{false};
        QString GetDropDownText() override { return text; }
        void SetDropDownText(const QString& t) override
        {
            if (QThread::currentThread() != qApp->thread()) offMainThread = true;
            text = t;
        }
        TOrigin GetDropDownOrigin() override { return {}; }
        QString GetDropDownOwner() override { return QString(); }
    };
    Editor editor;
    Pelmora::DropDownInput = &editor;

    std::thread sync([&] {
        panel->SetActionValue("SyncInterval", "30");
        panel->SetActionValue("DropDownInput", "typed");
    });
    sync.join();
    // The timer call and the drop-down write wait in the main thread's queue until processEvents
    // runs.
    EXPECT_EQ(Pelmora::SyncInterval, 30);  // the value itself is there at once
    processEvents();
    EXPECT_EQ(threadHost.timerCalls, 1);
    EXPECT_FALSE(threadHost.offMainThread);
    EXPECT_EQ(editor.text, "typed");
    EXPECT_FALSE(editor.offMainThread);
    Pelmora::DropDownInput.clear();
    SetMainHost(&host);
}

// An action's value written by the background run reaches the action on the main thread; the
// writer waits for it, and an abort asked for meanwhile ends that wait.
TEST_F(ValuesTest, ActionValueWrittenFromTheBackgroundIsSetOnTheMainThread)
{
    loadApp(false);
    TScriptedAction* a = Scripted(*panel, "A");
    std::atomic<bool> written{false};
    std::thread sync([&] {
        panel->SetActionValue("A.s", "from sync");
        written = true;
    });
    while (!written) processEvents();
    sync.join();
    EXPECT_EQ(a->SubValues.value("s"), "from sync");
    // SetValueThread records which thread applied the value.
    EXPECT_EQ(a->SetValueThread, qApp->thread());

    // With SyncAbort set the writer stops waiting, so join returns at once; the queued write still
    // lands at the next processEvents.
    Pelmora::SyncAbort = true;
    std::thread aborted([&] { panel->SetActionValue("A", "late"); });
    aborted.join();  // returns although this thread handled nothing
    processEvents();
    EXPECT_EQ(a->Value, "late");
}

TEST_F(ValuesTest, ExpressionsReadNamesAgainAtEveryEvaluation)
{
    loadApp(false);
    Pelmora::GlobalVariableList.append("G", "1");
    TScriptedAction* a = Scripted(*panel, "A");
    // Names are looked up at each evaluation: A=2 gives 2*3-1=5, then A=5 gives 5*3-1=14.
    for (const char* value : {"2", "5"}) {
        a->Value = value;
        EXPECT_EQ(panel->CalcExpression("A * 3 - G").toDouble(), QString(value).toDouble() * 3 - 1);
    }
    // The background run keeps its own prepared expressions and reads the same names.
    a->Value = "7";
    double background = 0;
    // Evaluated on another thread with A=7: 7*3-1=20.
    std::thread sync([&] { background = panel->CalcExpression("A * 3 - G").toDouble(); });
    sync.join();
    EXPECT_EQ(background, 20);
    // A name that is gone by the next evaluation is the host's error, as in a fresh parse.
    Pelmora::GlobalVariableList.clear();
    try {
        panel->CalcExpression("A * 3 - G");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("Can not find action G"), -1) << e.what();
    }
}

TEST_F(ValuesTest, ExpressionsReadNamesAsTexts)
{
    loadApp(false);
    // With A=12 as text, A + 1 joins to 121 while A * 2 gives 24.
    Scripted(*panel, "A")->Value = "12";
    // A text: "+" joins, "*" converts.
    EXPECT_EQ(panel->CalcExpression("A + 1").toString(), "121");
    EXPECT_EQ(panel->CalcExpression("A * 2").toDouble(), 24);
    EXPECT_EQ(panel->CalcExpression("V").toString(), "v-value");
    // A value that looks numeric still comes back typed as text.
    EXPECT_TRUE(panel->CalcExpression("A").isText());
    try {
        panel->CalcExpression("Unknown * 2");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("Can not find action Unknown"), -1) << e.what();
    }
    // A second call starts with a clean evaluator.
    EXPECT_EQ(panel->CalcExpression("2 * 3").toDouble(), 6);
}
