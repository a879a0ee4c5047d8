#pragma once

// Work on the local file that is due because another side has confirmed something: the rows a
// server has taken are removed, a logged error gets its row. Left undone, the next cycle would
// send the confirmed rows again, so such work is never dropped because the file is busy, the
// caller is asked to stop, or the file is closed, handed over or replaced:
// - DoDueWork does it at once. Once the work is kept, its wait for dbLock ends at the calling
//   thread's abort flag (a window that closes stops within the flag's look, the work stays
//   kept); work that could not be kept waits past the flag (the wait's bound still holds, so it
//   never becomes endless).
// - When the file is not free at once, the work is first kept in a small file beside the
//   database (its name + ".due"), replaced whole or not at all, so neither a close nor a crash
//   loses it; done, it leaves that file. Work that is not done because the file was busy, locked
//   or closed stays kept.
// - DoKeptWork does what is kept, oldest first. It runs before anything reads the unsent rows
//   to send or carry them: each synchronisation cycle, the synchronisation trigger's uploads, the
//   close of the file for a backup, hand-over or exchange and its reopening, an install that
//   makes the synchronised tables anew.
// Kept work is a JSON object whose "kind" names the doer that does it (RegisterDueWorkDoer) and
// whose "id" (a text) tells it from the others. The kept file is read as any JSON from outside,
// depth-limited; an entry of a shape the program does not write is set aside (taken out of the
// file, with one line in errors.log) and never stops the work of the others.
// Kept work may run again: after a crash between doing and forgetting it, or when forgetting it
// failed (this process then remembers it as done). So a doer removes only what still is as it
// was confirmed, matched by all that names it, and adds only what is not there yet.

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

// Does a piece of kept work, all or nothing, on the connection the calling thread already has
// (LocalConnection() and GetQuery() without background: the foreground one on the main thread,
// the thread's own elsewhere); it opens no other. When it throws, the work stays kept if the
// file was busy, locked or closed (EDatabaseError::isBusyOrLocked, isFileClosed, EDbLockBusy
// too); it is set aside when its fields are not of the shape the doer writes (a JSON exception,
// or EKeptWorkShape), and dropped with a line in errors.log on any other failure, which it would
// meet again and again (a missing table).
using TDueWorkDoer = std::function<void(const nlohmann::ordered_json& work)>;

// A kept entry whose fields hold what its doer never writes (a rowid name that is none of
// SQLite's, for instance).
class EKeptWorkShape : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Registers the doer of a kind; a later registration replaces the earlier one.
void RegisterDueWorkDoer(const std::string& kind, TDueWorkDoer doer);

// Does the work now: now runs it on the calling thread's connection, all or nothing. When the
// file is not free at once, or now finds it busy, locked or closed, kept() gives the work to
// keep. Throws now's failure (EDbLockBusy when the wait ran out); a busy, locked or closed one
// leaves the work kept.
void DoDueWork(const std::function<void()>& now, const std::function<nlohmann::ordered_json()>& kept);

// Does the kept work of the open local file, oldest first, under dbLock (waited for as any
// statement, the calling thread's abort flag seen). Throws EDatabaseError when the file was
// busy, locked or closed: what is not done stays kept. Work whose kind has no doer stays kept
// and is passed over. Throws nothing for what it reads in the kept file.
void DoKeptWork();

// The file that keeps the due work of a database file.
QString DueWorkFile(const QString& databaseFile);
