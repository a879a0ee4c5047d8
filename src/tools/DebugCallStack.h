#pragma once

// The debugger's call stack as data: one entry per executed action, value set, screen change
// or print, newest first. A run only appends entries (no list item, no text); the lines are
// made when they are shown or saved. Entries appended wait until Publish() shows them, so a
// long run pays for one update of the list.

#include <QAbstractListModel>

#include <QStringList>

#include <deque>

class TCallStackModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Kept, not shown yet.
    void Append(const QString& kind, const QString& text);
    // The newest entry's duration, shown as " (Nms)" after it.
    void AddTime(qint64 ms);
    // Shows the entries appended since the last call, on top.
    void Publish();
    // Drops the entries shown; those not shown yet stay.
    void Clear();

    // Row 0 is the newest entry shown.
    QString Line(int row) const;
    QStringList Lines() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // Small, as a long run keeps one per action: the kind is a place in FKinds.
    struct TEntry {
        QString text;
        qint64 ms = 0;
        quint16 kind = 0;
        bool timed = false;
    };
    // Oldest first; the first FShown are shown. Grows in small blocks: a long run's stack is
    // never moved as a whole.
    std::deque<TEntry> FEntries;
    QStringList FKinds;
    int FShown = 0;
};
