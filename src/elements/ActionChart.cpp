#include "elements/ActionChart.h"

#include "engine/MemoryDataset.h"
#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsText.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalStackedBarSeries>
#include <QPieSeries>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <stdexcept>

namespace {

int ColumnOf(TMemoryDataset& ds, const QString& column)
{
    const int idx = ds.FieldIndex(column);
    if (idx < 0) throw std::runtime_error(("Field '" + column + "' not found").toStdString());
    return idx;
}

// One point of a series.
struct TChartPoint {
    double value;
    QString label;
    QColor color;
};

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

QPieSeries* PieSeries(const std::vector<TChartPoint>& points, bool marks)
{
    auto* series = new QPieSeries;
    for (const TChartPoint& p : points) {
        QPieSlice* slice = series->append(p.label, p.value);
        slice->setColor(p.color);
        slice->setPen(Qt::NoPen);
        slice->setLabelVisible(marks);
        slice->setLabelArmLengthFactor(0);
    }
    return series;
}

// Bars are coloured one by one: each point is a set of its own that holds a value only in
// its own category, stacked so that it takes the category's whole width.
QAbstractBarSeries* BarSeries(const std::vector<TChartPoint>& points, bool horizontal, bool marks)
{
    QAbstractBarSeries* series = horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalStackedBarSeries)
                                            : static_cast<QAbstractBarSeries*>(new QStackedBarSeries);
    const int n = int(points.size());
    for (int i = 0; i < n; ++i) {
        auto* set = new QBarSet(points[size_t(i)].label);
        for (int j = 0; j < n; ++j) set->append(j == i ? points[size_t(i)].value : 0.0);
        set->setColor(points[size_t(i)].color);
        set->setPen(Qt::NoPen);
        series->append(set);
    }
    series->setLabelsVisible(marks);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    return series;
}

}  // namespace

TActionChart::TActionChart(QWidget* parent) : QWidget(parent), TScreenElement(this), FChart(new QChartView(this))
{
    QChart* chart = FChart->chart();
    chart->setBackgroundVisible(false);
    chart->setDropShadowEnabled(false);
    chart->legend()->setVisible(false);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->legend()->setBackgroundVisible(false);
    chart->legend()->setBorderColor(Qt::transparent);
    FChart->setFrameShape(QFrame::NoFrame);
    FChart->setStyleSheet(QStringLiteral("background: transparent"));
    FChart->setRenderHint(QPainter::Antialiasing);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QChart* TActionChart::Chart() const
{
    return FChart->chart();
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
    Chart()->legend()->setVisible(FLegend);
    FSeries.clear();
    const QString items = GetPropStr("$0315", properties);
    if (!items.isEmpty()) {
        for (const QString& item : SplitToList(items, QChar(1))) {
            const QStringList parts = SplitToList(item, QChar(11));
            FSeries.push_back({parts.value(0), parts.value(1)});
        }
    }
    FChart->setGeometry(rect());
}

TFlowAction TActionChart::Execute(bool)
{
    // The chart and the search's records belong to the main thread.
    QPointer<TActionChart> self(this);
    RunOnMainThreadAndWait([self] {
        if (self) self->Rebuild();
    });
    return faNext;
}

void TActionChart::Rebuild()
{
    QChart* chart = Chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    IAction* search = AppPanel ? AppPanel->FindAction(FSearch) : nullptr;
    TMemoryDataset* ds = search ? search->GetDataset() : nullptr;
    if (!ds) throw std::runtime_error(("Action " + FSearch + " not found").toStdString());

    const bool pie = FChartType != ctBar && FChartType != ctHorizontalBar;
    const bool horizontal = FChartType == ctHorizontalBar;
    const bool marks = !FLegend;
    QStringList categories;
    for (const TChartSerie& serie : FSeries) {
        const std::vector<TChartPoint> points = ReadPoints(*ds, serie, FLabels);
        if (pie) {
            chart->addSeries(PieSeries(points, marks));
            continue;
        }
        chart->addSeries(BarSeries(points, horizontal, marks));
        if (categories.isEmpty())
            for (const TChartPoint& p : points) categories << p.label;
    }
    if (pie) return;

    auto* labelAxis = new QBarCategoryAxis;
    labelAxis->append(categories);
    auto* valueAxis = new QValueAxis;
    chart->addAxis(labelAxis, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(valueAxis, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    valueAxis->setLineVisible(true);
    labelAxis->setLineVisible(true);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(labelAxis);
        s->attachAxis(valueAxis);
    }
    if (FMax <= 0) return;
    if (FMax < valueAxis->min())
        throw std::runtime_error(QStringLiteral("Axis maximum %1 is below the minimum %2")
                                     .arg(FMax)
                                     .arg(valueAxis->min())
                                     .toStdString());
    valueAxis->setMax(FMax);
    if (FStep > 0) {
        valueAxis->setTickType(QValueAxis::TicksDynamic);
        valueAxis->setTickAnchor(valueAxis->min());
        valueAxis->setTickInterval(FStep);
    }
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
    FChart->setGeometry(rect());
}

void RegisterActionChart() { RegisterActionKind<TActionChart>("Chart", true); }
