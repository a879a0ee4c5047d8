// Rows received per second by the synchronisation's receive step ("SyncFromServer" batches of
// 1000 from a local HTTP server into the SQLite file, on a thread of its own as a cycle runs
// it, with deleted rows in the replies), next to SQLite's C API inserting and deleting the same
// rows with the same connection settings and one transaction per batch; and the heap a batch of
// large rows takes while it is received.

#include "engine/ErrorLog.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SyncThread.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/StatementServices.h"

#include "BenchHeap.h"
#include "BenchHome.h"
#include "BenchSyncCycle.h"
#include "BenchRatios.h"
#include "BenchServer.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <sys/resource.h>
#include <time.h>

using nlohmann::ordered_json;

namespace {

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long ThreadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

constexpr int BatchSize = 1000;
const char* const Changed = "2024-01-01 00:00:00";
const char* const CreateItems =
    "CREATE TABLE `items` (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1),"
    " cds_update VARCHAR(1), `name` TEXT collate nocase, `qty` REAL, `price` REAL)";

struct TRow {
    std::string id, name, qty, price;
};

TRow MakeRow(int id)
{
    return {std::to_string(id), "Article number " + std::to_string(id) + " with a longer description",
            std::to_string(id % 97), std::to_string(id) + ".25"};
}

// Each batch after the first also reports ten rows of the batch before it as deleted.
std::vector<std::string> DeletedAfter(int start)
{
    std::vector<std::string> ids;
    if (start == 0) return ids;
    for (int k = 1; k < BatchSize; k += 100) ids.push_back(std::to_string(start - BatchSize + k));
    return ids;
}

// Serves the rows after max_id in batches of 1000; the replies are built once up front so the
// server's own work stays out of the measurement.
class BatchServer {
public:
    explicit BatchServer(int rows)
    {
        for (int start = 0; start <= rows; start += BatchSize) {
            ordered_json lines = ordered_json::array();
            for (int id = start + 1; id <= std::min(start + BatchSize, rows); ++id) {
                const TRow r = MakeRow(id);
                lines.push_back(
                    {{"id", r.id}, {"last_changed", Changed}, {"name", r.name}, {"qty", r.qty}, {"price", r.price}});
            }
            ordered_json deleted = ordered_json::array();
            for (const std::string& id : DeletedAfter(start)) deleted.push_back({{"id", id}});
            FBodies[start] =
                ordered_json{{"columns", ordered_json::array()}, {"Lines", lines}, {"Deleted", deleted}}.dump();
        }
        // Connections stay open for as many requests as a usual web server allows (the
        // library's own default closes them after five).
        FHttp.Server.set_keep_alive_max_count(100);
        FHttp.Server.set_tcp_nodelay(true);
        // The app server's ping that starts every cycle.
        FHttp.Server.Post("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":"1"})", "application/json");
        });
        FHttp.Server.Post("/json", [this](const httplib::Request& req, httplib::Response& res) {
            const ordered_json request = ordered_json::parse(req.body, nullptr, false);
            long long maxId = request.is_object() ? request.value("max_id", 0LL) : 0;
            if (request.is_object() && request.value("last_changed", "") != Changed) maxId = 0;
            auto it = FBodies.find(static_cast<int>(maxId));
            res.set_content(it == FBodies.end() ? FBodies.rbegin()->second : it->second, "application/json");
        });
        FHttp.Start();
    }
    ~BatchServer()
    {
        FHttp.Stop();
    }
    QString url() const { return FHttp.Url(QStringLiteral("/json")); }
    QString appServer() const { return FHttp.Url(QString()); }

private:
    TBenchServer FHttp;
    std::map<int, std::string> FBodies;
};

struct Local : TSyncBenchLocal {
    Local() : TSyncBenchLocal(CreateItems) {}
};

// Every timed receive is a new cycle on a warm program: the cycle before the timed ones has
// started the cycle thread and loaded what a program that has run a while has loaded.
void ReceiveOverHttp(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Local local;
    BatchServer server(rows);
    Pelmora::CdsApiServer = server.url();
    Pelmora::ServerAddress = server.appServer();
    try {
        RunSyncCycle(*local.panel);
        for (auto _ : state) {
            state.PauseTiming();
            ExecuteSQL("DELETE FROM items");
            state.ResumeTiming();
            RunSyncCycle(*local.panel);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}

// The same rows and deletions through SQLite's C API on a connection set up like the client's
// (normal locking, 300 ms busy time-out, the default journal and synchronous settings), opened
// and its statements prepared for each run: a receive's fixed cost is measured against this.
class TCApiReceive {
public:
    TCApiReceive(int rows, bool positionIndex) : FRows(rows), FFile((FDir.path() + "/capi.db").toUtf8())
    {
        for (int id = 1; id <= rows; ++id) FData.push_back(MakeRow(id));
        sqlite3* db = Open();
        CheckSqlite(db, sqlite3_exec(db, CreateItems, nullptr, nullptr, nullptr));
        if (positionIndex)
            CheckSqlite(db, sqlite3_exec(db, "CREATE INDEX items_sync_position ON items (last_changed, ItemNom)",
                                         nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }

    void Empty()
    {
        sqlite3* db = Open();
        CheckSqlite(db, sqlite3_exec(db, "DELETE FROM items", nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }

    // Open, prepare, the batches, close: what a receive does besides the HTTP requests.
    void Run()
    {
        sqlite3* db = Open();
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* del = nullptr;
        CheckSqlite(db, sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO items (ItemNom, last_changed, name, qty, price)"
                                               " VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr));
        CheckSqlite(db, sqlite3_prepare_v2(db, "DELETE FROM items WHERE ItemNom = ?", -1, &del, nullptr));
        for (int start = 0; start <= FRows; start += BatchSize) {
            CheckSqlite(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
            for (int i = start; i < std::min(start + BatchSize, FRows); ++i) {
                const TRow& r = FData[size_t(i)];
                sqlite3_bind_text(insert, 1, r.id.data(), int(r.id.size()), SQLITE_STATIC);
                sqlite3_bind_text(insert, 2, Changed, -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 3, r.name.data(), int(r.name.size()), SQLITE_STATIC);
                sqlite3_bind_text(insert, 4, r.qty.data(), int(r.qty.size()), SQLITE_STATIC);
                sqlite3_bind_text(insert, 5, r.price.data(), int(r.price.size()), SQLITE_STATIC);
                CheckSqlite(db, sqlite3_step(insert));
                sqlite3_reset(insert);
            }
            for (const std::string& id : DeletedAfter(start)) {
                sqlite3_bind_text(del, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
                CheckSqlite(db, sqlite3_step(del));
                sqlite3_reset(del);
            }
            CheckSqlite(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
        }
        sqlite3_finalize(insert);
        sqlite3_finalize(del);
        sqlite3_close(db);
    }

private:
    sqlite3* Open() const { return OpenLikeClient(FFile); }

    const int FRows;
    QTemporaryDir FDir;
    const QByteArray FFile;
    std::vector<TRow> FData;
};

void CApiRun(benchmark::State& state, bool positionIndex)
{
    const int rows = int(state.range(0));
    TCApiReceive capi(rows, positionIndex);
    // Warm, as the receive is.
    capi.Run();
    double cpuSeconds = 0;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        capi.Empty();
        state.ResumeTiming();
        const double start = ThreadCpuSeconds();
        const long startFaults = ThreadPageFaults();
        capi.Run();
        cpuSeconds += ThreadCpuSeconds() - start;
        faults += ThreadPageFaults() - startFaults;
    }
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cpu us/row"] = cpuSeconds * 1e6 / double(state.iterations()) / rows;
    state.counters["faults"] = double(faults) / double(state.iterations());
}

// The receive and the C API in turn, one run each per iteration: the disk's slow and quick
// spells, which last longer than a run, then fall on both alike. The time is the receive's;
// "cost" is the median of the iterations' receive time / C API time (its inverse is the rate).
void ReceiveAndCApiInTurn(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int rows = int(state.range(0));
    Local local;
    BatchServer server(rows);
    Pelmora::CdsApiServer = server.url();
    Pelmora::ServerAddress = server.appServer();
    TCApiReceive capi(rows, false);
    std::vector<double> costs, capiSeconds;
    try {
        RunSyncCycle(*local.panel);
        capi.Run();
        for (auto _ : state) {
            ExecuteSQL("DELETE FROM items");
            capi.Empty();
            const Clock::time_point start = Clock::now();
            capi.Run();
            const Clock::time_point between = Clock::now();
            RunSyncCycle(*local.panel);
            const Clock::time_point end = Clock::now();
            const double receive = std::chrono::duration<double>(end - between).count();
            capiSeconds.push_back(std::chrono::duration<double>(between - start).count());
            costs.push_back(receive / capiSeconds.back());
            state.SetIterationTime(receive);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["C API ms"] = median(capiSeconds) * 1e3;
    state.counters["cost"] = median(costs);
}

void CApiInsert(benchmark::State& state)
{
    CApiRun(state, false);
}

// The same with the index on (last_changed, ItemNom) that the receive keeps on a synchronised
// table of 20,000 rows or more for its position look-ups: what that index's upkeep costs.
void CApiInsertIndexed(benchmark::State& state)
{
    CApiRun(state, true);
}

// The same rows through Qt SQL in one transaction, for reference.
void QtSqlBulkInsert(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Local local;
    QSqlDatabase db = LocalConnection().Database();
    for (auto _ : state) {
        state.PauseTiming();
        ExecuteSQL("DELETE FROM items");
        state.ResumeTiming();
        db.transaction();
        QSqlQuery q(db);
        q.prepare("INSERT OR REPLACE INTO items (ItemNom, last_changed, name, qty, price) VALUES (?, ?, ?, ?, ?)");
        for (int id = 1; id <= rows; ++id) {
            const TRow r = MakeRow(id);
            q.bindValue(0, QString::fromStdString(r.id));
            q.bindValue(1, QString::fromLatin1(Changed));
            q.bindValue(2, QString::fromStdString(r.name));
            q.bindValue(3, QString::fromStdString(r.qty));
            q.bindValue(4, QString::fromStdString(r.price));
            q.exec();
        }
        q.finish();
        db.commit();
    }
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(QtSqlBulkInsert)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Serves one batch of 1,000 rows of 140 KiB, then an empty batch: texts the reader reads where
// they stand, texts with escapes (a line break every 100 bytes) that it copies out, or plain
// texts in lines that also hold an array, which the reader takes through the JSON tree. The
// batch is written once up front and goes out from there in pieces, with its length announced
// or in chunks, so the server holds no copy of its own while the client reads.
class LargeBatchServer {
public:
    enum TShape { Plain, Escapes, Nested };
    LargeBatchServer(TShape shape, bool chunked)
    {
        std::string text(140 << 10, 'x');
        if (shape == Escapes)
            for (size_t i = 50; i < text.size(); i += 100) text[i] = '\n';
        FBatch = R"({"columns":[],"Lines":[)";
        for (int id = 1; id <= BatchSize; ++id) {
            if (id > 1) FBatch += ',';
            ordered_json line{{"id", std::to_string(id)},
                              {"last_changed", Changed},
                              {"name", std::to_string(id) + text},
                              {"qty", "1"},
                              {"price", "1.25"}};
            if (shape == Nested) line["tags"] = ordered_json::array({"a"});
            FBatch += line.dump();
        }
        FBatch += R"(],"Deleted":[]})";
        FHttp.Server.Post("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":"1"})", "application/json");
        });
        FHttp.Server.Post("/json", [this, chunked](const httplib::Request& req, httplib::Response& res) {
            const ordered_json request = ordered_json::parse(req.body, nullptr, false);
            const bool first = request.is_object() && request.value("max_id", 0LL) == 0;
            const std::string& body = first ? FBatch : FEmpty;
            const auto piece = [&body](size_t offset, httplib::DataSink& sink) {
                return sink.write(body.data() + offset, std::min<size_t>(body.size() - offset, 64 << 10));
            };
            if (!chunked) {
                res.set_content_provider(body.size(), "application/json",
                                         [piece](size_t offset, size_t, httplib::DataSink& sink) {
                                             return piece(offset, sink);
                                         });
                return;
            }
            res.set_chunked_content_provider("application/json",
                                             [piece, &body, sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                                                 if (sent == body.size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const size_t before = sent;
                                                 sent = std::min<size_t>(body.size(), sent + (64 << 10));
                                                 return piece(before, sink);
                                             });
        });
        FHttp.Start();
    }
    QString url() const { return FHttp.Url(QStringLiteral("/json")); }
    QString appServer() const { return FHttp.Url(QString()); }
    size_t batchBytes() const { return FBatch.size(); }

private:
    std::string FBatch;
    const std::string FEmpty = R"({"columns":[],"Lines":[],"Deleted":[]})";
    TBenchServer FHttp;
};

// The receive of that batch in a cycle: the heap's peak above its level before the cycle,
// against the batch's bytes.
void ReceiveLargeBatch(benchmark::State& state)
{
    Local local;
    LargeBatchServer server(LargeBatchServer::TShape(state.range(0)), state.range(1) != 0);
    Pelmora::CdsApiServer = server.url();
    Pelmora::ServerAddress = server.appServer();
    double peak = 0;
    try {
        for (auto _ : state) {
            state.PauseTiming();
            ExecuteSQL("DELETE FROM items");
            state.ResumeTiming();
            HeapPeak heap;
            const auto stop = qScopeGuard([&] { peak = std::max(peak, heap.Stop()); });
            RunSyncCycle(*local.panel);
        }
        if (SelectSQL("SELECT COUNT(*) AS n FROM items")->Value("n").toInt() != BatchSize)
            throw std::runtime_error("The batch was not received whole.");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["batch MB"] = double(server.batchBytes()) / 1e6;
    state.counters["peak / batch"] = peak / double(server.batchBytes());
}
BENCHMARK(ReceiveLargeBatch)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The sizes with their iteration counts: the smaller runs are repeated more, the disk's noise
// weighs most there. Most receives in the field are small: a cycle a minute brings tens to
// thousands of rows.
const std::vector<std::pair<int, int>> Sizes{{1000, 40}, {10000, 8}, {100000, 2}, {300000, 1}};
// The runs in turn take their median: more of them, the disk's spells weigh less.
constexpr int InTurnRepeats = 5;

std::string Name(const char* benchmark, const std::pair<int, int>& size)
{
    return std::string(benchmark) + "/" + std::to_string(size.first) + "/iterations:" + std::to_string(size.second) +
           "/real_time";
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // the cycle's panel is a widget
    // SQLite set up as the program sets it up, before either side opens a connection.
    PrepareSqlite();
    // The receive and the C API take turns size by size, so a slow spell of the disk hits both.
    for (const auto& size : Sizes) {
        std::vector<benchmark::internal::Benchmark*> turn{
            benchmark::RegisterBenchmark("ReceiveOverHttp", ReceiveOverHttp),
            benchmark::RegisterBenchmark("CApiInsert", CApiInsert)};
        if (size.first <= 10000) turn.push_back(benchmark::RegisterBenchmark("CApiInsertIndexed", CApiInsertIndexed));
        for (auto* b : turn) b->Arg(size.first)->Iterations(size.second)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (const auto& size : Sizes)
        if (size.first <= 10000)
            benchmark::RegisterBenchmark("ReceiveAndCApiInTurn", ReceiveAndCApiInTurn)
                ->Arg(size.first)
                ->Iterations(InTurnRepeats * size.second)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    std::vector<TBenchRatio> ratios;
    // A small receive's fixed cost (thread, connection, statements, first request) counts in full.
    for (const auto& size : Sizes)
        ratios.push_back({"receive rate / C API rate, " + std::to_string(size.first) + " rows",
                          Name("ReceiveOverHttp", size), Name("CApiInsert", size), true,
                          size.first <= 10000 ? 0.8 : 0.5});
    for (const auto& size : Sizes)
        if (size.first <= 10000)
            ratios.push_back({"same, run in turn (median of the iterations), " + std::to_string(size.first) + " rows",
                              "ReceiveAndCApiInTurn/" + std::to_string(size.first) + "/iterations:" +
                                  std::to_string(InTurnRepeats * size.second) + "/manual_time",
                              "", true, 0.8, 1, "cost"});
    for (const auto& size : Sizes)
        if (size.first <= 10000)
            ratios.push_back({"receive rate / C API with the position index, " + std::to_string(size.first) + " rows",
                              Name("ReceiveOverHttp", size), Name("CApiInsertIndexed", size), true});
    ratios.push_back({"receive cost per row, 300k / 10k", Name("ReceiveOverHttp", Sizes[3]),
                      Name("ReceiveOverHttp", Sizes[1]), false, 1.5, 10000.0 / 300000.0});
    for (const auto& [args, label] : {std::pair{"0/0", "plain texts"}, std::pair{"1/0", "texts with escapes"},
                                      std::pair{"2/0", "lines with an array"}, std::pair{"0/1", "plain texts, reply in chunks"}})
        ratios.push_back({std::string("peak heap / batch, 1,000 rows of 140 KiB, ") + label,
                          std::string("ReceiveLargeBatch/") + args + "/iterations:2/real_time", "", false, 3, 1,
                          "peak / batch"});
    ratios.push_back({"receive rate / Qt SQL one-transaction rate, 10k rows", Name("ReceiveOverHttp", Sizes[1]),
                      "QtSqlBulkInsert/10000/real_time", true});
    return RunWithRatios(argc, argv, ratios);
}
