#pragma once

// The chart ("Chart"): a pie, bar or horizontal bar chart of all records of a search's current
// result, one series per configured value column, rebuilt each time the run passes it.

#include "elements/ScreenElement.h"

#include <vector>

struct TChartModule;

// One configured series: the column of its numbers and the column of its "#RRGGBB" colours
// (empty: palette colours by record number).
struct TChartSerie {
    QString Values;
    QString Colors;
};

class TActionChart : public QWidget, public TScreenElement {
    Q_OBJECT
public:
    enum TChartType { ctPie = 0, ctPie1 = 1, ctBar = 2, ctHorizontalBar = 3 };

    explicit TActionChart(QWidget* parent = nullptr);

    // The chart view the chart module made; null when the module could not be loaded
    // (FChartError says why, and each pass of the run fails with it).
    QWidget* FChart = nullptr;
    QString FChartError;
    QString FSearch;
    int FChartType = ctPie;
    std::vector<TChartSerie> FSeries;
    QString FLabels;
    int FMax = 0;
    int FStep = 0;
    bool FLegend = false;

    void Init(const TPropIndex& properties);

    TFlowAction Execute(bool background) override;
    int GetImageIndex() override { return 18; }
    void Translate(TMemoryDataset*, int) override {}
    void GetDebuginfo(QStringList&) override {}

protected:
    void NotifyColor(const QColor& c) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Rebuild();

    const TChartModule* FModule = nullptr;
};

// Makes the kind "Chart" known to the action factory.
void RegisterActionChart();
