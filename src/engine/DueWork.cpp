#include "engine/DueWork.h"

#include "engine/PelmoraDatabase.h"

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUuid>
#include <map>
#include <mutex>
#include <set>

using nlohmann::ordered_json;

namespace {

struct TDoers {
    std::mutex lock;
    std::map<std::string, TDueWorkDoer> byKind;
};

TDoers& Doers()
{
    static TDoers doers;
    return doers;
}

TDueWorkDoer DoerOf(const ordered_json& work)
{
    TDoers& d = Doers();
    std::lock_guard l(d.lock);
    const auto it = d.byKind.find(work.value("kind", std::string()));
    return it == d.byKind.end() ? TDueWorkDoer() : it->second;
}

// The kept file's reads and writes; nothing waits while holding it. Whoever does kept work holds
// dbLock from reading it to forgetting what was done, so no work is done twice at the same time.
std::mutex g_fileLock;

QString KeptFile()
{
    const QString database = LocalDatabaseFile();
    return database.isEmpty() ? QString() : DueWorkFile(database);
}

// Called with g_fileLock held.
ordered_json ReadKept(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return ordered_json::array();
    const QByteArray bytes = f.readAll();
    const ordered_json items = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (items.is_array()) return items;
    qWarning("%s is not readable and was ignored", qPrintable(path));
    return ordered_json::array();
}

// Called with g_fileLock held. Throws EDatabaseError.
void WriteKept(const QString& path, const ordered_json& items)
{
    if (items.empty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw EDatabaseError(QStringLiteral("Cannot remove ") + path);
        return;
    }
    const std::string text = items.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    // Written beside and put in place in one step, flushed to the disk first.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !f.commit())
        throw EDatabaseError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + f.errorString());
}

// False (with a warning) when it could not be kept: it is then done now or not at all.
bool Keep(const QString& path, ordered_json work)
{
    try {
        std::lock_guard l(g_fileLock);
        ordered_json items = ReadKept(path);
        items.push_back(std::move(work));
        WriteKept(path, items);
        return true;
    } catch (const std::exception& e) {
        qWarning("Due work not kept: %s", e.what());
        return false;
    }
}

bool StillKept(const QString& path, const std::string& id)
{
    std::lock_guard l(g_fileLock);
    for (const ordered_json& item : ReadKept(path))
        if (item.value("id", std::string()) == id) return true;
    return false;
}

void Forget(const QString& path, const std::set<std::string>& ids)
{
    if (ids.empty()) return;
    try {
        std::lock_guard l(g_fileLock);
        ordered_json items = ReadKept(path);
        ordered_json left = ordered_json::array();
        for (ordered_json& item : items)
            if (!ids.count(item.value("id", std::string()))) left.push_back(std::move(item));
        WriteKept(path, left);
    } catch (const std::exception& e) {
        // Done again later: a doer removes only what still is as confirmed.
        qWarning("Done work not forgotten: %s", e.what());
    }
}

}  // namespace

QString DueWorkFile(const QString& databaseFile)
{
    return databaseFile + QStringLiteral(".due");
}

void RegisterDueWorkDoer(const std::string& kind, TDueWorkDoer doer)
{
    TDoers& d = Doers();
    std::lock_guard l(d.lock);
    d.byKind[kind] = std::move(doer);
}

void DoDueWork(const std::function<void()>& now, const std::function<ordered_json()>& kept)
{
    // Confirmed already: a stop asked for meanwhile does not cut the wait short.
    const TDbLockAbort unstoppable(nullptr);
    const QString path = KeptFile();
    std::string id;
    const auto keep = [&] {
        if (path.isEmpty()) return false;
        ordered_json work;
        try {
            work = kept();
        } catch (const std::exception& e) {
            qWarning("Due work not kept: %s", e.what());
            return false;
        }
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        work["id"] = id;
        return Keep(path, std::move(work));
    };
    bool isKept = false;
    if (!Pelmora::dbLock.try_lock()) {
        isKept = keep();
        Pelmora::dbLock.lock();
    }
    const auto release = qScopeGuard([] { Pelmora::dbLock.unlock(); });
    // Kept work that another thread did while this one waited is done.
    if (isKept && !StillKept(path, id)) return;
    try {
        now();
    } catch (const EDatabaseError& e) {
        if (!e.isBusyOrLocked()) {
            if (isKept) Forget(path, {id});
        } else if (!isKept) {
            keep();
        }
        throw;
    } catch (...) {
        if (isKept) Forget(path, {id});
        throw;
    }
    if (isKept) Forget(path, {id});
}

void DoKeptWork()
{
    const QString path = KeptFile();
    if (path.isEmpty() || !QFile::exists(path)) return;
    TDbLocker l;
    ordered_json items;
    {
        std::lock_guard fl(g_fileLock);
        items = ReadKept(path);
    }
    std::set<std::string> done;
    const auto forget = qScopeGuard([&] { Forget(path, done); });
    for (const ordered_json& item : items) {
        const TDueWorkDoer doer = DoerOf(item);
        if (!doer) continue;
        try {
            doer(item);
        } catch (const EDatabaseError& e) {
            if (e.isBusyOrLocked()) throw;
            qWarning("Kept work dropped: %s", e.what());
        } catch (const std::exception& e) {
            qWarning("Kept work dropped: %s", e.what());
        }
        done.insert(item.value("id", std::string()));
    }
}
