#pragma once

// Reads every row of a statement that only reads into a TResultStore, on a thread of its own
// with a connection of its own, so the window stays drawn however long the result. The read
// holds dbLock from its first step to its last: the local file keeps no journal of its own for
// readers, so a writer's commit waits for every read under way, and it had better wait in
// dbLock's queue (within its bound) than be refused by SQLite's busy handler. Stop ends the
// read at once (in a long sort too) and keeps the rows read so far.

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThread;
class TResultStore;

class TResultCopy : public QObject {
    Q_OBJECT
public:
    TResultCopy(const QString& sql, QObject* parent = nullptr);
    // Stops the read and waits for its thread.
    ~TResultCopy() override;

    void Start();
    // Finished follows, with the rows read so far.
    void Stop();
    // The rows read so far.
    qint64 RowsRead() const;

    // After Finished: the rows (none when it failed before its first row), whether it was
    // stopped, and why it failed, busy when it met the busy file (try again later).
    std::shared_ptr<TResultStore> Store() const;
    bool Stopped() const;
    QString Failure() const;
    bool Busy() const;

signals:
    void Finished();

private:
    struct State;
    std::shared_ptr<State> FState;
    QThread* FThread = nullptr;
};
