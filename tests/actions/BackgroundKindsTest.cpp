// Every kind of action and trigger, run by a background run: the run works on a worker thread
// and must never make, show or change a widget there, nor start a timer or a task. Qt's
// warnings of such work, the client's own checks at the places that build windows, and boxes
// asked for by the run fail the test.

#include "engine/EngineFixture.h"

#include "engine/SendThread.h"
#include "support/BackgroundRun.h"
#include "support/CrossThreadWarnings.h"
#include "support/Waiting.h"
#include "table/TableFixture.h"
#include "window/BuiltInKinds.h"

#include <QFile>
#include <functional>

namespace {

// Property items for an element, with y as property 2; Element always passes 40.
QStringList at(int y) { return {P(1, "0"), P(2, QString::number(y)), P(4, "100"), P(3, "20")}; }

// How a kind is put into the test app: `main` adds to the foreground screen "Main", `background`
// adds the actions that the background run executes after the screen "Start".
struct KindCase {
    // Must equal a registered keyword exactly, since TheTableHoldsEveryRegisteredKind compares the
    // two lists.
    QString kind;
    // May be empty, as for Plain cases; the test then adds nothing to "Main".
    std::function<void(AppBuilder&)> main;
    // Builds the actions placed on "Start", which the background run executes.
    std::function<void(AppBuilder&)> background;
    // Boxes of work that the run handed to the main thread, where it goes on by itself.
    QStringList mainThreadBoxes = {};
};

// What a background run may do to a screen element: write and read its value, show, hide,
// enable, disable, colour and clear it.
void ReachElement(AppBuilder& a)
{
    // ToE writes "hello" into E with operation 0, and ReadE reads E into V through the expression
    // V=[E].
    a.action("ToE", "Mathematical", {P(269, "0"), P(31, "hello"), P(29, "E")})
        .action("ReadE", "Mathematical", {P(269, "33"), P(143, "V=[E]")});
    // Makes one action per operation code, named Op20, Op19 and so on, each aimed at E.
    for (const char* op : {"20", "19", "22", "21", "23", "24", "18"})
        a.action(QString("Op") + op, "Mathematical", {P(269, op), P(143, "E")});
}

KindCase Element(const QString& kind, const QStringList& items)
{
    // The element is placed at y 40 on "Main"; the background part reaches it through
    // ReachElement.
    return {kind, [kind, items](AppBuilder& a) { a.action("E", kind, at(40) + items); }, ReachElement};
}

KindCase Plain(const QString& kind, const std::function<void(AppBuilder&)>& background)
{
    // Such a kind has no foreground part and is exercised only by its background actions.
    return {kind, {}, background};
}

// A trigger switched on and off again by trigger controls.
KindCase Trigger(const QString& kind, const QStringList& items = {})
{
    return {kind, [kind, items](AppBuilder& a) { a.trigger("T", kind, items); },
            [](AppBuilder& a) {
                // "On" and "Off" are Synce actions naming trigger T, with different flag fields.
                a.action("On", "Synce", {P(1, "T;1;0;0")}).action("Off", "Synce", {P(1, "T;0;1;0")});
            }};
}

QList<KindCase> Cases()
{
    // The field description used by the Search case's property 27.
    const QString codeField = "1;Code;x;code";
    return {
        Element("Label", {P(18, "Hi")}),
        Element("OutBox", {P(20, "V")}),
        Element("Barcode Textbox", {}),
        Element("Button", {P(18, "Go")}),
        Element("Chart", {}),
        {"FileView",
         [](AppBuilder& a) {
             // A table view over Items, with two columns, code and name.
             a.action("E", "FileView",
                      TableItems({{60, "code", 0, 0, 20}, {100, "name", 60, 0, 20}}, {"Code", "Name"},
                                 {P(67, "Items"), P(210, "1"), P(103, "20")}));
         },
         ReachElement},
        Plain("Files",
              [](AppBuilder& a) {
                  // Works on the Items table, which SetUp creates with the row C1.
                  a.action("W", "Files", {P(23, "Items"), P(85, "1"), P(27, "1;Code;V;code")});
              }),
        Plain("Search",
              [codeField](AppBuilder& a) {
                  // Tr and Export are Mathematical actions that both refer to S through property
                  // 184.
                  a.action("S", "Search",
                           {P(71, "Items"), P(110, "1"), P(76, "code"), P(109, "Containing"), P(73, "C"),
                            P(27, codeField), P(77, "Tr"), P(78, "Tr")})
                      .action("Tr", "Mathematical", {P(269, "10"), P(184, "S"), P(31, "Code")})
                      .action("Export", "Mathematical", {P(269, "26"), P(184, "S"), P(236, "")});
              }),
        Plain("Timed", [](AppBuilder& a) { a.action("Stamp", "Timed", {P(1, "YYYY/MM/DD")}); }),
        Plain("Holde", [](AppBuilder& a) { a.action("Hold", "Holde"); }),
        Plain("Gotod", [](AppBuilder& a) { a.action("G", "Gotod", {"Last"}).action("Skipped", "Holde").action("Last", "Timed"); }),
        Plain("Sound",
              [](AppBuilder& a) {
                  // "File" plays beep.wav, the file that SetUp writes into the Sounds folder.
                  a.action("Beep", "Sound", {P(28, "0")})
                      .action("File", "Sound", {P(28, "5"), P(247, "beep.wav")})
                      .action("Rec", "Sound", {P(249, "1"), P(247, "memo"), P(248, "V")});
              }),
        Plain("Mathematical",
              [](AppBuilder& a) {
                  a.action("Expr", "Mathematical", {P(269, "9"), P(168, "1 + 1"), P(29, "V")})
                      .action("Note", "Mathematical", {P(269, "29"), P(31, "Stock is low")})
                      .action("ScanForm", "Mathematical", {P(269, "16"), P(29, "V")});
              }),
        Plain("Comparison",
              [](AppBuilder& a) {
                  a.action("C", "Comparison", {P(267, "0"), P(46, "1"), P(53, "1"), P(48, "1"), P(49, "="),
                                               P(55, "Next"), P(56, "Next")})
                      .action("Next", "Timed");
              }),
        Plain("Dialog",
              [](AppBuilder& a) {
                  // Both outcomes of Ask lead to Told, so the run ends in the same place whatever
                  // the answer.
                  a.action("Ask", "Dialog", {P(257, "1"), P(46, "Sure?"), P(55, "Told"), P(56, "Told")})
                      .action("Told", "Dialog", {P(257, "7"), P(46, "done")});
              }),
        Plain("Newscreen",
              [](AppBuilder& a) {
                  // Call enters screen Func through Gotod with property 298 set; Ret leaves it
                  // with "Function call", and Back stops the run afterwards.
                  a.action("Call", "Gotod", {"Func", P(298, "1")})
                      .action("Back", "Holde")
                      .screen("Func")
                      .action("InFunc", "Timed")
                      .action("Ret", "Gotod", {"Function call"});
              }),
        Plain("LPrint", [](AppBuilder& a) { a.action("Print", "LPrint", {P(273, "1"), P(275, "sheet.pdf")}); }),
        Plain("LImage",
              [](AppBuilder& a) {
                  // Img and Sig both write their result into V.
                  a.action("Img", "LImage", {P(303, "1"), P(305, "V"), P(308, "V")})
                      .action("Sig", "LImage", {P(339, "4"), P(310, "Sig"), P(304, "drawn"), P(306, "png"), P(308, "V")});
              }),
        Plain("Synce", [](AppBuilder& a) { a.action("Nothing", "Synce", {P(1, "Nobody;1;1;0")}); }),
        Trigger("On Network Detection", {P(2, "Idle")}),
        Trigger("Synchronization"),
        Trigger("On timer", {P(2, "Idle"), P(3, "100000")}),
        Trigger("Scan", {P(2, "Idle")}),
        Trigger("Skale", {P(318, "V")}),
        Trigger("Gps", {P(2, "Idle"), P(306, "V"), P(307, "V")}),
        Trigger("ComPort"),
        Trigger("UsbSync"),
        {"CheckVersion", Trigger("CheckVersion").main, Trigger("CheckVersion").background,
         {"Error getting version.\r\nURL using bad/illegal format or missing URL"}},
        Trigger("Focus table", {P(2, "Idle")}),
        Trigger("RFIDReader"),
        Trigger("RFIDWriter"),
        Trigger("RFIDLocator"),
        Trigger("Clear Screen"),
        Trigger("KeyPress"),
        Trigger("Net Server Message"),
        Trigger("Start background sync"),
    };
}

// The keywords that make an object.
template <class Factory>
QStringList Registered(const Factory& factory)
{
    // Collects each keyword whose match carries that exact keyword and a Create function, so every
    // kind is listed once, under its own keyword.
    QStringList out;
    for (const QString& keyword : factory.Keywords()) {
        const auto* kind = factory.Match(QStringView(keyword));
        // The engine tests' own kinds are no kinds of the program.
        if (kind && kind->Keyword == keyword && kind->Create && !keyword.startsWith("Scripted")) out << keyword;
    }
    return out;
}

}  // namespace

class BackgroundKindsTest : public DatabaseEngineTest {
protected:
    void SetUp() override
    {
        DatabaseEngineTest::SetUp();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: errors stay here
        // The program's kinds are registered before any app is built.
        RegisterBuiltInKinds();
        // The Items table with its one row, C1, serves the table and search cases.
        CreateLocalTable(nullptr, *ImportTableFromDef(TableTest::itemsDefinition()), QString());
        ExecuteSQL("INSERT INTO Items (code, name) VALUES ('C1', 'One')");
        // Only the file's presence matters here, for the Sound case; it holds four bytes.
        QFile sound(GetAppDataPath("Sounds") + "beep.wav");
        ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
        sound.write("RIFF");
    }
    void TearDown() override
    {
        // Background tasks are awaited before the database fixture is torn down.
        WaitUntil([] { return TBackgroundTasks::running() == 0; });
        DatabaseEngineTest::TearDown();
    }
};

TEST_F(BackgroundKindsTest, TheTableHoldsEveryRegisteredKind)
{
    QStringList listed;
    for (const KindCase& c : Cases()) listed << c.kind;
    QStringList registered = Registered(ActionFactory()) + Registered(TriggerFactory());
    listed.sort();
    registered.sort();
    // Both lists are sorted, so the order of Cases() does not matter. A kind registered without a
    // case fails here, and so does a case without a kind.
    EXPECT_EQ(listed, registered);
}

TEST_F(BackgroundKindsTest, NoKindTouchesAWidgetFromABackgroundRun)
{
    // Each case gets a fresh app and panel, so one kind's state cannot leak into the next case.
    for (const KindCase& c : Cases()) {
        SCOPED_TRACE(c.kind.toStdString());
        AppBuilder app;
        // "Idle" is the first foreground action, and several triggers name it through property 2.
        app.line("import", TableTest::itemsDefinition()).variable("V", "").screen("Main").action("Idle", "Holde");
        if (c.main) c.main(app);
        // The background actions follow the "Start" screen.
        app.screen("Start");
        c.background(app);
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        host.SetActivePanel(panel.get());
        load(app);
        // Boxes shown while loading are discarded, so only the run's own boxes are compared.
        messages.clear();
        // The foreground's current action is saved, to check that the run does not move it.
        const int foreground = panel->MainActionPointer;

        // Collects Qt's cross-thread warnings for the rest of this iteration.
        CrossThreadWarnings warnings;
        QStringList visited;
        const QString failure = RunInBackground(*panel, "Start", &visited);
        // Pending events are processed after the tasks end, so boxes handed to the main thread
        // arrive before the check.
        WaitUntil([] { return TBackgroundTasks::running() == 0; });
        QCoreApplication::processEvents();

        // The failure text must match the engine's message exactly for this check to catch a wait.
        EXPECT_NE(failure, "Wait not alowed in background.") << visited.join(",").toStdString();
        EXPECT_EQ(warnings.texts(), QStringList{});
        // Only the CheckVersion case expects a box, its version error.
        EXPECT_EQ(messages.texts(), c.mainThreadBoxes);
        EXPECT_FALSE(progress.Exists());
        // The background run must leave the foreground run where it was.
        EXPECT_EQ(panel->MainActionPointer, foreground);
    }
}
