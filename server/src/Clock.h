#pragma once

// The server's one source of "now". Tests put a ManualClock in place to age tasks and tokens without
// waiting.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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

// A process's clock set to a reference clock that every process agrees on (the database's): the local
// clock plus their difference, measured by sync(). Leases, stage times and deadlines written by one process
// and read by another then agree whatever each machine's clock says.
class FollowingClock final : public Clock {
  public:
    using Reference = std::function<std::optional<std::int64_t>()>;
    FollowingClock(std::shared_ptr<const Clock> local, Reference reference);
    std::int64_t nowMs() const override { return local_->nowMs() + offsetMs_.load(); }
    // Measures the difference again; false when the reference could not be read (the last one stays).
    bool sync();

  private:
    std::shared_ptr<const Clock> local_;
    Reference reference_;
    std::atomic<std::int64_t> offsetMs_{0};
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
