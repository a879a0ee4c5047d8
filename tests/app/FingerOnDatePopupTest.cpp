/*
 * Opens the demo app in the program's window, sets its "Day" date input to 10 December 2024 and
 * opens that input's calendar popup, then drives the popup with simulated finger gestures. SetUp
 * copies the demo file into the home folder's designer folder and waits until the app panel has an
 * active screen. OpenPopup finds the calendar's item view, which DayAt searches cell by cell to
 * turn a day number into a point on screen.
 */
#include "elements/ActionInput.h"
#include "elements/ActionInputEditors.h"
#include "engine/PelmoraClasses.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/TouchInput.h"
#include "support/Waiting.h"
#include "window/FMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>

// The demo app's order form in the program's window, its "Delivery" date input showing its
// calendar popup at 10 December 2024.
class FingerOnDatePopupTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        const QString demo = homeDir() + "/designer/demo.pel";
        QDir().mkpath(homeDir() + "/designer");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORA_SOURCE_DIR) + "/examples/demo/demo.pel", demo));
        window = std::make_unique<TMainForm>(TMainForm::TStartOptions{homeDir() + "/bin/pelmora", {demo}});
        window->show();
        ASSERT_TRUE(WaitUntil([&] { return window->mainAppPanel() && window->mainAppPanel()->ActiveScreen; }, 10000))
            << messages.texts().join("\n").toStdString();
        day = dynamic_cast<TActionInput*>(window->mainAppPanel()->FindAction("Day"));
        ASSERT_NE(day, nullptr);
        // Set before the popup opens, so the calendar shows December 2024 and "2024-12-10" is the
        // value every later check compares against.
        day->SetValue("", "2024-12-10");
        OpenPopup();
    }
    void TearDown() override
    {
        // Reset first, so the window and its app are gone before the base fixture's teardown runs.
        window.reset();
        PelmoraTest::TearDown();
    }

    void OpenPopup()
    {
        day->OpenDatePopup();
        ASSERT_TRUE(day->IsPopupOpen());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(day->FPopup));
        // Looked up again on each open, since DayAt and the gestures act on this view.
        days = day->FCalendar->findChild<QAbstractItemView*>();
        ASSERT_NE(days, nullptr);
    }
    // Where the calendar shows that day of the month.
    QPoint DayAt(int d) const
    {
        const QAbstractItemModel* m = days->model();
        // The first cell whose text matches wins; a number shown twice, for this month and a
        // neighbouring one, could give the wrong cell.
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                if (m->index(r, c).data().toString() == QString::number(d))
                    return days->visualRect(m->index(r, c)).center();
        // With no match, the default point is returned and the test goes on with a recorded
        // failure.
        ADD_FAILURE() << "no day " << d;
        return {};
    }

    MessageCapture messages;
    std::unique_ptr<TMainForm> window;
    TActionInput* day = nullptr;
    QAbstractItemView* days = nullptr;
};

// A finger dragged 40 px down from a day picks no date and leaves the popup open; a tap on a day
// picks it and closes the popup.
TEST_F(FingerOnDatePopupTest, ADragPicksNoDateATapPicksOne)
{
    ASSERT_EQ(day->FValue, "2024-12-10");
    for (const int from : {15, 8}) {
        SCOPED_TRACE(from);
        Finger::Drag(days->viewport(), QPoint(0, 40), DayAt(from));
        QApplication::processEvents();
        EXPECT_TRUE(day->IsPopupOpen()) << "a drag closes nothing";
        EXPECT_EQ(day->FCalendar->selectedDate().toString(Qt::ISODate), "2024-12-10") << "a drag selects nothing";
        EXPECT_EQ(day->FValue, "2024-12-10");
        // Reopens a popup that a failed expectation left closed, so the next drag and the tap
        // still have a calendar to act on.
        if (!day->IsPopupOpen()) OpenPopup();
    }

    Finger::Tap(days->viewport(), DayAt(15));
    ASSERT_TRUE(WaitUntil([&] { return !day->IsPopupOpen(); }, 3000)) << "a tap picks";
    EXPECT_EQ(day->FValue, "2024-12-15");
}
