/*
 * Tests the scale, serial-port and GPS triggers. ScaleTest checks that the scale connects after a
 * timer, registers itself as the global scale listener and writes only changed weights into its
 * target action, also when it is switched on and off from a background run on a window whose edit
 * has the focus. GpsTest gives TTriggerGps a factory that builds a StandInSource, so each test can
 * send fixes by hand. Each activation starts the source, takes one fix in the current decimal
 * form, stops the sensor and jumps to Found.
 */
#include "DeviceFixture.h"

#include "platform/FormatSettings.h"
#include "triggers/TriggerComPort.h"
#include "triggers/TriggerGps.h"
#include "triggers/TriggerSkale.h"
#include "support/BackgroundRun.h"
#include "support/CrossThreadWarnings.h"
#include "support/Waiting.h"

#include <QLineEdit>

#include <QGeoPositionInfoSource>


// ---- scale ---------------------------------------------------------------------------------

class ScaleTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        load(AppBuilder()
                 .trigger("Scale", "Skale", {P(318, "Weight")})
                 .screen("One")
                 .action("Wait", "Scripted")
                 .action("Weight", "Scripted"));
        scale = trigger<TTriggerSkale>("Scale");
        ASSERT_NE(scale, nullptr);
        // A short interval keeps the connect delay in tests to about 30 ms.
        scale->FTimer.setInterval(30);
        // "unset" makes any write by the trigger visible.
        Scripted(*panel, "Weight")->Value = "unset";
    }
    TTriggerSkale* scale = nullptr;
};

TEST_F(ScaleTest, ConnectsAfterTheDelayAndListensUntilDeactivated)
{
    EXPECT_EQ(scale->Activate(false), faNext);
    EXPECT_EQ(Pelmora::SkaleInfo.get(), "Connecting...");
    EXPECT_EQ(Pelmora::SkaleListener.get(), static_cast<ISkaleInterface*>(scale));
    EXPECT_TRUE(WaitUntil([] { return Pelmora::SkaleInfo.get() == "Connected"; }, 2000));

    scale->Deactivate();
    EXPECT_EQ(Pelmora::SkaleInfo.get(), "Disconnected");
    EXPECT_EQ(Pelmora::SkaleListener.get(), nullptr);

    QStringList info;
    scale->GetDebuginfo(info);
    EXPECT_EQ(info, QStringList{"  Weight: Weight"});
    // Simulate answers 0 for the scale.
    EXPECT_EQ(scale->Simulate(), 0);
}

TEST_F(ScaleTest, DeactivatingBeforeTheConnectionStaysDisconnected)
{
    scale->Activate(false);
    scale->Deactivate();
    // Waits 80 ms, well beyond the 30 ms timer, so a connect that was wrongly still pending would
    // have changed the state.
    WaitUntil([] { return false; }, 80);
    EXPECT_EQ(Pelmora::SkaleInfo.get(), "Disconnected");
}

TEST_F(ScaleTest, OnlyAChangedWeightIsWritten)
{
    scale->Activate(false);
    const struct {
        int weight;
        const char* target;  // the target's value afterwards
    } steps[] = {
        {0, "unset"},  // equal to the start value
        {1250, "1250"},
        {1250, "1250"},
        {-3, "-3"},
        {0, "0"},
    };
    // The 0 equals the trigger's start value, and the second 1250 repeats the first, so neither
    // writes anything.
    for (const auto& s : steps) {
        Pelmora::SkaleListener->OnWeight(s.weight);
        EXPECT_EQ(Scripted(*panel, "Weight")->Value, s.target) << s.weight;
    }
    // A repeated weight must not overwrite what the app put there since.
    Scripted(*panel, "Weight")->Value = "edited";
    // A repeated 0 must leave the app's own value alone.
    Pelmora::SkaleListener->OnWeight(0);
    EXPECT_EQ(Scripted(*panel, "Weight")->Value, "edited");
}

TEST_F(ScaleTest, DestructionEndsTheListening)
{
    scale->Activate(false);
    // Taken out of the panel's trigger list first, so the panel does not keep a pointer to the
    // deleted trigger.
    panel->FTriggers.removeOne(scale);
    delete scale;
    EXPECT_EQ(Pelmora::SkaleListener.get(), nullptr);
}

// A main window whose edit field has the focus.
class FocusHost : public RecordingHost {
public:
    // The window is shown and the edit focused, so the trigger runs with the focus in the host
    // window.
    FocusHost()
    {
        window.resize(200, 100);
        edit.setParent(&window);
        window.show();
        edit.setFocus();
    }
    QWidget* HostWidget() override { return &window; }
    QWidget window;
    QLineEdit edit;
};

// Switched on and off by a trigger control in a background run: the timer, the focus and the
// screen's outputs are served on the main thread.
TEST_F(ScaleTest, ATriggerControlInABackgroundRunWorksOnTheMainThread)
{
    FocusHost focusHost;
    SetMainHost(&focusHost);
    focusHost.SetActivePanel(panel.get());
    load(AppBuilder()
             .trigger("Scale", "Skale", {P(318, "Weight")})
             .screen("One")
             .action("Wait", "Scripted")
             .action("Weight", "Scripted")
             .screen("On")
             .action("SwitchOn", "Synce", {P(1, "Scale;1;0;0")})
             .action("Stop", "Holde")
             .screen("Off")
             .action("SwitchOff", "Synce", {P(1, "Scale;0;1;0")}));
    scale = trigger<TTriggerSkale>("Scale");
    ASSERT_NE(scale, nullptr);
    // The trigger is fetched again because load built a new one; the old pointer is stale.
    scale->FTimer.setInterval(30);

    // Records warnings about objects used from the wrong thread, and there must be none.
    CrossThreadWarnings warnings;
    EXPECT_EQ(RunInBackground(*panel, "On"), "");
    EXPECT_EQ(Pelmora::SkaleListener.get(), static_cast<ISkaleInterface*>(scale));
    EXPECT_TRUE(WaitUntil([] { return Pelmora::SkaleInfo.get() == "Connected"; }, 2000))
        << Pelmora::SkaleInfo.get().toStdString();

    EXPECT_EQ(RunInBackground(*panel, "Off"), "");
    EXPECT_EQ(Pelmora::SkaleInfo.get(), "Disconnected");
    EXPECT_EQ(Pelmora::SkaleListener.get(), nullptr);
    // Switching off also stops the connect timer.
    EXPECT_FALSE(scale->FTimer.isActive());
    EXPECT_EQ(warnings.texts(), QStringList{});
    // Restores the fixture's own host, because focusHost is destroyed at the end of this test.
    SetMainHost(&host);
}

TEST_F(ScaleTest, TheSerialPortTriggerOnlyAnswers)
{
    load(AppBuilder().trigger("Com", "ComPort").screen("One").action("Wait", "Scripted"));
    auto* com = trigger<TTriggerComPort>("Com");
    ASSERT_NE(com, nullptr);
    // The serial port trigger answers activation with faNext, has no debug lines, and simulates 0.
    EXPECT_EQ(com->Activate(false), faNext);
    QStringList info;
    com->GetDebuginfo(info);
    EXPECT_TRUE(info.isEmpty());
    EXPECT_EQ(com->Simulate(), 0);
}

// ---- GPS -----------------------------------------------------------------------------------

// A location source that delivers the fixes a test gives it.
class StandInSource : public QGeoPositionInfoSource {
public:
    explicit StandInSource(QObject* parent) : QGeoPositionInfoSource(parent) {}
    // Tests read running to see whether the trigger has the sensor on, and starts to count how
    // often it was switched on.
    bool running = false;
    int starts = 0;

    void fix(double lat, double lng)
    {
        emit positionUpdated(QGeoPositionInfo(QGeoCoordinate(lat, lng), QDateTime::currentDateTime()));
    }
    QGeoPositionInfo lastKnownPosition(bool = false) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override
    {
        running = true;
        ++starts;
    }
    void stopUpdates() override { running = false; }
    void requestUpdate(int = 0) override {}
};

class GpsTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The factory keeps the source it made, so tests can call fix on it.
        TTriggerGps::SetSourceFactory([this](QObject* parent) { return source = new StandInSource(parent); });
        kinds.on("Found", [](TScriptedAction&) { return faStop; });
        loadGps(gpsApp());
    }
    // The trigger writes its fix into Lat and Lng and jumps to Found.
    static AppBuilder gpsApp()
    {
        return AppBuilder()
            .trigger("Gps", "Gps", {P(2, "Found"), P(306, "Lat"), P(307, "Lng")})
            .screen("One")
            .action("Wait", "Scripted")
            .action("Lat", "Scripted")
            .action("Lng", "Scripted")
            .screen("Two")
            .action("Found", "Scripted");
    }
    void loadGps(const AppBuilder& app)
    {
        load(app);
        gps = trigger<TTriggerGps>("Gps");
        ASSERT_NE(gps, nullptr);
        kinds.clearExecuted();
    }
    void TearDown() override
    {
        // Resets the factory so other tests get the normal source.
        TTriggerGps::SetSourceFactory(nullptr);
        DeviceTest::TearDown();
    }
    TTriggerGps* gps = nullptr;
    StandInSource* source = nullptr;
};

TEST_F(GpsTest, OneFixPerActivationInTheLocalNumberForm)
{
    const struct {
        QChar separator;
        const char* lat;
        const char* lng;
    } locales[] = {{'.', "52.5205", "-13.25"}, {',', "52,5205", "-13,25"}};
    for (const auto& l : locales) {
        FormatSettings fs;
        fs.DecimalSeparator = l.separator;
        setFormatSettings(fs);
        kinds.clearExecuted();
        EXPECT_EQ(gps->Activate(false), faContinue);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(source->running);
        source->fix(52.5205, -13.25);
        EXPECT_FALSE(source->running) << "the sensor goes off after its fix";
        EXPECT_EQ(Scripted(*panel, "Lat")->Value, l.lat);
        EXPECT_EQ(Scripted(*panel, "Lng")->Value, l.lng);
        EXPECT_EQ(kinds.executed(), QStringList{"Found"});

        // A second fix in the same activation changes nothing.
        source->fix(1, 2);
        EXPECT_EQ(Scripted(*panel, "Lat")->Value, l.lat) << "a second fix of one activation is ignored";
        EXPECT_EQ(kinds.executed(), QStringList{"Found"});
    }
    // Two activations start the same source twice: it is made once and reused.
    EXPECT_EQ(source->starts, 2) << "one source serves every activation";

    QStringList info;
    gps->GetDebuginfo(info);
    EXPECT_EQ(info, (QStringList{"  Goto: Found", "  Lat: Lat", "  Lng: Lng"}));
}

TEST_F(GpsTest, AFixAfterDeactivationIsIgnored)
{
    gps->Activate(false);
    gps->Deactivate();
    EXPECT_FALSE(source->running);
    source->fix(10, 20);
    EXPECT_EQ(Scripted(*panel, "Lat")->Value, "");
    EXPECT_TRUE(kinds.executed().isEmpty());
}

TEST_F(GpsTest, NoLocationSourceIsLoggedNotThrown)
{
    // With a factory that makes no source, activation logs a GPS error and still returns
    // faContinue.
    TTriggerGps::SetSourceFactory([](QObject*) -> QGeoPositionInfoSource* { return nullptr; });
    EXPECT_EQ(gps->Activate(false), faContinue);
    EXPECT_TRUE(GetLastErrorText().contains("GPS error")) << GetLastErrorText().toStdString();
}

// Switched on by a trigger control in a background run: the source is made and started on the
// main thread, under the trigger, and its fix moves the foreground run.
TEST_F(GpsTest, ATriggerControlInABackgroundRunStartsTheSourceOnTheMainThread)
{
    // loadGps builds a new app, so gps and source refer to the trigger and source it makes.
    loadGps(gpsApp().screen("On").action("SwitchOn", "Synce", {P(1, "Gps;1;0;0")}));

    CrossThreadWarnings warnings;
    EXPECT_EQ(RunInBackground(*panel, "On"), "");
    ASSERT_NE(source, nullptr);
    // The source must live on the main thread, with the trigger as its parent, even though a
    // background run switched it on.
    EXPECT_EQ(source->thread(), qApp->thread());
    EXPECT_EQ(source->parent(), gps);
    EXPECT_TRUE(source->running);
    EXPECT_EQ(warnings.texts(), QStringList{});

    // The fix reaches the foreground run: Lat is written and Found runs.
    source->fix(1.5, 2.5);
    EXPECT_EQ(Scripted(*panel, "Lat")->Value, "1.5");
    EXPECT_EQ(kinds.executed(), QStringList{"Found"});
}
