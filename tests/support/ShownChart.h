#pragma once
// The Qt chart that a chart element's view (made by the chart module) shows.
#include "elements/ActionChart.h"

#include <QChart>
#include <QChartView>

inline QChart* ShownChart(const TActionChart& element)
{
    auto* view = qobject_cast<QChartView*>(element.FChart);
    return view ? view->chart() : nullptr;
}
