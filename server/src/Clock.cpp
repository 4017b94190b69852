#include "Clock.h"

#include <chrono>

namespace refserver {

std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock() : now_(SystemClock().nowMs()) {}

}  // namespace refserver
