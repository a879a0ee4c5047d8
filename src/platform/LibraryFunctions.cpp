/*
 * Loads the library as soon as an object is made and keeps the loader's error text; Missing
 * records a function Resolve could not find only while no earlier problem is recorded, so Error()
 * reports the first reason the functions cannot be used.
 */
#include "platform/LibraryFunctions.h"

TLibraryFunctions::TLibraryFunctions(const QString& name, int version) : FLibrary(name, version)
{
    Load();
}

TLibraryFunctions::TLibraryFunctions(const QString& fileName) : FLibrary(fileName)
{
    Load();
}

TLibraryFunctions TLibraryFunctions::ProgramModule(const QString& folder, const QString& name)
{
    // An absolute path: never a module found on the library search path.
    return TLibraryFunctions(folder + QLatin1Char('/') + name);
}

void TLibraryFunctions::Load()
{
    FLoaded = FLibrary.load();
    if (!FLoaded) FError = FLibrary.errorString();
}

void TLibraryFunctions::Missing(const char* symbol)
{
    if (FError.isEmpty()) FError = FLibrary.fileName() + QStringLiteral(" has no function ") + QLatin1String(symbol);
}
