/*
 * Derives every numeric time form from the virtual now(), so a test clock moves all of them
 * together.
 */
#include "Platform/Clock.h"

namespace platform {

double Clock::secondsSince1970() const {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

double Clock::secondsSinceReferenceDate() const {
    return secondsSince1970() - kReferenceDateOffset;
}

std::uint64_t Clock::millisecondsSince1970() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
    // A wall time before 1970 clamps to 0 rather than wrapping the unsigned result.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace platform
