#pragma once
// Gives freed memory back to the system after a large call: glibc keeps freed chunks (and
// raises its mmap threshold after freeing a big block), so one burst of large frames would
// otherwise hold the server's resident size at its peak.

#include <QtGlobal>

namespace server {

// bytes: about how much the call just freed; below a threshold this does nothing.
void releaseFreedMemory(qsizetype bytes);

// Keeps glibc's mmap threshold where it starts, before any thread allocates. A reply grows its
// buffer as its rows are read; once a freed buffer had raised the threshold, the next
// replies' buffers grew inside the workers' arenas, which kept their resident size after
// the trim (2.3 times the RSS after eight 50,000-row replies, against 1.0 with this).
void fixLargeAllocationThreshold();

} // namespace server
