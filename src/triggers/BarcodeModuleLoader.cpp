/*
 * Loads the barcode module through ProgramModuleOnce and resolves its one decode entry point by
 * name.
 */
#include "triggers/BarcodeModule.h"

#include "platform/LibraryFunctions.h"

const TBarcodeModule* BarcodeModule(QString& error)
{
    return ProgramModuleOnce<TBarcodeModule>(
        QStringLiteral("pelmora_barcode"),
        [](TLibraryFunctions& library, TBarcodeModule& module) { library.Resolve(module.DecodeGrey, "PelmoraDecodeGrey"); },
        error);
}
