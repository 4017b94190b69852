#include "Platform/posix/LargeBufferRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::posix {

void releaseLargeBuffersWhenFreed() {
#if defined(__GLIBC__)
    constexpr int kThreshold = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    // Setting the threshold stops glibc's own tuning, which keeps the heap's trim threshold at twice
    // it: keep that relation, so small allocations do not shrink and grow the heap back and forth.
    mallopt(M_TRIM_THRESHOLD, 2 * kThreshold);
#endif
}

}  // namespace platform::posix
