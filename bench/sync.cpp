// Rows received per second by the synchronisation's receive step ("SyncFromServer" batches
// of 1000 from a local HTTP server into the SQLite file), next to a plain SQLite bulk
// insert of the same rows in one transaction.

#include "engine/PelTable.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "window/StatementServices.h"
#include "engine/SyncThread.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <thread>

using nlohmann::ordered_json;

namespace {

constexpr int RowCount = 10000;
const char* const Changed = "2024-01-01 00:00:00";

std::string RowName(int id)
{
    return "Article number " + std::to_string(id) + " with a longer description";
}

// Serves the rows after max_id in batches of 1000; the replies are built once up front so
// the server's own work stays out of the measurement.
class BatchServer {
public:
    BatchServer()
    {
        for (int start = 0; start <= RowCount; start += 1000) {
            ordered_json lines = ordered_json::array();
            for (int id = start + 1; id <= std::min(start + 1000, RowCount); ++id)
                lines.push_back({{"id", std::to_string(id)},
                                 {"last_changed", Changed},
                                 {"name", RowName(id)},
                                 {"qty", std::to_string(id % 97)},
                                 {"price", std::to_string(id) + ".25"}});
            FBodies[start] = ordered_json{{"columns", ordered_json::array()}, {"Lines", lines},
                                          {"Deleted", ordered_json::array()}}
                                 .dump();
        }
        FServer.Post("/json", [this](const httplib::Request& req, httplib::Response& res) {
            const ordered_json request = ordered_json::parse(req.body, nullptr, false);
            long long maxId = request.is_object() ? request.value("max_id", 0LL) : 0;
            if (request.is_object() && request.value("last_changed", "") != Changed) maxId = 0;
            auto it = FBodies.find(static_cast<int>(maxId));
            res.set_content(it == FBodies.end() ? FBodies.rbegin()->second : it->second, "application/json");
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BatchServer()
    {
        FServer.stop();
        FThread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/json").arg(FPort); }

private:
    httplib::Server FServer;
    std::map<int, std::string> FBodies;
    int FPort = 0;
    std::thread FThread;
};

struct Local {
    QTemporaryDir home;
    std::unique_ptr<TPelTable> table;

    Local()
    {
        qputenv("HOME", home.path().toUtf8());
        OpenLocalDatabase(GetAppDataPath() + "QVDatabase");
        ExecuteSQL("CREATE TABLE `items` (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1),"
                   " cds_update VARCHAR(1), `name` TEXT collate nocase, `qty` REAL, `price` REAL)");
        table = ServerTableFromDef("Items|$0126items|$01521|$0027n;Name;name;;q;Qty;qty;;p;Price;price;;");
        table->TableType = ttServer;
    }
    ~Local() { CloseLocalDatabase(); }
};

void ReceiveOverHttp(benchmark::State& state)
{
    Local local;
    BatchServer server;
    Pelmora::CdsApiServer = server.url();
    TSyncThread sync(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        ExecuteSQL("DELETE FROM items");
        state.ResumeTiming();
        sync.SyncTableFromServer(*local.table);
    }
    state.counters["rows/s"] = benchmark::Counter(RowCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ReceiveOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainBulkInsert(benchmark::State& state)
{
    Local local;
    QSqlDatabase db = LocalConnection().Database();
    for (auto _ : state) {
        state.PauseTiming();
        ExecuteSQL("DELETE FROM items");
        state.ResumeTiming();
        db.transaction();
        QSqlQuery q(db);
        q.prepare("INSERT OR REPLACE INTO items (ItemNom, last_changed, name, qty, price) VALUES (?, ?, ?, ?, ?)");
        for (int id = 1; id <= RowCount; ++id) {
            q.bindValue(0, QString::number(id));
            q.bindValue(1, QString::fromLatin1(Changed));
            q.bindValue(2, QString::fromStdString(RowName(id)));
            q.bindValue(3, QString::number(id % 97));
            q.bindValue(4, QString::number(id) + ".25");
            q.exec();
        }
        q.finish();
        db.commit();
    }
    state.counters["rows/s"] = benchmark::Counter(RowCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(PlainBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
