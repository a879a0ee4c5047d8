/*
 * Holds a result table as parallel lists of column names, server ids and type names, plus owned
 * records of text fields and a cursor index into them. Lookups by index pass through bounds checks
 * that throw EListError. Cursor moves (First, Next, GotoRecord, Locate) only change
 * FCurrentRecord, which GetCurrentRecord then checks. Sort reorders the owning vector in place but
 * reads every key before moving any record. Empty resets everything and raises the change stamp.
 */
#include "engine/MemoryDataset.h"

#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsText.h"
#include "platform/FormatSettings.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Shared bounds check for the column lists and a record's fields: a negative or too-large index
// throws EListError carrying that index instead of reaching QList::at.
const QString& ListEntry(const QStringList& list, int idx)
{
    if (idx < 0 || idx >= list.size())
        throw EListError(idx);
    return list.at(idx);
}

bool ReadNumber(const QString& s, QChar decimal, double& value)
{
    QString t = s;
    if (decimal != u'.') {
        if (t.contains(u'.'))
            return false;
        t.replace(decimal, u'.');
    }
    bool ok = false;
    const double d = t.toDouble(&ok);  // locale-neutral, no group separators
    // Infinite or NaN results are refused as well as unreadable text.
    if (!ok || !std::isfinite(d))
        return false;
    value = d;
    return true;
}

}  // namespace

TMemoryRecord* TMemoryDataset::GetCurrentRecord() const
{
    return GetRecord(FCurrentRecord);
}

TMemoryRecord* TMemoryDataset::GetRecord(int idx) const
{
    if (idx < 0 || static_cast<size_t>(idx) >= FRecords.size())
        throw EListError(idx);
    return FRecords[static_cast<size_t>(idx)].get();
}

int TMemoryDataset::FieldIndex(const QString& name) const
{
    // Linear scan; with duplicate names the first matching column wins.
    for (qsizetype i = 0; i < FColumns.size(); ++i) {
        if (FColumns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString TMemoryDataset::FieldName(int idx) const { return ListEntry(FColumns, idx); }
QString TMemoryDataset::CdsId(int idx) const { return ListEntry(FCdsColumns, idx); }
QString TMemoryDataset::DataType(int idx) const { return ListEntry(FDataTypes, idx); }

double TMemoryDataset::MyConvert(const QString& s)
{
    // Values come from the data server and SQLite with "." as well as from locale input,
    // so a text that the locale cannot read is tried with "." before it is rejected.
    double value = 0;
    // Example with "," as the separator: "2,5" reads as 2.5 on the first try, "2.5" fails it and
    // reads as 2.5 on the second, and "" or "abc" fail both and throw.
    if (ReadNumber(s, formatSettings().DecimalSeparator, value) || ReadNumber(s, u'.', value))
        return value;
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
}

bool TMemoryDataset::Locate(int fieldIdx, const QString& value)
{
    // The cursor moves only on a match. Records too short for fieldIdx are skipped rather than
    // raising, and when nothing matches the cursor stays where it was and false is returned.
    for (size_t i = 0; i < FRecords.size(); ++i) {
        const QStringList& fields = FRecords[i]->Fields;
        if (fieldIdx >= 0 && fieldIdx < fields.size() && fields.at(fieldIdx) == value) {
            FCurrentRecord = static_cast<qint32>(i);
            return true;
        }
    }
    return false;
}

QString TMemoryDataset::DisplayValue(const TMemoryRecord* r, int idx)
{
    return ListEntry(r->Fields, idx);
}

void TMemoryDataset::Next()
{
    // Stops at the last record, so a loop over Next needs its own end test; on an empty dataset
    // the cursor stays at 0.
    if (FCurrentRecord < GetRecordCount() - 1)
        ++FCurrentRecord;
}

void TMemoryDataset::Empty()
{
    ++FTimeStamp;  // unsigned: wraps at 2^32
    FColumns.clear();
    FCdsColumns.clear();
    FDataTypes.clear();
    FRecords.clear();
    // The cursor is left at 0 with no record behind it, so GetCurrentRecord throws until records
    // are added.
    FCurrentRecord = 0;
    FIsOrdered = false;
}

void TMemoryDataset::AddRecord(TMemoryRecord* r)
{
    // The vector takes ownership of r and deletes it on Empty or with the dataset; the caller must
    // not delete it afterwards.
    FRecords.emplace_back(r);
}

void TMemoryDataset::AddRecord(std::unique_ptr<TMemoryRecord> r)
{
    FRecords.push_back(std::move(r));
}

void TMemoryDataset::AddColumn(const QString& name, const QString& cdsId, const QString& dataType)
{
    FColumns.append(name);
    FCdsColumns.append(cdsId);
    FDataTypes.append(dataType);
}

void TMemoryDataset::Sort(int col, bool asc)
{
    if (FRecords.empty())
        return;

    using Rec = std::unique_ptr<TMemoryRecord>;
    // RecId order is always descending here; asc is not consulted.
    if (col == -1) {
        std::stable_sort(FRecords.begin(), FRecords.end(),
                         [](const Rec& a, const Rec& b) { return a->RecId > b->RecId; });
        return;
    }

    const QString type = DataType(col);
    // Keys are read before anything moves, so a bad cell leaves the records as they were.
    std::vector<std::pair<size_t, QString>> texts;
    std::vector<std::pair<size_t, std::optional<double>>> numbers;
    // Only the exact uppercase type names REAL and INTEGER sort as numbers.
    const bool numeric = type == QStringLiteral("REAL") || type == QStringLiteral("INTEGER");
    for (size_t i = 0; i < FRecords.size(); ++i) {
        // A record with fewer fields than col throws EListError here, also before anything moves.
        const QString& cell = ListEntry(FRecords[i]->Fields, col);
        if (!numeric)
            texts.emplace_back(i, cell);
        else if (cell.trimmed().isEmpty())
            numbers.emplace_back(i, std::nullopt);  // empty cells sort below every number
        else
            numbers.emplace_back(i, MyConvert(cell));
    }

    std::vector<size_t> order;
    if (numeric) {
        std::stable_sort(numbers.begin(), numbers.end(), [asc](const auto& a, const auto& b) {
            // std::optional orders nullopt below every value, so empty cells come first when
            // ascending and last when descending. The stable sort keeps equal keys in their
            // earlier order.
            return asc ? a.second < b.second : b.second < a.second;
        });
        for (const auto& n : numbers)
            order.push_back(n.first);
    } else {
        std::stable_sort(texts.begin(), texts.end(), [asc](const auto& a, const auto& b) {
            const int c = CompareTextAscii(a.second, b.second);
            return asc ? c < 0 : c > 0;
        });
        for (const auto& t : texts)
            order.push_back(t.first);
    }

    // order lists old indexes in their new sequence, and each record is moved out exactly once
    // before the emptied vector is replaced whole. Example: order {2,0,1} puts old record 2 first.
    std::vector<Rec> sorted;
    sorted.reserve(FRecords.size());
    for (size_t i : order)
        sorted.push_back(std::move(FRecords[i]));
    FRecords = std::move(sorted);
}
