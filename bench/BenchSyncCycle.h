#pragma once

// What the synchronisation benchmarks share: the local file with one offline server table
// "items" in a panel, a cycle as the sync timer starts it, and a SQLite C API connection set up
// as the client sets up its own.

#include "engine/ErrorLog.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/StatementServices.h"
#include "engine/SyncThread.h"

#include "BenchHome.h"

#include <QCoreApplication>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

struct TSyncBenchLocal : TBenchDatabase {
    std::unique_ptr<TAppPanel> panel = std::make_unique<TAppPanel>();

    // createItems makes the table "items" with the columns name, qty and price.
    explicit TSyncBenchLocal(const char* createItems)
    {
        ExecuteSQL(createItems);
        CreateSystemTables();
        CreateDeletedRecordsTable();
        auto table = ServerTableFromDef("Items|$0126items|$01521|$0027n;Name;name;;q;Qty;qty;;p;Price;price;;");
        table->TableType = ttServer;
        panel->FTables.push_back(std::move(table));
    }
    ~TSyncBenchLocal() { panel.reset(); }
};

// One cycle as the sync timer starts it (its ping, the send, the receive, the captured files),
// the main thread running its event loop meanwhile.
inline void RunSyncCycle(TAppPanel& panel)
{
    Pelmora::SyncInfo = QString();
    ClearLastError();
    if (!TSyncThread::Start(&panel)) throw std::runtime_error("A cycle is running already.");
    while (!Pelmora::SyncInfo.get().startsWith("Synced at"))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QString error = GetLastErrorText();
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
}

inline void CheckSqlite(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// The client connection's settings: normal locking, 300 ms busy time-out, the default journal
// and synchronous modes.
inline sqlite3* OpenLikeClient(const QByteArray& file)
{
    sqlite3* db = nullptr;
    CheckSqlite(db, sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    sqlite3_busy_timeout(db, 300);
    CheckSqlite(db, sqlite3_exec(db, "PRAGMA locking_mode=NORMAL", nullptr, nullptr, nullptr));
    return db;
}
