#pragma once

#include <QtGlobal>

// The device's physical memory in bytes, at most what one process can address; 0 when the
// system does not tell.
qint64 PhysicalMemoryBytes();
