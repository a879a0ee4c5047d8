#include "elements/ChartModule.h"

#include "platform/LibraryFunctions.h"

#include <QCoreApplication>
#include <mutex>

const TChartModule* ChartModule(QString& error)
{
    static TChartModule module;
    static QString loadError;
    static std::once_flag once;
    std::call_once(once, [] {
        TLibraryFunctions library =
            TLibraryFunctions::ProgramModule(QCoreApplication::applicationDirPath(), QStringLiteral("pelmora_charts"));
        library.Resolve(module.NewChartView, "PelmoraNewChartView");
        library.Resolve(module.SetChartLegend, "PelmoraSetChartLegend");
        library.Resolve(module.ShowChart, "PelmoraShowChart");
        loadError = library.Error();
    });
    error = loadError;
    return loadError.isEmpty() ? &module : nullptr;
}
