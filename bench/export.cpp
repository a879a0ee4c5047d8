// Operation 5 "Export" of a local table (ExportTableToFile: header, overwrite) and the table
// dump (DumpTableToCsv) at 10,000, 100,000 and 1,000,000 rows, next to the sqlite3 shell
// writing the same columns of the same table as CSV (".mode csv", ".output", run as a process
// of its own). `peak heap KiB` is the heap's peak above its start while the export runs,
// sampled every millisecond. The export and the shell also run in turn, and the median of
// their ratios is reported. An export without overwrite of a one-row table onto files of 1 MB
// and 64 MB: what an app that appends a row at every save pays as its file grows.

#include "BenchHeap.h"
#include "BenchHome.h"
#include "BenchRatios.h"

#include "engine/PelTable.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/StatementServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const int Sizes[] = {10000, 100000, 1000000};

std::unique_ptr<TPelField> Field(const QString& name, const QString& type)
{
    auto f = std::make_unique<TPelField>();
    f->LocalName = name;
    f->DisplayName = name;
    f->DataType = type;
    return f;
}

// A file table "items_<rows>" of five columns, about 45 bytes a line as CSV.
std::unique_ptr<TPelTable> ItemsTable(int rows)
{
    auto t = std::make_unique<TPelTable>();
    t->name = t->TableName = QStringLiteral("items_%1").arg(rows);
    t->TableType = ttExportFile;
    t->Fields.push_back(Field("code", "Text"));
    t->Fields.push_back(Field("name", "Text"));
    t->Fields.push_back(Field("qty", "Number"));
    t->Fields.push_back(Field("price", "Number"));
    t->Fields.push_back(Field("made", "Text"));
    return t;
}

struct Data : TBenchDatabase {
    std::vector<std::unique_ptr<TPelTable>> tables;
    std::unique_ptr<TPelTable> oneRow = ItemsTable(1);

    Data()
    {
        CreateLocalTable(nullptr, *oneRow, QString());
        ExecuteSQL("INSERT INTO " + oneRow->TableName +
                   " (code, name, qty, price, made) VALUES ('A0000001', 'Article 1', 1, 0.25, '2024-02-02')");
        for (int rows : Sizes) {
            auto t = ItemsTable(rows);
            CreateLocalTable(nullptr, *t, QString());
            ExecuteSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO %2 (code, name, qty, price, made) SELECT printf('A%07d', i), "
                                      "'Article ' || i, i % 97, (i % 5000) / 4.0, "
                                      "printf('2024-%02d-%02d', i % 12 + 1, i % 28 + 1) FROM n")
                           .arg(rows)
                           .arg(t->TableName));
            tables.push_back(std::move(t));
        }
    }
    const TPelTable& Table(int rows) const
    {
        for (const auto& t : tables)
            if (t->TableName.endsWith(QStringLiteral("_%1").arg(rows))) return *t;
        throw std::runtime_error("no table");
    }
    QString Output(const char* name) const { return GetAppDataPath("Export") + name; }
    static Data& Get() { return *Current; }
    // Made in main, so that the database closes while the application still exists.
    static inline Data* Current = nullptr;
};

template <class Work>
void MeasureExport(benchmark::State& state, Work work)
{
    double peak = 0;
    for (auto _ : state) {
        HeapPeak heap;
        try {
            work();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        peak = std::max(peak, heap.Stop());
    }
    state.counters["peak heap KiB"] = peak / 1024;
    state.counters["rows/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void ExportTable(benchmark::State& state)
{
    Data& data = Data::Get();
    const TPelTable& table = data.Table(int(state.range(0)));
    const QString out = data.Output("export.csv");
    MeasureExport(state, [&] { ExportTableToFile(table, nullptr, true, true, false, out); });
}
BENCHMARK(ExportTable)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void DumpTable(benchmark::State& state)
{
    Data& data = Data::Get();
    const TPelTable& table = data.Table(int(state.range(0)));
    const QString out = data.Output("dump.csv");
    MeasureExport(state, [&] { DumpTableToCsv(table, nullptr, out); });
}
BENCHMARK(DumpTable)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file of about that many MB of export lines, on disk before the timing starts: the first
// append's sync does not write the file's own pages.
QString LinesFile(const char* name, int megabytes)
{
    QByteArray block;
    for (int i = 0; block.size() < 1024 * 1024 - 64; ++i)
        block += QStringLiteral("A%1;Article %2;%3;%4;2024-03-04\n")
                     .arg(i, 7, 10, QChar('0'))
                     .arg(i)
                     .arg(i % 97)
                     .arg(i % 5000)
                     .toUtf8();
    QFile f(Data::Get().Output(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the file");
    for (int m = 0; m < megabytes; ++m) f.write(block);
    f.flush();
    ::fsync(f.handle());
    return f.fileName();
}

void AppendOneRow(benchmark::State& state)
{
    const QString out = LinesFile("append.csv", int(state.range(0)));
    for (auto _ : state) {
        try {
            ExportTableToFile(*Data::Get().oneRow, nullptr, true, false, false, out);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    state.counters["file MB"] = double(state.range(0));
}
BENCHMARK(AppendOneRow)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the sqlite3 shell writes the same columns with a header line.
bool ShellCsv(const TPelTable& table, const QString& out)
{
    const QStringList arguments{LocalDatabaseFile(), ".headers on", ".mode csv", ".output " + out,
                                "SELECT code, name, qty, price, made FROM " + table.TableName + ";"};
    return QProcess::execute("/usr/bin/sqlite3", arguments) == 0;
}

void SqliteShellCsv(benchmark::State& state)
{
    Data& data = Data::Get();
    const TPelTable& table = data.Table(int(state.range(0)));
    const QString out = data.Output("shell.csv");
    for (auto _ : state)
        if (!ShellCsv(table, out)) state.SkipWithError("the sqlite3 shell failed");
    state.counters["rows/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SqliteShellCsv)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The export and the shell one after the other in every iteration, which goes first taking
// turns: a busy spell of the machine falls on both. The counter is the median of the
// iterations' time ratios.
void ExportAndShellInTurn(benchmark::State& state)
{
    Data& data = Data::Get();
    const TPelTable& table = data.Table(int(state.range(0)));
    const QString out = data.Output("export.csv");
    const QString shellOut = data.Output("shell.csv");
    std::vector<double> ratios;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 ours = 0, shell = 0;
        for (int side = 0; side < 2; ++side) {
            clock.start();
            if ((side + ratios.size()) % 2 == 0) {
                ExportTableToFile(table, nullptr, true, true, false, out);
                ours = clock.nsecsElapsed();
            } else {
                if (!ShellCsv(table, shellOut)) state.SkipWithError("the sqlite3 shell failed");
                shell = clock.nsecsElapsed();
            }
        }
        ratios.push_back(double(ours) / double(shell));
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["export / shell"] = ratios[ratios.size() / 2];
}
BENCHMARK(ExportAndShellInTurn)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportAndShellInTurn)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportAndShellInTurn)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<TBenchRatio> Ratios()
{
    std::vector<TBenchRatio> ratios;
    for (int rows : Sizes) {
        const std::string n = std::to_string(rows);
        ratios.push_back({"export time / sqlite3 shell, " + n + " rows", "ExportTable/" + n + "/real_time",
                          "SqliteShellCsv/" + n + "/real_time", false, 2.0});
        ratios.push_back({"dump time / sqlite3 shell, " + n + " rows", "DumpTable/" + n + "/real_time",
                          "SqliteShellCsv/" + n + "/real_time", false, 2.0});
    }
    for (const auto& [rows, iterations] : {std::pair{"10000", "20"}, {"100000", "9"}, {"1000000", "5"}})
        ratios.push_back({std::string("export / sqlite3 shell in turn, median, ") + rows + " rows",
                          std::string("ExportAndShellInTurn/") + rows + "/iterations:" + iterations + "/real_time", "",
                          false, 2.0, 1, "export / shell"});
    ratios.push_back({"append of one row, 64 MB / 1 MB file", "AppendOneRow/64/real_time", "AppendOneRow/1/real_time",
                      false, 2.0});
    ratios.push_back({"export peak heap, 1,000,000 / 10,000 rows", "ExportTable/1000000/real_time",
                      "ExportTable/10000/real_time", false, 1.5, 1, "peak heap KiB"});
    ratios.push_back({"dump peak heap, 1,000,000 / 10,000 rows", "DumpTable/1000000/real_time",
                      "DumpTable/10000/real_time", false, 1.5, 1, "peak heap KiB"});
    // A counter against no baseline: the figure is the peak itself, in MiB.
    ratios.push_back({"export peak heap at 1,000,000 rows, MiB", "ExportTable/1000000/real_time", "", false, 64,
                      1.0 / 1024, "peak heap KiB"});
    return ratios;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Data data;
    Data::Current = &data;
    return RunWithRatios(argc, argv, Ratios());
}
