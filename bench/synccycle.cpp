// The synchronisation trigger's bulk steps. A table download of 100,000 lines as 100 "csv"
// chunks of 1,000 from a local HTTP server into an import table, next to a plain prepared
// Qt SQL insert of the same rows (one transaction per 1,000 rows, as the download commits
// each chunk); the heap in use is sampled at every chunk request. And a 200 MB database
// upload on its own, and a 200 MB database exchange (the file streamed up, the reply
// streamed to disk, checked and put in place), with the peak heap growth while each runs
// sampled every millisecond.

#include "engine/PelTable.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "platform/HttpClient.h"
#include "triggers/TriggerSync.h"
#include "engine/StatementServices.h"

#include "BenchHeap.h"
#include "BenchHome.h"
#include "BenchRatios.h"
#include "BenchServer.h"

#include <QApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using nlohmann::ordered_json;

namespace {

// The server builds Lines / ChunkLines = 100 reply bodies, and HeapGrowth assumes that a download
// asks for exactly that many chunks.
constexpr int Lines = 100000;
constexpr int ChunkLines = 1000;
// 200 MiB, written as 200 pieces of 1 MiB both into the filler table and into the upload file.
constexpr qint64 UploadBytes = 200LL * 1024 * 1024;
constexpr qint64 ChunkBytes = 64 * 1024;  // what moves at a time in the exchange's streams

// Four fields joined by ';', with none inside the text itself, so PlainPreparedInsert can split a
// line into its four bound values; for i = 5 it gives "C5;Article number 5 with a longer
// description;5;5.25".
QString Line(int i)
{
    return QStringLiteral("C%1;Article number %1 with a longer description;%2;%3.25")
        .arg(i)
        .arg(i % 97)
        .arg(i);
}

// The database and import table that both the download and the plain insert use; system tables are
// created before the import table is defined from its description.
struct Local : TBenchDatabase {
    std::unique_ptr<TPelTable> table;

    Local()
    {
        CreateSystemTables();
        table = ImportTableFromDef("Articles.csv|$0027code;Code;Text;10;name;Name;Text;60;qty;Qty;Number;0;"
                                   "price;Price;Number;0");
    }
};

// Answers "csv" with 100 chunks of 1,000 lines built up front, noting the heap at each request.
class ChunkServer {
public:
    // Bodies are keyed by the offset of their first line. The last chunk (start 99,000) announces
    // offset 0 as its next one, because 100,000 is not below Lines.
    ChunkServer()
    {
        for (int start = 0; start < Lines; start += ChunkLines) {
            QStringList lines;
            for (int i = start; i < start + ChunkLines; ++i) lines << Line(i);
            const int next = start + ChunkLines < Lines ? start + ChunkLines : 0;
            FBodies[start] = ordered_json{{"error", ""},
                                          {"data", lines.join("\r\n").toStdString()},
                                          {"count", std::to_string(ChunkLines)},
                                          {"append", "0"},
                                          {"offset", std::to_string(next)},
                                          {"filechecksum", "sum"}}
                                 .dump();
        }
        // Any command other than "csv" gets an empty error, so other requests the download makes
        // still succeed.
        FHttp.Server.Post("/data", [this](const httplib::Request& req, httplib::Response& res) {
            const ordered_json request = ordered_json::parse(req.body, nullptr, false);
            if (request.value("cmd", "") == "csv") {
                std::lock_guard<std::mutex> l(FLock);
                // The heap is sampled under the lock before the body is looked up, because
                // requests run on server threads while the benchmark thread calls ClearHeap and
                // HeapGrowth.
                FHeap.push_back(HeapInUse());
                // An offset with no prebuilt chunk gets an error reply instead of data.
                auto it = FBodies.find(request.value("offset", 0));
                res.set_content(it == FBodies.end() ? std::string("{\"error\":\"offset\"}") : it->second,
                                "application/json");
                return;
            }
            res.set_content("{\"error\":\"\"}", "application/json");
        });
        FHttp.Start();
    }
    ~ChunkServer()
    {
        FHttp.Stop();
    }
    QString url() const { return FHttp.Url(QStringLiteral("/data")); }
    // Heap growth from the second chunk request to the last of the latest download.
    double HeapGrowth()
    {
        std::lock_guard<std::mutex> l(FLock);
        // With fewer than three samples there is no second-to-last span to measure, so the growth
        // is 0.
        if (FHeap.size() < 3) return 0;
        const auto last = FHeap.end() - 1;
        // With the 100 samples of one download, this is the second entry (index 1) and last is
        // index 99. The first request's sample is left out.
        const auto second = FHeap.end() - (Lines / ChunkLines) + 1;
        return *last - *second;
    }
    void ClearHeap()
    {
        std::lock_guard<std::mutex> l(FLock);
        FHeap.clear();
    }

private:
    TBenchServer FHttp;
    std::map<int, std::string> FBodies;
    std::mutex FLock;
    std::vector<double> FHeap;
};

// ClearHeap runs at the start of each iteration, so after the loop only the last download's
// samples remain for HeapGrowth.
void TableDownload(benchmark::State& state)
{
    Local local;
    ChunkServer server;
    for (auto _ : state) {
        server.ClearHeap();
        try {
            DownloadTable(nullptr, server.url(), *local.table);
        } catch (const std::exception& e) {
            // After an error the loop stops, and the counters below are still set from whatever
            // ran.
            state.SkipWithError(e.what());
            break;
        }
    }
    state.counters["rows/s"] = benchmark::Counter(Lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["heap growth KiB"] = server.HeapGrowth() / 1024;
}

void PlainPreparedInsert(benchmark::State& state)
{
    Local local;
    // The download creates its table itself. Here it is created up front so the insert has
    // somewhere to write.
    CreateLocalTable(nullptr, *local.table, QString());
    QStringList lines;
    for (int i = 0; i < Lines; ++i) lines << Line(i);
    QSqlDatabase db = LocalConnection().Database();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the table is kept out of the timing, so each timed run inserts into an empty
        // table.
        ExecuteSQL("DELETE FROM Articlescsv");
        state.ResumeTiming();
        QSqlQuery q(db);
        // The statement is prepared once per run and rebound for every row; one commit per 1,000
        // rows matches the download's commit per chunk.
        q.prepare("INSERT INTO Articlescsv (code, name, qty, price) VALUES (?, ?, ?, ?)");
        for (int start = 0; start < Lines; start += ChunkLines) {
            db.transaction();
            for (int i = start; i < start + ChunkLines; ++i) {
                const QStringList v = lines.at(i).split(';');
                for (int k = 0; k < 4; ++k) q.bindValue(k, v.at(k));
                q.exec();
            }
            db.commit();
        }
        q.finish();
    }
    state.counters["rows/s"] = benchmark::Counter(Lines, benchmark::Counter::kIsIterationInvariantRate);
}

// Takes the upload in pieces and throws it away; answers with the local file streamed back.
class ExchangeServer {
public:
    // Each request opens the answer file again, so one server can answer every iteration with the
    // same file.
    explicit ExchangeServer(const QString& answerFile) : FAnswer(answerFile.toStdString())
    {
        FHttp.Server.Post("/data", [this](const httplib::Request&, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
            // The upload is read piece by piece and only counted, so the server never holds the
            // whole body.
            reader([this](const char*, size_t n) {
                FReceived += qint64(n);
                return true;
            });
            // A shared pointer, because the content provider below runs after the handler returns
            // and keeps the file open by holding a copy.
            auto file = std::make_shared<QFile>(QString::fromStdString(FAnswer));
            file->open(QIODevice::ReadOnly);
            res.set_header("status", "ok");
            res.set_content_provider(size_t(file->size()), "application/octet-stream",
                                     [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // The provider seeks to the offset it is given and reads
                                         // at most ChunkBytes, even when the library asks for
                                         // more; the library then calls it again for the rest.
                                         file->seek(qint64(offset));
                                         const QByteArray piece = file->read(qint64(std::min<size_t>(length, ChunkBytes)));
                                         sink.write(piece.constData(), size_t(piece.size()));
                                         return true;
                                     });
        });
        FHttp.Start();
    }
    ~ExchangeServer()
    {
        FHttp.Stop();
    }
    QString url() const { return FHttp.Url(QStringLiteral("/data")); }
    qint64 received() const { return FReceived; }

private:
    std::string FAnswer;
    // Atomic because it is written on a server thread and read on the benchmark thread.
    std::atomic<qint64> FReceived{0};
    TBenchServer FHttp;
};

void DatabaseExchange(benchmark::State& state)
{
    Local local;
    // A local database of 200 MB.
    ExecuteSQL("CREATE TABLE filler (v BLOB)");
    // 200 inserts of a 1 MiB blob (UploadBytes / blob size = 200) fill the local database to about
    // 200 MB.
    WithLockedTransaction([] {
        const QByteArray blob(1024 * 1024, 'x');
        for (int i = 0; i < int(UploadBytes / blob.size()); ++i)
            ExecuteSQL("INSERT INTO filler (v) VALUES (:v)", TSqlParams{{"v", blob}});
    });
    const QString answer = local.home.path() + "/answer.db";
    // Copied after the fill, so the reply is as large as the upload.
    QFile::copy(LocalDatabaseFile(), answer);
    ExchangeServer server(answer);
    Pelmora::NetServer = server.url();
    Pelmora::RequestTimeout = 60000;
    TAppPanel panel;
    TTriggerSync sync(&panel);
    sync.AppPanel = &panel;
    sync.Init({"Sync", "Synchronization", "$02621"});
    // The highest peak over all iterations; each iteration measures its own HeapPeak.
    double peak = 0;
    for (auto _ : state) {
        HeapPeak heap;
        try {
            sync.Activate(true);
        } catch (const std::exception& e) {
            // Stopped before skipping, so the sampling also ends when the exchange fails.
            heap.Stop();
            state.SkipWithError(e.what());
            break;
        }
        peak = std::max(peak, heap.Stop());
    }
    // FReceived adds up over all iterations, so dividing by them gives the bytes uploaded per
    // exchange.
    state.counters["MB up"] = double(server.received()) / double(state.iterations()) / 1e6;
    state.counters["peak heap KiB"] = peak / 1024;
    // Peak heap growth in units of one stream piece: a peak of 640 KiB gives 10.
    state.counters["peak / chunk"] = peak / double(ChunkBytes);
}

// The upload alone, as the exchange sends the file: streamed from disk with a small reply.
void DatabaseUpload(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/upload.db";
    {
        // The scope closes the file before it is uploaded.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        const QByteArray block(1024 * 1024, 'x');
        for (qint64 i = 0; i < UploadBytes / block.size(); ++i) f.write(block);
    }
    const QString answer = dir.path() + "/answer";
    {
        // A two-byte answer keeps the reply small, so the peak reflects the upload alone.
        QFile f(answer);
        f.open(QIODevice::WriteOnly);
        f.write("ok");
    }
    ExchangeServer server(answer);
    THttpOptions options;
    options.responseTimeoutMs = 60000;
    double peak = 0;
    for (auto _ : state) {
        HeapPeak heap;
        try {
            THttpClient::PostFile(server.url(), file, options);
        } catch (const std::exception& e) {
            heap.Stop();
            state.SkipWithError(e.what());
            break;
        }
        peak = std::max(peak, heap.Stop());
    }
    state.counters["MB up"] = double(server.received()) / double(state.iterations()) / 1e6;
    state.counters["peak heap KiB"] = peak / 1024;
    state.counters["peak / chunk"] = peak / double(ChunkBytes);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Fixed iteration counts and real time give names ending in "/iterations:3/real_time", which
    // the ratio below refers to.
    benchmark::RegisterBenchmark("TableDownload", TableDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("PlainPreparedInsert", PlainPreparedInsert)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("DatabaseUpload", DatabaseUpload)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("DatabaseExchange", DatabaseExchange)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
    return RunWithRatios(argc, argv,
                         {{"table download rate / plain prepared insert rate", "TableDownload/iterations:3/real_time",
                           "PlainPreparedInsert/iterations:3/real_time", true, 0.5}});
}
