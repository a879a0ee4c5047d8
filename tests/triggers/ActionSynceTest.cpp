/*
 * Checks the Synce control action, which reads its list as groups of four parts (trigger name,
 * activate flag, deactivate flag, a fourth part) and switches the named triggers. Scripted
 * triggers A, B and C write each call into a shared log as "+name" or "-name" and answer Activate
 * with a chosen flow value, so each table row can compare the call order and the action's result.
 * The other two tests run the action against a real timer trigger and load it from an app
 * definition.
 */
#include "actions/ActionSynce.h"
#include "triggers/TriggerFixture.h"
#include "triggers/TriggerTimer.h"

class ActionSynceTest : public TriggerTest {
protected:
    // Scripted triggers A, B, C and the control action "Ctl" with the given list.
    TActionSynce* loadControl(const QString& list)
    {
        // Each row starts from a fresh panel, so triggers and logs from an earlier row do not
        // carry over.
        freshPanel();
        loadWith(
            [](AppBuilder& app) {
                app.trigger("A", "ScriptedTrigger").trigger("B", "ScriptedTrigger").trigger("C", "ScriptedTrigger");
            },
            {});
        auto* ctl = new TActionSynce(panel.get());
        ctl->AppPanel = panel.get();
        ctl->FName = "Ctl";
        ctl->Init({"Ctl", "Synce", P(1, list)});
        return ctl;
    }
};

TEST_F(ActionSynceTest, SwitchesOffFirstThenOnAndTheLastWaitOrStopDecides)
{
    // Each row gives the list, the answers of A and B to Activate, the expected log and the
    // expected result. In the first row "A;1;0;x;B;0;1;x" logs "-B" before "+A": every
    // deactivation runs before any activation, whatever the list order.
    const struct {
        const char* list;
        TFlowAction answerA, answerB;
        QStringList calls;
        TFlowAction result;
    } cases[] = {
        {"A;1;0;x;B;0;1;x", faNext, faNext, {"-B", "+A"}, faNext},
        {"A;1;1;x", faNext, faNext, {"-A", "+A"}, faNext},
        {"Nowhere;1;1;x;B;1;0;x", faNext, faNext, {"+B"}, faNext},
        {"A;1;0;x;B;1;0;x", faWait, faNext, {"+A", "+B"}, faWait},
        {"A;1;0;x;B;1;0;x", faStop, faWait, {"+A", "+B"}, faWait},
        {"A;1;0;x;B;1;0;x", faWait, faStop, {"+A", "+B"}, faStop},
        {"A;1;0;x;B;1;0;x", faContinue, faContinue, {"+A", "+B"}, faNext},
        {"A;0;0;x;B;2;yes;x", faNext, faNext, {}, faNext},
        {"A;1;0;x;B;1", faNext, faNext, {"+A"}, faNext},  // an incomplete group is ignored
        {"", faNext, faNext, {}, faNext},
    };
    for (const auto& c : cases) {
        TActionSynce* ctl = loadControl(c.list);
        QStringList calls;
        // CallLog points at this loop's local list.
        for (const char* n : {"A", "B", "C"}) ScriptedTrigger(*panel, n)->CallLog = &calls;
        ScriptedTrigger(*panel, "A")->ActivateAnswer = c.answerA;
        ScriptedTrigger(*panel, "B")->ActivateAnswer = c.answerB;
        EXPECT_EQ(ctl->Execute(false), c.result) << c.list;
        EXPECT_EQ(calls, c.calls) << c.list;
        // Reset before the local list goes out of scope, so no trigger keeps a pointer to it.
        for (const char* n : {"A", "B", "C"}) ScriptedTrigger(*panel, n)->CallLog = nullptr;
    }
}

TEST_F(ActionSynceTest, RunsAsAnActionOfTheAppAndRestartsATimer)
{
    loadWith([](AppBuilder& app) {
        app.trigger("Tick", "On timer", {P(2, "Fired"), P(3, "400")});
    });
    auto* timer = trigger<TTriggerTimer>("Tick");
    ASSERT_NE(timer, nullptr);
    timer->Activate(false);
    // After 250 ms of the 400 ms interval, less than 300 ms remain; a later reading above 300
    // therefore shows the timer was restarted.
    settle(250);
    ASSERT_TRUE(timer->FTimer.isActive());
    EXPECT_LT(timer->FTimer.remainingTime(), 300);

    panel->FActions.append(new TActionSynce(panel.get()));
    auto* ctl = static_cast<TActionSynce*>(panel->FActions.last());
    ctl->AppPanel = panel.get();
    ctl->Init({"Ctl", "Synce", P(1, "Tick;1;1;x")});
    EXPECT_EQ(ctl->Execute(false), faNext);
    EXPECT_GT(timer->FTimer.remainingTime(), 300) << "both flags start the interval anew";
    // The restart only resets the interval, and "Fired" runs once the timer next expires.
    EXPECT_TRUE(kinds.executed().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return kinds.executed() == QStringList{"Fired"}; }));
}

TEST_F(ActionSynceTest, LoadsFromTheDefinitionAndDescribesItsEntries)
{
    AppBuilder app;
    app.trigger("Tick", "On timer", {P(2, "Fired"), P(3, "500")})
        .screen("One")
        .action("Ctl", "Synce", {P(1, "Tick;1;0;x;Gone;1;0;x;Tick;0;1;x")})
        .action("Start", "Scripted");
    load(app);
    auto* ctl = dynamic_cast<TActionSynce*>(panel->FindAction("Ctl"));
    ASSERT_NE(ctl, nullptr);
    QStringList info;
    ctl->GetDebuginfo(info);
    // The unknown "Gone" is still listed, but without the detail lines that the timer entry gets.
    EXPECT_EQ(info, (QStringList{"Activate Tick", "  Interval: 500", "  Goto: Fired", "Activate Gone",
                                 "Deactivate Tick"}));
    EXPECT_EQ(ctl->GetImageIndex(), 14);
    EXPECT_EQ(ctl->GetValue("x", nullptr), "");
    // The app's run went through the control action: switched off, then on again.
    EXPECT_EQ(kinds.executed(), QStringList{"Start"});
    // The list ends with a deactivation of Tick, but deactivations run first, so the timer is left
    // running.
    EXPECT_TRUE(trigger<TTriggerTimer>("Tick")->FTimer.isActive());
}
