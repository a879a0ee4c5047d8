/*
 * Loads the pelmora_charts module once through ProgramModuleOnce and resolves the three entry
 * points by their exported names.
 */
#include "elements/ChartModule.h"

#include "platform/LibraryFunctions.h"

const TChartModule* ChartModule(QString& error)
{
    return ProgramModuleOnce<TChartModule>(
        QStringLiteral("pelmora_charts"),
        [](TLibraryFunctions& library, TChartModule& module) {
            library.Resolve(module.NewChartView, "PelmoraNewChartView");
            library.Resolve(module.SetChartLegend, "PelmoraSetChartLegend");
            library.Resolve(module.ShowChart, "PelmoraShowChart");
        },
        error);
}
