/*
 * Stores call-stack entries oldest first and shows them newest first: view row r is entry
 * FShown-1-r. Append only stores an entry. Publish tells the view about the unshown entries as
 * rows inserted at the top. Clear drops only the shown entries. Lines are made only when the view
 * or Lines() asks for them.
 */
#include "tools/DebugCallStack.h"

void TCallStackModel::Append(const QString& kind, const QString& text)
{
    // A handful of kinds, the first one ("execute") the most common.
    qsizetype k = FKinds.indexOf(kind);
    if (k < 0) {
        k = FKinds.size();
        FKinds << kind;
    }
    // The new entry lies beyond FShown, outside the view's rows, until Publish.
    FEntries.push_back({text, 0, quint16(k), false});
}

void TCallStackModel::AddTime(qint64 ms)
{
    if (FEntries.empty()) return;
    TEntry& newest = FEntries.back();
    // A second duration follows the first one.
    if (newest.timed) newest.text += " (" + QString::number(newest.ms) + "ms)";
    newest.ms = ms;
    newest.timed = true;
    // The view is told only when the newest entry is already shown as row 0; otherwise Publish
    // shows the entry with its time.
    if (int(FEntries.size()) == FShown) emit dataChanged(index(0), index(0));
}

void TCallStackModel::Publish()
{
    const int pending = int(FEntries.size()) - FShown;
    if (pending <= 0) return;
    // Unshown entries are all newer than the shown ones, so they become rows 0 to pending-1 above
    // them.
    beginInsertRows(QModelIndex(), 0, pending - 1);
    FShown = int(FEntries.size());
    endInsertRows();
}

void TCallStackModel::Clear()
{
    if (FShown == 0) return;
    beginResetModel();
    // The shown entries are the oldest FShown, at the front of the deque.
    FEntries.erase(FEntries.begin(), FEntries.begin() + FShown);
    FShown = 0;
    endResetModel();
}

QString TCallStackModel::Line(int row) const
{
    if (row < 0 || row >= FShown) return QString();
    const TEntry& e = FEntries[size_t(FShown - 1 - row)];
    QString line = "[" + FKinds.at(e.kind) + "] " + e.text;
    if (e.timed) line += " (" + QString::number(e.ms) + "ms)";
    return line;
}

QStringList TCallStackModel::Lines() const
{
    QStringList lines;
    lines.reserve(FShown);
    for (int row = 0; row < FShown; ++row) lines << Line(row);
    return lines;
}

int TCallStackModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FShown; }

QVariant TCallStackModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.parent().isValid()) return QVariant();
    return Line(index.row());
}
