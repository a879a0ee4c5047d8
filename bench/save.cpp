// A multi-row save of 10,000 source rows (a multi search over an import table) into an
// offline server table with its change marks, next to a plain prepared insert of the same
// rows in one transaction; the same for update-or-add over rows that are all present.

#include "BenchHome.h"
#include "BenchRatios.h"

#include "actions/ActionHold.h"
#include "actions/ActionSave.h"
#include "actions/ActionSearch.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "platform/FormatSettings.h"
#include "engine/StatementServices.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

namespace {

// Number of rows put into Source, and the exact count that orders must hold after each save run;
// SaveRows reports an error when the count differs.
constexpr int RowCount = 10000;

struct Fixture : TBenchDatabase {
    std::unique_ptr<TAppPanel> panel;

    Fixture()
    {
        // The column definitions (code, name, price) for the import table Source; the same string
        // is passed into the app text as %1, so the app's import section describes the table
        // created on the next line.
        const QString source = "Source|" + P(27, "code;Code;Text;10;name;Name;Text;40;price;Price;Number;0");
        CreateLocalTable(nullptr, *ImportTableFromDef(source), QString());
        // ItemNom is the key. cds_add and cds_update are the change-mark columns: the plain insert
        // writes "1" into cds_add and the plain replace writes "1" into cds_update.
        ExecuteSQL("CREATE TABLE orders (ItemNom integer primary key, cds_add VARCHAR(1), cds_update VARCHAR(1), "
                   "code TEXT, name TEXT, price REAL)");
        QSqlDatabase db = LocalConnection().Database();
        // Wrapping all 10,000 inserts in one transaction means the fill commits once instead of
        // once per row.
        db.transaction();
        QSqlQuery q(db);
        // ItemNom is given explicitly as 1..RowCount, so every source row has a fixed key that the
        // searches and the replace can read back.
        q.prepare("INSERT INTO Source (ItemNom, code, name, price) VALUES (?, ?, ?, ?)");
        for (int i = 1; i <= RowCount; ++i) {
            q.bindValue(0, i);
            q.bindValue(1, QStringLiteral("C%1").arg(i));
            q.bindValue(2, QStringLiteral("name %1").arg(i));
            // Price is a quarter of the row number, for example row 4 gets 1.0 and row 10,000 gets
            // 2500.0.
            q.bindValue(3, i * 0.25);
            q.exec();
        }
        db.commit();

        RegisterActionSearch();
        RegisterActionHold();
        RegisterActionSave();
        const QString fields = "1;Code;S.Code;code;1;Name;S.Name;name;1;Price;S.Price;price";
        // The app has one search S over Source and two saves into Orders, Insert and UpdateOrAdd.
        // The update-or-add save is keyed on S.ItemNom. Both saves use the same field mapping
        // (%2), so the two saves differ only in how rows are written.
        const QString text =
            QStringLiteral(
                "import begin\r\n%1\r\nimport end\r\nFromserver begin\r\nOrders|$0126orders|$01521|"
                "$0027code;Code;c1;x;name;Name;c2;x;price;Price;c3;x\r\nFromserver end\r\n"
                "Action begin\r\nMain|Newscreen\r\n"
                "S|Search|$0071Source|$01101|$0076code|$0109Containing|$0073C|"
                "$00271;Row;x;ItemNom;1;Code;x;code;1;Name;x;name;1;Price;x;price|$0077Done|$0078Done\r\n"
                "Done|Holde\r\n"
                "Insert|Files|$0023Orders|$00851|$0027%2\r\n"
                "UpdateOrAdd|Files|$0023Orders|$00861|$01511|$0087S.ItemNom|$0027%2\r\n"
                "Action end\r\n")
                .arg(source, fields);
        panel = std::make_unique<TAppPanel>();
        panel->InitFromText(QString(), text, false);
        // S is run once here to fill the dataset that both saves and PlainRows read, so no
        // benchmark times the search itself.
        panel->FindAction("S")->Execute(false);
    }
};

Fixture& fixture()
{
    // A function-local static is built on its first call and shared by every benchmark, so the
    // table fill and the search happen once per process.
    static Fixture f;
    return f;
}

// With emptyFirst set, orders is emptied while timing is paused, so each timed iteration writes
// into an empty table. Without it, the table keeps whatever earlier iterations and benchmarks left
// there.
void SaveRows(benchmark::State& state, const char* action, bool emptyFirst)
{
    IAction* a = fixture().panel->FindAction(action);
    for (auto _ : state) {
        if (emptyFirst) {
            state.PauseTiming();
            ExecuteSQL("DELETE FROM orders");
            state.ResumeTiming();
        }
        a->Execute(false);
    }
    // This check runs once, after all iterations. Inserting into an emptied table, and updating or
    // adding over present keys, must both leave exactly RowCount rows; duplicated or missing rows
    // fail the benchmark.
    auto q = SelectSQL("SELECT COUNT(*) FROM orders");
    if (q->Value(0).toInt() != RowCount) state.SkipWithError("wrong row count");
}

void PlainRows(benchmark::State& state, const char* sql, bool emptyFirst)
{
    IAction* source = fixture().panel->FindAction("S");
    TMemoryDataset* rows = source->GetDataset();
    QSqlDatabase db = LocalConnection().Database();
    for (auto _ : state) {
        if (emptyFirst) {
            state.PauseTiming();
            ExecuteSQL("DELETE FROM orders");
            state.ResumeTiming();
        }
        // The transaction and the prepare sit inside the timed loop, so the plain path pays the
        // same per-run setup as a save.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(sql);
        for (int i = 0; i < rows->GetRecordCount(); ++i) {
            const TMemoryRecord* r = rows->GetRecord(i);
            int c = 0;
            // Field 0 is the search's first column, ItemNom. As the key of INSERT OR REPLACE it
            // makes each row replace the present one rather than add a new one. With it bound, c
            // runs 0..4 against five placeholders; without it, c runs 0..3 against four.
            if (!emptyFirst) q.bindValue(c++, r->Fields.at(0));
            q.bindValue(c++, QStringLiteral("1"));
            for (int f = 1; f <= 3; ++f) q.bindValue(c++, r->Fields.at(f));
            q.exec();
        }
        db.commit();
    }
}

void MultiRowInsert(benchmark::State& state)
{
    SaveRows(state, "Insert", true);
}
// UseRealTime adds the "/real_time" suffix to the benchmark names that main passes to
// RunWithRatios.
BENCHMARK(MultiRowInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainInsert(benchmark::State& state)
{
    PlainRows(state, "INSERT INTO orders (cds_add, code, name, price) VALUES (?, ?, ?, ?)", true);
}
BENCHMARK(PlainInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

void MultiRowUpdateOrAdd(benchmark::State& state)
{
    SaveRows(state, "UpdateOrAdd", false);
}
BENCHMARK(MultiRowUpdateOrAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainReplace(benchmark::State& state)
{
    // SQLite's REPLACE deletes the conflicting row before inserting. Columns not listed here, such
    // as cds_add, therefore come back as NULL.
    PlainRows(state, "INSERT OR REPLACE INTO orders (ItemNom, cds_update, code, name, price) VALUES (?, ?, ?, ?, ?)",
              false);
}
BENCHMARK(PlainReplace)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, so the app runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each pair names the numerator and denominator benchmarks. These names must match the
    // registered names, including the "/real_time" suffix, or the ratio finds nothing.
    return RunWithRatios(argc, argv,
                         {{"multi-row insert / plain prepared insert", "MultiRowInsert/real_time", "PlainInsert/real_time", false, 1.5},
                          // Reported only: no goal was set for the update-or-add save.
                          {"multi-row update-or-add / plain insert or replace", "MultiRowUpdateOrAdd/real_time", "PlainReplace/real_time",
                           false}});
}
