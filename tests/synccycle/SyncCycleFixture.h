#pragma once

// The synchronisation trigger's cycle against a fake data server: an app with an export and
// an import table, the trigger "Sync" started by the control action "Start", then "After"
// (the run went on) or "Failed" (the error jump).

#include "window/BuiltInKinds.h"
#include "engine/EngineFixture.h"
#include "engine/ErrorLog.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/HttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/FileBytes.h"
#include "support/Gate.h"
#include "support/Waiting.h"
#include "triggers/TriggerSync.h"
#include "engine/SendThread.h"
#include "engine/StatementServices.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <map>
#include <mutex>

using nlohmann::ordered_json;
using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;

inline std::vector<std::string> keys(const ordered_json& j)
{
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// A binary reply: its fields as response headers, the body as given.
inline Reply headerReply(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = "")
{
    Reply r = Reply::text(body, 200, "application/octet-stream");
    r.headers = headers;
    return r;
}

// The data server of the cycle on three addresses ("/json", "/integration", "/global"): the
// replies are set per command; JSON requests are known by their "cmd" member, binary ones by
// their "cmd" header. Unset commands answer without error ("status" 0, empty "csv").
class CycleServer {
public:
    using Handler = std::function<Reply(const Request&)>;

    CycleServer()
    {
        for (const char* path : {"/json", "/integration", "/global"})
            http.onPost(path, [this](const Request& r) { return handle(r); });
    }

    void on(const std::string& cmd, Handler h)
    {
        std::lock_guard<std::mutex> l(FLock);
        FHandlers[cmd] = std::move(h);
    }
    void reply(const std::string& cmd, const ordered_json& json)
    {
        on(cmd, [json](const Request&) { return Reply::json(json); });
    }

    // The commands received, in order.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto& r : http.requests()) out.push_back(cmdOf(r));
        return out;
    }
    std::vector<Request> requests(const std::string& cmd) const
    {
        std::vector<Request> out;
        for (const auto& r : http.requests())
            if (cmdOf(r) == cmd) out.push_back(r);
        return out;
    }

    static std::string cmdOf(const Request& r)
    {
        if (r.hasHeader("cmd")) return r.header("cmd");
        try {
            return r.json().value("cmd", "");
        } catch (...) {
            return "?";
        }
    }

private:
    std::mutex FLock;
    std::map<std::string, Handler> FHandlers;

public:
    // Declared after the handlers, so it stops (and waits for the handlers that run) before
    // they go.
    FakeHttpServer http;

private:
    Reply handle(const Request& r)
    {
        const std::string cmd = cmdOf(r);
        Handler h;
        {
            std::lock_guard<std::mutex> l(FLock);
            auto it = FHandlers.find(cmd);
            if (it != FHandlers.end()) h = it->second;
        }
        if (h) return h(r);
        if (cmd == "status") return Reply::json({{"error", ""}, {"status", "0"}});
        if (cmd == "csv") return Reply::json({{"error", ""}, {"data", ""}, {"count", "0"}, {"offset", "0"}});
        return Reply::json({{"error", ""}});
    }
};

class SyncCycleTest : public DatabaseEngineTest {
protected:
    void SetUp() override
    {
        DatabaseEngineTest::SetUp();
        RegisterBuiltInKinds();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: errors are not reported
        Pelmora::CdsApiServer = server.http.url("/json");
        Pelmora::IntegrationServer = server.http.url("/integration");
        Pelmora::NetServer = server.http.url("/global");
        Pelmora::ClientId = "dev-1";
        Pelmora::ClientName = "Front desk";
        Pelmora::AppName = "Shop";
        Pelmora::CdsServer = "cdsdb";
        Pelmora::CdsUserName = "cdsuser";
        Pelmora::CdsPassword = "cdspass";
        Pelmora::RequestTimeout = 5000;
        Pelmora::SetExecutableFolder(homeDir() + "/bin");
        QDir().mkpath(homeDir() + "/bin");
        kinds.on("After", [](TScriptedAction&) { return faStop; });
        kinds.on("Failed", [](TScriptedAction&) { return faStop; });
    }
    void TearDown() override
    {
        // A cycle still running holds the trigger: let it end before the panel goes.
        WaitUntil([] { return TBackgroundTasks::running() == 0; }, 30000);
        TBackgroundTasks::host().form = nullptr;
        Pelmora::SetExecutableFolder(QString());
        Pelmora::CommandLineFiles.reset();
        DatabaseEngineTest::TearDown();
    }

    // The app: tables "Orders.csv" (export, ";") and "Products.csv" (import), the trigger
    // with the given items, and Start (the control action), After, Failed.
    void loadApp(const QStringList& triggerItems)
    {
        AppBuilder app;
        app.line("export", "Orders.csv|$0027customer;Customer;Text;40;qty;Quantity;Number;0|$002659|$0025csv|"
                           "$0023Orders|$0111[FileName]-[Extension]-x");
        app.line("import", "Products.csv|$0027code;Code;Text;10;name;Name;Text;40");
        app.trigger("Sync", "Synchronization", triggerItems);
        // Loading runs the app: Hold ends that run before the cycle.
        app.screen("One").action("Hold", "Scripted").action("Start", "Synce", {P(1, "Sync;1;0;0")});
        app.action("After", "Scripted").action("Failed", "Scripted");
        kinds.on("Hold", [](TScriptedAction&) { return faStop; });
        load(app);
    }

    // A new panel for the next case of a table.
    void freshPanel()
    {
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        MainHost().SetActivePanel(panel.get());
    }

    TTriggerSync* sync() { return dynamic_cast<TTriggerSync*>(panel->FindTrigger("Sync")); }

    // Runs the app from Start and waits until the cycle ended and the run went on or stopped.
    void runCycle()
    {
        kinds.clearExecuted();
        panel->GotoAction("Start");
        panel->Run();
        ASSERT_TRUE(WaitUntil([&] { return TBackgroundTasks::running() == 0 && !panel->FRunning; }, 30000));
    }

    static void createOrders(const QString& name = "Orders")
    {
        ExecuteSQL("CREATE TABLE " + QuoteIdent(name) +
                   " (ItemNom integer primary key, Orderscsv VARCHAR(1), customer TEXT, qty REAL)");
    }

    static QStringList tables()
    {
        QStringList out;
        auto q = SelectSQL("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
        for (; !q->Eof(); q->Next()) out << q->Value(0).toString();
        return out;
    }

    QString captureFolder() const { return GetAppDataPath("Capture"); }

    CycleServer server;
};
