/*
 * Drives TBackgroundTasks::ExecuteTask from the test thread and checks what reaches the handler.
 * Each task is a callable that receives a TSendThread. The handler later receives the same object,
 * with FError or FAnswer filled in, plus the id given to the call. The fixture installs a host
 * made of a sized form and a callback that returns a panel, and TearDown frees the progress
 * overlay and clears the host before the form is destroyed. waitFor keeps processing events,
 * because the tests only see their results once the event loop has run.
 */
#include "engine/ProgressOverlay.h"
#include "engine/SendThread.h"
#include "support/PelmoraTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <stdexcept>

class SendThreadTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        form = std::make_unique<QWidget>();
        form->resize(480, 640);
        panel = new QWidget(form.get());
        // The callback captures this, so TearDown resets the host before the fixture and its
        // widgets are gone.
        TBackgroundTasks::host() = {form.get(), [this] { return panel; }, false};
    }
    void TearDown() override
    {
        ProgressOverlay::free();
        TBackgroundTasks::host() = {};
        form.reset();
        PelmoraTest::TearDown();
    }
    // Keeps the event loop running until cond holds (or a generous limit passes).
    template <class F>
    void waitFor(F cond)
    {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    std::unique_ptr<QWidget> form;
    QWidget* panel = nullptr;
};

TEST_F(SendThreadTest, HandlerRunsOnMainThreadWithTheTaskErrorOrAnswer)
{
    struct Result {
        QString error, answer;
        bool mainThread = false;
        int id = 0;
    };
    std::vector<Result> results;
    auto handler = [&](TSendThread* t, int id) {
        results.push_back({t->FError, t->FAnswer, QThread::currentThread() == qApp->thread(), id});
    };
    // The thrown exception does not escape the worker: its message is expected in FError, as
    // results[0] checks.
    TBackgroundTasks::ExecuteTask("Failing...", [](TSendThread*) { throw std::runtime_error("boom"); }, handler, 7,
                                  true);
    waitFor([&] { return results.size() == 1; });
    // This task starts only after the first handler has run, so the two results arrive in a known
    // order.
    TBackgroundTasks::ExecuteTask("Working...", [](TSendThread* t) { t->FAnswer = "42"; }, handler, 8, true);
    waitFor([&] { return results.size() == 2; });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].error, "boom");
    EXPECT_TRUE(results[0].mainThread);
    EXPECT_EQ(results[0].id, 7);
    EXPECT_EQ(results[1].error, "");
    EXPECT_EQ(results[1].answer, "42");
    EXPECT_EQ(results[1].id, 8);
    // The overlay outlives the finished tasks and shows the caption of the most recent one.
    ASSERT_TRUE(ProgressOverlay::exists());
    EXPECT_EQ(ProgressOverlay::caption(), "Working...");
}

TEST_F(SendThreadTest, TwoRequestsAtOnceKeepTheirOwnReplies)
{
    std::map<int, QString> replies;
    // Keeps the slow task inside its worker until the fast one has answered, so the two are in
    // flight together.
    std::atomic<bool> release{false};
    auto slow = [&](TSendThread* t) {
        while (!release) QThread::msleep(5);
        t->FAnswer = "slow";
    };
    auto fast = [](TSendThread* t) { t->FAnswer = "fast"; };
    auto handler = [&](TSendThread* t, int id) { replies[id] = t->FAnswer; };
    TBackgroundTasks::ExecuteTask("a", slow, handler, 1, false);
    TBackgroundTasks::ExecuteTask("b", fast, handler, 2, false);
    // The fast reply arrives first, and the slow task is released only afterwards. This proves
    // that each handler call gets its own task's answer and id.
    waitFor([&] { return replies.size() == 1; });
    release = true;
    waitFor([&] { return replies.size() == 2; });
    EXPECT_EQ(replies[1], "slow");
    EXPECT_EQ(replies[2], "fast");
    // After both handlers have run, no task is counted as running.
    EXPECT_EQ(TBackgroundTasks::running(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // busy cursor given back
}

TEST_F(SendThreadTest, DisableProgressDisablesThePanelInsteadOfShowingTheOverlay)
{
    TBackgroundTasks::host().disableProgressDialog = true;
    form->show();
    std::atomic<bool> release{false};
    bool done = false;
    bool enabledInHandler = false;
    TBackgroundTasks::ExecuteTask(
        "Saving...", [&](TSendThread*) { while (!release) QThread::msleep(5); },
        [&](TSendThread*, int) {
            enabledInHandler = panel->isEnabled();
            done = true;
        },
        1, true);
    // One pass of the event loop lets the task start. While it runs, the panel is disabled and the
    // overlay exists but stays hidden.
    QApplication::processEvents();
    EXPECT_FALSE(panel->isEnabled());
    ASSERT_TRUE(ProgressOverlay::exists());
    EXPECT_FALSE(ProgressOverlay::visible());
    release = true;
    waitFor([&] { return done; });
    // The panel is enabled again before the handler runs, not only after it returns.
    EXPECT_TRUE(enabledInHandler);
    EXPECT_TRUE(panel->isEnabled());
}

#include "engine/PelmoraClassesGlobals.h"
#include "support/FakeHttpServer.h"

TEST_F(SendThreadTest, HttpTaskRetriesHttpRepeatTimesThenAnswersWithAnErrorObject)
{
    FakeHttpServer server;
    server.onPost("/slow", [](const FakeHttpServer::Request&) {
        QThread::msleep(600);
        return FakeHttpServer::Reply::json({{"ok", "1"}});
    });
    server.onPost("/fast", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text("not json at all", 500);
    });
    // The time-out is far below the handler's 600 ms sleep, so every attempt fails. With 2 repeats
    // that makes 1 + 2 = 3 requests.
    Pelmora::RequestTimeout = 150;
    Pelmora::HttpRepeat = 2;
    const QString reply = HttpTask(server.url("/slow"), R"({"cmd":"login"})");
    const auto j = nlohmann::ordered_json::parse(reply.toStdString());
    ASSERT_TRUE(j.contains("error"));
    EXPECT_TRUE(QString::fromStdString(j["error"].get<std::string>()).startsWith("Check your internet.\r\n"));
    EXPECT_EQ(j.size(), 1u);
    // The client stops waiting before each server handler returns, so the count is read only once
    // the server has seen all three requests.
    server.waitForRequests(3);
    EXPECT_EQ(server.requestCount(), 3u);

    // The status is not examined: the body comes back unchanged.
    EXPECT_EQ(HttpTask(server.url("/fast"), "{}"), "not json at all");
}
