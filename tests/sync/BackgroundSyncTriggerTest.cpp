/*
 * Checks that the background sync trigger starts one cycle. The gate holds that cycle at its ping,
 * so the second activation meets a running cycle. After the gate opens exactly one ping has
 * happened, and no debug info is left.
 */
#include "SyncFixture.h"
#include "triggers/TriggerStartBackgroundSync.h"

TEST_F(SyncTest, TheBackgroundSyncTriggerStartsOneCycleOfTheMainApp)
{
    TAppPanel sub;
    sub.PreviousPanel = panel.get();
    TTriggerStartBackgroundSync t(&sub);
    t.AppPanel = &sub;
    t.FName = "Bg";

    Gate gate;
    int pings = 0;
    beforePing = [&] {
        ++pings;
        gate.arrive();
    };
    Pelmora::SyncInfo = QString();
    EXPECT_EQ(t.Activate(false), faContinue);
    EXPECT_TRUE(Pelmora::SyncRunning);
    ASSERT_TRUE(gate.waitArrived());
    EXPECT_EQ(t.Activate(false), faContinue) << "a second activation while the cycle runs";
    gate.open();
    waitCycleEnd();
    EXPECT_EQ(pings, 1);
    QStringList info;
    t.GetDebuginfo(info);
    EXPECT_TRUE(info.isEmpty());
}
