#pragma once

// The small in-memory result table that searches fill and tables, drop-downs and charts read.
// All values are texts; REAL and INTEGER columns sort as numbers.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <vector>

struct TMemoryRecord {
    qint32 RecId = 0;    // server "id" for data-server rows, local ItemNom for local rows
    QStringList Fields;  // one text per column, in column order
};

class TMemoryDataset {
public:
    TMemoryDataset() = default;
    TMemoryDataset(const TMemoryDataset&) = delete;
    TMemoryDataset& operator=(const TMemoryDataset&) = delete;

    // The current record (never null); EListError when the cursor is outside the records.
    TMemoryRecord* GetCurrentRecord() const;
    int GetRecordCount() const { return static_cast<int>(FRecords.size()); }
    // Record `idx` (never null); EListError when outside the records.
    TMemoryRecord* GetRecord(int idx) const;

    // Column index by name without regard to case; -1 when absent.
    int FieldIndex(const QString& name) const;
    // Column descriptions; EListError when `idx` is outside the columns.
    QString FieldName(int idx) const;
    QString CdsId(int idx) const;
    QString DataType(int idx) const;
    int FieldsCount() const { return static_cast<int>(FColumns.size()); }

    // The number in `s`, read with the format settings' decimal separator or, failing that,
    // with "."; EConvertError when it is no number (an empty text included).
    static double MyConvert(const QString& s);

    // Makes the first record whose field `fieldIdx` equals `value` (case-sensitive) current.
    bool Locate(int fieldIdx, const QString& value);
    // Field `idx` of `r`; EListError when outside its fields.
    static QString DisplayValue(const TMemoryRecord* r, int idx);

    void Next();
    void First() { FCurrentRecord = 0; }
    void GotoRecord(int idx) { FCurrentRecord = idx; }
    // Clears columns and records, resets cursor and ordered flag, raises the change stamp.
    void Empty();
    // Appends `r`; the dataset takes ownership.
    void AddRecord(TMemoryRecord* r);
    void AddRecord(std::unique_ptr<TMemoryRecord> r);
    void AddColumn(const QString& name, const QString& cdsId, const QString& dataType);

    // col -1: by RecId, highest first whatever `asc` says. REAL/INTEGER columns: as numbers,
    // empty cells before all numbers; other columns: as text with a-z folded to A-Z.
    // A cell that is no number raises EConvertError before any record moves.
    void Sort(int col, bool asc);

    qint32 FCurrentRecord = 0;
    QStringList FColumns;
    QStringList FCdsColumns;
    QStringList FDataTypes;
    std::vector<std::unique_ptr<TMemoryRecord>> FRecords;
    bool FIsOrdered = false;
    quint32 FTimeStamp = 0;
};
