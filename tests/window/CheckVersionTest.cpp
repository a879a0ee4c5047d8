/*
 * Tests the client version check in three parts: reading the published version from a page,
 * deciding at most once a day when a check is due, and a full check over HTTP that shows one
 * information message only when a differing client version is published. TearDown sets the version
 * page URL back to the built-in constant after each test.
 */
#include "engine/CheckVersion.h"
#include "engine/PelmoraClassesGlobals.h"
#include "support/FakeHttpServer.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/Waiting.h"

#include <QApplication>

class CheckVersionTest : public PelmoraTest {
protected:
    void TearDown() override
    {
        SetClientVersionPageUrl(PELMORA_CLIENT_VERSION_PAGE);
        PelmoraTest::TearDown();
    }
};

TEST_F(CheckVersionTest, ThePageNamesTheClientVersionAfterItsMarker)
{
    struct Case {
        const char* page;
        const char* version;
        bool newer;
    };
    // The marker is case-sensitive and only its first occurrence counts; another product's marker
    // yields nothing. The flag is set for any version other than 7.0.134, even the lower 6.9, and
    // stays clear when no version is found.
    const Case cases[] = {
        {"<p>Pelmora Client (7.0.134)</p>", "7.0.134", false},
        {"<p>Pelmora Client (7.0.135)</p>", "7.0.135", true},
        {"Pelmora Client (6.9)", "6.9", true},
        {"Pelmora Client (7.0.135) and Pelmora Client (7.0.134)", "7.0.135", true},
        {"<p>Pelmora Designer (9.9)</p>", "", false},
        {"pelmora client (7.0.135)", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(PublishedClientVersion(c.page), c.version);
        // The thread object only carries FUrlData into the callback; this loop never starts it.
        TCheckNewVersionThread thread("unused", nullptr, nullptr);
        thread.FUrlData = c.page;
        bool flag = false;
        TVersionChecks::OnCheckClientVersion(&thread, flag);
        EXPECT_EQ(flag, c.newer);
    }
}

TEST_F(CheckVersionTest, AtMostOneCheckADayAtTheFirstTickAfterTheCheckHour)
{
    QDateTime now;
    TVersionChecks checks;
    // The injected clock makes Due read the test's now instead of the system time.
    checks.SetClock([&] { return now; });
    struct Tick {
        const char* at;
        bool due;
    };
    // Due(14) is true only at the first tick strictly after 14:00 on a day that has had no check
    // yet. Exactly 14:00:00 is not due, and no later tick that day is due. After midnight it waits
    // for the hour again, and after a skipped day the next tick past the hour checks.
    const Tick ticks[] = {
        {"2026-03-02 13:59:59", false}, {"2026-03-02 14:00:00", false}, {"2026-03-02 14:00:01", true},
        {"2026-03-02 14:30:00", false}, {"2026-03-02 23:59:59", false}, {"2026-03-03 00:00:05", false},
        {"2026-03-03 13:00:00", false}, {"2026-03-03 15:10:00", true},  {"2026-03-05 14:00:02", true},
    };
    for (const auto& t : ticks) {
        now = QDateTime::fromString(t.at, "yyyy-MM-dd HH:mm:ss");
        EXPECT_EQ(checks.Due(14), t.due) << t.at;
    }
    // LastVersionCheck holds the time of the last tick that returned true.
    EXPECT_EQ(checks.LastVersionCheck(), QDateTime::fromString("2026-03-05 14:00:02", "yyyy-MM-dd HH:mm:ss"));

    // Hour 0: the first tick of a day checks.
    TVersionChecks early;
    early.SetClock([&] { return now; });
    now = QDateTime::fromString("2026-03-06 00:00:01", "yyyy-MM-dd HH:mm:ss");
    // With hour 0, the first tick after midnight is due and the next one is not.
    EXPECT_TRUE(early.Due(0));
    EXPECT_FALSE(early.Due(0));
}

TEST_F(CheckVersionTest, TheClientCheckTellsOfANewerClientAndStaysQuietOtherwise)
{
    FakeHttpServer page;
    std::string body;
    int status = 200;
    // The handler reads body and status by reference, so each case sets them before starting the
    // check.
    page.onGet("/version.html", [&](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text(body, status, "text/html");
    });
    struct Case {
        const char* name;
        std::string body;
        int status;
        QString url;
        bool informed;
        bool failed;
    };
    // The page-missing case has a marker in its body but status 404, and it still counts as failed
    // with no message; failures of either kind stay silent.
    const Case cases[] = {
        {"newer", "<b>Pelmora Client (7.0.135)</b>", 200, page.url("/version.html"), true, false},
        {"same", "<b>Pelmora Client (7.0.134)</b>", 200, page.url("/version.html"), false, false},
        {"no marker", "<b>Welcome</b>", 200, page.url("/version.html"), false, false},
        {"page missing", "Pelmora Client (7.0.135)", 404, page.url("/version.html"), false, true},
        {"unreachable", "", 200, FakeHttpServer::refusedUrl("/version.html"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture messages;
        body = c.body;
        status = c.status;
        bool finished = false;
        QString failure;
        // The check runs asynchronously and calls the last callback when it is done. There
        // OnClientVersionChecked shows any message, and FMsg holds the failure text, empty on
        // success.
        TCheckNewVersionThread::Start(c.url, &TVersionChecks::OnCheckClientVersion, [&](TCheckNewVersionThread* t) {
            TVersionChecks::OnClientVersionChecked(t);
            failure = t->FMsg;
            finished = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return finished; }));
        EXPECT_EQ(failure.isEmpty(), !c.failed) << failure.toStdString();
        if (c.informed) {
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().kind, TCaptureKind::ckInformation);
            // The message names the download URL, not the version page.
            EXPECT_EQ(messages.last().text, "New version of the client available at " + ClientDownloadUrl());
        } else {
            EXPECT_EQ(messages.count(), 0);
        }
    }
}
