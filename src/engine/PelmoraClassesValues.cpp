// Values by name: system values, global slots, variables and actions.

#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"

#include "engine/MainHost.h"
#include "engine/Messages.h"
#include "engine/PelmoraApplication.h"
#include "library/PelmoraUtilsDefinition.h"
#include "expr/vxExpr.h"
#include "expr/vxExprFunctions.h"
#include "engine/ScannedBarcode.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <exception>
#include <memory>
#include <mutex>

namespace {

QString NotFound(const QString& name)
{
    return "Can not find action " + name;
}

std::optional<QString> SystemValue(const QString& name)
{
    using namespace Pelmora;
    static const QHash<QString, std::function<QString()>> readers = {
        {"LastError", [] { return LastError.get(); }},
        {"LastScan", [] { return LastScan.get(); }},
        {"LastStop", [] { return LastStop.get(); }},
        {"AppName", [] { return AppName.get(); }},
        {"AppVersion", [] { return AppVersion.get(); }},
        {"BuildNumber", [] { return QString::number(BuildNumber.load()); }},
        {"IsDev", [] { return QString::number(IsDev.load()); }},
        {"ClientName", [] { return ClientName.get(); }},
        {"ClientId", [] { return ClientId.get(); }},
        {"ClientVersion", [] { return QStringLiteral("7.0.134"); }},
        {"Platform", [] { return QStringLiteral("osx"); }},
        {"MobileBrowser", [] { return QStringLiteral("0"); }},
        {"DropDownInput", [] {
             // The editor is a widget: read where it lives.
             auto text = std::make_shared<QString>();
             RunOnMainThreadAndWait([text] {
                 if (IDropDown* dd = DropDownInput) *text = dd->GetDropDownText();
             });
             return *text;
         }},
        {"SyncInfo", [] { return SyncInfo.get(); }},
        {"SkaleInfo", [] { return SkaleInfo.get(); }},
        {"SyncRunning", [] { return SyncRunning ? QStringLiteral("1") : QStringLiteral("0"); }},
        {"SyncInterval", [] { return QString::number(SyncInterval.load()); }},
        {"NetServer", [] { return NetServer.get(); }},
        {"IntegrationServer", [] { return IntegrationServer.get(); }},
        {"CdsApiServer", [] { return CdsApiServer.get(); }},
        {"CdsServer", [] { return CdsServer.get(); }},
        {"CdsUserName", [] { return CdsUserName.get(); }},
        {"CdsPassword", [] { return CdsPassword.get(); }},
        {"Language", [] { return Language.get(); }},
    };
    const auto it = readers.constFind(name);
    if (it == readers.constEnd()) return std::nullopt;
    return it.value()();
}

// The written texts of the server addresses and credentials.
TSharedText* WritableServerValue(const QString& name)
{
    using namespace Pelmora;
    if (name == QLatin1String("NetServer")) return &NetServer;
    if (name == QLatin1String("IntegrationServer")) return &IntegrationServer;
    if (name == QLatin1String("CdsApiServer")) return &CdsApiServer;
    if (name == QLatin1String("CdsServer")) return &CdsServer;
    if (name == QLatin1String("CdsUserName")) return &CdsUserName;
    if (name == QLatin1String("CdsPassword")) return &CdsPassword;
    if (name == QLatin1String("Language")) return &Language;
    return nullptr;
}

// Window and timer work asked for by a write: done at once on the main thread; from the
// synchronisation thread handed to the main thread without waiting for it.
void OnMainThread(std::function<void()> work)
{
    if (!qApp || QThread::currentThread() == qApp->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        qApp,
        [work = std::move(work)] {
            try {
                work();
            } catch (...) {
                // Nobody waits for it: it is told here and does not end the program.
                ReportUncaughtError(std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

bool RunOnMainThreadAndWait(std::function<void()> work)
{
    if (!qApp || QThread::currentThread() == qApp->thread()) {
        work();
        return true;
    }
    struct TState {
        QSemaphore done;
        std::exception_ptr error;
    };
    auto state = std::make_shared<TState>();
    const TMainThreadWait handOver;
    QMetaObject::invokeMethod(
        qApp,
        [work = std::move(work), state] {
            try {
                work();
            } catch (...) {
                state->error = std::current_exception();
            }
            state->done.release();
        },
        Qt::QueuedConnection);
    while (!state->done.tryAcquire(1, 100))
        if (Pelmora::SyncAbort) return false;
    if (state->error) std::rethrow_exception(state->error);
    return true;
}


// The global slot a name stands for when globals are served: "Global" + a number from 1 to 9.
// Another number, or no number, is an error rather than a look-up of a variable.
static TSharedText* GlobalSlot(bool enabled, const QString& name)
{
    if (!enabled || name.size() <= 5 || !name.startsWith(QLatin1String("Global"))) return nullptr;
    const qint32 n = StrToInt(name.mid(6, 7));
    if (n < 1 || n > 9) throw EEngineError(NotFound(name));
    return &Pelmora::GlobalValues[size_t(n - 1)];
}

QString TAppPanel::GetActionValueEx(const QString& name, IAction* sender)
{
    if (auto v = SystemValue(name)) return *v;
    if (TSharedText* slot = GlobalSlot(FEnableGlobals, name)) return slot->get();

    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString sub = dot < 0 ? QString() : name.mid(dot + 1);
    if (auto v = FindVariable(base)) return *v;
    IAction* a = FindAction(base);
    if (!a) throw EEngineError(NotFound(name));
    if (!a->IsControl() || !qApp || QThread::currentThread() == qApp->thread()) return a->GetValue(sub, sender);

    // A screen element reads its widgets and may store what it read: from another thread
    // that happens on the main thread, with the element looked up again there.
    auto value = std::make_shared<QString>();
    const QPointer<QObject> senderObject = dynamic_cast<QObject*>(sender);
    const bool senderIsObject = !senderObject.isNull();
    const bool done = RunOnMainThreadAndWait([self = QPointer<TAppPanel>(this), base, sub, sender, senderObject,
                                              senderIsObject, name, value] {
        IAction* target = self ? self->FindAction(base) : nullptr;
        if (!target) throw EEngineError(NotFound(name));
        IAction* from = senderIsObject && !senderObject ? nullptr : sender;
        *value = target->GetValue(sub, from);
    });
    if (!done) throw EEngineError("Reading " + name + " was stopped");
    return *value;
}

QString TAppPanel::GetActionValue(const QString& name, bool msgIfNotFound)
{
    return GetActionValue(name, nullptr, msgIfNotFound);
}

QString TAppPanel::GetActionValue(const QString& name, IAction* sender, bool msgIfNotFound)
{
    try {
        return GetActionValueEx(name, sender);
    } catch (const std::exception& e) {
        if (msgIfNotFound) ReportError(NotFound(name), QString::fromUtf8(e.what()));
    } catch (...) {
        if (msgIfNotFound) ReportError(NotFound(name), QString());
    }
    return QString();
}

void TAppPanel::SetActionValue(const QString& name, const QString& value)
{
    QString shown = LoggedValue(name, value);
    // A value written into a password input is as secret as the one typed there.
    if (auto* target = dynamic_cast<QObject*>(FindAction(name.section('.', 0, 0)));
        target && target->property("secretValue").toBool() && !value.isEmpty())
        shown = QStringLiteral("******");
    const QString logged = name + " to " + shown;
    OnMainThread([logged] { MainHost().DebugLog(QStringLiteral("set value"), logged); });

    if (TSharedText* server = WritableServerValue(name)) {
        server->set(value);
        return;
    }
    if (name == QLatin1String("LastError")) {
        Pelmora::LastError = QString();
        return;
    }
    if (name == QLatin1String("LastScan")) {
        SetScannedBarcode(value);
        return;
    }
    if (name == QLatin1String("ClientName")) {
        Pelmora::ClientName = value;
        return;
    }
    if (name == QLatin1String("DropDownInput")) {
        OnMainThread([self = QPointer<TAppPanel>(this), value] {
            if (self) self->HideAutoCompleteScreen();
            if (IDropDown* dd = Pelmora::DropDownInput) dd->SetDropDownText(value);
        });
        return;
    }
    if (name == QLatin1String("SyncInterval")) {
        Pelmora::SyncInterval = StrToInt(value);
        OnMainThread([] { MainHost().SetSyncTimer(); });
        return;
    }

    if (TSharedText* slot = GlobalSlot(FEnableGlobals, name)) {
        slot->set(value);
        return;
    }
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString sub = dot < 0 ? QString() : name.mid(dot + 1);
    if (SetVariable(base, value)) return;
    if (FindAction(base)) {
        // Looked up again on the main thread: all the work gets is names and the value.
        RunOnMainThreadAndWait([self = QPointer<TAppPanel>(this), base, sub, value] {
            if (!self) return;
            if (IAction* a = self->FindAction(base)) a->SetValue(sub, value);
        });
        return;
    }
    throw EEngineError(NotFound(name));
}

QString TAppPanel::ExprIdentifierValue(const QString& name)
{
    return GetActionValueEx(name, nullptr);
}

TvxValue TAppPanel::CalcExpression(const QString& Expr)
{
    // The function registry is built once and only read afterwards. A prepared expression
    // must not be shared between threads: the main run keeps its own, other threads share
    // one in turn, and a thread that finds it taken evaluates on an expression of its own.
    std::call_once(FExprOnce, [this] {
        FExprEnvironment = std::make_shared<TvxExprEnvironment>();
        RegisterExprFunctions(*FExprEnvironment);
    });
    const auto resolve = [this](TvxRPNExpr&, const QString& name) { return TvxValue::Text(ExprIdentifierValue(name)); };
    if (!qApp || QThread::currentThread() == qApp->thread()) {
        if (!FExprCache) FExprCache = std::make_unique<TvxExprCache>(FExprEnvironment.get(), resolve);
        return FExprCache->Evaluate(Expr);
    }
    if (std::unique_lock<QMutex> l(FBackgroundExprLock, std::try_to_lock); l.owns_lock()) {
        if (!FBackgroundExprCache)
            FBackgroundExprCache = std::make_unique<TvxExprCache>(FExprEnvironment.get(), resolve);
        return FBackgroundExprCache->Evaluate(Expr);
    }
    TvxRPNExpr expr(FExprEnvironment.get());
    expr.SetOnAddVariable(resolve);
    return expr.Evaluate(Expr);
}
