#include "platform/DeviceMemory.h"
#include "support/PelmoraTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace {

constexpr qint64 MB = 1 << 20;

// A file system root laid out with the given files (path below the root, text).
void WriteTree(const QString& root, const std::map<QString, QByteArray>& files)
{
    for (const auto& [path, text] : files) {
        const QString name = root + "/" + path;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(name).path()));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
}

const QByteArray V2Mount = "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
const QByteArray V1Mounts = "31 22 0:28 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
                            "35 22 0:32 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
                            "41 22 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";

}  // namespace

class DeviceMemoryTest : public PelmoraTest {};

// The lowest limit of the process's own control group and its parents counts, as the system
// lays the groups out: cgroup v2, v1's memory hierarchy beside an unlimited v2 one, a
// container's mount that shows only its own group; no limit, or nothing readable, is none.
TEST_F(DeviceMemoryTest, TheLowestLimitOfTheOwnControlGroupOrAParentCounts)
{
    const struct {
        const char* name;
        std::map<QString, QByteArray> files;
        qint64 limit;
    } cases[] = {
        {"v2, the group's own limit",
         {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"proc/self/mountinfo", V2Mount},
          {"sys/fs/cgroup/user.slice/app.scope/memory.max", "536870912\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "max\n"}},
         512 * MB},
        {"v2, a parent's lower limit",
         {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"proc/self/mountinfo", V2Mount},
          {"sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "268435456\n"}},
         256 * MB},
        {"v1 memory hierarchy, v2 without a limit",
         {{"proc/self/cgroup", "4:memory:/process_api/job\n2:cpu:/other\n0::/\n"},
          {"proc/self/mountinfo", V1Mounts},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/process_api/job/memory.limit_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/cpu/other/memory.limit_in_bytes", "1048576\n"}},
         1024 * MB},
        {"a container's mount shows its own group only",
         {{"proc/self/cgroup", "0::/docker/abc\n"},
          {"proc/self/mountinfo", "30 22 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/memory.max", "805306368\n"}},
         768 * MB},
        {"no limit set",
         {{"proc/self/cgroup", "0::/user.slice\n"},
          {"proc/self/mountinfo", V2Mount},
          {"sys/fs/cgroup/user.slice/memory.max", "max\n"}},
         0},
        {"no control group told", {{"proc/self/mountinfo", V2Mount}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = homeDir() + "/" + c.name;
        WriteTree(root, c.files);
        EXPECT_EQ(ControlGroupMemoryLimit(root), c.limit);
    }
}
