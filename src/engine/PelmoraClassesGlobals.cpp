/*
 * Keeps a bounded, mutex-guarded record of executed actions and puts the engine's process-wide
 * variables back to their start values. TActionHistory stores each pushed action with a QPointer
 * to its QObject side and the name read at push time. This lets items() skip actions destroyed
 * since then, while names() still lists every entry. Every member takes FLock, so one thread can
 * push while another reads. ResetRuntimeVariables clears the shared texts, atomics, main-thread
 * settings, both histories and the interface references in one pass.
 */
#include "engine/PelmoraClassesGlobals.h"

void TActionHistory::push(IAction* action)
{
    // A null action is dropped here, so no entry ever holds a null action pointer.
    if (!action) return;
    QMutexLocker l(&FLock);
    // The name is taken now because the action may be gone when names() runs. A non-QObject action
    // gets a null object, so items() never returns it. Once the list passes MaxCount, the oldest
    // entries go first: the 101st push drops the first one.
    FEntries.append(Entry{action, dynamic_cast<QObject*>(action), action->GetName()});
    while (FEntries.size() > MaxCount) FEntries.removeFirst();
}

void TActionHistory::clear()
{
    QMutexLocker l(&FLock);
    FEntries.clear();
}

QList<IAction*> TActionHistory::items() const
{
    QMutexLocker l(&FLock);
    QList<IAction*> out;
    // Entries whose QObject was destroyed are skipped, so items() can return fewer than count().
    for (const auto& e : FEntries)
        if (e.object) out.append(e.action);
    return out;
}

QStringList TActionHistory::names() const
{
    QMutexLocker l(&FLock);
    QStringList out;
    for (const auto& e : FEntries) out.append(e.name);
    return out;
}

int TActionHistory::count() const
{
    QMutexLocker l(&FLock);
    return int(FEntries.size());
}

namespace Pelmora {

void ResetRuntimeVariables()
{
    for (TSharedText* t : {&ServerAddress, &ServerKey, &AppName, &ClientId, &ClientName, &AppDataSubFolder,
                           &NetServer, &IntegrationServer, &BridgeServer, &CdsApiServer, &CdsServer,
                           &CdsUserName, &CdsPassword, &Language, &LastError, &LastScan, &LastStop,
                           &SyncInfo, &SkaleInfo, &SyncScreen, &AppVersion, &ExitPassword})
        t->set(QString());
    for (auto& g : GlobalValues) g.set(QString());
    SyncRunning = false;
    SyncAbort = false;
    SyncInterval = 0;
    BuildNumber = 0;
    IsDev = 0;
    AutoCheckClient = false;
    AutoCheckApp = false;
    CheckHour = 0;
    AskToUpdate = false;
    // This is the same 60-second default, in milliseconds, that InitProps applies before reading
    // the "app" section.
    RequestTimeout = 60000;
    HttpRepeat = 0;
    NewApi = ImagesAsStream = NewFontSize = NewScanButtons = ScrollBars = DirectDbAccess = false;
    FullScreenMode = OnScreenKeyboardMode = CustomKeyboardMode = false;
    FontScale = 1.0;
    AppFontName.clear();
    MainColor = QColor();
    DefaultColor = QColor();
    TerminateAtAppEnd = false;
    CommandLineFiles.reset();
    DebugMode = StepMode = CdsTimingLog = false;
    CallStack.clear();
    BackgroundCallStack.clear();
    ScreenHistory.clear();
    AutoCompleteScreen.clear();
    DropDownInput.clear();
    ScanListener.clear();
    SkaleListener.clear();
    CurrentRfidTrigger.clear();
    FocusedTable.clear();
}

}  // namespace Pelmora
