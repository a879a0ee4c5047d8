// The chart module itself: built into libpelmora_charts, not into the program.
#include "elements/ChartModule.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QBarSeries>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLegendMarker>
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

// Qt Charts paints all bars of a set with the set's brush. So that every bar shows its own
// point's colour, that brush is a picture of one pixel per category stretched over the plot
// area: the bars of category i, whatever the number of sets, lie within its i-th stripe. One
// pixel per point keeps the work growing with the points (a set per colour would not).
QImage CategoryStripes(const std::vector<TChartPoint>& points, bool horizontal)
{
    const int n = int(points.size());
    QImage stripes(horizontal ? 1 : n, horizontal ? n : 1, QImage::Format_ARGB32);
    for (int i = 0; i < n; ++i) {
        // Lying bars count their categories from the bottom up.
        if (horizontal) stripes.setPixelColor(0, n - 1 - i, points[size_t(i)].color);
        else stripes.setPixelColor(i, 0, points[size_t(i)].color);
    }
    return stripes;
}

// Stretches a set's stripes over the plot area, in which the bars are drawn from its top left.
void FitStripes(QBarSet* set, const QSizeF& plot)
{
    QBrush brush = set->brush();
    if (brush.style() != Qt::TexturePattern || plot.isEmpty()) return;
    const QImage stripes = brush.textureImage();
    QTransform stretch;
    stretch.scale(plot.width() / stripes.width(), plot.height() / stripes.height());
    if (brush.transform() == stretch) return;
    brush.setTransform(stretch);
    set->setBrush(brush);
}

void FitAllStripes(QChart* chart)
{
    for (QAbstractSeries* s : chart->series())
        if (auto* bars = qobject_cast<QAbstractBarSeries*>(s))
            for (QBarSet* set : bars->barSets()) FitStripes(set, chart->plotArea().size());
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
        if (one.points.empty()) set->setColor(one.legendColor);
        else set->setBrush(QBrush(CategoryStripes(one.points, horizontal)));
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
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [chart] { FitAllStripes(chart); });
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
    if (!picture.series.empty()) {
        QAbstractBarSeries* bars = BarSeries(picture.series, picture.horizontal, picture.marks);
        chart->addSeries(bars);
        // The legend shows a colour per series, not the stripes.
        const QList<QLegendMarker*> markers = chart->legend()->markers(bars);
        for (qsizetype i = 0; i < markers.size() && i < qsizetype(picture.series.size()); ++i)
            markers[i]->setBrush(picture.series[size_t(i)].legendColor);
    }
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
    FitAllStripes(chart);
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
