/*
 * Implements the wall clock, a clock offset to a shared reference measured by `sync`, and a manual
 * test clock that starts from system time.
 */
#include "Clock.h"

#include <chrono>

namespace refserver {

std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

FollowingClock::FollowingClock(std::shared_ptr<const Clock> local, Reference reference)
    : local_(std::move(local)), reference_(std::move(reference)) {}

bool FollowingClock::sync() {
    // The reference read is assumed to fall midway between the two local readings. With before
    // 1000, after 1040 and reference 5020, the offset becomes 5020 - 1020 = 4000.
    const std::int64_t before = local_->nowMs();
    const auto reference = reference_();
    const std::int64_t after = local_->nowMs();
    if (!reference) {
        // A failed read keeps the previous offset.
        return false;
    }
    // The reference was read somewhere between the two local readings.
    offsetMs_.store(*reference - (before + (after - before) / 2));
    return true;
}

ManualClock::ManualClock() : now_(SystemClock().nowMs()) {}

}  // namespace refserver
