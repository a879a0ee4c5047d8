// CSV import: a 1,000,000-line, 8-column file (about 80 MB) read and imported into a local
// file table on disk, next to the sqlite3 shell's ".import" of the same file into the same
// schema; and a 100,000-line import to a local HTTP server in "Import" batches of 1000, with
// the requests per second and the resident memory seen between batches.

#include "engine/PelTable.h"
#include "engine/PelmoraDatabase.h"
#include "engine/PelmoraClassesGlobals.h"
#include "tools/ImportEngine.h"
#include "engine/Messages.h"
#include "engine/StatementServices.h"

#include "BenchServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

// Writes one million-line CSV file once per run and times three imports of it: the engine reading
// it and importing into a fresh on-disk local database, the engine only reading it, and the
// sqlite3 shell's ".import" into the same schema. A fourth benchmark sends the first 100,000 lines
// to a local HTTP server that answers every POST with one fixed JSON reply, and samples resident
// memory through the import's progress callback. Data::get is the shared source of the file and
// its folder. main installs QuietMessages before any benchmark runs and removes it after shutdown.
constexpr int LocalLines = 1000000;
constexpr int ServerLines = 100000;
const char* const Schema =
    "CREATE TABLE items (c1 INTEGER, c2 TEXT, c3 REAL, c4 INTEGER, c5 TEXT, c6 TEXT, c7 TEXT, c8 TEXT)";

// Closing messages go nowhere.
class QuietMessages : public TMessageService {
public:
    // Every message box is answered with OK, input queries report a cancel and file dialogs return
    // an empty path, so nothing waits on a person.
    TMessageAnswer MessageBox(const TMessageBox&) override { return TMessageAnswer::maOK; }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileDialog(const QString&, const QString&) override { return {}; }
    QString SaveFileDialog(const QString&, const QString&, const QString&, const QString&, bool) override
    {
        return {};
    }
    int ExecModal(QDialog&) override { return 0; }
    void Toast(const QString&) override {}
};

// The folder with the file, made once for the whole run (on disk, like the databases).
struct Data {
    // The XXXXXX is filled in with a unique name; the folder and everything in it go when the
    // static Data is destroyed at exit.
    QTemporaryDir dir{QDir::currentPath() + "/bench-import-XXXXXX"};
    QString csv;

    Data()
    {
        csv = dir.filePath("items.csv");
        std::ofstream out(csv.toStdString(), std::ios::binary);
        // Each line stays well under 160 bytes, so n is the whole line. For i = 1: "1;Article 1
        // spring range;1.01;1;2024-02-02;Shop B;0000000000007;ok".
        char line[160];
        for (int i = 1; i <= LocalLines; ++i) {
            const int n = std::snprintf(line, sizeof line, "%d;Article %d spring range;%d.%02d;%d;2024-%02d-%02d;Shop %c;%013d;ok\n",
                                        i, i, i % 500, i % 100, i % 97, i % 12 + 1, i % 28 + 1, 'A' + i % 26, i * 7);
            out.write(line, n);
        }
    }
    static Data& get()
    {
        // Made on the first call and shared by every benchmark, so the large file is written only
        // once.
        static Data data;
        return data;
    }
};

std::unique_ptr<TPelTable> ItemsTable()
{
    auto t = std::make_unique<TPelTable>();
    t->TableName = "items";
    t->TableType = ttImportFile;
    // Same order as the columns in Schema: c1 and c4 are integers and c3 is real, so they are
    // numbers here.
    const char* types[] = {"Number", "Text", "Number", "Number", "Text", "Text", "Text", "Text"};
    for (int i = 0; i < 8; ++i) {
        auto f = std::make_unique<TPelField>();
        f->LocalName = QString("c%1").arg(i + 1);
        f->DisplayName = f->LocalName;
        f->DataType = types[i];
        t->Fields.push_back(std::move(f));
    }
    return t;
}

QList<TImportField> ByNumber()
{
    QList<TImportField> rules;
    // Column c(i+1) takes field i of the line, counted from zero: c1 from field 0, c8 from field
    // 7.
    for (int i = 0; i < 8; ++i) rules.append({QString("c%1").arg(i + 1), iaColumnNumber, QString::number(i)});
    return rules;
}

void ImportToLocalTable(benchmark::State& state)
{
    Data& data = Data::get();
    const QString db = data.dir.filePath("local.db");
    const auto table = ItemsTable();
    const QList<TImportField> rules = ByNumber();
    for (auto _ : state) {
        // Untimed: the database is closed before its file is removed, then recreated with the
        // schema, so each iteration imports into an empty table.
        state.PauseTiming();
        CloseLocalDatabase();
        QFile::remove(db);
        OpenLocalDatabase(db);
        ExecuteSQL(Schema);
        state.ResumeTiming();

        TImportLines lines;
        LoadImportFile(data.csv, lines);
        const TImportResult result = ImportLines(nullptr, *table, rules, lines, TImportOptions{});
        // The result must count all 1,000,000 lines; anything less marks the run as failed.
        if (result.Processed != LocalLines) state.SkipWithError("not every line was imported");
    }
    CloseLocalDatabase();
    state.counters["rows/s"] = benchmark::Counter(LocalLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ImportToLocalTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The share of the import that reading the file takes.
void ReadImportFile(benchmark::State& state)
{
    Data& data = Data::get();
    for (auto _ : state) {
        TImportLines lines;
        LoadImportFile(data.csv, lines);
        benchmark::DoNotOptimize(lines);
    }
    state.counters["rows/s"] = benchmark::Counter(LocalLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ReadImportFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void SqliteShellImport(benchmark::State& state)
{
    Data& data = Data::get();
    const QString db = data.dir.filePath("shell.db");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(db);
        // The shell builds the same schema untimed, so only the ".import" below is measured.
        if (QProcess::execute("sqlite3", {db, Schema}) != 0) state.SkipWithError("sqlite3 is missing");
        state.ResumeTiming();
        // ".separator ;" matches the file's delimiter; ".import" fills the existing items table.
        if (QProcess::execute("sqlite3", {db, ".separator ;", ".import " + data.csv + " items"}) != 0)
            state.SkipWithError("the shell's import failed");
    }
    state.counters["rows/s"] = benchmark::Counter(LocalLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SqliteShellImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Resident memory in kB.
long ResidentKb()
{
    // Reads key tokens; on "VmRSS:" the next token is the size in kB. Any other line is skipped up
    // to its end. Returns 0 when the key is never found.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value) return value;
        status.ignore(256, '\n');
    }
    return 0;
}

class ImportServer {
public:
    ImportServer()
    {
        FHttp.Server.Post("/json", [](const httplib::Request&, httplib::Response& res) {
            // The same reply comes back whatever batch is posted.
            res.set_content(R"({"inserted":1000})", "application/json");
        });
        FHttp.Start();
    }
    ~ImportServer()
    {
        FHttp.Stop();
    }
    QString url() const { return FHttp.Url(QStringLiteral("/json")); }

private:
    TBenchServer FHttp;
};

void ImportToServer(benchmark::State& state)
{
    ImportServer server;
    // Sends the engine's server requests to the local server.
    Pelmora::CdsApiServer = server.url();
    Pelmora::NewApi = true;
    TPelTable table;
    table.TableType = ttServer;
    table.CdsId = "items";
    QList<TImportField> rules = ByNumber();
    TImportLines lines;
    {
        TImportLines all;
        LoadImportFile(Data::get().csv, all);
        // Only the first 100,000 lines are kept; the full list goes out of scope here, before the
        // measured loop.
        lines = all.toStringList().mid(0, ServerLines);
    }
    long first = 0, peak = 0, last = 0;
    for (auto _ : state) {
        // first is reset every iteration, so it reports the last iteration's first sample, while
        // peak spans all iterations.
        first = 0;
        ImportLines(nullptr, table, rules, lines, TImportOptions{}, [&](double) {
            const long rss = ResidentKb();
            if (!first) first = rss;
            peak = std::max(peak, rss);
            last = rss;
        });
    }
    // Integer division gives the requests per iteration: 100 when ImportBatchSize is 1000.
    state.counters["requests/s"] =
        benchmark::Counter(ServerLines / ImportBatchSize, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rss_first_MB"] = double(first) / 1024;
    state.counters["rss_peak_MB"] = double(peak) / 1024;
    state.counters["rss_last_MB"] = double(last) / 1024;
}
BENCHMARK(ImportToServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Stays set for every benchmark and is cleared before quiet goes out of scope.
    QuietMessages quiet;
    SetMessageService(&quiet);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetMessageService(nullptr);
    return 0;
}
