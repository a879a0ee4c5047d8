#include "actions/PrintingModule.h"

#include "library/PelmoraUtilsPaths.h"
#include "platform/LibraryFunctions.h"

#include <QCoreApplication>
#include <mutex>

const TPrintingModule& PrintingModule()
{
    static TPrintingModule module;
    static QString error;
    static std::once_flag once;
    std::call_once(once, [] {
        TLibraryFunctions library =
            TLibraryFunctions::ProgramModule(QCoreApplication::applicationDirPath(), QStringLiteral("pelmora_printing"));
        library.Resolve(module.PrinterNames, "PelmoraPrinterNames");
        library.Resolve(module.SendToPrinter, "PelmoraSendToPrinter");
        error = library.Error();
    });
    if (!error.isEmpty()) throw EPathError(QStringLiteral("The printing module cannot be loaded: ") + error);
    return module;
}
