// The chart module itself: built into libpelmora_charts, not into the program.
#include "elements/ChartModule.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QBarSeries>
#include <QHorizontalBarSeries>
#include <QPieSeries>
#include <QValueAxis>
#include <cmath>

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

// One set per series in one bar series: Qt places the sets of a category side by side, and
// the bars made grow with the points (a set per point would make points x points bars).
QAbstractBarSeries* BarSeries(const std::vector<TChartSeries>& series, bool horizontal, bool marks)
{
    QAbstractBarSeries* bars = horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                          : static_cast<QAbstractBarSeries*>(new QBarSeries);
    for (const TChartSeries& one : series) {
        QList<qreal> values;
        values.reserve(qsizetype(one.points.size()));
        for (const TChartPoint& p : one.points) values << p.value;
        auto* set = new QBarSet(one.name);
        set->append(values);
        set->setColor(one.barColor);
        set->setPen(Qt::NoPen);
        bars->append(set);
    }
    bars->setLabelsVisible(marks);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    return bars;
}

// The tick distance: the step asked for, or the smallest multiple of it that keeps the ticks
// between min and max within MaxValueAxisTicks.
double TickInterval(double min, double max, double step)
{
    const double ticks = (max - min) / step;
    if (ticks <= MaxValueAxisTicks) return step;
    return step * std::ceil(ticks / MaxValueAxisTicks);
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
    if (picture.pie) {
        for (const TChartSeries& one : picture.series) chart->addSeries(PieSeries(one.points, picture.marks));
        return true;
    }
    if (!picture.series.empty()) chart->addSeries(BarSeries(picture.series, picture.horizontal, picture.marks));
    QStringList categories;
    if (!picture.series.empty())
        for (const TChartPoint& p : picture.series.front().points) categories << p.label;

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
        valueAxis->setTickInterval(TickInterval(valueAxis->min(), picture.max, picture.step));
    }
    return true;
}
