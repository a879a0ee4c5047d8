/*
 * Loads the printing module through ProgramModuleOnce and resolves both of its entry points. When
 * no module comes back, it throws EPathError with the loader's error text.
 */
#include "actions/PrintingModule.h"

#include "library/PelmoraUtilsPaths.h"
#include "platform/LibraryFunctions.h"

const TPrintingModule& PrintingModule()
{
    QString error;
    const TPrintingModule* module = ProgramModuleOnce<TPrintingModule>(
        QStringLiteral("pelmora_printing"),
        [](TLibraryFunctions& library, TPrintingModule& m) {
            library.Resolve(m.PrinterNames, "PelmoraPrinterNames");
            library.Resolve(m.SendToPrinter, "PelmoraSendToPrinter");
        },
        error);
    if (!module) throw EPathError(QStringLiteral("The printing module cannot be loaded: ") + error);
    return *module;
}
