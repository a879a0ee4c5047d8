// One step of a column resize (the width of one column changed, the cells after it moved and
// the table painted) in a table element with 2,000 loaded rows and user-arranged columns, next
// to a QTableView over a QStandardItemModel of the same rows resizing the same header section.
// Both are shown and of the same size, and both paint what is in sight.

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
#include <QBackingStore>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int RowCount = 2000;
constexpr int Columns = 10;
constexpr int ResizedColumn = 3;

// The import table "Rows" with columns f0 to f9 and an app whose table shows all of it at once.
struct Fixture : TBenchDatabase {
    std::unique_ptr<TAppPanel> panel;

    Fixture()
    {
        CreateSystemTables();
        QStringList fields, locals, names, cols;
        for (int c = 0; c < Columns; ++c) {
            fields << QString("f%1;F%1;Text;10").arg(c);
            locals << QString("f%1").arg(c);
            names << QString("F%1").arg(c);
            cols << ColumnItems(60, locals.last(), 60 * c);
        }
        const auto table = ImportTableFromDef("Rows|" + P(27, fields.join(';')));
        CreateLocalTable(nullptr, *table, QString());
        QSqlDatabase db = LocalConnection().Database();
        db.transaction();
        QSqlQuery q(db);
        q.prepare("INSERT INTO Rows (f0, f1, f2, f3, f4, f5, f6, f7, f8, f9) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= RowCount; ++i) {
            for (int c = 0; c < Columns; ++c) q.bindValue(c, QStringLiteral("text %1.%2").arg(i).arg(c));
            q.exec();
        }
        db.commit();
        const QString text =
            QString("import begin\r\nRows|%1\r\nimport end\r\nAction begin\r\nMain|Newscreen\r\nStart|Holde\r\n"
                    "Grid|FileView|%2\r\nAction end\r\n")
                .arg(P(27, fields.join(';')),
                     QStringList{P(1, "0"), P(2, "0"), P(4, "240"), P(3, "300"), P(103, "20"), P(102, "1"),
                                 P(101, "1"), P(210, "1"), P(227, QString::number(RowCount)), P(67, "Rows"),
                                 P(88, locals.join(';')), P(69, names.join(';')), P(105, cols.join(QChar(11)))}
                         .join('|'));
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        panel->InitFromText(QString(), text, false);
        dynamic_cast<TActionTable*>(panel->FindAction("Grid"))->Execute(false);
        // On screen, as a user resizing a column sees it: a hidden widget's render lays out
        // every descendant first.
        panel->show();
        QApplication::processEvents();
    }
    TActionTable* table() const { return dynamic_cast<TActionTable*>(panel->FindAction("Grid")); }
};

// Made at first use, gone before the application object.
std::unique_ptr<Fixture> TheFixture;

Fixture& fixture()
{
    if (!TheFixture) TheFixture = std::make_unique<Fixture>();
    return *TheFixture;
}

// Paints the widget through the window's backing store, as the screen gets it: what is in
// sight is drawn. (QWidget::render also sends pending move and resize events to every
// descendant first, in sight or not, which no on-screen paint does.)
void Paint(QWidget* w)
{
    if (!w->window()->windowHandle()->isExposed()) throw std::runtime_error("the widget is not on screen");
    w->repaint();
    benchmark::DoNotOptimize(w->window()->backingStore());
}

void TableColumnResizeStep(benchmark::State& state)
{
    TActionTable* t = fixture().table();
    int step = 0;
    for (auto _ : state) {
        t->ResizeColumn(ResizedColumn, 60 + (++step % 2) * 10);
        Paint(t);
    }
    state.counters["rows"] = double(t->FRows.size());
}
BENCHMARK(TableColumnResizeStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

void TableViewColumnResizeStep(benchmark::State& state)
{
    fixture();
    QStandardItemModel model(0, Columns);
    QSqlQuery q(LocalConnection().Database());
    q.exec("SELECT * FROM Rows");
    while (q.next()) {
        QList<QStandardItem*> row;
        for (int c = 0; c < Columns; ++c) row << new QStandardItem(q.value(c + 1).toString());
        model.appendRow(row);
    }
    QTableView view;
    view.resize(fixture().table()->size());
    view.setModel(&model);
    view.show();
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        view.horizontalHeader()->resizeSection(ResizedColumn, 60 + (++step % 2) * 10);
        Paint(&view);
    }
    state.counters["rows"] = double(model.rowCount());
}
BENCHMARK(TableViewColumnResizeStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterActionHold();
    RegisterActionTable();
    const int result =
        RunWithRatios(argc, argv,
                      {{"column resize step / QTableView column resize step (2,000 rows)",
                        "TableColumnResizeStep/real_time", "TableViewColumnResizeStep/real_time", false, 1.0}});
    TheFixture.reset();
    return result;
}
