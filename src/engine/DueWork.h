#pragma once

// Work on the local file that is due because another side has confirmed something: the rows a
// server has taken are removed, a logged error gets its row. Left undone, the next cycle would
// send the confirmed rows again, so such work is never dropped because the file is busy, the
// caller is asked to stop, or the file closes:
// - DoDueWork does it at once. Its wait for dbLock goes on past the calling thread's abort flag
//   (the wait's bound still holds, so it never becomes endless).
// - When the file is not free at once, the work is first kept in a small file beside the
//   database (its name + ".due"), replaced whole or not at all, so neither a close nor a crash
//   loses it; done, it leaves that file. Work that is not done (the wait ran out, SQLite stayed
//   busy) stays kept.
// - DoKeptWork does what is kept, oldest first. It runs before anything reads the unsent rows
//   to send or carry them: each synchronisation cycle, the synchronisation trigger's uploads, the
//   close of the file for a backup, hand-over or exchange, an install that makes the
//   synchronised tables anew.
// Kept work is a JSON object whose "kind" names the doer that does it (RegisterDueWorkDoer). A
// crash between doing and forgetting it lets it run again, so a doer removes only what still
// is as it was confirmed.

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// Does a piece of kept work on the calling thread's connection, all or nothing. When it throws,
// the work stays kept if the file was busy or locked (EDatabaseError::isBusyOrLocked, EDbLockBusy
// too), and is dropped on any other failure, which it would meet again and again.
using TDueWorkDoer = std::function<void(const nlohmann::ordered_json& work)>;
// Registers the doer of a kind; a later registration replaces the earlier one.
void RegisterDueWorkDoer(const std::string& kind, TDueWorkDoer doer);

// Does the work now: now runs it on the calling thread's connection, all or nothing. When the
// file is not free at once, or now finds it busy, kept() gives the work to keep. Throws now's
// failure (EDbLockBusy when the wait ran out); a busy one leaves the work kept.
void DoDueWork(const std::function<void()>& now, const std::function<nlohmann::ordered_json()>& kept);

// Does the kept work of the open local file, oldest first, under dbLock (waited for as any
// statement, the calling thread's abort flag seen). Throws EDatabaseError when the file was
// busy: what is not done stays kept. Work whose kind has no doer stays kept and is passed over.
void DoKeptWork();

// The file that keeps the due work of a database file.
QString DueWorkFile(const QString& databaseFile);
