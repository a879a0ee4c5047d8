// The engine at the sizes real apps reach, each next to a minimal Qt program doing the same
// amount of widget work: start-up to the login panel, app load, a value read by name.
// Memory is the heap in use that the work leaves behind (glibc's count), per iteration.

#include "window/BuiltInKinds.h"
#include "engine/PelmoraClasses.h"
#include "platform/FormatSettings.h"
#include "window/FMain.h"

#include "BenchHome.h"
#include "MinimalWindow.h"
#include "BenchRatios.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

namespace {

QString Prop(int code, const QString& value)
{
    return QStringLiteral("$%1").arg(code, 4, 10, QLatin1Char('0')) + value;
}

QString Line(const QString& name, const QString& kind, const QStringList& items = {})
{
    return (QStringList{name, kind} + items).join(QLatin1Char('|'));
}

QString Definition(const QStringList& actions, const QStringList& variables = {})
{
    QStringList out{"variables begin"};
    out << variables << "variables end" << "Action begin" << actions << "Action end";
    return out.join("\r\n");
}

double HeapInUse()
{
    return double(mallinfo2().uordblks);
}

// A hold first (the run at load stops there), n - 2 time actions and a comparison "C" that reads
// the value of the last action by name and jumps to it: the worst place for a search by name.
QString ValueApp(int n)
{
    QStringList actions{Line("H", "Holde")};
    for (int i = 1; i <= n - 2; ++i) actions << Line("T" + QString::number(i), "Timed");
    const QString last = "T" + QString::number(n - 2);
    actions << Line("C", "Comparison",
                    {Prop(267, "0"), Prop(45, "1"), Prop(47, last), Prop(53, "never"), Prop(50, "1"), Prop(51, "="),
                     Prop(55, last), Prop(56, last)});
    return Definition(actions);
}

// Screen elements as a generated app has them: labels, inputs and buttons in turn on one screen.
QString ElementApp(int n)
{
    QStringList actions{Line("H", "Holde"), Line("Main", "Newscreen")};
    const char* kinds[] = {"Label", "Barcode Textbox", "Button"};
    for (int i = 0; i < n - 2; ++i) {
        const QString pos = QString::number(i % 20 * 12);
        actions << Line("E" + QString::number(i), kinds[i % 3],
                        {Prop(1, pos), Prop(2, pos), Prop(3, "100"), Prop(4, "20"), Prop(18, "Text " + QString::number(i))});
    }
    return Definition(actions);
}

struct Engine : TBenchHome {
    Engine() { RegisterBuiltInKinds(); }
};

void ReadByName(benchmark::State& state)
{
    Engine engine;
    TAppPanel panel;
    panel.resize(240, 320);
    panel.InitFromText("Form", ValueApp(int(state.range(0))), false);
    IAction* compare = panel.FindAction("C");
    if (!compare) state.SkipWithError("no comparison");
    for (auto _ : state) benchmark::DoNotOptimize(compare ? compare->Execute(false) : faStop);
}
BENCHMARK(ReadByName)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A comparison with an expression over three variables, 10,000 evaluations per iteration.
void ExpressionCompare(benchmark::State& state)
{
    Engine engine;
    TAppPanel panel;
    const QStringList actions{
        Line("H", "Holde"),
        Line("C", "Comparison",
             {Prop(267, "0"), Prop(167, "1"),
              Prop(168, "(IF(Qty * Price > 100; 'big'; 'small') = 'big') AND (Status <> 'closed')"), Prop(55, "H"),
              Prop(56, "H")})};
    panel.InitFromText("Form", Definition(actions, {"Qty=12", "Price=9.5", "Status=open"}), false);
    IAction* compare = panel.FindAction("C");
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(compare->Execute(false));
}
BENCHMARK(ExpressionCompare)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadApp(benchmark::State& state)
{
    Engine engine;
    const int n = int(state.range(0));
    const QString text = ElementApp(n);
    QWidget window;
    window.resize(240, 320);
    window.show();
    double heap = 0;
    for (auto _ : state) {
        const double before = HeapInUse();
        auto* panel = new TAppPanel(&window);
        panel->resize(240, 320);
        panel->InitFromText("Form", text, false);
        heap += HeapInUse() - before;
        state.PauseTiming();
        delete panel;
        state.ResumeTiming();
    }
    state.counters["bytes/action"] = heap / double(state.iterations()) / n;
}
BENCHMARK(LoadApp)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One plain widget per action, placed like an element.
void PlainWidgets(benchmark::State& state)
{
    const int n = int(state.range(0));
    QWidget window;
    window.resize(240, 320);
    window.show();
    double heap = 0;
    for (auto _ : state) {
        const double before = HeapInUse();
        auto* parent = new QWidget(&window);
        parent->resize(240, 320);
        for (int i = 0; i < n; ++i) {
            auto* w = new QWidget(parent);
            w->setGeometry(i % 20 * 12, i % 20 * 12, 100, 20);
            w->hide();
        }
        heap += HeapInUse() - before;
        state.PauseTiming();
        delete parent;
        state.ResumeTiming();
    }
    state.counters["bytes/action"] = heap / double(state.iterations()) / n;
}
BENCHMARK(PlainWidgets)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Notes when a window's first expose has been handled: by then every widget in sight is painted
// into the window's backing store and flushed.
class TPaintProbe : public QObject {
public:
    TPaintProbe(QWidget* window, const QElapsedTimer& clock) : FClock(clock)
    {
        window->windowHandle()->installEventFilter(this);
    }
    // Nanoseconds on the clock at the end of the first paint, or -1.
    qint64 PaintedAt() const { return FPaintedAt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose || FPaintedAt >= 0) return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        FPaintedAt = FClock.nsecsElapsed();
        return true;
    }

private:
    const QElapsedTimer& FClock;
    qint64 FPaintedAt = -1;
};

// Where an iteration's time to the paint went, in microseconds summed over the iterations: the
// window's construction, its show, and the pass of the event loop up to the end of its paint.
struct TStartPhases {
    double build = 0;
    double show = 0;
    double paint = 0;
};

// Shows window (made since clock started) and runs one pass of the event loop. The iteration's
// time is the clock at the window's first paint; "pass ms" and the heap are taken at the end of
// the pass, which holds the work the window does after it is painted.
bool ShowAndPaint(benchmark::State& state, QWidget* window, const QElapsedTimer& clock, double heapBefore,
                  double& heap, double& pass, TStartPhases& phases)
{
    const qint64 built = clock.nsecsElapsed();
    window->show();
    const qint64 shown = clock.nsecsElapsed();
    TPaintProbe probe(window, clock);
    QApplication::processEvents();
    pass += double(clock.nsecsElapsed()) / 1e6;
    phases.build += double(built) / 1e3;
    phases.show += double(shown - built) / 1e3;
    if (probe.PaintedAt() >= 0) phases.paint += double(probe.PaintedAt() - shown) / 1e3;
    heap += HeapInUse() - heapBefore;
    if (probe.PaintedAt() < 0) {
        state.SkipWithError("the window was not painted in the first pass of the event loop");
        return false;
    }
    state.SetIterationTime(double(probe.PaintedAt()) / 1e9);
    return true;
}

void SetStartCounters(benchmark::State& state, double heap, double pass, const TStartPhases& phases)
{
    const double n = double(state.iterations());
    state.counters["bytes"] = heap / n;
    state.counters["pass ms"] = pass / n;
    state.counters["build us"] = phases.build / n;
    state.counters["show us"] = phases.show / n;
    state.counters["paint us"] = phases.paint / n;
}

// Starts to the login panel, shown and painted, as many times as the state asks; a first start
// (firstStart) finds no local database. Counts the heap the main window keeps.
void StartToLogin(benchmark::State& state, bool firstStart)
{
    Engine engine;
    if (!firstStart) {
        // A later start: the database and the folders that the start step makes are there.
        TMainForm first(TMainForm::TStartOptions{QApplication::applicationFilePath(), {}});
        first.show();
        QApplication::processEvents();
    }
    double heap = 0;
    double pass = 0;
    TStartPhases phases;
    for (auto _ : state) {
        if (firstStart) {
            QDir(engine.home.path()).removeRecursively();
            QDir().mkpath(engine.home.path());
        }
        const double before = HeapInUse();
        QElapsedTimer clock;
        clock.start();
        auto* window = new TMainForm(TMainForm::TStartOptions{QApplication::applicationFilePath(), {}});
        const bool painted = ShowAndPaint(state, window, clock, before, heap, pass, phases);
        delete window;
        QApplication::processEvents();
        if (!painted) break;
    }
    SetStartCounters(state, heap, pass, phases);
}
BENCHMARK_CAPTURE(StartToLogin, first, true)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(StartToLogin, later, false)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same kind of window without the client, of the main window's size (its back buffer is
// most of the memory either keeps), sized before its show as the main window is: a title, an
// input and buttons, laid out as the login panel is.
void MinimalWindow(benchmark::State& state)
{
    QSize size;
    {
        Engine engine;
        TMainForm main(TMainForm::TStartOptions{QApplication::applicationFilePath(), {}});
        main.show();
        QApplication::processEvents();
        size = main.size();
    }
    double heap = 0;
    double pass = 0;
    TStartPhases phases;
    for (auto _ : state) {
        const double before = HeapInUse();
        QElapsedTimer clock;
        clock.start();
        QMainWindow* window = NewMinimalWindow();
        window->resize(size);
        const bool painted = ShowAndPaint(state, window, clock, before, heap, pass, phases);
        delete window;
        QApplication::processEvents();
        if (!painted) break;
    }
    SetStartCounters(state, heap, pass, phases);
}
BENCHMARK(MinimalWindow)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says at every show that it cannot pass size hints on.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains("propagateSizeHints")) fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    const std::vector<TBenchRatio> ratios{
        {"read by name: 20,000 actions / 1,000 actions", "ReadByName/20000/real_time", "ReadByName/1000/real_time",
         false, 1.5},
        // The start's goals are those of the program's start as a process (bench_start); these
        // are the main window's construction, show and paint alone, many times in one process.
        {"start to login panel painted: time / minimal window", "StartToLogin/first/manual_time",
         "MinimalWindow/manual_time", false},
        {"start, the whole first pass: time / minimal window", "StartToLogin/first/manual_time",
         "MinimalWindow/manual_time", false, 0, 1, "pass ms"},
        {"start to login panel: memory / minimal window", "StartToLogin/first/manual_time", "MinimalWindow/manual_time",
         false, 0, 1, "bytes"},
        {"later start to login panel painted: time / minimal window", "StartToLogin/later/manual_time",
         "MinimalWindow/manual_time", false},
        {"later start, the whole first pass: time / minimal window", "StartToLogin/later/manual_time",
         "MinimalWindow/manual_time", false, 0, 1, "pass ms"},
        {"later start to login panel: memory / minimal window", "StartToLogin/later/manual_time",
         "MinimalWindow/manual_time", false, 0, 1, "bytes"},
        {"load 1,000 actions: time / plain widgets", "LoadApp/1000/real_time", "PlainWidgets/1000/real_time", false,
         1.5},
        {"load 5,000 actions: time / plain widgets", "LoadApp/5000/real_time", "PlainWidgets/5000/real_time", false,
         1.5},
        {"load 1,000 actions: memory / plain widgets", "LoadApp/1000/real_time", "PlainWidgets/1000/real_time", false,
         1.5, 1, "bytes/action"},
        {"load 5,000 actions: memory / plain widgets", "LoadApp/5000/real_time", "PlainWidgets/5000/real_time", false,
         1.5, 1, "bytes/action"},
    };
    return RunWithRatios(argc, argv, ratios);
}
