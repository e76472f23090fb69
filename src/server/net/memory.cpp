#include "server/net/memory.h"

#include <malloc.h>

namespace server {

void releaseFreedMemory(qsizetype bytes)
{
    constexpr qsizetype Threshold = 1024 * 1024;
    if (bytes >= Threshold)
        ::malloc_trim(0);
}

} // namespace server
