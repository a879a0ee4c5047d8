#pragma once

#include <QString>
#include <QtGlobal>

// The memory this process may take, in bytes: the device's physical memory, lowered by a memory
// limit of the process's own control group (or one of its parents) and by its address-space
// limit, and never beyond what one process can address; 0 when the system tells none of these.
qint64 UsableMemoryBytes();

// The lowest memory limit of the control groups (v2, or v1's memory hierarchy) this process is
// in and their parents, read from the files below root (the file system's root; another folder
// laid out as one stands for it in tests); 0 when none is set or none can be read.
qint64 ControlGroupMemoryLimit(const QString& root = QStringLiteral("/"));
