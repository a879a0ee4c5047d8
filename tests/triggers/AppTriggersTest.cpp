/*
 * Tests four app triggers loaded from a built app definition: key press, clear screen, net server
 * message and focus table. Each test activates its trigger directly and checks what changed on the
 * panel, which actions ran (kinds.executed()) and the lines that GetDebuginfo writes. The
 * key-press tests also go through the panel's IsShortcutKey and show that a jump waits while a run
 * is in progress.
 */
#include "platform/DateTimeFormat.h"
#include "support/FakeHttpServer.h"
#include "triggers/TriggerClearScreen.h"
#include "triggers/TriggerFixture.h"
#include "triggers/TriggerFocusTable.h"
#include "triggers/TriggerKeyPress.h"
#include "triggers/TriggerNetMessage.h"

class AppTriggersTest : public TriggerTest {};


TEST_F(AppTriggersTest, KeyPressJumpsOnTheFirstMatchingEntry)
{
    // unused; character; target; key code
    const QString keys = "k;a;Fired;65;k;A;Other;65;k;;Other;113;k;+;Fired;107;k;+;Other;107;k;x";
    loadWith([&](AppBuilder& app) { app.trigger("Keys", "KeyPress", {P(2, keys)}); });
    auto* t = trigger<TTriggerKeyPress>("Keys");
    ASSERT_NE(t, nullptr);
    // The string has 22 parts: five complete groups of four and the two parts "k;x".
    ASSERT_EQ(t->FKeys.size(), 5u) << "a trailing incomplete group is ignored";
    EXPECT_EQ(t->KeyUp(65, QChar('a')), 0) << "inactive until activated";
    EXPECT_EQ(t->Activate(false), faContinue);

    // An entry with an empty character matches only a key that arrives without one, so 113 with
    // 'q' is not taken.
    const struct {
        quint16 key;
        QChar ch;
        int used;
        const char* target;
    } cases[] = {
        {65, QChar('a'), 1, "Fired"},
        {65, QChar('A'), 1, "Other"},   // case matters
        {65, QChar('b'), 0, ""},
        {65, QChar(), 1, "Fired"},      // no character: the code alone, first entry
        {113, QChar(), 1, "Other"},     // F2
        {113, QChar('q'), 0, ""},
        {107, QChar('+'), 1, "Fired"},  // two entries for one key: the first wins
        {66, QChar('a'), 0, ""},
    };
    for (const auto& c : cases) {
        kinds.clearExecuted();
        // KeyUp returns 1 when an entry took the key and 0 otherwise; the key and character code
        // are streamed to identify a failing row.
        EXPECT_EQ(t->KeyUp(c.key, c.ch), c.used) << c.key << " " << int(c.ch.unicode());
        EXPECT_EQ(kinds.executed(), c.used ? QStringList{c.target} : QStringList{}) << c.key;
    }
    QStringList info;
    t->GetDebuginfo(info);
    EXPECT_EQ(info.first(), "  a goto Fired");
    // One line per entry.
    EXPECT_EQ(info.size(), 5);

    t->Deactivate();
    EXPECT_EQ(t->KeyUp(65, QChar('a')), 0);
}

TEST_F(AppTriggersTest, TheWindowOffersKeysUntilAScreenChangeEndsTheListening)
{
    for (const bool autoDeactivate : {false, true}) {
        // Two passes, one with P(215, "1") among the items; freshPanel drops the panel of the
        // previous pass.
        freshPanel();
        QStringList items{P(2, "k;a;Fired;65")};
        if (autoDeactivate) items << P(215, "1");
        loadWith([&](AppBuilder& app) { app.trigger("Keys", "KeyPress", items); });
        trigger<TTriggerKeyPress>("Keys")->Activate(false);
        EXPECT_TRUE(panel->IsShortcutKey(65, QChar('a')));  // jumps to screen "Two"
        // A second press is still taken only without that item; with it, the screen change from
        // the first jump ended the listening.
        EXPECT_EQ(panel->IsShortcutKey(65, QChar('a')), !autoDeactivate) << autoDeactivate;
    }
}

TEST_F(AppTriggersTest, KeyPressWaitsForTheRunningRun)
{
    loadWith([](AppBuilder& app) { app.trigger("Keys", "KeyPress", {P(2, "k;;Fired;13")}); });
    auto* t = trigger<TTriggerKeyPress>("Keys");
    t->Activate(false);
    panel->FRunning = true;
    // The entry's character is empty, so a key that carries QChar(13) does not match it.
    EXPECT_EQ(t->KeyUp(13, QChar(13)), 0) << "the key is not the listed character";
    // The key is taken while FRunning is set, but the jump is held back: nothing runs within 250
    // ms, and "Fired" runs only after the run has ended.
    EXPECT_EQ(t->KeyUp(13, QChar()), 1);
    settle(250);
    EXPECT_TRUE(kinds.executed().isEmpty());
    panel->FRunning = false;
    EXPECT_TRUE(WaitUntil([&] { return kinds.executed() == QStringList{"Fired"}; }));
}

TEST_F(AppTriggersTest, AKeyCodeThatIsNoNumberFailsTheLoad)
{
    AppBuilder app;
    app.trigger("Keys", "KeyPress", {P(2, "k;a;Fired;F2")}).screen("One").action("Start", "Scripted");
    // The key-code part is converted as a number during the load, so "F2" makes the load throw
    // EConvertError.
    EXPECT_THROW(load(app), EConvertError);
}

TEST_F(AppTriggersTest, ClearScreenNotifiesTheShownScreensActions)
{
    for (const bool alsoSearch : {false, true}) {
        QStringList items;
        if (alsoSearch) items << P(190, "1");
        freshPanel();
        loadWith([&](AppBuilder& app) { app.trigger("Clr", "Clear Screen", items); });
        auto* t = trigger<TTriggerClearScreen>("Clr");
        // Clears what the load already sent, so only the notification from Activate is counted.
        for (const char* a : {"Start", "Fired"}) Scripted(*panel, a)->Notifications.clear();
        EXPECT_EQ(t->Activate(false), faContinue);
        const auto& start = Scripted(*panel, "Start")->Notifications;
        ASSERT_EQ(start.size(), 1);
        EXPECT_EQ(start.first().first, ntClear);
        // The notification text is "all" only when P(190, "1") is set, and the debug line shows -1
        // or 0 to match.
        EXPECT_EQ(start.first().second, alsoSearch ? "all" : "");
        EXPECT_TRUE(Scripted(*panel, "Fired")->Notifications.isEmpty()) << "another screen's action";
        QStringList info;
        t->GetDebuginfo(info);
        EXPECT_EQ(info, QStringList{alsoSearch ? "  Also search: -1" : "  Also search: 0"});
    }
}

TEST_F(AppTriggersTest, ServerMessageTakesTheActionsValue)
{
    // "Note=shift 2" gives the action Note its value. Activate copies that value into
    // FServerMessage, and Deactivate leaves it there.
    loadWith([](AppBuilder& app) { app.trigger("Msg", "Net Server Message", {P(2, "Note")}); }, {"Note=shift 2"});
    auto* t = trigger<TTriggerNetMessage>("Msg");
    EXPECT_EQ(panel->FServerMessage.get(), "");
    EXPECT_EQ(t->Activate(false), faContinue);
    EXPECT_EQ(panel->FServerMessage.get(), "shift 2");
    t->Deactivate();
    EXPECT_EQ(panel->FServerMessage.get(), "shift 2");
    QStringList info;
    t->GetDebuginfo(info);
    EXPECT_EQ(info, QStringList{"  Message: Note"});
}

TEST_F(AppTriggersTest, FocusTableLeavesTheFocusWithoutASelectableTable)
{
    loadWith([](AppBuilder& app) { app.trigger("Focus", "Focus table", {P(230, "Other")}); });
    auto* t = trigger<TTriggerFocusTable>("Focus");
    // Start is no table, so Activate leaves FocusedTable where it was, while Deactivate clears it
    // to nullptr.
    Pelmora::FocusedTable = panel->FindAction("Start");
    EXPECT_EQ(t->Activate(false), faContinue);
    EXPECT_EQ(static_cast<IAction*>(Pelmora::FocusedTable), panel->FindAction("Start"))
        << "an action that is no table changes nothing";
    t->Deactivate();
    EXPECT_EQ(static_cast<IAction*>(Pelmora::FocusedTable), nullptr);
    QStringList info;
    t->GetDebuginfo(info);
    EXPECT_EQ(info, QStringList{"  Focus table: Other"});
}
