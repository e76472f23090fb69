#pragma once
// Memory figures of a running process, read from /proc/PID/status.

#include <QtGlobal>

// kB of the field ("VmRSS" the resident set now, "VmHWM" its peak so far); -1 when unreadable.
qint64 memoryKb(qint64 pid, const char *field);

// Sets the process's VmHWM back to its VmRSS now (Linux: /proc/PID/clear_refs), so that a
// later VmHWM is the peak of what ran since; false when it cannot.
bool resetPeakMemory(qint64 pid);
