// Time to a filled search result over a 100,000-row import table: a multi search "Containing"
// that returns about 5,000 rows and an "Equal" on an indexed column, each next to reading the
// same rows with a plain prepared QSqlQuery into a vector; and a smart search over 20,000 rows
// with three words that occur in no row (the rows are scored against growing tolerances).

#include "BenchHome.h"

#include "actions/ActionHold.h"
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
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// The table has 100,000 rows; both filtered searches expect RowCount / 20 = 5,000 rows back.
constexpr int RowCount = 100000;

// None of these sixteen words contains "needle", so only the suffix appended to every 20th name
// can match the Containing search. Example: i = 17 gives Words[1] and Words[1], so the name is
// "bravo bravo 17".
const char* const Words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                             "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};

// The import table "Imported" (code, name, grp indexed, price) and an app with the searches.
struct Fixture : TBenchDatabase {
    std::unique_ptr<TAppPanel> panel;

    Fixture()
    {
        // The definition string is reused as %1 of the app text, so the app's import section
        // matches the table created from it.
        const QString definition = "Imported|" + P(119, "0010") +
                                   "|" + P(27, "code;Code;Text;10;name;Name;Text;80;grp;Group;Text;10;price;Price;Number;0");
        const auto table = ImportTableFromDef(definition);
        CreateLocalTable(nullptr, *table, QString());
        QSqlDatabase db = LocalConnection().Database();
        // One transaction for all 100,000 inserts, so the fill commits once.
        db.transaction();
        QSqlQuery q(db);
        q.prepare("INSERT INTO Imported (code, name, grp, price) VALUES (?, ?, ?, ?)");
        for (int i = 1; i <= RowCount; ++i) {
            // Every 20th name holds "needle"; every group has 5,000 rows.
            QString name = QString::fromLatin1(Words[i % 16]) + ' ' + QString::fromLatin1(Words[(i / 16) % 16]) + ' ' +
                           QString::number(i);
            if (i % 20 == 0) name += QStringLiteral(" needle");
            // The code is zero-padded to six digits ("C000042"), so ORDER BY code sorts rows in
            // the same order as i.
            q.bindValue(0, QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0')));
            q.bindValue(1, name);
            // The group is G0..G19 by i % 20. G7 holds i = 7, 27, 47, … and the needle rows all
            // fall in G0.
            q.bindValue(2, QStringLiteral("G%1").arg(i % 20));
            q.bindValue(3, i * 0.25);
            q.exec();
        }
        db.commit();

        RegisterActionSearch();
        RegisterActionHold();
        const QString fields = "1;Code;x;code;1;Name;x;name;1;Group;x;grp;1;Price;x;price";
        // These search settings are shared by all three searches: the table, the field list and
        // the two Done targets.
        const QString common = P(71, "Imported") + "|" + P(27, fields) + "|" + P(77, "Done") + "|" + P(78, "Done");
        // The smart search's three words occur in no name or code, and ItemNom <= 20000 limits the
        // rows it scores.
        const QString text = QStringLiteral(
                                 "import begin\r\n%1\r\nimport end\r\nAction begin\r\nMain|Newscreen\r\nDone|Holde\r\n"
                                 "Containing|Search|%2|$01101|$0076name|$0109Containing|$0073needle\r\n"
                                 "Equal|Search|%2|$01101|$0076grp|$0109Equal|$0073G7\r\n"
                                 "Smart|Search|%2|$01101|$01141|$0116smart 'qzxw vbnm mlkj' on name, code from Imported "
                                 "where ItemNom <= 20000\r\n"
                                 "Action end\r\n")
                                 .arg(definition, common);
        panel = std::make_unique<TAppPanel>();
        // Only the panel is set up here; each benchmark runs its search inside the timed loop.
        panel->InitFromText(QString(), text, false);
    }
};

Fixture& fixture()
{
    // Built on first use and shared, so the 100,000-row fill happens once per process.
    static Fixture f;
    return f;
}

// An expected count below zero turns the check off; the smart search uses that because its result
// count is not fixed. The "rows" counter reports the last run's count.
void Search(benchmark::State& state, const char* action, int expected)
{
    IAction* a = fixture().panel->FindAction(action);
    for (auto _ : state) {
        a->Execute(false);
        if (expected >= 0 && a->GetDataset()->GetRecordCount() != expected) state.SkipWithError("wrong row count");
    }
    state.counters["rows"] = a->GetDataset()->GetRecordCount();
}

void PlainRead(benchmark::State& state, const char* sql, const char* value)
{
    // Called only so the table exists even when this benchmark runs alone under a filter.
    fixture();
    QSqlDatabase db = LocalConnection().Database();
    size_t rows = 0;
    for (auto _ : state) {
        // The query is built, prepared and executed on every iteration, matching the per-run work
        // that a search action does.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(sql);
        // The bound value is joined into the pattern by SQL, so "needle" becomes "%needle%".
        q.bindValue(0, QString::fromLatin1(value));
        q.exec();
        std::vector<std::array<QString, 5>> out;
        while (q.next())
            out.push_back({q.value(0).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
                           q.value(5).toString()});
        rows = out.size();
        // Keeps the vector's contents live so the row copying is not optimised away.
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows"] = double(rows);
}

void ContainingSearch(benchmark::State& state)
{
    // RowCount / 20 = 5,000, since every 20th name holds "needle".
    Search(state, "Containing", RowCount / 20);
}
BENCHMARK(ContainingSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

void ContainingPlainRead(benchmark::State& state)
{
    PlainRead(state, "SELECT * FROM Imported WHERE name LIKE '%' || ? || '%' ORDER BY code", "needle");
}
BENCHMARK(ContainingPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void EqualIndexedSearch(benchmark::State& state)
{
    // G7 also holds 5,000 rows: one row in every 20.
    Search(state, "Equal", RowCount / 20);
}
BENCHMARK(EqualIndexedSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

void EqualIndexedPlainRead(benchmark::State& state)
{
    PlainRead(state, "SELECT * FROM Imported WHERE grp = ? ORDER BY code", "G7");
}
BENCHMARK(EqualIndexedPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void SmartSearchNoSubstring(benchmark::State& state)
{
    // No count check here: the number of rows the smart search returns is not fixed.
    Search(state, "Smart", -1);
}
BENCHMARK(SmartSearchNoSubstring)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Stops with exit code 1 on unknown command-line arguments, before anything is run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
