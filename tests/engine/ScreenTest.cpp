/*
 * Exercises TActionScreen and TAppPanel's screen switching. Screens are declared in AppBuilder
 * text through numbered items, loaded with InitFromText or the fixture's load, and then reached by
 * running into them or by GotoAction. The tests check screen kind and geometry, which screen is
 * active, shown, hidden or disabled, and the ntChangeScreen, ntPrepareScreen and ntClear notices
 * that actions and triggers receive. They also check popup history and blur, and frame placement.
 * The SubAppTest part stores apps through DatabaseEngineTest and follows a sub-app panel back to
 * its opener; the last tests cover background pictures and the black uncovered panel area.
 */
#include "EngineFixture.h"

#include "engine/PelmoraDatabase.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include "library/PelmoraUtilsPaths.h"

using ScreenTest = EngineTest;

namespace {

// Returns null when the name is missing or belongs to an action that is not a screen.
TActionScreen* ScreenOf(TAppPanel& panel, const QString& name)
{
    return dynamic_cast<TActionScreen*>(panel.FindAction(name));
}

}  // namespace

TEST_F(ScreenTest, KindFromTheScreenLine)
{
    struct Case {
        QStringList items;
        TScreenType type;
        bool blur;
    };
    // Each row pairs screen items with the kind and blur they must produce; a value of true
    // instead of 1 leaves the screen normal.
    const QList<Case> cases = {
        {{}, stNormal, false},
        {{P(251, "1"), P(146, "1"), P(277, "1")}, stHidden, false},
        {{P(146, "1"), P(277, "1")}, stPopup, true},
        {{P(146, "1")}, stPopup, false},
        {{P(286, "1"), P(288, "1")}, stAutoComplete, false},
        {{P(288, "1")}, stFrame, false},
        {{P(146, "true")}, stNormal, false},
    };
    for (const Case& c : cases) {
        // A fresh panel per row, so screens from earlier rows cannot be found.
        TAppPanel p;
        p.resize(240, 320);
        AppBuilder app;
        app.screen("S", c.items + QStringList{P(147, "10"), P(148, "20"), P(150, "100"), P(149, "50")});
        p.InitFromText("Form", app.text(), false);
        TActionScreen* s = ScreenOf(p, "S");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->FScreenType, c.type) << c.items.join('|').toStdString();
        EXPECT_EQ(s->FBlurBackground, c.blur);
        // The four fixed items give the rect 10,20,100,50, which only the other kinds take; normal
        // and hidden screens fill the whole 240 by 320 panel.
        const QRect expected = (c.type == stNormal || c.type == stHidden) ? p.rect() : QRect(10, 20, 100, 50);
        EXPECT_EQ(s->geometry(), expected);
        EXPECT_EQ(s->parentWidget(), &p);
    }
}

TEST_F(ScreenTest, ScreenAsAnAction)
{
    AppBuilder app;
    app.screen("S", {P(130, "1"), P(6, "1")});
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    app.action("A", "Scripted");
    load(app, "Form");
    TActionScreen* s = ScreenOf(*panel, "S");
    ASSERT_NE(s, nullptr);
    // HitCounter(1) counts and returns the new total: 1, then 2 unchecked, then 3; HitCounter(0)
    // returns 0 here.
    EXPECT_EQ(s->HitCounter(1), 1);
    s->HitCounter(1);
    EXPECT_EQ(s->HitCounter(1), 3);
    EXPECT_EQ(s->HitCounter(0), 0);
    EXPECT_EQ(s->GetScreen(), s);
    EXPECT_TRUE(s->IsControl());
    EXPECT_EQ(s->GetImageIndex(), 5);
    QStringList info;
    s->GetDebuginfo(info);
    // Debug info lists the screen's flags as True and its type by name.
    EXPECT_EQ(info, (QStringList{"Form screen: True", "Clear: True", "ScreenType: Normal"}));
    // The screen's actions stand under it.
    EXPECT_EQ(panel->FindAction("A")->GetScreen(), s);
}

TEST_F(ScreenTest, NormalScreenChangeBroadcasts)
{
    AppBuilder app;
    app.screen("S1").action("A", "ScriptedElement").screen("S2").action("B", "ScriptedElement");
    app.trigger("T", "ScriptedTrigger");
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(app, "Form");
    TActionScreen* s1 = ScreenOf(*panel, "S1");
    TActionScreen* s2 = ScreenOf(*panel, "S2");
    EXPECT_EQ(panel->ActiveScreen, s1);
    TScriptedAction* a = Scripted(*panel, "A");
    TScriptedAction* b = Scripted(*panel, "B");
    TScriptedTrigger* t = ScriptedTrigger(*panel, "T");
    a->Notifications.clear();
    b->Notifications.clear();
    t->Notifications.clear();

    // Jumping within the active screen sends no notifications.
    panel->GotoAction("A");  // same screen: nothing happens
    EXPECT_TRUE(a->Notifications.isEmpty());
    EXPECT_TRUE(t->Notifications.isEmpty());

    panel->GotoAction("B");
    // Screens count as actions, so B sits at index 3, after S1, A and S2.
    EXPECT_EQ(panel->MainActionPointer, 3);
    EXPECT_EQ(panel->ActiveScreen, s2);
    EXPECT_TRUE(s1->isHidden());
    EXPECT_FALSE(s2->isHidden());
    // Only actions of the screen being left get ntChangeScreen, and only those of the screen
    // entered get ntPrepareScreen; triggers get ntChangeScreen too.
    EXPECT_EQ(a->notified(ntChangeScreen), 1);
    EXPECT_EQ(b->notified(ntChangeScreen), 0);
    EXPECT_EQ(b->notified(ntPrepareScreen), 1);
    EXPECT_EQ(a->notified(ntPrepareScreen), 0);
    EXPECT_EQ(t->Notifications, QList<TNotifyType>{ntChangeScreen});
    ASSERT_FALSE(host.debugLog.isEmpty());
    // The host's debug log gets a change screen entry naming the new screen.
    EXPECT_EQ(host.debugLog.last(), qMakePair(QString("change screen"), QString("Change screen to S2")));
}

TEST_F(ScreenTest, RunningIntoAScreenEntersIt)
{
    AppBuilder app;
    app.screen("S1").action("A", "ScriptedElement").screen("S2").action("B", "ScriptedElement");
    kinds.on("B", [](TScriptedAction&) { return faStop; });
    load(app, "Form");
    // Running past A into S2 changes the screen just as a jump does, so A is told of the change.
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B"}));
    EXPECT_EQ(panel->ActiveScreen, ScreenOf(*panel, "S2"));
    EXPECT_EQ(Scripted(*panel, "A")->notified(ntChangeScreen), 1);
}

TEST_F(ScreenTest, ChangeOfScreenForgetsTheRfidTriggerAndFocusedTable)
{
    AppBuilder app;
    app.screen("S1").action("A", "Scripted").trigger("T", "ScriptedTrigger").screen("S2").action("B", "Scripted");
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(app, "Form");
    // Both globals point into S1, and leaving S1 must clear them.
    Pelmora::CurrentRfidTrigger = ScriptedTrigger(*panel, "T");
    Pelmora::FocusedTable = Scripted(*panel, "A");
    panel->GotoAction("B");
    EXPECT_EQ(Pelmora::CurrentRfidTrigger.get(), nullptr);
    EXPECT_EQ(Pelmora::FocusedTable.get(), nullptr);
}

TEST_F(ScreenTest, HiddenScreenIsNeverShownByAJump)
{
    AppBuilder app;
    app.screen("S1").action("A", "Scripted").screen("H", {P(251, "1")}).action("B", "Scripted");
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(app, "Form");
    TActionScreen* s1 = ScreenOf(*panel, "S1");
    panel->GotoAction("B");
    // The counter still moves to B, but a hidden screen never becomes active or visible, and S1's
    // actions are not told of a change.
    EXPECT_EQ(panel->MainActionPointer, 3);
    EXPECT_EQ(panel->ActiveScreen, s1);
    EXPECT_TRUE(ScreenOf(*panel, "H")->isHidden());
    EXPECT_EQ(Scripted(*panel, "A")->notified(ntChangeScreen), 0);
}

TEST_F(ScreenTest, PopupLiesOverTheScreenAndANormalScreenPopsIt)
{
    AppBuilder app;
    app.screen("S1").action("A", "Scripted");
    app.screen("Plain", {P(146, "1")}).action("P1", "Scripted");
    app.screen("Blurry", {P(146, "1"), P(277, "1")}).action("P2", "Scripted");
    app.screen("S2").action("B", "Scripted");
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(app, "Form");
    TActionScreen* s1 = ScreenOf(*panel, "S1");
    TActionScreen* plain = ScreenOf(*panel, "Plain");
    TActionScreen* blurry = ScreenOf(*panel, "Blurry");

    // A popup becomes the active screen while S1 stays visible but disabled beneath it, and
    // ScreenHistory grows by one.
    panel->GotoAction("P1");
    EXPECT_EQ(panel->ActiveScreen, plain);
    EXPECT_FALSE(s1->isHidden());
    EXPECT_FALSE(s1->isEnabled());
    // Only a popup with blur set blurs the panel.
    EXPECT_FALSE(panel->IsBlurred());
    EXPECT_EQ(Pelmora::ScreenHistory.size(), 1);
    EXPECT_EQ(Scripted(*panel, "P1")->notified(ntPrepareScreen), 1);
    EXPECT_EQ(Scripted(*panel, "A")->notified(ntChangeScreen), 1);

    panel->GotoAction("P2");
    EXPECT_EQ(panel->ActiveScreen, blurry);
    EXPECT_TRUE(panel->IsBlurred());
    EXPECT_FALSE(plain->isEnabled());
    // The new popup is last in the history: the one before it stays.
    EXPECT_EQ(Pelmora::ScreenHistory.size(), 2);

    // A normal screen closes every open popup, lifts the blur and empties the history.
    panel->GotoAction("B");
    EXPECT_EQ(panel->ActiveScreen, ScreenOf(*panel, "S2"));
    EXPECT_FALSE(panel->IsBlurred());
    EXPECT_TRUE(plain->isHidden());
    EXPECT_TRUE(blurry->isHidden());
    EXPECT_TRUE(Pelmora::ScreenHistory.isEmpty());
}

TEST_F(ScreenTest, AutoCompleteScreenDropsDownWithoutChangingTheScreen)
{
    AppBuilder app;
    app.screen("S1").action("A", "Scripted").screen("Drop", {P(286, "1")}).action("D", "Scripted");
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(app, "Form");
    TActionScreen* s1 = ScreenOf(*panel, "S1");
    TActionScreen* drop = ScreenOf(*panel, "Drop");
    // An autocomplete screen is shown and stored in Pelmora::AutoCompleteScreen, but S1 stays
    // active and gets no change notice; only the dropdown's own actions are prepared.
    panel->GotoAction("D");
    EXPECT_EQ(panel->ActiveScreen, s1);
    EXPECT_EQ(Pelmora::AutoCompleteScreen.data(), drop);
    EXPECT_FALSE(drop->isHidden());
    EXPECT_EQ(Scripted(*panel, "D")->notified(ntPrepareScreen), 1);
    EXPECT_EQ(Scripted(*panel, "A")->notified(ntChangeScreen), 0);

    panel->HideAutoCompleteScreen();
    EXPECT_TRUE(drop->isHidden());
}

TEST_F(ScreenTest, FrameMovesByItsParentOnlyTheFirstTime)
{
    AppBuilder app;
    app.screen("Parent", {P(146, "1"), P(147, "5"), P(148, "7"), P(150, "200"), P(149, "200")})
        .action("A", "Scripted");
    app.screen("F", {P(288, "1"), P(147, "10"), P(148, "20"), P(150, "50"), P(149, "30")}).action("FA", "Scripted");
    app.screen("S2").action("B", "Scripted");
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(app, "Form");
    TActionScreen* parent = ScreenOf(*panel, "Parent");
    TActionScreen* frame = ScreenOf(*panel, "F");
    ASSERT_EQ(panel->ActiveScreen, parent);

    panel->GotoAction("FA");
    EXPECT_TRUE(panel->HasFrames);
    EXPECT_EQ(frame->FFrameParent, parent);
    // The frame's own 10,20 is added to the parent's 5,7, giving 15,27; the parent stays active,
    // and the frame's actions get no ntPrepareScreen.
    EXPECT_EQ(frame->pos(), QPoint(15, 27));
    EXPECT_FALSE(frame->isHidden());
    EXPECT_EQ(panel->ActiveScreen, parent);
    EXPECT_EQ(Scripted(*panel, "FA")->notified(ntPrepareScreen), 0);

    panel->GotoAction("B");  // another screen hides the frames that are not its own
    EXPECT_TRUE(frame->isHidden());
    panel->GotoAction("FA");  // back to the parent, frame shown again without moving
    EXPECT_EQ(panel->ActiveScreen, parent);
    // The second showing does not add the parent's offset again.
    EXPECT_EQ(frame->pos(), QPoint(15, 27));
    EXPECT_FALSE(frame->isHidden());
}

TEST_F(ScreenTest, ExecutingTheActiveScreenAgainOnlyClearsIt)
{
    AppBuilder app;
    app.screen("S", {P(6, "1")}).action("A", "ScriptedElement").action("B", "Scripted");
    int round = 0;
    kinds.on("B", [&](TScriptedAction& b) {
        if (++round == 1) {
            // Jumping to S while S is active runs it again, which only clears its actions a second
            // time with no change notice; then A and B run again.
            b.Panel->GotoAction("S");
            return faContinue;
        }
        return faStop;
    });
    load(app, "Form");
    TScriptedAction* a = Scripted(*panel, "A");
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "A", "B"}));
    EXPECT_EQ(a->notified(ntClear), 2);  // entering it, then executing it again
    EXPECT_EQ(a->notified(ntChangeScreen), 0);
}

TEST_F(ScreenTest, ShowAndHideByNotification)
{
    AppBuilder app;
    app.screen("S1").action("A", "Scripted").screen("Part", {P(288, "1")}).action("B", "Scripted");
    kinds.on("A", [](TScriptedAction&) { return faStop; });
    load(app, "Form");
    TActionScreen* part = ScreenOf(*panel, "Part");
    // ntShow makes the active screen S1 the frame's parent and shows the frame; ntHide only hides
    // it.
    part->Notify(ntShow, QString());
    EXPECT_EQ(part->parentWidget(), ScreenOf(*panel, "S1"));
    EXPECT_FALSE(part->isHidden());
    part->Notify(ntHide, QString());
    EXPECT_TRUE(part->isHidden());
}

TEST_F(ScreenTest, SetPositionKeepsTheScreenInsideTheWindow)
{
    // A host with its own 240 by 320 window, so the clamping has fixed bounds.
    struct WindowHost : RecordingHost {
        QWidget window;
        QWidget* HostWidget() override { return &window; }
    } windowHost;
    windowHost.window.resize(240, 320);
    SetMainHost(&windowHost);

    TActionScreen s;
    s.resize(100, 50);
    s.SetPosition(TOrigin{200, 100, 80, 20});
    // At x 200 the 100-wide screen would leave the window, so x is pulled back to 240 - 100 = 140;
    // y 100 fits and stays.
    EXPECT_EQ(s.pos(), QPoint(140, 100));
    s.SetPosition(TOrigin{10, 300, 80, 20});
    // At y 300 the 50-high screen would overflow, so y becomes 320 - 50 - 20 = 250, the 20 being
    // the origin's height.
    EXPECT_EQ(s.pos(), QPoint(10, 320 - 50 - 20));
    // Restore the fixture's host before windowHost goes out of scope.
    SetMainHost(&host);
}

// ---- Sub-apps --------------------------------------------------------------------------------

using SubAppTest = DatabaseEngineTest;

TEST_F(SubAppTest, MainAppIsReadFromTheDatabase)
{
    AppBuilder app;
    app.action("A", "Scripted").action("B", "Scripted");
    store("A", "Main", app);
    // Init with an empty name reads the stored main app and runs it.
    panel->Init("", false);
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B"}));
    EXPECT_TRUE(panel->FIsApp);
}

TEST_F(SubAppTest, SubAppReturnsToItsOpenerAtTheActionAfterTheScreen)
{
    AppBuilder main;
    main.action("A", "Scripted").screen("Open", {P(2, "1"), P(4, "Sub")}).action("C", "Scripted");
    AppBuilder sub;
    sub.action("X", "Scripted").action("Y", "Scripted");
    store("A", "Main", main);
    store("F", "Sub", sub);

    panel->Init("", false);
    // The Open screen opens Sub in a new panel linked both ways; Sub runs to its end at once,
    // while the opener waits.
    TAppPanel* subPanel = panel->NextPanel;
    ASSERT_NE(subPanel, nullptr);
    EXPECT_EQ(subPanel->PreviousPanel, panel.get());
    EXPECT_EQ(subPanel->FPelName, "Sub");
    EXPECT_FALSE(subPanel->FIsApp);
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "X", "Y"}));
    EXPECT_EQ(host.ActivePanel(), panel.get());
    // When the sub-app ends, the host's active panel goes back to the opener, and the sub-app
    // panel is hidden.
    EXPECT_TRUE(subPanel->isHidden());

    processEvents();  // the opener resumes once the sub-app's run has returned
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "X", "Y", "C"}));
    // After C, the main app ends normally with a single log-out, and the controls are resized
    // once.
    EXPECT_EQ(host.count("Logout"), 1);
    EXPECT_EQ(host.count("ResizeControls"), 1);
}

TEST_F(SubAppTest, SubAppThatWaitsKeepsTheWindowUntilItEnds)
{
    AppBuilder main;
    main.screen("Open", {P(2, "1"), P(4, "Sub")}).action("C", "Scripted");
    AppBuilder sub;
    sub.action("X", "Scripted").action("Y", "Scripted");
    store("A", "Main", main);
    store("F", "Sub", sub);
    kinds.on("X", [](TScriptedAction&) { return faWait; });

    panel->Init("", false);
    TAppPanel* subPanel = panel->NextPanel;
    ASSERT_NE(subPanel, nullptr);
    // A sub-app that waits stays the active panel, and the opener's LastStop is the screen that
    // opened it; nothing more runs until the sub-app resumes.
    EXPECT_EQ(host.ActivePanel(), subPanel);
    EXPECT_EQ(Pelmora::LastStop.get(), "Open");
    processEvents();
    EXPECT_EQ(kinds.executed(), QStringList{"X"});

    // Resuming the sub-app as after a finished wait lets it end, and the posted resume then runs
    // the opener's C.
    subPanel->GotoNextAction();
    subPanel->Run();
    processEvents();
    EXPECT_EQ(kinds.executed(), (QStringList{"X", "Y", "C"}));
    EXPECT_EQ(host.ActivePanel(), panel.get());
}

TEST_F(SubAppTest, MissingSubAppLoadsEmptyAndResumesTheOpener)
{
    AppBuilder main;
    main.screen("Open", {P(2, "1"), P(4, "Nothing")}).action("C", "Scripted");
    store("A", "Main", main);
    panel->Init("", false);
    processEvents();
    // A sub-app name with nothing stored still opens an app that ends at once, so the opener goes
    // on to C without a message.
    EXPECT_EQ(kinds.executed(), QStringList{"C"});
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(SubAppTest, AnOrdinaryScreenOfTheOpenerFreesTheSubAppLater)
{
    AppBuilder main;
    main.screen("Open", {P(2, "1"), P(4, "Sub")}).screen("Back").action("C", "Scripted");
    AppBuilder sub;
    sub.action("X", "Scripted");
    store("A", "Main", main);
    store("F", "Sub", sub);
    kinds.on("C", [](TScriptedAction&) { return faStop; });

    panel->Init("", false);
    // Held by QPointer so that its later deletion can be observed.
    QPointer<TAppPanel> subPanel = panel->NextPanel.data();
    ASSERT_TRUE(subPanel);
    processEvents();  // resumes the opener: "Back" runs and lets the sub-app go
    EXPECT_EQ(kinds.executed(), (QStringList{"X", "C"}));
    // Entering the ordinary Back screen unlinks the sub-app panel; the panel itself is deleted
    // only when deferred deletes are processed.
    EXPECT_EQ(panel->NextPanel, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(subPanel);
}

TEST_F(SubAppTest, SubAppThatFailsToLoadIsReportedOnTheOpeningScreen)
{
    AppBuilder main;
    main.action("A", "Scripted").screen("Open", {P(2, "1"), P(4, "Sub")}).action("C", "Scripted");
    AppBuilder sub;
    // An item that the sub-app cannot load makes it fail; the error is titled after the opener's
    // screen, nothing after A runs, and no sub-app panel is kept.
    sub.action("X", "Scripted", {P(9999, "bad")});
    store("A", "Main", main);
    store("F", "Sub", sub);
    panel->Init("", false);
    processEvents();
    EXPECT_EQ(kinds.executed(), QStringList{"A"});
    EXPECT_EQ(titles(), QStringList{"Error in action Open"});
    EXPECT_EQ(host.ActivePanel(), panel.get());
    EXPECT_EQ(panel->NextPanel, nullptr);
}

TEST_F(ScreenTest, BackgroundPictureFromTheImagesFolder)
{
    const QString images = GetAppDataPath("Images");
    // Empty files are enough, as only their names in the Images folder are looked at.
    for (const QString& name : {QString("bg.png"), QString("other.png"), QString("background.jpg")}) {
        QFile f(images + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    AppBuilder app;
    app.screen("Named", {P(128, "BG.PNG")}).action("A", "Scripted");
    app.screen("Missing", {P(128, "nothere.png")}).action("B", "Scripted");
    app.screen("ByAction", {P(226, "1"), P(227, "Pic")}).action("Pic", "Scripted", {P(1, "other.png")});
    app.screen("Plain").action("C", "Scripted");
    kinds.on("C", [](TScriptedAction&) { return faStop; });
    load(app, "Form");

    // The name matches regardless of case and a missing file gives no picture; ByAction takes the
    // name from the item of the action it names, and a screen with no picture item gets
    // background.jpg.
    EXPECT_EQ(ScreenOf(*panel, "Named")->FBackgroundFile, images + "bg.png");
    EXPECT_EQ(ScreenOf(*panel, "Missing")->FBackgroundFile, "");
    EXPECT_EQ(ScreenOf(*panel, "ByAction")->FBackgroundFile, images + "other.png");
    EXPECT_EQ(ScreenOf(*panel, "Plain")->FBackgroundFile, images + "background.jpg");

    // A name that finds nothing keeps the picture it had.
    TActionScreen* named = ScreenOf(*panel, "Named");
    named->FBackgroundImage = "gone.png";
    // SetRightBackground looks up FBackgroundImage in the folder again.
    named->SetRightBackground();
    EXPECT_EQ(named->FBackgroundFile, images + "bg.png");
}

// Where no screen lies (beside a popup or frame screen, before the first screen is shown) the
// panel is black.
TEST_F(ScreenTest, PanelIsBlackWhereNoScreenLies)
{
    TAppPanel p;
    p.resize(240, 320);
    AppBuilder app;
    app.screen("S", {P(146, "1"), P(147, "10"), P(148, "20"), P(150, "100"), P(149, "50")});
    p.InitFromText("Form", app.text(), false);
    // The default screen is hidden so that S alone, a popup at 10,20 sized 100 by 50, covers the
    // panel.
    p.DefaultScreen()->hide();
    TActionScreen* s = ScreenOf(p, "S");
    ASSERT_NE(s, nullptr);
    s->show();
    const QImage shot = p.grab().toImage();
    // Points 5,5 and 200,300 lie outside S and must be black; point 50,40 lies inside S, which
    // paints white.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(200, 300), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(50, 40), QColor(Qt::white));
}
