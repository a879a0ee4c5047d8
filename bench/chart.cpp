// First paint of a bar chart (the chart built from a search's records and painted offscreen)
// next to a pie chart of the same records, at 1,000 and 10,000 records.

#include "BenchHome.h"
#include "BenchRatios.h"

#include "actions/ActionHold.h"
#include "actions/ActionSearch.h"
#include "elements/ActionChart.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraUtilsTables.h"

#include <QApplication>
#include <QImage>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Codes run P00001 to P10000, zero-padded to five digits so their text order is their number
// order; "Greater than P09000" then matches P09001 to P10000, which is 1,000 rows.
constexpr int Records = 10000;

// The import table "Points" (code, value) with 10,000 rows; the searches S1000 (the last 1,000
// rows) and S10000 (all), run at load; a bar and a pie chart over each.
struct Fixture : TBenchDatabase {
    // Destroyed before the TBenchDatabase base, so the panel and its charts go while the local
    // database is still open.
    std::unique_ptr<TAppPanel> panel;

    Fixture()
    {
        const QString fields = "code;Code;Text;10;value;Value;Number;0";
        const auto table = ImportTableFromDef("Points|" + P(27, fields));
        CreateLocalTable(nullptr, *table, QString());
        QSqlDatabase db = LocalConnection().Database();
        // One transaction, so the 10,000 inserts commit once rather than once each.
        db.transaction();
        QSqlQuery q(db);
        q.prepare("INSERT INTO Points (code, value) VALUES (?, ?)");
        for (int i = 1; i <= Records; ++i) {
            q.bindValue(0, QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')));
            // Values cycle through 1 to 97: i = 96 gives 97 and i = 97 gives 1.
            q.bindValue(1, double(i % 97 + 1));
            q.exec();
        }
        db.commit();

        const QString result = P(27, "1;Code;x;code;1;Value;x;value");
        // Both jump targets are next, so the chain runs S1000, then S10000, then the End hold,
        // whatever each search finds.
        const auto search = [&](const QString& op, const QString& value, const QString& next) {
            return QStringList{P(71, "Points"), P(110, "1"), P(76, "code"), P(109, op), P(73, value), result,
                               P(77, next), P(78, next)};
        };
        // Type 2 is used for the bar charts and 0 for the pie charts; source names the search
        // action whose records the chart reads.
        const auto chart = [](int type, const QString& source) {
            return QStringList{P(1, "0"), P(2, "0"), P(4, "400"), P(3, "300"), P(314, QString::number(type)),
                               P(313, source), P(316, "Code"), P(315, "Value")};
        };
        AppBuilder a;
        a.line("import", "Points|" + P(27, fields)).screen("Main");
        a.action("S1000", "Search", search("Greater than", "P09000", "S10000"))
            .action("S10000", "Search", search("Not Equal", "none", "End"))
            .action("End", "Holde")
            .action("Bar1000", "Chart", chart(2, "S1000"))
            .action("Pie1000", "Chart", chart(0, "S1000"))
            .action("Bar10000", "Chart", chart(2, "S10000"))
            .action("Pie10000", "Chart", chart(0, "S10000"));
        panel = std::make_unique<TAppPanel>();
        panel->resize(400, 300);
        // Loading runs the search chain, so both searches hold their records before any chart is
        // painted.
        panel->InitFromText(QString(), a.text(), false);
    }
};

// Made at first use and let go in main while the application still exists.
std::unique_ptr<Fixture>& fixtureSlot()
{
    // Static, so the 10,000-row fixture is built once and shared by all four benchmarks.
    static std::unique_ptr<Fixture> f;
    return f;
}

TActionChart* Chart(const char* name)
{
    auto& f = fixtureSlot();
    // Built at the first benchmark's call, after main has made the QApplication and registered the
    // action kinds.
    if (!f) f = std::make_unique<Fixture>();
    // Null when the action is missing or is not a chart; FirstPaint then skips the benchmark.
    return dynamic_cast<TActionChart*>(f->panel->FindAction(name));
}

void FirstPaint(benchmark::State& state, const char* name)
{
    TActionChart* chart = Chart(name);
    if (!chart || !chart->FChart) {
        state.SkipWithError("no chart");
        return;
    }
    for (auto _ : state) {
        // Each iteration executes the chart and renders it into a fresh image of its size;
        // DoNotOptimize on the pixels keeps the painting from being dropped.
        chart->Execute(false);
        QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
        chart->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    IAction* source = fixtureSlot()->panel->FindAction(chart->FSearch);
    // Set to -1 when the source action or its dataset is absent.
    state.counters["records"] = source && source->GetDataset() ? source->GetDataset()->GetRecordCount() : -1;
}

void BarChart1000(benchmark::State& state) { FirstPaint(state, "Bar1000"); }
void PieChart1000(benchmark::State& state) { FirstPaint(state, "Pie1000"); }
void BarChart10000(benchmark::State& state) { FirstPaint(state, "Bar10000"); }
void PieChart10000(benchmark::State& state) { FirstPaint(state, "Pie10000"); }
BENCHMARK(BarChart1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PieChart1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BarChart10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PieChart10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterActionSearch();
    RegisterActionHold();
    RegisterActionChart();
    // With rate false and a goal of 2.0, each ratio is bar time over pie time, printed against
    // "<=2.00x".
    const int result = RunWithRatios(
        argc, argv,
        {{"bar chart first paint / pie chart first paint (1,000 records)", "BarChart1000/real_time",
          "PieChart1000/real_time", false, 2.0},
         {"bar chart first paint / pie chart first paint (10,000 records)", "BarChart10000/real_time",
          "PieChart10000/real_time", false, 2.0}});
    // Released here while app still exists, since the fixture owns widgets.
    fixtureSlot().reset();
    return result;
}
