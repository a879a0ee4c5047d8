#pragma once

// SQLite's page buffers, kept by the process when a connection lets them go, for the next
// connection to take: every synchronisation cycle opens and closes its own connections, and
// pages handed back to the heap went back to the system, which the next connection paid for
// in page faults. The pool grows only as pages are let go (nothing is set aside at start) and
// keeps at most MaxPooledSqlitePages; other allocations pass straight to SQLite's own
// allocator. At exit the pooled pages are freed, and pages let go after that are not kept.

constexpr int MaxPooledSqlitePages = 1024;

// Puts the pool between SQLite and its allocator. Must run before SQLite is initialised;
// false, and nothing changed, when SQLite was already in use.
bool InstallSqlitePagePool();

// Page buffers waiting in the pool.
int PooledSqlitePages();
