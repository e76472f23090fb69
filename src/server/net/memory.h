#pragma once
// Gives freed memory back to the system after a large call: glibc keeps freed chunks (and
// raises its mmap threshold after freeing a big block), so one burst of large frames would
// otherwise hold the server's resident size at its peak.

#include <QtGlobal>

namespace server {

// bytes: about how much the call just freed; below a threshold this does nothing.
void releaseFreedMemory(qsizetype bytes);

} // namespace server
