#include "DebuggerFixture.h"
#include "support/TouchInput.h"
#include "support/Waiting.h"
#include "window/FingerGestures.h"

#include <QStyleHints>
#include <QTabWidget>

// The debugger window of an app like the demo, with the program's gesture object watching the
// touches of every window, as the program has it.
class FingerOnDebuggerTest : public DebuggerTest {
protected:
    void SetUp() override
    {
        DebuggerTest::SetUp();
        new TFingerGestures(&main, [](QWidget*) {});
        load(App({"Cheap", "CheckStock", "InStock", "Recall", "NoStock", "AllProducts"}));
        QApplication::processEvents();
        f = form();
        ASSERT_NE(f, nullptr);
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
        kinds.clearExecuted();
    }

    static int RowOf(const QListWidget* list, const QString& text)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().trimmed().startsWith(text)) return i;
        return -1;
    }
    // The watches CheckStock and Recall, CheckStock the selected one.
    QListWidget* WatchesWithCheckStockSelected()
    {
        f->pTabs->setCurrentWidget(f->eWatches);
        f->AddWatch("CheckStock");
        f->AddWatch("Recall");
        f->eWatches->setCurrentRow(RowOf(f->eWatches, "CheckStock"));
        return f->eWatches;
    }
    static QPoint LineAt(QListWidget* list, int row) { return list->visualItemRect(list->item(row)).center(); }

    // A finger held on that line of the list, then a tap on the menu entry of that text.
    static void HoldAndChoose(QListWidget* list, int row, QMenu* menu, const QString& entry)
    {
        ASSERT_GE(row, 0);
        Finger::Hold(list->viewport(), LineAt(list, row));
        ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); }, 3000)) << "the held finger opens the menu";
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == entry) chosen = a;
        ASSERT_NE(chosen, nullptr) << entry.toStdString();
        Finger::Tap(menu, menu->actionGeometry(chosen).center());
        ASSERT_TRUE(WaitUntil([menu] { return !menu->isVisible(); }, 3000));
        QApplication::processEvents();
    }

    QWidget main;
    TDebugForm* f = nullptr;
};

// A finger held on a line makes it the current one before its menu opens, as a right-click
// does, so the menu acts on the held line and not on the one selected before.
TEST_F(FingerOnDebuggerTest, AHeldFingersMenuActsOnTheHeldLine)
{
    QListWidget* watches = WatchesWithCheckStockSelected();
    HoldAndChoose(watches, RowOf(watches, "Recall"), f->mnuWatches, "Delete");
    EXPECT_EQ(f->Watches(), QStringList{"CheckStock"});

    QListWidget* actions = f->eActions;
    actions->setCurrentRow(RowOf(actions, "CheckStock"));
    HoldAndChoose(actions, RowOf(actions, "InStock"), f->mnuActions, "Add to watches");
    EXPECT_EQ(f->Watches(), (QStringList{"CheckStock", "InStock"}));
    EXPECT_EQ(actions->currentRow(), RowOf(actions, "InStock"));

    // "Run from here" steps: the run stops in the window before the action it starts from.
    QString stoppedAt;
    messages.answerForm([&](QDialog& d) {
        auto& stopped = dynamic_cast<TDebugForm&>(d);
        stoppedAt = stopped.eActions->currentItem()->text().trimmed();
        stopped.btnRun->click();
        return stopped.result();
    });
    actions->setCurrentRow(RowOf(actions, "AllProducts"));
    HoldAndChoose(actions, RowOf(actions, "NoStock"), f->mnuActions, "Run from here");
    ASSERT_TRUE(WaitUntil([&] { return !kinds.executed().isEmpty(); }, 3000));
    EXPECT_EQ(stoppedAt, "NoStock");
    EXPECT_EQ(kinds.executed().constFirst(), "NoStock");
}

// A finger held on a menu's entry chooses it once, as the right button released there does: the
// lift that follows clicks nothing more.
TEST_F(FingerOnDebuggerTest, AFingerHeldOnAMenuEntryChoosesItOnce)
{
    QListWidget* watches = WatchesWithCheckStockSelected();
    f->AddWatch("InStock");
    Finger::Hold(watches->viewport(), LineAt(watches, RowOf(watches, "InStock")));
    QMenu* menu = f->mnuWatches;
    ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); }, 3000));
    QAction* remove = menu->actions().constLast();
    ASSERT_EQ(remove->text(), "Delete");
    Finger::Hold(menu, menu->actionGeometry(remove).center());
    ASSERT_TRUE(WaitUntil([menu] { return !menu->isVisible(); }, 3000));
    QTest::qWait(50);
    EXPECT_EQ(f->Watches(), (QStringList{"CheckStock", "Recall"}));
}

// The mouse's right-click, which the finger copies, still selects the line and opens its menu.
TEST_F(FingerOnDebuggerTest, ARightClickStillActsOnTheClickedLine)
{
    QListWidget* watches = WatchesWithCheckStockSelected();
    const QPoint at = watches->viewport()->mapTo(f, LineAt(watches, RowOf(watches, "Recall")));
    QTest::mouseClick(f->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitUntil([&] { return f->mnuWatches->isVisible(); }, 3000));
    EXPECT_EQ(watches->currentRow(), RowOf(watches, "Recall"));
    f->mnuWatches->close();
}

// Two taps on a call-stack line, quick enough for a double-click, do what a double-click does:
// the action of that line becomes the current one. Taps too far apart in time or place are two
// taps. The mouse's double-click does it as before.
TEST_F(FingerOnDebuggerTest, ADoubleTapOnTheCallStackDoesWhatADoubleClickDoes)
{
    ClearCallStack(f);
    f->DebugLog("execute", "InStock");
    f->DebugLog("execute", "NoStock");
    f->DebugLog("execute", "Cheap");
    ASSERT_EQ(Lines(f->eCallstack), (QStringList{"[execute] Cheap", "[execute] NoStock", "[execute] InStock"}));
    f->pTabs->setCurrentWidget(f->eCallstack);
    QListView* stack = f->eCallstack;
    QWidget* lines = stack->viewport();
    const auto lineOf = [&](int row) { return stack->visualRect(stack->model()->index(row, 0)).center(); };
    QListWidget* actions = f->eActions;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int far = QGuiApplication::styleHints()->touchDoubleTapDistance() + 20;

    struct Case {
        const char* what;
        int row;
        int apart;  // ms between the taps
        QPoint moved;
        QString current;
    } cases[] = {
        {"150 ms apart", 1, 150, {}, "NoStock"},
        {"250 ms apart", 2, 250, {}, "InStock"},
        {"after the double-click time", 1, interval + 150, {}, "Cheap"},
        {"the second tap away from the first", 2, 150, {far, 0}, "Cheap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        actions->setCurrentRow(RowOf(actions, "Cheap"));
        const QPoint at = lineOf(c.row);
        Finger::Tap(lines, at);
        QTest::qWait(c.apart - 30);
        Finger::Tap(lines, at + c.moved);
        QTest::qWait(1);
        QApplication::processEvents();
        EXPECT_EQ(actions->currentItem()->text().trimmed(), c.current);
        QTest::qWait(interval);  // the next pair starts afresh
    }

    actions->setCurrentRow(RowOf(actions, "Cheap"));
    QTest::mouseDClick(f->windowHandle(), Qt::LeftButton, Qt::NoModifier, lines->mapTo(f, lineOf(1)));
    EXPECT_EQ(actions->currentItem()->text().trimmed(), "NoStock");
}
