#pragma once

// An export of rows to a delimited text file: each row becomes one line as it is given, values
// joined by the separator (through CsvValue unless told not to quote), all or nothing
// (TExportFile: a new file takes the target's place only when whole, an append that fails
// takes back its own bytes).

#include "library/ExportFile.h"

#include <QString>

class TCsvExportFile {
public:
    // With append an existing file keeps its bytes and the rows are added at its end; otherwise
    // the file is replaced, at Commit. Throws EPathError.
    TCsvExportFile(const QString& fileName, bool append, const QString& separator, bool quote = true);

    // True when the rows follow an existing file's bytes (no header belongs there).
    bool Appends() const { return FFile.Appends(); }
    // The next value of the line being built.
    void Add(const QString& value);
    // Writes the line built since the last one (an empty line when nothing was added).
    void EndLine();
    // Puts the file in place, or syncs the append; with archive then copies it to the export
    // archive. Throws EPathError.
    void Commit(bool archive);
    // Gives the export up for a failure of its rows (TExportFile::GiveUp).
    QString GiveUp() { return FFile.GiveUp(); }

private:
    QString FFileName;
    TExportFile FFile;
    QString FSeparator;
    bool FQuote;
    QString FLine;
    bool FLineStarted = false;
};
