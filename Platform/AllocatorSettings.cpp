// Settings of the process's allocator, compiled into each executable that allocates through mimalloc
// (cmake/Allocator.cmake). mimalloc keeps the pages of freed blocks for a while before it gives them
// back to the system, so that a block allocated again soon costs nothing; the application frees large
// blocks in bursts (decoded covers, pictures, a screen's state), and the pages kept that way held a
// third more memory at the Board's peak than the blocks in use (bench_board). They go back at once.

#include <mimalloc.h>

namespace {

struct AllocatorSettings {
    AllocatorSettings() { mi_option_set(mi_option_decommit_delay, 0); }
};

const AllocatorSettings settings;

}  // namespace
