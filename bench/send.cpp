// The synchronisation's send step ("SyncToServer" of a table whose rows are all marked as
// added, posted to a local HTTP server that reads and drops the body, the sent rows then
// deleted), as a cycle runs it, next to SQLite's C API reading the same rows, writing the same
// JSON text and deleting them: time, and the heap's peak against the request body.

#include "engine/ErrorLog.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/StatementServices.h"
#include "engine/SyncThread.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsPaths.h"

#include "BenchHeap.h"
#include "BenchHome.h"
#include "BenchSyncCycle.h"
#include "BenchRatios.h"
#include "BenchServer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const CreateItems =
    "CREATE TABLE `items` (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1),"
    " cds_update VARCHAR(1), `name` TEXT collate nocase, `qty` REAL, `price` REAL, `note` TEXT)";

// rows marked as added, about 170 bytes of JSON each (a quote in every note, a text that is
// escaped).
std::string FillItems(int rows)
{
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
           ") INSERT INTO items (ItemNom, cds_add, name, qty, price, note) SELECT i, '1', 'Article number ' || i ||"
           " ' with a longer description', i % 97, i + 0.25, 'Shelf \"' || (i % 13) || '\", row ' || (i % 7) FROM n";
}

// A data server on 127.0.0.1: it answers the ping, reads every request body as it arrives and
// keeps only the first bytes of a large one (the send's body is never held), counts its size,
// and answers the send without error and the receive with nothing to receive.
class DiscardingServer {
public:
    DiscardingServer()
    {
        FHttp.Server.Post("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":"1"})", "application/json");
        });
        FHttp.Server.Post("/json", [this](const httplib::Request&, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
            std::string head;
            size_t size = 0;
            const bool keep = FKeep;
            std::string whole;
            reader([&](const char* data, size_t length) {
                if (head.size() < 64) head.append(data, std::min(length, 64 - head.size()));
                if (keep) whole.append(data, length);
                size += length;
                return true;
            });
            if (head.rfind(R"({"cmd":"SyncToServer")", 0) == 0) {
                FBodySize = size;
                if (keep) {
                    std::lock_guard<std::mutex> l(FLock);
                    FKept = std::move(whole);
                }
                res.set_content(R"({"error":""})", "application/json");
                return;
            }
            res.set_content(R"({"columns":[],"Lines":[],"Deleted":[]})", "application/json");
        });
        FHttp.Start();
    }
    ~DiscardingServer() { FHttp.Stop(); }

    QString url() const { return FHttp.Url(QStringLiteral("/json")); }
    QString appServer() const { return FHttp.Url(QString()); }
    size_t bodySize() const { return FBodySize; }
    // Keeps the next send's body whole, for the check that both sides write the same text.
    void keepBodies(bool keep) { FKeep = keep; }
    std::string kept()
    {
        std::lock_guard<std::mutex> l(FLock);
        return FKept;
    }

private:
    TBenchServer FHttp;
    std::atomic<size_t> FBodySize{0};
    std::atomic<bool> FKeep{false};
    std::mutex FLock;
    std::string FKept;
};

struct Local : TSyncBenchLocal {
    Local() : TSyncBenchLocal(CreateItems) {}
};

void AppendEscaped(std::string& out, const char* text, size_t size)
{
    out += '"';
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The same rows through SQLite's C API on a file of its own, with the client connection's
// settings, opened for each run: read the marked rows, write the request's JSON text (every
// value as a JSON string, null columns left out), delete the rows read in one transaction.
class TCApiSend {
public:
    explicit TCApiSend(int rows) : FRows(rows), FFile((FDir.path() + "/capi.db").toUtf8())
    {
        sqlite3* db = Open();
        CheckSqlite(db, sqlite3_exec(db, CreateItems, nullptr, nullptr, nullptr));
        sqlite3_close(db);
        std::string header = DataServerRequest(QStringLiteral("SyncToServer")).dump();
        header.pop_back();
        FHeader = header + R"(,"table":"items","type":"all","Added":)";
    }

    void Fill()
    {
        sqlite3* db = Open();
        CheckSqlite(db, sqlite3_exec(db, FillItems(FRows).c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }

    // How long the last run's delete and commit took.
    double DeleteSeconds() const { return FDeleteSeconds; }

    // The body it wrote.
    std::string Run()
    {
        sqlite3* db = Open();
        sqlite3_stmt* read = nullptr;
        sqlite3_stmt* del = nullptr;
        CheckSqlite(db, sqlite3_prepare_v2(db, "SELECT rowid, * FROM items WHERE cds_add = '1' ORDER BY ItemNom", -1,
                                           &read, nullptr));
        CheckSqlite(db, sqlite3_prepare_v2(db, "DELETE FROM items WHERE rowid = ?", -1, &del, nullptr));
        std::string body = FHeader;
        body += '[';
        std::vector<sqlite3_int64> ids;
        const int columns = sqlite3_column_count(read);
        int rc;
        while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
            if (!ids.empty()) body += ',';
            ids.push_back(sqlite3_column_int64(read, 0));
            body += '{';
            bool first = true;
            for (int c = 1; c < columns; ++c) {
                const int type = sqlite3_column_type(read, c);
                if (type == SQLITE_NULL) continue;
                if (!first) body += ',';
                first = false;
                const char* name = sqlite3_column_name(read, c);
                AppendEscaped(body, name, strlen(name));
                body += ':';
                if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
                    char digits[32];
                    char* const last = digits + sizeof digits;
                    const auto end = type == SQLITE_FLOAT ? std::to_chars(digits, last, sqlite3_column_double(read, c)).ptr
                                                          : std::to_chars(digits, last, sqlite3_column_int64(read, c)).ptr;
                    body += '"';
                    body.append(digits, size_t(end - digits));
                    body += '"';
                } else {
                    AppendEscaped(body, reinterpret_cast<const char*>(sqlite3_column_text(read, c)),
                                  size_t(sqlite3_column_bytes(read, c)));
                }
            }
            body += '}';
        }
        CheckSqlite(db, rc);
        body += R"(],"Updated":[],"Deleted":[]})";
        const auto written = std::chrono::steady_clock::now();
        CheckSqlite(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
        for (const sqlite3_int64 id : ids) {
            sqlite3_bind_int64(del, 1, id);
            CheckSqlite(db, sqlite3_step(del));
            sqlite3_reset(del);
        }
        CheckSqlite(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
        sqlite3_finalize(read);
        sqlite3_finalize(del);
        sqlite3_close(db);
        FDeleteSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
        return body;
    }

private:
    sqlite3* Open() const { return OpenLikeClient(FFile); }

    const int FRows;
    QTemporaryDir FDir;
    const QByteArray FFile;
    std::string FHeader;
    double FDeleteSeconds = 0;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The send and the C API in turn, one run each per iteration, so a slow spell of the disk falls
// on both. The time is the send's; "cost" is the median of the iterations' send time / C API
// time; "peak / body" the heap's peak above its level before the cycle against the request
// body the server received.
void SendAndCApiInTurn(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int rows = int(state.range(0));
    Local local;
    DiscardingServer server;
    Pelmora::CdsApiServer = server.url();
    Pelmora::ServerAddress = server.appServer();
    TCApiSend capi(rows);
    std::vector<double> costs, capiSeconds, capiDeletes, peaks;
    try {
        // Warm, and both sides write the same text.
        ExecuteSQL(QString::fromStdString(FillItems(1000)));
        server.keepBodies(true);
        RunSyncCycle(*local.panel);
        server.keepBodies(false);
        TCApiSend same(1000);
        same.Fill();
        if (same.Run() != server.kept()) throw std::runtime_error("The C API wrote another text than the send.");
        for (auto _ : state) {
            ExecuteSQL(QString::fromStdString(FillItems(rows)));
            capi.Fill();
            const Clock::time_point start = Clock::now();
            const std::string body = capi.Run();
            const Clock::time_point between = Clock::now();
            HeapPeak peak;
            RunSyncCycle(*local.panel);
            const Clock::time_point end = Clock::now();
            const double heap = peak.Stop();
            if (server.bodySize() != body.size()) throw std::runtime_error("The bodies differ in size.");
            const double send = std::chrono::duration<double>(end - between).count();
            capiSeconds.push_back(std::chrono::duration<double>(between - start).count());
            capiDeletes.push_back(capi.DeleteSeconds());
            costs.push_back(send / capiSeconds.back());
            peaks.push_back(heap / double(server.bodySize()));
            state.SetIterationTime(send);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["body MB"] = double(server.bodySize()) / 1e6;
    state.counters["C API ms"] = Median(capiSeconds) * 1e3;
    state.counters["of it delete ms"] = Median(capiDeletes) * 1e3;
    state.counters["cost"] = Median(costs);
    state.counters["peak / body"] = *std::max_element(peaks.begin(), peaks.end());
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// The sizes with their iteration counts.
const std::vector<std::pair<int, int>> Sizes{{10000, 9}, {100000, 3}, {1000000, 2}};

std::string Name(const std::pair<int, int>& size)
{
    return "SendAndCApiInTurn/" + std::to_string(size.first) + "/iterations:" + std::to_string(size.second) +
           "/manual_time";
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // the cycle's panel is a widget
    PrepareSqlite();
    for (const auto& size : Sizes)
        benchmark::RegisterBenchmark("SendAndCApiInTurn", SendAndCApiInTurn)
            ->Arg(size.first)
            ->Iterations(size.second)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    std::vector<TBenchRatio> ratios;
    for (const auto& size : Sizes) {
        const std::string rows = std::to_string(size.first);
        ratios.push_back({"send time / C API time (median), " + rows + " rows", Name(size), "", false, 2, 1, "cost"});
        ratios.push_back({"send heap peak / request body, " + rows + " rows", Name(size), "", false, 2, 1,
                          "peak / body"});
    }
    ratios.push_back({"send cost per row, 1M / 10k", Name(Sizes[2]), Name(Sizes[0]), false, 1.3,
                      double(Sizes[0].first) / double(Sizes[2].first)});
    ratios.push_back({"send cost per row, 100k / 10k", Name(Sizes[1]), Name(Sizes[0]), false, 1.3,
                      double(Sizes[0].first) / double(Sizes[1].first)});
    return RunWithRatios(argc, argv, ratios);
}
