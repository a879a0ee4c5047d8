#pragma once

#include "engine/DueWork.h"
#include "engine/ErrorLog.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/StatementServices.h"
#include "engine/SyncThread.h"
#include "support/FakeHttpServer.h"
#include "support/Gate.h"
#include "support/MessageCapture.h"
#include "support/OpenHandles.h"
#include "support/PelmoraTest.h"
#include "support/ServerHook.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

using nlohmann::ordered_json;

// One row of the fake data server's table.
struct ServerRow {
    long long id;
    std::string lastChanged;
    std::string name;
    std::string qty;
};

// The data server as the client expects it: it accepts "SyncToServer", answers
// "SyncFromServer" with the rows after (last_changed, max_id) in batches of 1000 and takes
// "SendImg". Every request is recorded by the HTTP server.
class FakeDataServer {
public:
    FakeDataServer()
    {
        http.onPost("/json", [this](const FakeHttpServer::Request& r) { return handle(r.json()); });
    }

    std::mutex lock;
    std::vector<ServerRow> rows;               // ordered by (lastChanged, id)
    std::vector<long long> deletedIds;         // sent once in "Deleted"
    std::string sendError;                     // "SyncToServer" reply error
    std::function<std::string(const std::string&)> imageError;  // by file name
    ServerHook<const ordered_json&> beforeReply;               // runs first in every handler
    bool stuck = false;                        // always the first 1000 rows
    bool badIdAtEnd = false;                   // a line with a text id ends every batch
    // With numbersRows, "SyncToServer" is stored as a server with an auto-increment id column
    // stores it: an added row gets the number after the last one given, whatever number the
    // device sent; changed rows are written by id and deleted ones removed; every change gets a
    // newer last_changed.
    bool numbersRows = false;
    long long lastNumber = 0;  // the auto-increment counter: never given twice
    std::map<std::string, std::string> rawReplies;  // by command: a body sent as it stands
    FakeHttpServer http;

    QString url() const { return http.url("/json"); }

    std::vector<ordered_json> requests(const std::string& cmd) const
    {
        std::vector<ordered_json> out;
        for (const auto& r : http.requests())
            if (r.path == "/json") {
                ordered_json j = r.json();
                if (j.value("cmd", "") == cmd) out.push_back(j);
            }
        return out;
    }

    // Another user's new row, numbered as an added row is; returns its id.
    long long addNewRow(const std::string& name, const std::string& qty = "1")
    {
        std::lock_guard<std::mutex> l(lock);
        return insertNumbered(name, qty);
    }

    void addRows(int count, const std::string& lastChanged = "2024-01-01 10:00:00", long long firstId = 1)
    {
        std::lock_guard<std::mutex> l(lock);
        for (int i = 0; i < count; ++i)
            rows.push_back({firstId + i, lastChanged, "server " + std::to_string(firstId + i), "1"});
    }

private:
    FakeHttpServer::Reply handle(const ordered_json& request)
    {
        beforeReply(request);
        std::lock_guard<std::mutex> l(lock);
        const std::string cmd = request.value("cmd", "");
        if (const auto raw = rawReplies.find(cmd); raw != rawReplies.end())
            return FakeHttpServer::Reply::text(raw->second, 200, "application/json");
        if (cmd == "SyncToServer") {
            if (numbersRows && sendError.empty()) store(request);
            return FakeHttpServer::Reply::json({{"error", sendError}});
        }
        if (cmd == "SendImg") {
            const std::string error = imageError ? imageError(request.value("filename", "")) : std::string();
            return FakeHttpServer::Reply::json({{"error", error}});
        }
        if (cmd == "SyncFromServer") {
            const std::string lc = request.value("last_changed", "");
            const long long maxId = request.value("max_id", 0LL);
            ordered_json lines = ordered_json::array();
            for (const auto& row : rows) {
                if (lines.size() >= 1000) break;
                if (!stuck && !(row.lastChanged > lc || (row.lastChanged == lc && row.id > maxId))) continue;
                lines.push_back({{"id", std::to_string(row.id)},
                                 {"last_changed", row.lastChanged},
                                 {"name", row.name},
                                 {"qty", row.qty}});
            }
            if (badIdAtEnd && !lines.empty())
                lines.push_back({{"id", "abc"}, {"last_changed", "2030-01-01"}, {"name", "bad"}, {"qty", "1"}});
            ordered_json deleted = ordered_json::array();
            for (long long id : deletedIds) deleted.push_back({{"id", std::to_string(id)}});
            deletedIds.clear();
            return FakeHttpServer::Reply::json(
                {{"columns", ordered_json::array()}, {"Lines", lines}, {"Deleted", deleted}});
        }
        return FakeHttpServer::Reply::json({{"error", "unknown command"}});
    }

    std::string nextChange()
    {
        const QDateTime at = QDateTime(QDate(2024, 3, 1), QTime(10, 0)).addSecs(++changes);
        return at.toString("yyyy-MM-dd HH:mm:ss").toStdString();
    }
    void sortRows()
    {
        std::sort(rows.begin(), rows.end(), [](const ServerRow& a, const ServerRow& b) {
            return std::tie(a.lastChanged, a.id) < std::tie(b.lastChanged, b.id);
        });
    }
    long long insertNumbered(const std::string& name, const std::string& qty)
    {
        for (const ServerRow& r : rows) lastNumber = std::max(lastNumber, r.id);
        rows.push_back({++lastNumber, nextChange(), name, qty});
        sortRows();
        return lastNumber;
    }
    void store(const ordered_json& request)
    {
        for (const auto& row : request["Added"]) insertNumbered(row.value("name", ""), row.value("qty", ""));
        for (const auto& row : request["Updated"]) {
            const long long id = std::stoll(row.value("ItemNom", "0"));
            for (ServerRow& r : rows)
                if (r.id == id) r = {id, nextChange(), row.value("name", ""), row.value("qty", "")};
        }
        for (const auto& d : request["Deleted"]) {
            const long long id = std::stoll(d.value("id", "0"));
            std::erase_if(rows, [id](const ServerRow& r) { return r.id == id; });
            deletedIds.push_back(id);
        }
        sortRows();
    }

    int changes = 0;
};

class SyncTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        Pelmora::GlobalVariableList.clear();
        SetLockRetryDelay(10);
        SetErrorReportUrl(FakeHttpServer::refusedUrl());
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: no error reports
        OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
        CreateSystemTables();
        CreateDeletedRecordsTable();
        createItemsTable("items");

        appServer.onPost("/", [this](const FakeHttpServer::Request& r) {
            const ordered_json j = r.json();
            const std::string cmd = j.value("cmd", "");
            if (cmd == "ping") {
                beforePing();
                return FakeHttpServer::Reply::json({{"ok", pingOk ? "1" : "0"}});
            }
            if (cmd == "checkver") return FakeHttpServer::Reply::json({{"ver", serverVersion}});
            return FakeHttpServer::Reply::json({{"ok", "1"}});
        });
        Pelmora::ServerAddress = appServer.url();
        Pelmora::CdsApiServer = data.url();
        Pelmora::ClientId = "dev-1";
        Pelmora::CdsServer = "cdsdb";
        Pelmora::CdsUserName = "cdsuser";
        Pelmora::CdsPassword = "cdspass";
        Pelmora::RequestTimeout = 5000;

        panel = std::make_unique<TAppPanel>();
        addOfflineTable("Items", "items");
    }

    void TearDown() override
    {
        AbortSyncAndWait(30000);
        QApplication::processEvents();
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CloseLocalDatabase();
        SetLockRetryDelay(100);
        Pelmora::CommandLineFiles.reset();
        Pelmora::GlobalVariableList.clear();
        PelmoraTest::TearDown();
    }

    static void createItemsTable(const QString& name)
    {
        ExecuteSQL("CREATE TABLE " + QuoteIdent(name, '`') +
                   " (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1), cds_update VARCHAR(1),"
                   " `name` TEXT collate nocase, `qty` REAL)");
    }

    void addOfflineTable(const QString& defName, const QString& cdsId)
    {
        auto t = ServerTableFromDef(defName + "|$0126" + cdsId + "|$01521|$0027n;Name;name;;q;Qty;qty;;");
        t->TableType = ttServer;
        panel->FTables.push_back(std::move(t));
    }

    // Starts one cycle and waits, processing events, until it ended and its end was shown.
    void runCycle(int boundMs = 30000)
    {
        Pelmora::SyncInfo = QString();
        ASSERT_TRUE(TSyncThread::Start(panel.get()));
        waitCycleEnd(boundMs);
    }
    void waitCycleEnd(int boundMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while ((Pelmora::SyncRunning || !Pelmora::SyncInfo.get().startsWith("Synced at")) && t.elapsed() < boundMs)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(Pelmora::SyncRunning);
        ASSERT_TRUE(Pelmora::SyncInfo.get().startsWith("Synced at"));
    }

    // Runs one cycle; while the data server holds its request number `nth` of the command,
    // does the work on the device (the main thread).
    void runCycleWith(const std::string& cmd, int nth, const std::function<void()>& work)
    {
        Gate gate;
        std::atomic<int> seen{0};
        data.beforeReply = [&](const ordered_json& r) {
            if (r["cmd"] == cmd && ++seen == nth) gate.arrive();
        };
        const auto forget = qScopeGuard([this] { data.beforeReply = nullptr; });
        Pelmora::SyncInfo = QString();
        ASSERT_TRUE(TSyncThread::Start(panel.get()));
        ASSERT_TRUE(gate.waitArrived());
        work();
        gate.open();
        waitCycleEnd();
    }

    // A cycle whose send the server confirms while the main thread keeps the file past the
    // wait's bound: the removal of what was sent, and the cycle's error row, are kept beside the
    // file, and the cycle ends.
    void confirmWhileTheFileIsHeld()
    {
        SetDbLockWait(500);
        const auto restore = qScopeGuard([] { SetDbLockWait(5000); });
        Gate gate;
        data.beforeReply = [&gate](const ordered_json& r) {
            if (r["cmd"] == "SyncToServer") gate.arrive();
        };
        const auto forget = qScopeGuard([this] { data.beforeReply = nullptr; });
        ASSERT_TRUE(TSyncThread::Start(panel.get()));
        ASSERT_TRUE(gate.waitArrived());
        {
            const TDbLocker held;
            gate.open();
            QThread::msleep(1500);
        }
        waitCycleEnd();
        ASSERT_TRUE(QFile::exists(DueWorkFile(LocalDatabaseFile())));
    }

    static QStringList column(const QString& sql, const QString& name = "v")
    {
        QStringList out;
        auto q = SelectSQL(sql);
        for (; !q->Eof(); q->Next()) out << q->AsString(name);
        return out;
    }
    static int count(const QString& sql) { return column(sql).value(0).toInt(); }

    static QString errorsLog()
    {
        QFile f(GetAppDataPath() + "errors.log");
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }

    FakeDataServer data;
    std::atomic<bool> pingOk{true};
    std::string serverVersion = "1.0";
    ServerHook<> beforePing;
    std::unique_ptr<TAppPanel> panel;
    // Last, so it goes first: its handlers use the members above until it has stopped.
    FakeHttpServer appServer;
};
