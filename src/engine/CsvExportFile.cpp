/*
 * Builds one delimited line at a time in FLine and hands it to TExportFile on EndLine. Commit
 * finishes the file and then archives it when asked.
 */
#include "engine/CsvExportFile.h"

#include "engine/PelmoraUtilsTables.h"

TCsvExportFile::TCsvExportFile(const QString& fileName, bool append, const QString& separator, bool quote)
    : FFileName(fileName), FFile(fileName, append), FSeparator(separator), FQuote(quote)
{
}

void TCsvExportFile::Add(const QString& value)
{
    // The separator goes only between values: with ";", adding "a" then "b" gives "a;b".
    if (FLineStarted) FLine += FSeparator;
    FLineStarted = true;
    FLine += FQuote ? CsvValue(value, FSeparator) : value;
}

void TCsvExportFile::EndLine()
{
    FFile.WriteLine(FLine);
    // The line's memory is kept for the next one.
    FLine.resize(0);
    FLineStarted = false;
}

void TCsvExportFile::Commit(bool archive)
{
    FFile.Commit();
    if (archive) ArchiveExportFile(FFileName);
}
