/*
 * Implements the locked variable list, the process-wide action and trigger kind registries, and
 * the look-ups, teardown and background-thread bookkeeping of the app panel. Each variable list
 * guards every access with its own mutex. The panel's FindVariable and SetVariable consult the
 * global list before the panel's own, so a global shadows an app variable of the same name. Action
 * look-up fills a name-to-index table lazily under a separate lock. Teardown disarms triggers
 * first, then ends the kept sync thread, then deletes the children.
 */
#include "engine/PelmoraClasses.h"

#include "platform/ChildrenFirst.h"

#include "engine/ErrorLog.h"
#include "engine/MainHost.h"
#include "engine/Messages.h"
#include "engine/SyncThread.h"
#include "expr/vxExpr.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>

// ---- TVariableList -------------------------------------------------------------------------

std::optional<QString> TVariableList::value(const QString& name) const
{
    // The lock is held for the whole scan, and the first variable of that name wins, so a later
    // duplicate is never seen.
    QMutexLocker l(&FLock);
    for (const auto& v : FItems)
        if (v.name == name) return v.value;
    return std::nullopt;
}

bool TVariableList::contains(const QString& name) const
{
    return value(name).has_value();
}

bool TVariableList::setValue(const QString& name, const QString& value)
{
    QMutexLocker l(&FLock);
    // Only the first variable of that name changes; a duplicate appended later keeps its value.
    for (auto& v : FItems)
        if (v.name == name) {
            v.value = value;
            return true;
        }
    return false;
}

void TVariableList::append(const QString& name, const QString& value)
{
    QMutexLocker l(&FLock);
    // No check for an existing name is made: a duplicate stays hidden behind the first for value
    // and setValue.
    FItems.append(TVariable{name, value});
}

void TVariableList::clear()
{
    QMutexLocker l(&FLock);
    FItems.clear();
}

int TVariableList::count() const
{
    QMutexLocker l(&FLock);
    return int(FItems.size());
}

QList<TVariable> TVariableList::items() const
{
    QMutexLocker l(&FLock);
    // Returns a copy taken under the lock, so callers can iterate it without holding the mutex.
    return FItems;
}

// ---- Factories -----------------------------------------------------------------------------

namespace {

IAction* CreateScreen(const TActionCreateContext& c)
{
    // The screen is owned by the panel, not by the context's Parent; Init runs last, after its
    // panel and name are set.
    auto* screen = new TActionScreen(c.Panel);
    screen->AppPanel = c.Panel;
    screen->FName = c.Name;
    screen->Init(c.Properties);
    return screen;
}

}  // namespace

// The order here decides matching: a kind item takes the first keyword it starts with. Entries
// with an empty creator match nothing until their unit registers one; only Newscreen comes with a
// creator.
TActionFactory& ActionFactory()
{
    // Matching order; screen elements flagged.
    static TActionFactory factory({
        {"Label", {}, true},
        {"OutBox", {}, true},
        {"Barcode Textbox", {}, true},
        {"Button", {}, true},
        {"FileView", {}, true},
        {"Files", {}, false},
        {"Search", {}, false},
        {"Timed", {}, false},
        {"Holde", {}, false},
        {"Gotod", {}, false},
        {"Sound", {}, false},
        {"Mathematical", {}, false},
        {"Comparison", {}, false},
        {"Dialog", {}, false},
        {"Chart", {}, true},
        {"Newscreen", CreateScreen, false},
        {"LPrint", {}, false},
        {"LImage", {}, false},
        {"Synce", {}, false},
    });
    return factory;
}

// "Info" carries the Ignore flag, so it matches without any creator and builds nothing.
TTriggerFactory& TriggerFactory()
{
    // Matching order; the flag tells whether Init takes the properties.
    static TTriggerFactory factory({
        {"On Network Detection", {}, true},
        {"Synchronization", {}, true},
        {"On timer", {}, true},
        {"Scan", {}, true},
        {"Skale", {}, true},
        {"Gps", {}, true},
        {"ComPort", {}, true},
        {"UsbSync", {}, false},
        {"CheckVersion", {}, false},
        {"Focus table", {}, true},
        {"RFIDReader", {}, true},
        {"RFIDWriter", {}, true},
        {"RFIDLocator", {}, true},
        {"Clear Screen", {}, true},
        {"KeyPress", {}, true},
        {"Info", {}, false, true},
        {"Net Server Message", {}, true},
        {"Start background sync", {}, false},
    });
    return factory;
}

QString LoggedValue(const QString& name, const QString& value)
{
    // For example, ("CdsPassword", "abc") logs "******", while an empty password is logged as
    // empty.
    if (name == QLatin1String("CdsPassword") && !value.isEmpty()) return QStringLiteral("******");
    return value;
}

// ---- TAppPanel: life and look-ups ----------------------------------------------------------

TAppPanel::TAppPanel(QWidget* parent) : QWidget(parent)
{
    // Black is painted, not set in the palette, so that the screens and their elements keep
    // the application's palette and share it instead of resolving one of their own each.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TAppPanel::~TAppPanel()
{
    // Triggers may listen to devices or timers: stop them before their objects go.
    Disarm();
    TSyncThread::EndKept(this);
    // The screens and actions go while this is still a panel: their teardown may still ask it
    // whether a run goes on.
    DeleteChildrenFirst(*this);
}

void TAppPanel::Disarm()
{
    // Iterates a copy, because a trigger's Deactivate may change FTriggers during the loop.
    const auto triggers = FTriggers;
    for (ITrigger* t : triggers) {
        try {
            // Any exception is swallowed per trigger, so the loop always reaches every trigger in
            // the list.
            t->Deactivate();
        } catch (...) {
            // a trigger that fails to stop must not keep the others armed
        }
    }
}

void TAppPanel::Unload()
{
    FUnloaded = true;
    FRunning = false;
    // Pending jumps are dropped, so none is taken after the unload.
    AdditionalRun.clear();
    Disarm();
    // The app's synchronisation thread and its connection go with it.
    TSyncThread::EndKept(this);
}

void TAppPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Normal and hidden screens fill the panel.
    for (QObject* child : children())
        if (auto* s = qobject_cast<TActionScreen*>(child))
            if (s->FScreenType == stNormal || s->FScreenType == stHidden) s->setGeometry(rect());
}

void TAppPanel::paintEvent(QPaintEvent* event)
{
    // With WA_OpaquePaintEvent, Qt clears nothing first, so this fill of the damaged rect is what
    // makes the area black.
    QPainter(this).fillRect(event->rect(), Qt::black);
}

int TAppPanel::FindActionIndex(const QString& ActionName) const
{
    QMutexLocker l(&FActionIndexLock);
    // When FActions has shrunk below what was indexed, the table is rebuilt from the start;
    // otherwise only the new tail is entered.
    if (FIndexedActions > FActions.size()) {
        FActionIndex.clear();
        FIndexedActions = 0;
    }
    for (; FIndexedActions < FActions.size(); ++FIndexedActions) {
        const QString name = FActions.at(FIndexedActions)->GetName();
        // The first occurrence wins: with actions A, B, A the name A maps to 0.
        if (!FActionIndex.contains(name)) FActionIndex.insert(name, int(FIndexedActions));
    }
    return FActionIndex.value(ActionName, -1);
}

IAction* TAppPanel::FindAction(const QString& name) const
{
    // For example, "Grid.Value" looks up "Grid", while "" and ".x" both give nullptr.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot == 0 || name.isEmpty()) return nullptr;
    const int index = FindActionIndex(dot < 0 ? name : name.left(dot));
    return index < 0 ? nullptr : FActions.at(index);
}

std::optional<QString> TAppPanel::FindVariable(const QString& name) const
{
    if (auto v = Pelmora::GlobalVariableList.value(name)) return v;
    return FVariables.value(name);
}

std::optional<QString> TAppPanel::FindGlobalVariable(const QString& name) const
{
    return Pelmora::GlobalVariableList.value(name);
}

bool TAppPanel::SetVariable(const QString& name, const QString& value)
{
    // Short-circuit: the app's own list is written only when no global of that name exists,
    // matching FindVariable's order.
    return Pelmora::GlobalVariableList.setValue(name, value) || FVariables.setValue(name, value);
}

ITrigger* TAppPanel::FindTrigger(const QString& triggerName) const
{
    for (ITrigger* t : FTriggers)
        if (t->GetName() == triggerName) return t;
    return nullptr;
}

TPrint* TAppPanel::FindPrint(const QString& name) const
{
    for (const auto& p : FPrints)
        if (p->name == name) return p.get();
    return nullptr;
}

bool TAppPanel::IsShortcutKey(quint16 Key, QChar KeyChar)
{
    const auto triggers = FTriggers;
    // The first trigger whose KeyUp returns 1 takes the key; the triggers after it are not asked.
    for (ITrigger* t : triggers)
        if (t->KeyUp(Key, KeyChar) == 1) return true;
    return false;
}

void TAppPanel::Notify(TNotifyType aType, const QString& params, TActionScreen* Screen)
{
    const auto actions = FActions;
    // A null Screen notifies every action; otherwise only actions whose screen is that one.
    for (IAction* a : actions)
        if (!Screen || a->GetScreen() == Screen) a->Notify(aType, params);
}

// ---- Background threads --------------------------------------------------------------------

void TAppPanel::AddThread(QThread* t)
{
    QMutexLocker l(&FThreadLock);
    for (QThread* other : FBackgroundThreadList)
        if (other->inherits("TSyncThread")) LogError("Error in threads", "Two sync threads");
    FBackgroundThreadList.append(t);
}

void TAppPanel::RemoveThread(QThread* t)
{
    QMutexLocker l(&FThreadLock);
    FBackgroundThreadList.removeAll(t);
}

int TAppPanel::CanExecuteThread(QThread* t) const
{
    QMutexLocker l(&FThreadLock);
    if (FBackgroundThreadList.isEmpty()) return -1;
    // -1 means no thread is registered, 0 means t is first and may run, and 1 means another thread
    // is first, also when t is not listed.
    return FBackgroundThreadList.first() == t ? 0 : 1;
}
