#pragma once

// The rows of a local result in the SQL console: its first rows in memory as soon as they are
// read, then, once the whole result has been read into a TResultStore, every row of it, read a
// page at a time as the grid shows it. Values are shown as their full text (the view would round
// numbers to six digits).

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <memory>

class TResultStore;

// The first rows of a statement that returns rows, read on the main connection.
struct TFirstRows {
    QStringList titles;
    QList<QVariantList> rows;
    bool more = false;  // rows follow those read
};
// Reads up to `limit` rows of sql and finishes its statement, so no read of the file outlives
// it; the first step under dbLock. Throws EDatabaseError.
TFirstRows ReadFirstRows(const QString& sql, int limit);

class TConsoleRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void Show(const QStringList& titles, QList<QVariantList> rows);
    void Show(std::shared_ptr<TResultStore> store);
    // The whole result the rows shown began: the rows shown stay in place, with the grid's
    // current cell and scroll position, and the rest follow them.
    void ReadOn(std::shared_ptr<TResultStore> store);
    void Clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList FTitles;
    QList<QVariantList> FRows;
    std::shared_ptr<TResultStore> FStore;
    int FCount = 0;
};
