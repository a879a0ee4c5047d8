/*
 * Draws a chart from the records of another action's dataset. Init reads the chart type, the
 * search action's name, the label column, the axis limits, the legend flag and the series list
 * from the properties; the list is split on character 1 into items and each item on character 11
 * into a values column and a colours column. Execute hands Rebuild to the main thread, waits for
 * it, then returns faNext. Rebuild finds the search through AppPanel, reads one point per record
 * for each series, and passes the picture to the chart module; any failure clears the chart and is
 * raised as an exception.
 */
#include "elements/ActionChart.h"

#include "elements/ChartModule.h"
#include "engine/MemoryDataset.h"
#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsText.h"

#include <stdexcept>

namespace {

// Turns a column name into its index; a missing column raises an error instead of returning -1, so
// every index returned is zero or more.
int ColumnOf(TMemoryDataset& ds, const QString& column)
{
    const int idx = ds.FieldIndex(column);
    if (idx < 0) throw std::runtime_error(("Field '" + column + "' not found").toStdString());
    return idx;
}

// Builds one point per record, in record order. The value is the value column's display text
// parsed as a number. The label is the label column's text when one is set, otherwise empty. The
// colour is the colour column's hex text, otherwise the palette colour for the record number; with
// no colour column, record 2 gets ChartColor(2). Any exception from the column lookup or the
// parsing reaches the caller.
std::vector<TChartPoint> ReadPoints(TMemoryDataset& ds, const TChartSerie& serie, const QString& labels)
{
    const int valueCol = ColumnOf(ds, serie.Values);
    const int labelCol = labels.isEmpty() ? -1 : ColumnOf(ds, labels);
    const int colorCol = serie.Colors.isEmpty() ? -1 : ColumnOf(ds, serie.Colors);
    std::vector<TChartPoint> points;
    for (int i = 0; i < ds.GetRecordCount(); ++i) {
        const TMemoryRecord* r = ds.GetRecord(i);
        points.push_back({StrToFloatAny(TMemoryDataset::DisplayValue(r, valueCol)),
                          labelCol < 0 ? QString() : TMemoryDataset::DisplayValue(r, labelCol),
                          colorCol < 0 ? ChartColor(i) : HexToAlphaColor(TMemoryDataset::DisplayValue(r, colorCol))});
    }
    return points;
}

}  // namespace

// The chart module is loaded once. When that fails, FChart stays null and FChartError keeps the
// reason that Rebuild reports. Mouse events pass through the element.
TActionChart::TActionChart(QWidget* parent) : QWidget(parent), TScreenElement(this)
{
    FModule = ChartModule(FChartError);
    if (FModule) FChart = FModule->NewChartView(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TActionChart::Init(const TPropIndex& properties)
{
    Place(properties);
    FChartType = GetPropInt("$0314", properties, 0);
    FSearch = GetPropStr("$0313", properties);
    FLabels = GetPropStr("$0316", properties);
    FMax = GetPropInt("$0319", properties, 0);
    FStep = GetPropInt("$0323", properties, 0);
    FLegend = GetPropBool("$0321", properties, false);
    // The legend is applied only when a chart view exists; without one, Rebuild fails anyway.
    if (FChart) FModule->SetChartLegend(FChart, FLegend);
    // Series are replaced, not appended, so calling Init again keeps only the newly configured
    // ones.
    FSeries.clear();
    const QString items = GetPropStr("$0315", properties);
    if (!items.isEmpty()) {
        for (const QString& item : SplitToList(items, QChar(1))) {
            const QStringList parts = SplitToList(item, QChar(11));
            // QStringList::value gives an empty string for a missing part, so an item without a
            // separator has no colour column and uses the palette.
            FSeries.push_back({parts.value(0), parts.value(1)});
        }
    }
    if (FChart) FChart->setGeometry(rect());
}

TFlowAction TActionChart::Execute(bool)
{
    // The chart and the search's records belong to the main thread.
    QPointer<TActionChart> self(this);
    // The guarded pointer lets the call skip the rebuild if the element was destroyed before the
    // main thread ran it.
    RunOnMainThreadAndWait([self] {
        if (self) self->Rebuild();
    });
    return faNext;
}

void TActionChart::Rebuild()
{
    if (!FChart) throw std::runtime_error(("The chart cannot be shown: " + FChartError).toStdString());
    QString error;
    // A chart whose records cannot be read shows nothing.
    const auto clear = [&] { FModule->ShowChart(FChart, TChartPicture{}, error); };
    // The search is looked up by name on each pass, so its current result is read. No panel, an
    // unknown name and an action without a dataset all end the same way.
    IAction* search = AppPanel ? AppPanel->FindAction(FSearch) : nullptr;
    TMemoryDataset* ds = search ? search->GetDataset() : nullptr;
    if (!ds) {
        clear();
        throw std::runtime_error(("Action " + FSearch + " not found").toStdString());
    }

    TChartPicture picture;
    // Any type other than bar or horizontal bar, including both pie values, draws a pie.
    picture.pie = FChartType != ctBar && FChartType != ctHorizontalBar;
    picture.horizontal = FChartType == ctHorizontalBar;
    // Values are marked on the chart itself only when there is no legend to name them.
    picture.marks = !FLegend;
    picture.max = FMax;
    picture.step = FStep;
    try {
        for (const TChartSerie& serie : FSeries) {
            TChartSeries one{serie.Values, ReadPoints(*ds, serie, FLabels), QColor()};
            // The legend names a series in one colour: the palette's by series number, or the
            // colour column's first.
            const int number = int(picture.series.size());
            // The third series without a colour column gets ChartColor(2). A series with a colour
            // column but no records also falls back to the palette.
            one.legendColor = serie.Colors.isEmpty() || one.points.empty() ? ChartColor(number) : one.points.front().color;
            picture.series.push_back(std::move(one));
        }
    } catch (...) {
        clear();
        throw;
    }
    // ShowChart reports failure through its return value and error text, which becomes an
    // exception for the run.
    if (!FModule->ShowChart(FChart, picture, error)) throw std::runtime_error(error.toStdString());
}

void TActionChart::NotifyColor(const QColor& c)
{
    // The element's fill stays off; the colour is only kept.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
}

void TActionChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The chart view is resized by hand to cover the whole element each time the element's size
    // changes.
    if (FChart) FChart->setGeometry(rect());
}

void RegisterActionChart() { RegisterActionKind<TActionChart>("Chart", true); }
