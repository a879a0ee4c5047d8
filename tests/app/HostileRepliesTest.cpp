#include "MainFormFixture.h"

#include <sys/resource.h>

#include <atomic>
#include <memory>

namespace {

// The most memory the process has held so far, in bytes.
qint64 PeakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

}  // namespace

// A reply of the app server nested far deeper than any reply can be is refused with the road's
// message; the program goes on, and the next login installs the app.
TEST_F(MainFormTest, AppServerRepliesNestedTooDeepAreRefusedAndTheNextLoginWorks)
{
    const std::string nested = "{\"ok\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"ver\":\"1\"}";
    // The command whose reply is nested: none, "login" or "getapp".
    static const char* const commands[] = {"none", "login", "getapp"};
    // The app started at the end asks on after the test's own frame is gone: the handler holds
    // what it reads.
    const auto deepening = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& deep = *deepening;
    server.onPost("/", [nested, deepening, login = loginReply, getApp = getAppReply](const FakeHttpServer::Request& r) {
        const json req = r.json();
        if (req["cmd"] == commands[*deepening]) return FakeHttpServer::Reply::text(nested, 200, "application/json");
        if (req["cmd"] == "login") return FakeHttpServer::Reply::json(login);
        if (req["cmd"] == "getapp") return FakeHttpServer::Reply::json(getApp);
        return FakeHttpServer::Reply::json({{"error", "unexpected"}});
    });
    start();
    QApplication::processEvents();
    const struct {
        int command;
        QString title;
    } cases[] = {{1, "Error at login."}, {2, "Error at downloading the app."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(commands[c.command]);
        deep = c.command;
        messages.clear();
        window->ePassword->setText("abcd#" + server.url());
        window->btnLogin->click();
        ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
        EXPECT_EQ(messages.last().title, c.title);
        EXPECT_TRUE(messages.last().text.endsWith("The JSON text is nested more than 512 levels deep."))
            << messages.last().text.toStdString();
        EXPECT_EQ(window->mainAppPanel(), nullptr);
        ASSERT_TRUE(waitUntil([] { return TBackgroundTasks::running() == 0; }));
    }

    deep = 0;
    messages.clear();
    window->ePassword->setText("abcd#" + server.url());
    window->btnLogin->click();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(rows("A"), 1);
}

// A login reply of 256 MB, whether its length is announced or not, is refused once it is longer
// than a login can need, with its size named; it never takes its own size in memory.
TEST_F(MainFormTest, AHugeLoginReplyIsRefusedBeforeItIsHeld)
{
    constexpr size_t size = size_t(256) << 20;
    start();
    QApplication::processEvents();
    const struct {
        bool announce;
        QString error;
    } cases[] = {
        {true, "The reply of 268435456 bytes is larger than the 16777216 bytes allowed."},
        {false, "The reply is larger than the 16777216 bytes allowed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announce);
        FakePaddedServer padded(size, R"("apps":[{"name":"Stock"}])", c.announce);
        messages.clear();
        const qint64 before = PeakMemory();
        window->ePassword->setText("abcd#" + padded.url());
        window->btnLogin->click();
        ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }, 60000));
        ASSERT_TRUE(waitUntil([] { return TBackgroundTasks::running() == 0; }));
        EXPECT_LT(PeakMemory() - before, qint64(size) / 4);
        EXPECT_EQ(messages.last().title, "Error at login.");
        EXPECT_TRUE(messages.last().text.endsWith(c.error)) << messages.last().text.toStdString();
        EXPECT_EQ(window->mainAppPanel(), nullptr);
    }
}
