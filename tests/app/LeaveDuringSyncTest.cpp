/*
 * Checks that leaving an app (logout, reload, or update through the logout form) while its sync
 * cycle waits on a server request ends the cycle before the app's panels are freed. A fake HTTP
 * server answers every /sync command, and a Gate holds back the reply to the one command named in
 * gated until the test opens it. Each run builds an app whose Start action runs the Sync trigger
 * in one of three cycle kinds, then leaves the app. It then checks the requests sent, the device
 * name, the actions run and the error messages. Both gated and gate must be set before start,
 * because the server handler reads them.
 */
#include "app/SessionFixture.h"

#include "engine/PelmoraUtilsTables.h"
#include "library/PelmoraUtilsPaths.h"
#include "window/FLogout.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

// Leaving an app while its synchronisation trigger's cycle waits for a reply: the cycle ends
// before the app's panels go, sends nothing more and changes nothing afterwards.

namespace {

enum class TLeave { Logout, Reload, Update };

// Used only for SCOPED_TRACE text.
const char* LeaveName(TLeave way)
{
    switch (way) {
    case TLeave::Logout: return "logout";
    case TLeave::Reload: return "reload";
    case TLeave::Update: return "update";
    }
    return "";
}

// Which cycle: pictures as JSON with the tables and a status asking for an upgrade, pictures
// as files (a script), or the database exchange.
enum class TCycle { Tables, Files, Database };

// Takes the cmd header first, then the JSON body's cmd field. A body that is not JSON yields "?",
// so it still shows up in commands().
std::string CommandOf(const FakeHttpServer::Request& r)
{
    if (r.hasHeader("cmd")) return r.header("cmd");
    try {
        return r.json().value("cmd", "");
    } catch (...) {
        return "?";
    }
}

class LeaveDuringSyncTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Hold and After both stop the panel, so the test can check that After, which follows
        // Start, never runs after the app is left.
        kinds.on("Hold", [](TScriptedAction&) { return faStop; });
        kinds.on("After", [](TScriptedAction&) { return faStop; });
        cycle.onPost("/sync", [this](const FakeHttpServer::Request& r) {
            const std::string cmd = CommandOf(r);
            // The reply is built only after arrive returns, so the cycle sits on this request
            // until the test calls gate->open().
            if (cmd == gated) gate->arrive();
            if (cmd == "img" || cmd == "db") {
                // img and db get an empty binary body plus a status header of ok.
                FakeHttpServer::Reply reply = FakeHttpServer::Reply::text("", 200, "application/octet-stream");
                reply.headers = {{"status", "ok"}};
                return reply;
            }
            // One row, with count 1 and offset 0, so the receive finishes in a single batch.
            if (cmd == "csv")
                return FakeHttpServer::Reply::json({{"error", ""}, {"data", "P1;Pen"}, {"count", "1"}, {"offset", "0"},
                                                    {"append", "0"}, {"filechecksum", "abc"}});
            // Asks for status 2 and renames the device to Till 7; the test expects this rename
            // only if the reply came before leaving.
            if (cmd == "status")
                return FakeHttpServer::Reply::json({{"error", ""}, {"devicename", "Till 7"}, {"status", "2"}});
            if (cmd == "getclient") return FakeHttpServer::Reply::json({{"error", ""}, {"data", "AAAA"}});
            return FakeHttpServer::Reply::json({{"error", ""}});
        });
    }

    AppBuilder app(TCycle kind) const
    {
        // Tables gets three items (adding 157); Files gets four (157 and 260); Database gets three
        // (262).
        QStringList items{P(156, "Json server"), P(2, "Orders.csv;1;0;0;Products.csv;1;0;0")};
        if (kind != TCycle::Database) items << P(157, "1");
        if (kind == TCycle::Files) items << P(260, "resize");
        if (kind == TCycle::Database) items << P(262, "1");
        AppBuilder a;
        a.line("Json", cycle.url("/sync"))
            .line("exit", "0")
            .line("exit", "pw")
            .line("export", "Orders.csv|$0027customer;Customer;Text;40|$002659|$0025csv|$0023Orders")
            .line("import", "Products.csv|$0027code;Code;Text;10;name;Name;Text;40")
            .trigger("Sync", "Synchronization", items)
            .screen("One")
            .action("Hold", "Scripted")
            .action("Start", "Synce", {P(1, "Sync;1;0;0")})
            .action("After", "Scripted");
        return a;
    }

    // Leaves the app the given way; returns when the window's call returns.
    void leave(TLeave way)
    {
        switch (way) {
        case TLeave::Logout:
            window->Logout();
            break;
        case TLeave::Reload:
            window->ReloadApp();
            break;
        case TLeave::Update:
            // The password "pw" matches the app's exit line, so the Update button is accepted.
            messages.answerForm([](QDialog& d) {
                auto& form = dynamic_cast<TLogoutForm&>(d);
                form.Edit1->setText("pw");
                form.btnUpdate->click();
                return form.result();
            });
            window->AskLogout();
            break;
        }
    }

    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto& r : cycle.requests()) out.push_back(CommandOf(r));
        return out;
    }

    FakeHttpServer cycle;
    std::string gated;
    std::unique_ptr<Gate> gate;
};

}  // namespace

TEST_F(LeaveDuringSyncTest, LeavingWhileTheCycleWaitsEndsItBeforeThePanelsGo)
{
    struct Step {
        TCycle kind;
        std::vector<std::string> sent;  // up to the request the cycle waits for
    };
    // Each Tables step adds one more request, so the cycle is cut at every request in turn.
    const Step steps[] = {
        {TCycle::Tables, {"SendImg"}},
        {TCycle::Tables, {"SendImg", "CheckImg"}},
        {TCycle::Tables, {"SendImg", "CheckImg", "tbl"}},
        {TCycle::Tables, {"SendImg", "CheckImg", "tbl", "csv"}},
        {TCycle::Tables, {"SendImg", "CheckImg", "tbl", "csv", "crc"}},
        {TCycle::Tables, {"SendImg", "CheckImg", "tbl", "csv", "crc", "status"}},
        {TCycle::Tables, {"SendImg", "CheckImg", "tbl", "csv", "crc", "status", "getclient"}},
        {TCycle::Files, {"img"}},
        {TCycle::Database, {"db"}},
    };
    // Three ways times nine steps gives 27 runs.
    for (const TLeave way : {TLeave::Logout, TLeave::Reload, TLeave::Update}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(LeaveName(way)) + " while waiting for " + step.sent.back());
            gated = step.sent.back();
            gate = std::make_unique<Gate>();
            cycle.clearRequests();
            start({app(step.kind)});
            // Sets a known device name so a rename by the status reply can be seen.
            WriteSystemSetting(nullptr, "devicename", "Front desk");
            // Gives the cycle a captured picture to send.
            writeFile(GetAppDataPath("Capture") + "a.jpg", "AAA");
            ExecuteSQL("DROP TABLE IF EXISTS Orders");
            ExecuteSQL("CREATE TABLE Orders (ItemNom integer primary key, Orderscsv VARCHAR(1), customer TEXT)");
            ExecuteSQL("INSERT INTO Orders (customer) VALUES ('Ann')");
            QPointer<TAppPanel> panel = window->mainAppPanel();
            kinds.clearExecuted();
            messages.clear();
            panel->GotoAction("Start");
            panel->Run();
            ASSERT_TRUE(gate->waitArrived()) << messages.texts().join("\n").toStdString();

            leave(way);
            // The cycle has ended: only the reinstall, if any, is still on its way.
            EXPECT_EQ(TBackgroundTasks::running(), way == TLeave::Logout ? 0 : 1);
            gate->open();
            if (way == TLeave::Logout) {
                EXPECT_TRUE(atLogin());
            } else {
                // The new panel must differ from the old one, which is tracked by a QPointer.
                ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() && window->mainAppPanel() != panel; }))
                    << messages.texts().join("\n").toStdString();
            }
            ASSERT_TRUE(waitUntil([] { return TBackgroundTasks::running() == 0; }));
            QApplication::processEvents();
            flushDeletes();
            EXPECT_FALSE(panel) << "the app's panel is freed";
            // Nothing is sent after the held request.
            EXPECT_EQ(commands(), step.sent);
            // The status answered before the app was left renames the device; one asked for
            // when it was left does not.
            EXPECT_EQ(ReadSystemSetting(nullptr, "devicename", ""), gated == "getclient" ? "Till 7" : "Front desk");
            EXPECT_TRUE(kinds.executed().isEmpty() || kinds.executed() == QStringList{"Hold"}) << kinds.executed().join(",").toStdString();
            EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
            // Drops the window so the next run starts from a fresh session.
            window.reset();
            flushDeletes();
        }
    }
}
