#pragma once

// What the chart element needs of Qt Charts: a chart view, and a picture of plain points put
// into it. Built as a module of its own (libpelmora_charts) next to the program and loaded with
// the first chart, so that Qt Charts and the libraries it needs are not loaded at start.

#include <QColor>
#include <QString>
#include <vector>

class QWidget;

// One point of a series.
struct TChartPoint {
    double value;
    QString label;
    QColor color;
};

// One series: its points, each drawn in its own colour, and the legend's text and colour for
// its bars.
struct TChartSeries {
    QString name;
    std::vector<TChartPoint> points;
    QColor legendColor;
};

// What a chart shows: pies, or bars (upright or lying) with one category per point, the
// series side by side in each category.
struct TChartPicture {
    bool pie = true;
    bool horizontal = false;
    bool marks = false;  // values written at the slices or bars
    int max = 0;         // the value axis's maximum; 0: as the values need
    int step = 0;        // the distance between the value axis's ticks; 0: Qt's own
    std::vector<TChartSeries> series;
};

// At most this many ticks on the value axis: a small step on a large maximum is widened to a
// multiple of itself.
constexpr int MaxValueAxisTicks = 25;

// Entry points of the module.
extern "C" {
// A new chart view (a child of parent) without background, shadow or frame, its legend hidden.
Q_DECL_EXPORT QWidget* PelmoraNewChartView(QWidget* parent);
Q_DECL_EXPORT void PelmoraSetChartLegend(QWidget* view, bool visible);
// Replaces what the view shows by the picture; false, with error set, when it cannot be shown.
Q_DECL_EXPORT bool PelmoraShowChart(QWidget* view, const TChartPicture& picture, QString& error);
}

struct TChartModule {
    decltype(&PelmoraNewChartView) NewChartView = nullptr;
    decltype(&PelmoraSetChartLegend) SetChartLegend = nullptr;
    decltype(&PelmoraShowChart) ShowChart = nullptr;
};

// The module, loaded from the program's folder at the first call; null, with error set, when
// it cannot be loaded.
const TChartModule* ChartModule(QString& error);
