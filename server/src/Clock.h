#pragma once

// The server's one source of "now". Tests put a ManualClock in place to age tasks and tokens without
// waiting.

#include <atomic>
#include <cstdint>

namespace refserver {

class Clock {
  public:
    virtual ~Clock() = default;
    // Wall time in milliseconds since 1970-01-01 UTC.
    virtual std::int64_t nowMs() const = 0;
};

class SystemClock final : public Clock {
  public:
    std::int64_t nowMs() const override;
};

// A clock that starts at the real time and then only moves when told to.
class ManualClock final : public Clock {
  public:
    ManualClock();
    std::int64_t nowMs() const override { return now_.load(); }
    void advanceMs(std::int64_t ms) { now_.fetch_add(ms); }
    void advanceSeconds(double seconds) { advanceMs(static_cast<std::int64_t>(seconds * 1000.0)); }

  private:
    std::atomic<std::int64_t> now_;
};

}  // namespace refserver
