#pragma once

// Importing the lines of a delimited text file into one of the app's tables: reading the
// file, splitting a line into values, and the import itself, row by row on the local or
// direct database, or in "Import" requests of at most 1000 lines to the data server.
// Window-free: callers show progress through a callback. Main thread only.

#include "engine/PelmoraClassesTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <vector>

class TAppPanel;
class TPelTable;

// A failed import: a missing header column, a row the database refused (the text names the
// file's line), a server's error, the old API, or a second import while one runs.
class EImportError : public std::runtime_error {
public:
    explicit EImportError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Lines sent in one "Import" request.
constexpr int ImportBatchSize = 1000;

// The lines of an import file: the file's text as UTF-8 in one block with where each line
// lies, so a file of a million lines takes two allocations, not a million.
class TImportLines {
public:
    TImportLines() = default;
    // Lines already in hand (a line may hold line breaks of its own).
    TImportLines(const QStringList& lines);
    TImportLines(std::initializer_list<QString> lines) : TImportLines(QStringList(lines)) {}
    // UTF-8 text; CR LF, LF or CR end a line (no empty last line after a final break). A
    // byte-order mark is dropped only at the start of the text; bytes that are not UTF-8 are
    // made U+FFFD.
    static TImportLines FromUtf8(QByteArray text);

    qsizetype size() const { return static_cast<qsizetype>(FLines.size()); }
    bool isEmpty() const { return FLines.empty(); }
    // The line as text; a byte-order mark at its start is a character of it, as it is to
    // Utf8(), so either reading stores the same.
    QString at(qsizetype i) const;
    QByteArrayView Utf8(qsizetype i) const
    {
        return QByteArrayView(FText.constData() + FLines[i].first, FLines[i].second);
    }
    QStringList toStringList() const;
    void clear();

private:
    QByteArray FText;
    std::vector<std::pair<qsizetype, qsizetype>> FLines;  // start and size in FText
};

// True for a name ending in ".xls" or ".xlsx" (any case): such files are not read.
bool IsSpreadsheetFile(const QString& fileName);

// Replaces lines with the file's lines (CR LF, LF or CR end a line; the encoding is the one
// TextFileToUtf8 finds, so no invalid UTF-8 ever reaches a table). A spreadsheet file gives
// no lines. Throws EImportError when the file cannot be read.
void LoadImportFile(const QString& fileName, TImportLines& lines);

// The values of one line. The null character splits at the line's own line breaks; any
// other delimiter ends a value wherever it stands (quotes do not protect it). Each value is
// trimmed of spaces and control characters, and one that then starts and ends with a
// double quote is dequoted.
QStringList SplitLine(const QString& line, QChar delimiter);
// Without its first and last character, and every pair of double quotes made one.
QString Dequote(const QString& value);

struct TImportOptions {
    QChar Delimiter = QLatin1Char(';');
    QString DateFormat;   // "YMD", "DMY" or "MDY" (server imports)
    bool Clear = false;   // delete the table's rows first
    QString Mode;         // "Add", "Update" or "Update or add" (server imports)
    QString KeyField;     // key columns, ";"-separated (server imports)
    bool SkipErrors = false;
};

// Told the share of the lines done (0 to 1), at most about every 50 ms; the GUI handles its
// pending events right after.
using TImportProgress = std::function<void(double done)>;

struct TImportResult {
    int Processed = 0;    // data lines, empty ones included
    int Inserted = 0;     // server totals
    int Updated = 0;
    QString FirstError;   // the server's first "firsterror"
    QString Message;      // the closing message shown
};

// Imports the lines into the table, each column filled by its rule: a file table on the
// local database, another table on the direct database when the app asks for direct access,
// else through the data server. The first line is a header exactly when a rule names a
// column. Shows the closing message. Throws on any failure; rows and batches stored before
// it stay.
TImportResult ImportLines(TAppPanel* app, const TPelTable& table, const QList<TImportField>& fields,
                          const TImportLines& lines, const TImportOptions& options,
                          const TImportProgress& progress = {});

// True while an import runs.
bool ImportRunning();
