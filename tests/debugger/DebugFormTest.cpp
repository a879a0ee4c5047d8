#include "DebuggerFixture.h"
#include "engine/MemoryDataset.h"
#include "support/FileSizeLimit.h"
#include "support/TouchInput.h"
#include "support/Waiting.h"
#include "window/FingerGestures.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>

// The run stops before a breakpoint with that action current and its execution logged; the
// earlier action's line carries its duration.
TEST_F(DebuggerTest, BreakpointStopsTheRunAndRunGoesOn)
{
    QStringList stack;
    QString caption;
    int current = -1;
    messages.answerForm([&](QDialog& d) {
        auto& f = dynamic_cast<TDebugForm&>(d);
        stack = Lines(f.eCallstack);
        caption = f.windowTitle();
        current = f.eActions->currentRow();
        f.btnRun->click();
        return f.result();
    });
    load(App({"A", "B", "C", "D"}, {"C"}));

    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 1);
    EXPECT_EQ(caption, "App (run mode)");
    EXPECT_EQ(current, 2);
    ASSERT_EQ(stack.size(), 3);
    EXPECT_EQ(stack[0], "[execute] C");
    EXPECT_TRUE(QRegularExpression(R"(^\[execute\] B \(\d+ms\)$)").match(stack[1]).hasMatch()) << stack[1].toStdString();
    EXPECT_TRUE(Pelmora::DebugMode);
    // D ran afterwards: its line is the newest.
    EXPECT_TRUE(Lines(form()->eCallstack).first().startsWith("[execute] D"));
}

// A box checked or cleared in the window sets or removes that breakpoint for the next run.
TEST_F(DebuggerTest, BreakpointBoxesCheckedInTheWindowStopTheNextRun)
{
    load(App({"A", "B", "C"}));
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 0);
    QStringList stoppedAt;
    messages.answerForm([&](QDialog& d) {
        auto& f = dynamic_cast<TDebugForm&>(d);
        stoppedAt << f.eActions->currentItem()->text().trimmed();
        f.btnRun->click();
        return f.result();
    });
    form()->eActions->item(1)->setCheckState(Qt::Checked);
    panel->GotoAction("A");
    panel->Run();
    EXPECT_EQ(stoppedAt, QStringList{"B"});

    form()->eActions->item(1)->setCheckState(Qt::Unchecked);
    panel->GotoAction("A");
    panel->Run();
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 1);
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "C", "A", "B", "C", "A", "B", "C"}));
}

// "Step" stops before the next action; closing the window with its close box lets the app
// run to its end past the later breakpoint.
TEST_F(DebuggerTest, StepStopsAtEveryActionAndTheCloseBoxEndsDebugging)
{
    QStringList stoppedAt;
    QString stepCaption;
    messages.answerForm([&](QDialog& d) {
        auto& f = dynamic_cast<TDebugForm&>(d);
        stoppedAt << f.eActions->currentItem()->text().trimmed();
        f.btnContinue->click();
        stepCaption = f.windowTitle();
        return f.result();
    });
    messages.answerForm([&](QDialog& d) {
        auto& f = dynamic_cast<TDebugForm&>(d);
        stoppedAt << f.eActions->currentItem()->text().trimmed();
        f.close();
        return f.result();
    });
    load(App({"A", "B", "C", "D", "E"}, {"B", "E"}));

    EXPECT_EQ(stoppedAt, (QStringList{"B", "C"}));
    EXPECT_EQ(stepCaption, "App (step mode)");
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 2);
    EXPECT_FALSE(Pelmora::DebugMode);
}

// "Stop" quits the client and nothing more of the app runs.
TEST_F(DebuggerTest, StopQuitsWithoutRunningTheStoppedAction)
{
    messages.answerForm([&](QDialog& d) {
        dynamic_cast<TDebugForm&>(d).btnStop->click();
        return d.result();
    });
    load(App({"A", "B", "C"}, {"B"}));

    EXPECT_EQ(kinds.executed(), (QStringList{"A"}));
    EXPECT_EQ(host.terminated, 1);
    EXPECT_FALSE(Pelmora::DebugMode);
    EXPECT_FALSE(panel->FRunning);
}

// "Run from here" while a run is stopped in the window would nest a second run: it does nothing.
TEST_F(DebuggerTest, RunFromHereWhileStoppedDoesNothing)
{
    messages.answerForm([&](QDialog& d) {
        auto& f = dynamic_cast<TDebugForm&>(d);
        f.eActions->setCurrentRow(0);
        f.RunFromHere();
        f.btnRun->click();
        return f.result();
    });
    load(App({"A", "B", "C"}, {"B"}));
    EXPECT_EQ(kinds.executed(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 1);

    // Otherwise it runs from the chosen action in step mode: the run stops before it at once.
    kinds.clearExecuted();
    QString stoppedAt;
    messages.answerForm([&](QDialog& d) {
        auto& f = dynamic_cast<TDebugForm&>(d);
        stoppedAt = f.eActions->currentItem()->text().trimmed();
        f.btnRun->click();
        return f.result();
    });
    form()->eActions->setCurrentRow(2);
    form()->RunFromHere();
    EXPECT_EQ(stoppedAt, "C");
    EXPECT_FALSE(Pelmora::StepMode);
    EXPECT_EQ(kinds.executed(), QStringList{"C"});
}

TEST_F(DebuggerTest, F2SelectsTheNextBreakpointWithWrapAround)
{
    struct Case {
        QStringList breakpoints;
        int selected;
        int expected;
    } cases[] = {
        {{"D"}, 2, 3},        // the last action, from the one before it
        {{"B"}, 1, 1},        // only the selected one: selected again
        {{"A", "C"}, 2, 0},   // none after the selection: from the top
        {{"B", "D"}, -1, 1},  // no selection: the first checked
        {{}, 2, 2},           // none checked: the selection stays
    };
    load(App({"A", "B", "C", "D"}));
    for (const Case& c : cases) {
        form()->SetActions(panel->FActions, c.breakpoints);
        form()->eActions->setCurrentRow(c.selected);
        Key(form()->eActions, Qt::Key_F2);
        EXPECT_EQ(form()->eActions->currentRow(), c.expected) << c.breakpoints.join(',').toStdString();
    }
}

TEST_F(DebuggerTest, SearchIgnoresCaseAndWrapsAround)
{
    load(App({"Start", "Basket", "Total", "sub_b"}));
    TDebugForm* f = form();
    f->eActions->setCurrentRow(2);
    Type(f->eSearch, "B");  // typing searches from the top
    EXPECT_EQ(f->eActions->currentRow(), 1);
    Key(f->eSearch, Qt::Key_F3);
    EXPECT_EQ(f->eActions->currentRow(), 3);
    f->btnSearch->click();  // nothing after the last match: from the top again
    EXPECT_EQ(f->eActions->currentRow(), 1);
    Type(f->eSearch, "zz");
    EXPECT_EQ(f->eActions->currentRow(), 1);
    f->eSearch->clear();
    f->btnSearch->click();
    EXPECT_EQ(f->eActions->currentRow(), 1);
}

TEST_F(DebuggerTest, CallStackDoubleClickSelectsExecutedActions)
{
    load(App({"A", "B", "C"}));
    QApplication::processEvents();  // the run's own lines are shown
    TDebugForm* f = form();
    ClearCallStack(f);
    f->DebugLog("set value", "C to 1");
    f->DebugLog("execute", "B");
    f->AddProfilerTime(7);
    f->DebugLog("execute", "C");
    EXPECT_EQ(Lines(f->eCallstack), (QStringList{"[execute] C", "[execute] B (7ms)", "[set value] C to 1"}));

    f->eActions->setCurrentRow(0);
    emit f->eCallstack->doubleClicked(f->eCallstack->model()->index(1, 0));
    EXPECT_EQ(f->eActions->currentRow(), 1);
    emit f->eCallstack->doubleClicked(f->eCallstack->model()->index(2, 0));
    EXPECT_EQ(f->eActions->currentRow(), 1);
    emit f->eCallstack->doubleClicked(f->eCallstack->model()->index(0, 0));
    EXPECT_EQ(f->eActions->currentRow(), 2);
}

TEST_F(DebuggerTest, VariablesTabListsGlobalsAndVariables)
{
    Pelmora::GlobalValues[2] = "three";
    AppBuilder app = App({"A"});
    app.globalVariable("Region", "East");
    load(app);
    form()->pTabs->setCurrentWidget(form()->eVariables);
    const QStringList lines = Lines(form()->eVariables);
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "Global1 = ''");
    EXPECT_EQ(lines[2], "Global3 = 'three'");
    EXPECT_EQ(lines[9], "Shop = 'North'");
    EXPECT_EQ(lines[10], "Region = 'East'");
}

// Watches are kept in "user.ini" and come back with the next window.
TEST_F(DebuggerTest, WatchesSurviveARestart)
{
    load(App({"A"}));
    TDebugForm* f = form();
    f->pTabs->setCurrentWidget(f->eWatches);
    f->AddWatch("Shop");
    f->AddWatch("Nowhere");
    f->AddWatch("Shop");
    f->AddWatch("LastError");
    EXPECT_EQ(Lines(f->eWatches), (QStringList{"LastError = ''", "Nowhere = ?", "Shop = 'North'"}));
    host.FreeDebugWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    panel->ShowDebugWindow(true);
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->Watches(), (QStringList{"LastError", "Nowhere", "Shop"}));

    // The Delete key removes the selected watch and saves at once.
    form()->pTabs->setCurrentWidget(form()->eWatches);
    form()->eWatches->setCurrentRow(1);
    Key(form()->eWatches, Qt::Key_Delete);
    EXPECT_EQ(form()->Watches(), (QStringList{"LastError", "Shop"}));
    delete form();
    panel->ShowDebugWindow(true);
    EXPECT_EQ(form()->Watches(), (QStringList{"LastError", "Shop"}));
}

// "Add watch" opens the picker and adds what was picked there.
TEST_F(DebuggerTest, AddWatchTakesThePickersChoice)
{
    load(App({"A", "Basket"}));
    messages.answerForm([&](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>();
        auto* list = d.findChild<QListWidget*>();
        d.show();
        Type(edit, "bask");
        EXPECT_EQ(Lines(list), QStringList{"Basket"});
        Key(edit, Qt::Key_Down);
        Key(list, Qt::Key_Return);
        return d.result();
    });
    form()->PickWatch();
    EXPECT_EQ(form()->Watches(), QStringList{"Basket"});
}

TEST_F(DebuggerTest, SaveStackWritesTheLines)
{
    load(App({"A"}));
    ClearCallStack(form());
    form()->DebugLog("execute", "A");
    form()->DebugLog("print", "label");
    const QString path = QDir(homeDir()).filePath("stack.txt");
    messages.answerFile(path);
    form()->SaveStack();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "[print] label\n[execute] A\n");
}

namespace {

// An action with a result table of its own.
class TResultAction : public TActionDummy {
public:
    explicit TResultAction(const QString& name) { FName = name; }
    TMemoryDataset* GetDataset() override { return &Result; }
    void GetDebuginfo(QStringList& sl) override { sl << "  Result: " + QString::number(Result.GetRecordCount()); }
    TMemoryDataset Result;
};

}  // namespace

// The result grid shows ids in the id columns and values elsewhere, and is filled only while
// the window is shown.
TEST_F(DebuggerTest, ResultGridShowsTheCurrentActionsTable)
{
    TResultAction search("Search1");
    search.Result.AddColumn("Row Number", QString(), "Number");
    search.Result.AddColumn("name", QString(), "Text");
    for (int id : {7, 9}) {
        auto r = std::make_unique<TMemoryRecord>();
        r->RecId = id;
        r->Fields = QStringList{"x", "item" + QString::number(id)};
        search.Result.AddRecord(std::move(r));
    }
    search.Result.GotoRecord(1);
    TActionDummy plain;
    plain.FName = "Plain";

    TDebugForm f;
    f.SetActions({&plain, &search}, {});
    f.SetNextAction("Search1");
    EXPECT_EQ(f.eDebugInfo->toPlainText(), "  Result: 2");
    EXPECT_EQ(f.eMemoryGrid->rowCount(), 0);  // hidden: not filled

    f.show();
    ASSERT_EQ(f.eMemoryGrid->rowCount(), 2);
    EXPECT_TRUE(f.eMemoryGrid->isVisible());
    EXPECT_EQ(f.eMemoryGrid->horizontalHeaderItem(0)->text(), "Row Number");
    EXPECT_EQ(f.eMemoryGrid->item(1, 0)->text(), "9");
    EXPECT_EQ(f.eMemoryGrid->item(1, 1)->text(), "item9");
    EXPECT_EQ(search.Result.FCurrentRecord, 1);

    // Export: each cell followed by ";".
    const QString path = QDir(homeDir()).filePath("grid.txt");
    messages.answerFile(path);
    f.ExportGrid();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "7;item7;\n9;item9;\n");
    file.close();

    // A write that falls short (a full disk) is reported, and the file written before stays.
    {
        FileSizeLimit full(4);
        messages.answerFile(path);
        f.ExportGrid();
    }
    EXPECT_EQ(messages.last().text, "Cannot write " + path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "7;item7;\n9;item9;\n");

    f.SetNextAction("Plain");
    EXPECT_FALSE(f.eMemoryGrid->isVisible());
}

// A finger on the action list: a drag scrolls it and leaves the selected action as it was; a
// tap selects, a finger held still opens the list's menu, and a drag after it scrolls again.
TEST_F(DebuggerTest, AFingerScrollsTheActionListWithoutSelecting)
{
    // The program's gesture object, which watches the touches of every window.
    QWidget main;
    new TFingerGestures(&main, [](QWidget*) {});
    std::vector<std::unique_ptr<TActionDummy>> actions;
    QList<IAction*> list;
    for (int i = 0; i < 300; ++i) {
        actions.push_back(std::make_unique<TActionDummy>());
        actions.back()->FName = "A" + QString::number(i);
        list << actions.back().get();
    }
    TDebugForm f;
    f.SetActions(list, {});
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QListWidget* view = f.eActions;
    QWidget* lines = view->viewport();
    QScrollBar* bar = view->verticalScrollBar();
    view->setCurrentRow(1);
    ASSERT_EQ(bar->value(), 0);
    const auto drag = [&] {
        const int before = bar->value();
        Finger::Drag(lines, QPoint(0, -lines->height() / 2));
        EXPECT_TRUE(Finger::Settled(lines));
        return bar->value() > before;
    };

    EXPECT_TRUE(drag()) << "a drag scrolls the list";
    EXPECT_EQ(view->currentRow(), 1) << "a drag selects nothing";
    EXPECT_EQ(view->selectedItems().size(), 1);

    QListWidgetItem* tapped = view->itemAt(QPoint(20, lines->height() / 2));
    ASSERT_NE(tapped, nullptr);
    Finger::Tap(lines, view->visualItemRect(tapped).center());
    EXPECT_TRUE(WaitUntil([&] { return view->currentItem() == tapped; }, 3000)) << "a tap selects";

    Finger::Hold(lines, view->visualItemRect(tapped).center());
    ASSERT_TRUE(WaitUntil([&] { return f.mnuActions->isVisible(); }, 3000)) << "a finger held still";
    f.mnuActions->close();
    EXPECT_TRUE(drag()) << "a drag after the menu";
    EXPECT_EQ(view->currentItem(), tapped);
}
