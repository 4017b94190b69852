#include "Platform/posix/LargeBufferRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::posix {

void releaseLargeBuffersWhenFreed() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace platform::posix
