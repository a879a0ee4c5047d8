// First paint of a table element over a 100,000-row, 10-column local table (load, sort, fill
// the first 50 rows, paint offscreen) next to a QTableView over a QStandardItemModel filled
// with the same rows; reading a value by name 10,000 times; 1,000 cards.

#include "BenchHome.h"
#include "BenchRatios.h"

#include "actions/ActionHold.h"
#include "elements/ActionTable.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "platform/FormatSettings.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int RowCount = 100000;
constexpr int CardCount = 1000;
constexpr int Columns = 10;

// The import tables "Big" (100,000 rows) and "Few" (1,000 rows), each with columns f0 to f9,
// and an app with a grid table over Big and a card table over Few.
struct Fixture : TBenchDatabase {
    std::unique_ptr<TAppPanel> panel;

    Fixture()
    {
        QStringList fields, locals, names, cols, cards;
        for (int c = 0; c < Columns; ++c) {
            // Column f1 is the only Number field; f0 and f2 to f9 are Text.
            fields << QString("f%1;F%1;%2;10").arg(c).arg(c == 1 ? "Number" : "Text");
            locals << QString("f%1").arg(c);
            names << QString("F%1").arg(c);
            cols << ColumnItems(60, locals.last(), 60 * c, 0);
            cards << ColumnItems(80, locals.last(), 0, 20 * c);
        }
        for (const char* name : {"Big", "Few"}) {
            const auto table = ImportTableFromDef(QString(name) + "|" + P(27, fields.join(';')));
            CreateLocalTable(nullptr, *table, QString());
            QSqlDatabase db = LocalConnection().Database();
            // A single transaction around the inserts, so there is one commit for all rows instead
            // of one per row.
            db.transaction();
            QSqlQuery q(db);
            q.prepare(QString("INSERT INTO %1 (f0, f1, f2, f3, f4, f5, f6, f7, f8, f9) VALUES (?, ?, ?, ?, ?, ?, ?, "
                              "?, ?, ?)")
                          .arg(name));
            // Big gets 100,000 rows and Few gets 1,000.
            const int rows = QString(name) == "Big" ? RowCount : CardCount;
            for (int i = 1; i <= rows; ++i) {
                // Zero-padded to six digits, so text order matches row order. Row 42 becomes
                // "C000042".
                q.bindValue(0, QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0')));
                // Values repeat from 0 to 976.
                q.bindValue(1, double(i % 977));
                for (int c = 2; c < Columns; ++c) q.bindValue(c, QStringLiteral("text %1.%2").arg(i).arg(c));
                q.exec();
            }
            db.commit();
        }
        const QString common = P(1, "0") + "|" + P(2, "0") + "|" + P(4, "240") + "|" + P(3, "300") + "|" +
                               P(103, "20") + "|" + P(210, "1") + "|" + P(88, locals.join(';')) + "|" +
                               P(69, names.join(';'));
        // Both imports share one field definition. Grid and Cards share the common properties and
        // differ only in the source table and item layout.
        const QString text =
            QString("import begin\r\nBig|%1\r\nFew|%1\r\nimport end\r\nAction begin\r\nMain|Newscreen\r\n"
                    "Start|Holde\r\nGrid|FileView|%2|%3|%4\r\nCards|FileView|%2|%5|%6|%7\r\nAction end\r\n")
                .arg(P(27, fields.join(';')), common, P(67, "Big"), P(105, cols.join(QChar(11))), P(67, "Few"),
                     P(233, "1"), P(105, cards.join(QChar(11))));
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        panel->InitFromText(QString(), text, false);
    }
};

// Made at first use and let go in main while the application still exists: its widgets must not
// outlive it.
std::unique_ptr<Fixture>& fixtureSlot()
{
    static std::unique_ptr<Fixture> f;
    return f;
}

Fixture& fixture()
{
    auto& f = fixtureSlot();
    // Built lazily by the first benchmark that asks for it. Each benchmark asks before its timing
    // loop, so setup is never timed.
    if (!f) f = std::make_unique<Fixture>();
    return *f;
}

TActionTable* Table(const char* name)
{
    // Null if the action is missing or is not a table, and callers dereference the result without
    // a check.
    return dynamic_cast<TActionTable*>(fixture().panel->FindAction(name));
}

void Paint(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    w->render(&image);
    // Keeps the rendered pixels in use, so the render is not dropped as unused work.
    benchmark::DoNotOptimize(image.bits());
}

void TableFirstPaint(benchmark::State& state)
{
    TActionTable* t = Table("Grid");
    for (auto _ : state) {
        // Each iteration executes the table again, so the load is timed together with the paint.
        t->Execute(false);
        Paint(t);
    }
    state.counters["rows"] = t->FMemoryDataset.GetRecordCount();
}
BENCHMARK(TableFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void TableViewFirstPaint(benchmark::State& state)
{
    fixture();
    QSqlDatabase db = LocalConnection().Database();
    for (auto _ : state) {
        // Model, query and view are built inside the loop to match the table element's
        // per-iteration load.
        QStandardItemModel model(0, Columns);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec("SELECT * FROM Big");
        QList<QList<QStandardItem*>> rows;
        rows.reserve(RowCount);
        while (q.next()) {
            QList<QStandardItem*> row;
            row.reserve(Columns);
            // Reads result columns 1 to 10, so the column at index 0 of SELECT * is left out.
            for (int c = 0; c < Columns; ++c) row << new QStandardItem(q.value(c + 1).toString());
            model.appendRow(row);
        }
        // Descending on the first column puts "C100000" first.
        model.sort(0, Qt::DescendingOrder);
        QTableView view;
        view.resize(240, 300);
        view.setModel(&model);
        Paint(&view);
    }
}
BENCHMARK(TableViewFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void ValueByName10000(benchmark::State& state)
{
    TActionTable* t = Table("Grid");
    // Execute and SelectRow(7) run once, outside the loop, so only the 10,000 GetValue calls are
    // timed.
    t->Execute(false);
    t->SelectRow(7);
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(t->GetValue("F5", nullptr));
}
BENCHMARK(ValueByName10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void Cards1000(benchmark::State& state)
{
    TActionTable* t = Table("Cards");
    for (auto _ : state) {
        t->Notify(ntClear, QString());  // a changed source: the cards are drawn anew
        t->Execute(false);
        Paint(t);
    }
    state.counters["cards"] = double(t->FRows.size());
}
BENCHMARK(Cards1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// With 2,000 rows filled: moving the selection between two rows and painting what changed,
// next to a QTableView over the same 2,000 rows doing the same; a refill with a filter that
// keeps 0.1 % of the 100,000 records.
void TableSelectionChange(benchmark::State& state)
{
    TActionTable* t = Table("Grid");
    // This setting stays on the shared Grid for later benchmarks until TableFilterRefill sets 50.
    t->FNumOfRowsToLoad = 2000;
    t->Execute(false);
    // Shown, so that processEvents paints the changes as on screen.
    fixture().panel->show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        // i runs 1, 2, 3, so the selected rows go 2, 1, 2 and each step moves the selection.
        t->SelectRow(1 + (++i % 2));
        QApplication::processEvents();
    }
    state.counters["rows"] = double(t->FRows.size());
}
BENCHMARK(TableSelectionChange)->Unit(benchmark::kMicrosecond)->UseRealTime();

void TableViewSelectionChange(benchmark::State& state)
{
    TActionTable* t = Table("Grid");
    QStandardItemModel model(0, Columns);
    for (int r = 0; r < 2000; ++r) {
        QList<QStandardItem*> row;
        // Filled from the Grid's in-memory records, so it relies on an earlier Execute of Grid in
        // the same run.
        for (int c = 0; c < Columns; ++c) row << new QStandardItem(t->FMemoryDataset.GetRecord(r)->Fields.value(c));
        model.appendRow(row);
    }
    QTableView view;
    view.resize(240, 300);
    view.setModel(&model);
    view.show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        view.selectRow(1 + (++i % 2));
        QApplication::processEvents();
    }
}
BENCHMARK(TableViewSelectionChange)->Unit(benchmark::kMicrosecond)->UseRealTime();

void TableFilterRefill(benchmark::State& state)
{
    TActionTable* t = Table("Grid");
    t->FNumOfRowsToLoad = 50;
    t->Execute(false);
    int shown = 0;
    for (auto _ : state) {
        // Set again each iteration, so every Filter call does the full refill.
        t->FColumns[0]->Filter = QStringLiteral("C0001");  // C000100 to C000199
        t->Filter();
        shown = 0;
        // Counts the rows left visible after the filter.
        for (const TGridRow* row : t->FRows) shown += row->isHidden() ? 0 : 1;
    }
    state.counters["shown"] = shown;
}
BENCHMARK(TableFilterRefill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, because the platform is chosen when it is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Registered before any benchmark runs, so the fixture can build its actions from the
    // definition text.
    RegisterActionHold();
    RegisterActionTable();
    // Each entry names a ratio between the real times of two benchmarks.
    const int result = RunWithRatios(
        argc, argv,
        {{"table first paint / QTableView first paint (100,000 rows)", "TableFirstPaint/real_time",
          "TableViewFirstPaint/real_time", false, 1.0},
         {"selection change / QTableView selection change (2,000 rows)", "TableSelectionChange/real_time",
          "TableViewSelectionChange/real_time", false, 1.0}});
    fixtureSlot().reset();
    return result;
}
