#include "engine/DueWork.h"

#include "engine/ErrorLog.h"
#include "engine/GuiThread.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsHttp.h"

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringList>
#include <QUuid>
#include <algorithm>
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

// An entry as the program writes it: an object whose "kind" and "id" are texts.
bool WellFormed(const ordered_json& item)
{
    if (!item.is_object()) return false;
    const auto kind = item.find("kind");
    const auto id = item.find("id");
    return kind != item.end() && kind->is_string() && id != item.end() && id->is_string() &&
           !id->get_ref<const std::string&>().empty();
}

const std::string& IdOf(const ordered_json& item)
{
    return item.at("id").get_ref<const std::string&>();
}

TDueWorkDoer DoerOf(const ordered_json& work)
{
    TDoers& d = Doers();
    std::lock_guard l(d.lock);
    const auto it = d.byKind.find(work.at("kind").get_ref<const std::string&>());
    return it == d.byKind.end() ? TDueWorkDoer() : it->second;
}

// Busy, locked or closed: the same work goes through once the file is free and open.
bool Passes(const EDatabaseError& e)
{
    return e.isBusyOrLocked() || e.isFileClosed();
}

// One line in errors.log (and the errors table) on the calling thread's own connection.
void LogKeptWork(const QString& what, const QString& details)
{
    LogError(what, details, !OnGuiThread());
}

// The start of a kept text, enough to know it again in the log.
QString Excerpt(QByteArrayView bytes)
{
    constexpr qsizetype Shown = 160;
    const QString text = QString::fromUtf8(bytes.first(std::min(bytes.size(), Shown)));
    return bytes.size() > Shown ? text + QStringLiteral("...") : text;
}

QString EntryExcerpt(const ordered_json& item)
{
    const std::string text = item.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return Excerpt(QByteArrayView(text.data(), qsizetype(text.size())));
}

// The kept file's reads and writes; nothing waits while holding it. Whoever does kept work holds
// dbLock from reading it to forgetting what was done, so no work is done twice at the same time.
std::mutex g_fileLock;
// By kept file: work done whose forgetting failed. This process never does it again; it leaves
// the file with its next write. Guarded by g_fileLock.
std::map<QString, std::set<std::string>> g_done;

QString KeptFile()
{
    const QString database = LocalDatabaseFile();
    return database.isEmpty() ? QString() : DueWorkFile(database);
}

// Called with g_fileLock held: the kept entries, without those done already. What is not of the
// program's shape (the whole text when it is no JSON list) goes to setAside, saying why.
ordered_json ReadKept(const QString& path, QStringList& setAside)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return ordered_json::array();
    const QByteArray bytes = f.readAll();
    ordered_json items;
    try {
        items = ParseJson(bytes);
    } catch (const std::exception& e) {
        setAside << QString::fromUtf8(e.what()) + QStringLiteral(": ") + Excerpt(bytes);
        return ordered_json::array();
    }
    if (!items.is_array()) {
        setAside << QStringLiteral("The kept work is not a list: ") + Excerpt(bytes);
        return ordered_json::array();
    }
    const std::set<std::string>& done = g_done[path];
    ordered_json kept = ordered_json::array();
    for (ordered_json& item : items) {
        if (!WellFormed(item)) setAside << QStringLiteral("An entry without its kind and id: ") + EntryExcerpt(item);
        else if (!done.count(IdOf(item))) kept.push_back(std::move(item));
    }
    return kept;
}

// Called with g_fileLock held. Throws EDatabaseError.
void WriteKept(const QString& path, const ordered_json& items)
{
    if (items.empty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw EDatabaseError(QStringLiteral("Cannot remove ") + path);
    } else {
        const std::string text = items.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        // Written beside and put in place in one step, flushed to the disk first.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
            !f.commit())
            throw EDatabaseError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + f.errorString());
    }
    // What was done is out of the file now.
    g_done.erase(path);
}

// Reads the kept entries, lets change alter them (true when it did) and writes them back when it
// did. Entries set aside leave the file with that write, or with one of their own, and are then
// logged once. Throws EDatabaseError when change's write fails.
void UpdateKept(const QString& path, const std::function<bool(ordered_json& items)>& change)
{
    QStringList setAside;
    {
        std::lock_guard l(g_fileLock);
        ordered_json items = ReadKept(path, setAside);
        if (change(items)) {
            WriteKept(path, items);
        } else if (!setAside.isEmpty()) {
            try {
                WriteKept(path, items);
            } catch (const std::exception& e) {
                // Met again at the next read, and logged then.
                qWarning("Kept work not set aside: %s", e.what());
                return;
            }
        }
    }
    for (const QString& why : setAside) LogKeptWork(QStringLiteral("Kept work set aside"), why);
}

// False (with a warning) when it could not be kept: it is then done now or not at all.
bool Keep(const QString& path, ordered_json work)
{
    try {
        UpdateKept(path, [&](ordered_json& items) {
            items.push_back(std::move(work));
            return true;
        });
        return true;
    } catch (const std::exception& e) {
        qWarning("Due work not kept: %s", e.what());
        return false;
    }
}

ordered_json ReadAll(const QString& path)
{
    ordered_json kept = ordered_json::array();
    UpdateKept(path, [&](ordered_json& items) {
        kept = items;
        return false;
    });
    return kept;
}

bool StillKept(const QString& path, const std::string& id)
{
    for (const ordered_json& item : ReadAll(path))
        if (IdOf(item) == id) return true;
    return false;
}

void Forget(const QString& path, const std::set<std::string>& ids)
{
    if (ids.empty()) return;
    try {
        UpdateKept(path, [&](ordered_json& items) {
            // Remembered first: should the write fail, this process still never does it again.
            g_done[path].insert(ids.begin(), ids.end());
            ordered_json left = ordered_json::array();
            for (ordered_json& item : items)
                if (!ids.count(IdOf(item))) left.push_back(std::move(item));
            items = std::move(left);
            return true;
        });
    } catch (const std::exception& e) {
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
        if (isKept) {
            // Kept, it is done first by whoever next opens the file: a stop asked for meanwhile
            // (a window that closes) need not wait for the file.
            Pelmora::dbLock.lock();
        } else {
            // Confirmed already and kept nowhere: a stop does not cut the wait short.
            const TDbLockAbort unstoppable(nullptr);
            Pelmora::dbLock.lock();
        }
    }
    const auto release = qScopeGuard([] { Pelmora::dbLock.unlock(); });
    // Kept work that another thread did while this one waited is done.
    if (isKept && !StillKept(path, id)) return;
    // Once under way the work is finished, whatever stop is asked for.
    const TDbLockAbort unstoppable(nullptr);
    try {
        now();
    } catch (const EDatabaseError& e) {
        if (!Passes(e)) {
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
    const ordered_json items = ReadAll(path);
    std::set<std::string> done;
    const auto forget = qScopeGuard([&] { Forget(path, done); });
    for (const ordered_json& item : items) {
        const TDueWorkDoer doer = DoerOf(item);
        if (!doer) continue;
        const auto setAside = [&item](const char* why) {
            LogKeptWork(QStringLiteral("Kept work set aside"),
                        QString::fromUtf8(why) + QStringLiteral(": ") + EntryExcerpt(item));
        };
        try {
            doer(item);
        } catch (const EDatabaseError& e) {
            if (Passes(e)) throw;
            LogKeptWork(QStringLiteral("Kept work dropped"), QString::fromUtf8(e.what()));
        } catch (const nlohmann::json::exception& e) {
            setAside(e.what());
        } catch (const EKeptWorkShape& e) {
            setAside(e.what());
        } catch (const std::exception& e) {
            LogKeptWork(QStringLiteral("Kept work dropped"), QString::fromUtf8(e.what()));
        } catch (...) {
            LogKeptWork(QStringLiteral("Kept work dropped"), QStringLiteral("Unknown error"));
        }
        done.insert(IdOf(item));
    }
}
