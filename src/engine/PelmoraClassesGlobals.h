#pragma once

// The process-wide run-time variables of the engine. Texts, lists and flags that the
// synchronisation thread or other workers touch are safe to share; references into a
// panel clear themselves when their target is destroyed.

#include "engine/PelmoraClassesTypes.h"
#include "library/AppServer.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/SharedText.h"

#include <QColor>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <array>
#include <atomic>
#include <optional>

// A non-owning reference to an interface implemented by a QObject; reads as null
// once the object is destroyed.
template <class I>
class TInterfaceRef {
public:
    void set(I* p)
    {
        FIface = p;
        FObject = p ? dynamic_cast<QObject*>(p) : nullptr;
        FPlain = p && !FObject;  // not a QObject: the owner clears it explicitly
    }
    TInterfaceRef& operator=(I* p) { set(p); return *this; }
    I* get() const { return (FObject || FPlain) ? FIface : nullptr; }
    operator I*() const { return get(); }
    I* operator->() const { return get(); }
    void clear() { set(nullptr); }

private:
    I* FIface = nullptr;
    QPointer<QObject> FObject;
    bool FPlain = false;
};

// The last executed actions, oldest first, at most MaxCount.
class TActionHistory {
public:
    static constexpr int MaxCount = 100;

    void push(IAction* action);
    void clear();
    // Actions still alive, oldest first.
    QList<IAction*> items() const;
    QStringList names() const;
    int count() const;

private:
    struct Entry {
        IAction* action;
        QPointer<QObject> object;
        QString name;
    };
    mutable QMutex FLock;
    QList<Entry> FEntries;
};

namespace Pelmora {

inline std::array<TSharedText, 9> GlobalValues;  // "Global1" .. "Global9"

inline TSharedText NetServer;
inline TSharedText IntegrationServer;
inline TSharedText BridgeServer;
inline TSharedText CdsApiServer;

inline TSharedText Language;
inline TSharedText LastError;
inline TSharedText LastScan;
inline TSharedText LastStop;
inline TSharedText SyncInfo;
inline TSharedText SkaleInfo;

inline std::atomic<bool> SyncRunning{false};
inline std::atomic<bool> SyncAbort{false};
inline std::atomic<int> SyncInterval{0};
inline TSharedText SyncScreen;

inline std::atomic<int> IsDev{0};
inline std::atomic<bool> AutoCheckClient{false};
inline std::atomic<bool> AutoCheckApp{false};
inline std::atomic<int> CheckHour{0};
inline std::atomic<bool> AskToUpdate{false};


inline std::atomic<bool> NewApi{false};
inline std::atomic<bool> ImagesAsStream{false};
inline std::atomic<bool> NewFontSize{false};
inline std::atomic<bool> NewScanButtons{false};
inline std::atomic<bool> ScrollBars{false};
inline std::atomic<bool> DirectDbAccess{false};

// Display settings: main thread only.
inline bool FullScreenMode = false;
inline bool OnScreenKeyboardMode = false;
inline bool CustomKeyboardMode = false;
inline double FontScale = 1.0;
inline QString AppFontName;
inline QColor MainColor;
inline QColor DefaultColor;

inline std::atomic<bool> TerminateAtAppEnd{false};
inline TSharedText ExitPassword;

// App files given on the command line; present = local test mode. Set once at start.
inline std::optional<QStringList> CommandLineFiles;
inline bool IsLocalTestMode() { return CommandLineFiles.has_value(); }

inline std::atomic<bool> DebugMode{false};
inline std::atomic<bool> StepMode{false};
inline std::atomic<bool> CdsTimingLog{false};

inline TActionHistory CallStack;
inline TActionHistory BackgroundCallStack;

// Main thread only.
inline QList<QPointer<QObject>> ScreenHistory;      // TActionScreen objects, in order shown
inline QPointer<QObject> AutoCompleteScreen;         // a TActionScreen
inline TInterfaceRef<IDropDown> DropDownInput;
inline TInterfaceRef<IScanInterface> ScanListener;
inline TInterfaceRef<ISkaleInterface> SkaleListener;
inline TInterfaceRef<ITrigger> CurrentRfidTrigger;
inline TInterfaceRef<IAction> FocusedTable;

// Puts every variable back to its start value (a new process, or a test).
void ResetRuntimeVariables();

}  // namespace Pelmora
