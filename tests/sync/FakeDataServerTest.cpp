#include "SyncFixture.h"

#include "platform/HttpClient.h"

#include <thread>

// A test may replace the data server's hook while a handler runs it (a late reply, a gate): the
// replacement returns only once that call has returned, so what the hook holds stays alive
// until it is done with it.
TEST(FakeDataServerTest, AHookReplacedWhileAHandlerRunsItStaysAliveUntilTheCallReturns)
{
    FakeDataServer data;
    Gate gate;
    std::atomic<bool> finished{false};
    std::string seen;
    const std::string held(64, 'x');  // the hook's own copy lives on the heap
    data.beforeReply = [&, held](const ordered_json&) {
        gate.arrive();
        seen = held;
        finished = true;
    };
    std::thread client([&] {
        THttpClient::Post(data.url(), QByteArray(R"({"cmd":"SyncToServer"})"));
    });
    ASSERT_TRUE(gate.waitArrived());

    std::atomic<bool> replaced{false};
    std::thread replacer([&] {
        data.beforeReply = nullptr;
        replaced = true;
        EXPECT_TRUE(finished) << "the hook was replaced while it ran";
    });
    QThread::msleep(200);
    EXPECT_FALSE(replaced);
    gate.open();
    replacer.join();
    client.join();
    EXPECT_EQ(seen, held);
}
