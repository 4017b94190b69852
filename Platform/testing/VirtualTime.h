#pragma once

// Virtual time for tests: a clock the test moves and a main queue the test runs.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Clock.h"
#include "Platform/RunTime.h"

namespace platform::testing {

class VirtualClock final : public Clock {
  public:
    // Starts at 2026-01-01T00:00:00Z unless told otherwise.
    explicit VirtualClock(WallTime start = WallTime(std::chrono::seconds(1767225600)));

    WallTime now() const override;
    MonotonicTime monotonicNow() const override;
    void advance(Duration by);
    void setNow(WallTime wall);  // moves wall time only, as a user changing the date would

  private:
    mutable std::mutex mutex_;
    WallTime wall_;
    MonotonicTime monotonic_{};
};

// The main queue of a test. Tasks queued from any thread wait until the test runs them; delayed
// work and timers fire only when the test advances virtual time.
class ManualMainQueue final : public MainQueue, public std::enable_shared_from_this<ManualMainQueue> {
  public:
    explicit ManualMainQueue(std::shared_ptr<VirtualClock> clock);

    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    std::unique_ptr<Timer> scheduleRepeating(Duration interval, Duration tolerance, Task task) override;
    bool isMain() const override { return std::this_thread::get_id() == owner_; }

    // Runs queued tasks (and what they queue) until none is left; virtual time stands still.
    void runUntilIdle();
    // Moves virtual time forward, firing due delayed work and timers in order.
    void advance(Duration by);
    // Runs queued tasks, waiting for other threads to queue more, until `done` holds or the real
    // timeout passes (for work that crosses real threads, like loopback HTTP). True when done.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::size_t pendingTimers() const;
    // Drops queued tasks and timers without running them. Tasks may hold what holds this queue (a
    // request's completion holds the request, which holds the executor it reports on), so a test
    // platform going away drops them to free both.
    void discardPending();
    // The tolerance of the most recently scheduled repeating timer.
    Duration lastTolerance() const { return lastTolerance_; }

  private:
    struct Scheduled {
        Task task;
        Duration interval{0};  // 0 for one-shot work
        std::shared_ptr<bool> valid;
    };
    bool runOne();
    void fireDue();

    std::shared_ptr<VirtualClock> clock_;
    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> ready_;
    std::multimap<std::chrono::steady_clock::time_point, Scheduled> timers_;
    Duration lastTolerance_{0};
};

}  // namespace platform::testing
