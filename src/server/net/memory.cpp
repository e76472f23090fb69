/*
 * Tunes glibc's heap: trims it after calls of 1 MiB or more, and pins the mmap threshold, since
 * setting it stops glibc from adjusting it.
 */
#include "server/net/memory.h"

#include <malloc.h>

namespace server {

void releaseFreedMemory(qsizetype bytes)
{
    constexpr qsizetype Threshold = 1024 * 1024;
    if (bytes >= Threshold)
        ::malloc_trim(0);
}

void fixLargeAllocationThreshold()
{
    constexpr int Threshold = 128 * 1024; // glibc's own starting value
    ::mallopt(M_MMAP_THRESHOLD, Threshold);
}

} // namespace server
