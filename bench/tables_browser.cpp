// The table browser's Ctrl+End on a local result of 100,000 and 1,000,000 rows (two columns, a
// number and a short text), in the table's order and sorted by the text: from the key to the
// last row drawn as the current cell, after "Execute" showed the first rows. `execute ms` is
// the time of "Execute" before it; `peak heap KiB` the heap's peak above its level before
// "Execute", sampled every millisecond; `longest gap ms` the longest time the event loop went
// without turning, from "Execute" to the last row. And an UPDATE ... RETURNING of 2,000,000
// rows in the console: `writer wait ms` is how long another thread's writer, arriving 100 ms
// after the change began, waited for dbLock (the lock's bound is 5,000 ms), next to SQLite's C
// API stepping through the same statement's rows and keeping none (what the change needs before
// its commit), and to the same UPDATE without RETURNING.

#include "BenchHeap.h"
#include "BenchHome.h"
#include "BenchRatios.h"

#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SqliteStatement.h"
#include "support/LoopGaps.h"
#include "tools/FTablesForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

// One table per size, made once: "Many<rows>" (n, label).
struct Tables : TBenchDatabase {
    TAppPanel panel;
    std::map<int, QString> made;

    QString Table(int rows)
    {
        if (made.count(rows)) return made[rows];
        const QString name = "Many" + QString::number(rows);
        auto q = GetQuery();
        q->SetSQL("DROP TABLE IF EXISTS " + name);
        q->ExecSQL();
        q->SetSQL("CREATE TABLE " + name + " (n INTEGER, label TEXT)");
        q->ExecSQL();
        q->SetSQL("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + QString::number(rows) +
                  ") INSERT INTO " + name + " SELECT i, 'row ' || i FROM c");
        q->ExecSQL();
        return made[rows] = name;
    }
};

Tables& Shared()
{
    static Tables tables;
    return tables;
}

void CtrlEnd(benchmark::State& state, bool sorted)
{
    const int rows = int(state.range(0));
    Tables& tables = Shared();
    const QString table = tables.Table(rows);
    TTablesForm form(&tables.panel);
    form.resize(900, 600);
    form.show();
    QApplication::processEvents();
    QTableView* grid = form.eTableGrid;
    form.eSQL->setPlainText("SELECT n, label FROM " + table + (sorted ? " ORDER BY label DESC" : ""));
    double executeMs = 0;
    double peak = 0;
    qint64 gap = 0;
    for (auto _ : state) {
        LoopGaps gaps(5);
        HeapPeak heap;
        QElapsedTimer t;
        t.start();
        form.Execute();
        grid->viewport()->repaint();
        executeMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(grid, &end);
        while (grid->currentIndex().row() != rows - 1) QApplication::processEvents(QEventLoop::AllEvents, 5);
        grid->viewport()->repaint();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        peak = std::max(peak, heap.Stop());
        gap = std::max(gap, gaps.Longest());
        if (form.lblRecordCount->text() != QString::number(rows) + " rows") state.SkipWithError("not every row read");
    }
    state.counters["execute ms"] = executeMs / double(state.iterations());
    state.counters["peak heap KiB"] = peak / 1024;
    state.counters["longest gap ms"] = double(gap);
}
BENCHMARK_CAPTURE(CtrlEnd, plain, false)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(CtrlEnd, sorted, true)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The console's change of 2,000,000 rows, timed from "Execute" to its count shown.
void Change(benchmark::State& state, bool returning)
{
    constexpr int Rows = 2000000;
    Tables& tables = Shared();
    const QString table = tables.Table(Rows);
    TTablesForm form(&tables.panel);
    form.eSQL->setPlainText("UPDATE " + table + " SET n = n + 1" + (returning ? " RETURNING n, label" : ""));
    double waited = 0;
    double peak = 0;
    for (auto _ : state) {
        std::atomic<bool> started{false};
        std::atomic<qint64> waitMs{-1};
        std::thread writer([&] {
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            QElapsedTimer t;
            t.start();
            try {
                TDbLocker lock;
                waitMs = t.elapsed();
            } catch (const EDbLockBusy&) {
                waitMs = -1;
            }
        });
        HeapPeak heap;
        QElapsedTimer t;
        t.start();
        started = true;
        form.Execute();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        writer.join();
        peak = std::max(peak, heap.Stop());
        if (waitMs < 0) state.SkipWithError("the other writer was refused");
        waited = std::max(waited, double(waitMs));
    }
    state.counters["writer wait ms"] = waited;
    state.counters["peak heap KiB"] = peak / 1024;
}
// The same change through SQLite's C API on the same connection, each returned row stepped over.
void ChangeCApi(benchmark::State& state)
{
    Tables& tables = Shared();
    const QString table = tables.Table(2000000);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        TDbLocker lock;
        TSqliteStatement rows(LocalConnection().Database(), "UPDATE " + table + " SET n = n + 1 RETURNING n, label");
        while (rows.NextRow()) {
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(ChangeCApi)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(Change, returning, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(Change, plain, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains("propagateSizeHints")) fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    const std::vector<TBenchRatio> ratios{
        {"Ctrl+End per row, 1,000,000 against 100,000 rows", "CtrlEnd/plain/1000000/manual_time",
         "CtrlEnd/plain/100000/manual_time", false, 1.5, 0.1},
        {"same, sorted", "CtrlEnd/sorted/1000000/manual_time", "CtrlEnd/sorted/100000/manual_time", false, 1.5, 0.1},
        {"UPDATE ... RETURNING of 2,000,000 rows against the C API stepping its rows",
         "Change/returning/iterations:3/manual_time", "ChangeCApi/iterations:3/manual_time", false, 1.5},
        {"same, against the UPDATE alone", "Change/returning/iterations:3/manual_time",
         "Change/plain/iterations:3/manual_time"},
    };
    return RunWithRatios(argc, argv, ratios);
}
