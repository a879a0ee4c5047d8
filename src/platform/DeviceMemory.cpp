#include "platform/DeviceMemory.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

qint64 PhysicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // A 32-bit process cannot hold more than its address space, whatever the device has.
    const auto addressable = static_cast<unsigned long long>(std::numeric_limits<qsizetype>::max());
    return qint64(std::min(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize),
                           addressable));
}

QList<QByteArray> FileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().split('\n');
}

// Where a control-group hierarchy is mounted: the part of the hierarchy the mount shows, and the
// folder that shows it.
struct TMount {
    QByteArray shown;
    QString folder;
};

// The mount of cgroup v2, or of the v1 hierarchy that has the memory controller.
std::optional<TMount> GroupMount(const QString& root, bool v2)
{
    // "id parent major:minor shown folder options... - type source super-options"
    for (const QByteArray& line : FileLines(root + QStringLiteral("proc/self/mountinfo"))) {
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0) continue;
        const QList<QByteArray> mount = line.left(dash).split(' ');
        const QList<QByteArray> fs = line.mid(dash + 3).split(' ');
        if (mount.size() < 5 || fs.size() < 3) continue;
        const bool matches = v2 ? fs[0] == "cgroup2" : fs[0] == "cgroup" && fs[2].split(',').contains("memory");
        if (matches) return TMount{mount[3], root + QString::fromUtf8(mount[4].mid(1))};
    }
    return std::nullopt;
}

// A limit file's bytes; none for "max" or a file that cannot be read.
std::optional<qint64> LimitIn(const QString& file)
{
    bool ok = false;
    const qint64 bytes = FileLines(file).value(0).trimmed().toLongLong(&ok);
    return ok && bytes > 0 ? std::optional<qint64>(bytes) : std::nullopt;
}

}  // namespace

qint64 ControlGroupMemoryLimit(const QString& root)
{
    const QString base = root.endsWith('/') ? root : root + '/';
    std::optional<qint64> lowest;
    // "hierarchy:controllers:path"; cgroup v2's line is "0::path".
    for (const QByteArray& line : FileLines(base + QStringLiteral("proc/self/cgroup"))) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = line.indexOf(':', first + 1);
        if (first < 0 || second < 0) continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const bool v2 = line.left(first) == "0" && controllers.isEmpty();
        if (!v2 && !controllers.split(',').contains("memory")) continue;
        const std::optional<TMount> mount = GroupMount(base, v2);
        if (!mount) continue;
        // A container's mount may show only its own part of the hierarchy.
        const QByteArray path = line.mid(second + 1);
        const QByteArray shown = mount->shown == "/" ? QByteArray() : mount->shown;
        if (path != shown && !path.startsWith(shown + '/')) continue;
        // A parent's limit holds for the groups below it too.
        const QString file = v2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes");
        for (QString folder = mount->folder + QString::fromUtf8(path.mid(shown.size()));;) {
            if (folder.endsWith('/')) folder.chop(1);
            if (const auto limit = LimitIn(folder + file)) lowest = std::min(lowest.value_or(*limit), *limit);
            if (folder.size() <= mount->folder.size()) break;
            folder.truncate(folder.lastIndexOf('/'));
        }
    }
    return lowest.value_or(0);
}

qint64 UsableMemoryBytes()
{
    qint64 usable = PhysicalMemoryBytes();
    const auto lower = [&usable](qint64 limit) {
        if (limit > 0 && (usable <= 0 || limit < usable)) usable = limit;
    };
    lower(ControlGroupMemoryLimit());
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        lower(qint64(std::min<unsigned long long>(space.rlim_cur, std::numeric_limits<qsizetype>::max())));
    return usable;
}
