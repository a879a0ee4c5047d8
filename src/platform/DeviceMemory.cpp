#include "platform/DeviceMemory.h"

#include <algorithm>
#include <limits>

#include <unistd.h>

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
