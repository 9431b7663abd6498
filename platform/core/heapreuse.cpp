#include "platform/core/heapreuse.h"

#include <malloc.h>

namespace ntr {

void keepLargeBlocksInHeap()
{
    constexpr int mapThreshold = 32 * 1024 * 1024;
    // Freed memory at the top of the heap goes back to the kernel only beyond twice that, so a
    // finished report still returns what it no longer needs.
    mallopt(M_MMAP_THRESHOLD, mapThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * mapThreshold);
}

} // namespace ntr
