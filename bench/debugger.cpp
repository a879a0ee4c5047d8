// The developer tools at the sizes an author meets: a 10,000-action app run in debug mode
// (no breakpoint) next to the same run without the debugger, and the SQL console showing
// "SELECT *" of a 100,000-row table next to a QTableView over a QSqlQueryModel on the same
// query, both measured to the first painted rows.

#include "window/BuiltInKinds.h"
#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/PelTable.h"
#include "platform/FormatSettings.h"
#include "tools/FDebugForm.h"
#include "tools/FTablesForm.h"

#include <QTableWidget>

#include "BenchHome.h"
#include "BenchRatios.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int RunActions = 10000;
constexpr int TableRows = 100000;

QString Line(const QString& name, const QString& kind) { return name + "|" + kind; }

// A hold (the run at load stops there), then the actions of the run and a hold at its end.
QString RunApp()
{
    QStringList lines{"Action begin", Line("H", "Holde")};
    for (int i = 1; i <= RunActions - 2; ++i) lines << Line("T" + QString::number(i), "Timed");
    lines << Line("E", "Holde") << "Action end";
    return lines.join("\r\n");
}

class BenchHost : public TDebuggerHost {
public:
    void Terminate() override {}
};

struct Engine : TBenchHome {
    Engine() { RegisterBuiltInKinds(); }
};

void AppRun(benchmark::State& state, bool debug)
{
    Engine engine;
    BenchHost host;
    SetMainHost(&host);
    Pelmora::DebugMode = debug;
    Pelmora::StepMode = false;
    {
        TAppPanel panel;
        host.SetActivePanel(&panel);
        panel.resize(240, 320);
        panel.InitFromText("", RunApp(), false);
        for (auto _ : state) {
            panel.GotoAction("T1");
            panel.Run();
            // What the run changed in the debugger is drawn once the event loop gets to it.
            QApplication::processEvents();
        }
        host.FreeDebugWindow();
        QApplication::processEvents();
    }
    Pelmora::DebugMode = false;
    SetMainHost(nullptr);
    state.counters["actions"] = RunActions;
}
BENCHMARK_CAPTURE(AppRun, debug, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AppRun, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Database {
    Engine engine;
    TAppPanel panel;
    Database()
    {
        OpenLocalDatabase(QDir(engine.home.path()).filePath("local.db"));
        auto q = GetQuery();
        q->SetSQL("CREATE TABLE Items (ItemNom INTEGER PRIMARY KEY, Items VARCHAR(1), code TEXT, name TEXT, qty REAL, "
                  "price REAL, stamp TEXT)");
        q->ExecSQL();
        InTransaction(*q->Connection(), [&] {
            q->SetSQL("INSERT INTO Items (code, name, qty, price, stamp) VALUES (:c, :n, :q, :p, :s)");
            for (int i = 0; i < TableRows; ++i) {
                q->SetParam("c", "C" + QString::number(i));
                q->SetParam("n", "Item number " + QString::number(i));
                q->SetParam("q", i % 97);
                q->SetParam("p", i * 0.25);
                q->SetParam("s", "2026-12-14 10:00:00");
                q->ExecSQL();
            }
        });
        auto items = std::make_unique<TPelTable>();
        items->name = items->TableName = "Items";
        panel.FTables.push_back(std::move(items));
    }
    ~Database() { CloseLocalDatabase(); }
};

const QString SelectAll = QStringLiteral("SELECT * FROM Items");

void ConsoleSelect(benchmark::State& state)
{
    Database db;
    TTablesForm form(&db.panel);
    form.show();
    QApplication::processEvents();
    QAbstractItemView* grid = form.eTableGrid;
    form.eSQL->setPlainText(SelectAll);  // typed before "Execute" is pressed
    double executeNs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        form.Execute();
        const qint64 executed = t.nsecsElapsed();
        grid->viewport()->repaint();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        executeNs += executed;
        // The count of the rest, and the freeing of the earlier result, outside the measure.
        while (form.lblRecordCount->text().isEmpty()) QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["execute_ms"] = executeNs / 1e6 / double(state.iterations());
    state.counters["rows"] = form.lblRecordCount->text().section(' ', 0, 0).toDouble();
}
BENCHMARK(ConsoleSelect)->Unit(benchmark::kMillisecond)->UseManualTime();

void PlainQueryModel(benchmark::State& state)
{
    Database db;
    QTableView view;
    view.resize(900, 600);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto* model = new QSqlQueryModel(&view);
        model->setQuery(SelectAll, LocalConnection().Database());
        QAbstractItemModel* old = view.model();
        view.setModel(model);
        view.viewport()->repaint();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        delete old;
        QApplication::processEvents();
    }
    delete view.model();
}
BENCHMARK(PlainQueryModel)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains("propagateSizeHints")) fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    const std::vector<TBenchRatio> ratios{
        {"10,000-action run, debug mode against no debugger", "AppRun/debug/real_time", "AppRun/plain/real_time", false, 1.5},
        {"SQL console SELECT * of 100,000 rows against QSqlQueryModel, first paint", "ConsoleSelect/manual_time",
         "PlainQueryModel/manual_time", false, 1.0},
    };
    return RunWithRatios(argc, argv, ratios);
}
