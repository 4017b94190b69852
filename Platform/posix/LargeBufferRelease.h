#pragma once

// Pictures come and go by the thousand (a decoded cover is about a megabyte). glibc's allocator
// raises its map threshold after the first such buffer is freed, so later ones are carved from the
// heap and their memory stays with the process after the picture is gone. Fixing the threshold keeps
// every buffer of 256 KiB or more in its own mapping, returned to the system when freed. Call once,
// at the start of main; does nothing on other C libraries.

namespace platform::posix {

void releaseLargeBuffersWhenFreed();

}  // namespace platform::posix
