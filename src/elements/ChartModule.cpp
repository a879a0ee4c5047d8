// The chart module itself: built into libpelmora_charts, not into the program.
#include "elements/ChartModule.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalStackedBarSeries>
#include <QPieSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

namespace {

QChart* ChartOf(QWidget* view)
{
    return static_cast<QChartView*>(view)->chart();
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

QWidget* PelmoraNewChartView(QWidget* parent)
{
    auto* view = new QChartView(parent);
    QChart* chart = view->chart();
    chart->setBackgroundVisible(false);
    chart->setDropShadowEnabled(false);
    chart->legend()->setVisible(false);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->legend()->setBackgroundVisible(false);
    chart->legend()->setBorderColor(Qt::transparent);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

void PelmoraSetChartLegend(QWidget* view, bool visible)
{
    ChartOf(view)->legend()->setVisible(visible);
}

bool PelmoraShowChart(QWidget* view, const TChartPicture& picture, QString& error)
{
    QChart* chart = ChartOf(view);
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    QStringList categories;
    for (const std::vector<TChartPoint>& points : picture.series) {
        if (picture.pie) {
            chart->addSeries(PieSeries(points, picture.marks));
            continue;
        }
        chart->addSeries(BarSeries(points, picture.horizontal, picture.marks));
        if (categories.isEmpty())
            for (const TChartPoint& p : points) categories << p.label;
    }
    if (picture.pie) return true;

    auto* labelAxis = new QBarCategoryAxis;
    labelAxis->append(categories);
    auto* valueAxis = new QValueAxis;
    chart->addAxis(labelAxis, picture.horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(valueAxis, picture.horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    valueAxis->setLineVisible(true);
    labelAxis->setLineVisible(true);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(labelAxis);
        s->attachAxis(valueAxis);
    }
    if (picture.max <= 0) return true;
    if (picture.max < valueAxis->min()) {
        error = QStringLiteral("Axis maximum %1 is below the minimum %2").arg(picture.max).arg(valueAxis->min());
        return false;
    }
    valueAxis->setMax(picture.max);
    if (picture.step > 0) {
        valueAxis->setTickType(QValueAxis::TicksDynamic);
        valueAxis->setTickAnchor(valueAxis->min());
        valueAxis->setTickInterval(picture.step);
    }
    return true;
}
