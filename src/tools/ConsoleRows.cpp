/*
 * Reads the first rows of a statement into memory and provides a table model that shows either
 * those rows or a TResultStore read on demand. ReadFirstRows runs the statement under the database
 * lock, copies at most limit rows, and notes whether more follow. Both Show overloads replace
 * everything with a model reset; ReadOn swaps in the store but keeps the rows already shown, so
 * the grid keeps its place. data() reads from the store when one is set, and from the in-memory
 * rows otherwise.
 */
#include "tools/ConsoleRows.h"

#include "engine/PelmoraDatabase.h"
#include "engine/ResultStore.h"

#include <QSqlRecord>
#include <limits>

TFirstRows ReadFirstRows(const QString& sql, int limit)
{
    QSqlQuery query(LocalConnection().Database());
    query.setForwardOnly(true);
    {
        // Only the execution runs under the lock; the rows are fetched after it is released.
        TDbLocker lock;
        if (!ExecCurrent(query, sql)) throw EDatabaseError::fromSqlError(query.lastError());
    }
    TFirstRows first;
    const QSqlRecord record = query.record();
    const int columns = record.count();
    for (int c = 0; c < columns; ++c) first.titles << record.fieldName(c);
    while (query.next()) {
        // The check comes after next() has found another row, so more is set only when a row
        // beyond the limit exists: with limit 100 and exactly 100 rows, next() fails and more
        // stays false. With limit 0, no row is kept, and more only says whether any row came back.
        if (first.rows.size() == limit) {
            first.more = true;
            break;
        }
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) row << query.value(c);
        first.rows << std::move(row);
    }
    const QSqlError error = query.lastError();
    // The error is taken before finish(), and the statement is ended before any throw.
    query.finish();
    if (error.isValid()) throw EDatabaseError::fromSqlError(error);
    return first;
}

void TConsoleRowsModel::Show(const QStringList& titles, QList<QVariantList> rows)
{
    beginResetModel();
    FStore.reset();
    FTitles = titles;
    FRows = std::move(rows);
    FCount = int(FRows.size());
    endResetModel();
}

namespace {

int Rows(const TResultStore& store)
{
    // Row counts above the largest int are capped, since the model counts rows as int.
    return int(std::min<qint64>(store.RowCount(), std::numeric_limits<int>::max()));
}

}  // namespace

void TConsoleRowsModel::Show(std::shared_ptr<TResultStore> store)
{
    beginResetModel();
    FTitles = store->Titles();
    FRows.clear();
    FCount = Rows(*store);
    FStore = std::move(store);
    endResetModel();
}

void TConsoleRowsModel::ReadOn(std::shared_ptr<TResultStore> store)
{
    const int shown = FCount;
    const int count = Rows(*store);
    FStore = std::move(store);
    FRows.clear();
    // Rows already shown keep their indexes, so only their contents are reported as changed. For
    // example, with 100 rows shown and a store of 5000 rows, rows 0-99 are reported changed and
    // rows 100-4999 are inserted.
    if (shown > 0 && !FTitles.isEmpty())
        emit dataChanged(index(0, 0), index(std::min(shown, count) - 1, int(FTitles.size()) - 1));
    if (count > shown) {
        beginInsertRows(QModelIndex(), shown, count - 1);
        FCount = count;
        endInsertRows();
    } else if (count < shown) {
        beginRemoveRows(QModelIndex(), count, shown - 1);
        FCount = count;
        endRemoveRows();
    }
}

void TConsoleRowsModel::Clear()
{
    beginResetModel();
    FTitles.clear();
    FRows.clear();
    FStore.reset();
    FCount = 0;
    endResetModel();
}

int TConsoleRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FCount;
}

int TConsoleRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FTitles.size());
}

QVariant TConsoleRowsModel::data(const QModelIndex& index, int role) const
{
    // Only display and edit roles answer, and rows at or beyond FCount answer nothing.
    if (!index.isValid() || index.row() >= FCount || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    QVariant v;
    if (!FStore) {
        v = FRows.at(index.row()).at(index.column());
    } else {
        try {
            v = FStore->Value(index.row(), index.column());
        } catch (const EDatabaseError&) {
            // a page of the temporary file that cannot be read shows empty cells
        }
    }
    // The value is turned into its own text, so the view does not format numbers itself.
    return v.isValid() ? QVariant(v.toString()) : QVariant();
}

QVariant TConsoleRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FTitles.size())
        return FTitles.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
