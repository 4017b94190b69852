/*
 * Provides virtual time for tests. The clock holds wall and monotonic time under one mutex.
 * `advance` moves both, while `setNow` moves wall time only, so monotonic time cannot jump back.
 * The main queue keeps a FIFO of ready tasks and a multimap of timers ordered by monotonic due
 * time; each timer entry carries a validity flag that is shared with the `Timer` handle returned
 * for repeating work. The test drives everything: `runUntilIdle` drains ready tasks, `advance`
 * steps the clock to each due timer and fires it, and `runUntil` waits in real time for other
 * threads to post. Every task runs with the mutex released, so a task can queue more work.
 */
#include "Platform/testing/VirtualTime.h"

namespace platform::testing {

// Monotonic time starts at the zero time point, whatever wall time is given.
VirtualClock::VirtualClock(WallTime start) : wall_(start) {}

Clock::WallTime VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

Clock::MonotonicTime VirtualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void VirtualClock::advance(Duration by) {
    std::lock_guard lock(mutex_);
    wall_ += by;
    monotonic_ += by;
}

void VirtualClock::setNow(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

namespace {
// Shares its flag with the queue entry. Invalidating the handle, or destroying it, makes the queue
// skip and drop that timer.
class ManualTimer final : public Timer {
  public:
    explicit ManualTimer(std::shared_ptr<bool> valid) : valid_(std::move(valid)) {}
    ~ManualTimer() override { invalidate(); }
    void invalidate() override { *valid_ = false; }
    bool isValid() const override { return *valid_; }

  private:
    std::shared_ptr<bool> valid_;
};
}  // namespace

ManualMainQueue::ManualMainQueue(std::shared_ptr<VirtualClock> clock)
    : clock_(std::move(clock)), owner_(std::this_thread::get_id()) {}

void ManualMainQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
    }
    // Notifies after the lock is released; this is what wakes a `runUntil` waiting for posts.
    posted_.notify_all();
}

// Interval 0 marks one-shot work. No handle is returned, so this work cannot be cancelled, and it
// runs only when `advance` reaches its due time.
void ManualMainQueue::asyncAfter(Duration delay, Task task) {
    std::lock_guard lock(mutex_);
    timers_.emplace(clock_->monotonicNow() + delay,
                    Scheduled{std::move(task), Duration(0), std::make_shared<bool>(true)});
}

std::unique_ptr<Timer> ManualMainQueue::scheduleRepeating(Duration interval, Duration tolerance, Task task) {
    auto valid = std::make_shared<bool>(true);
    std::lock_guard lock(mutex_);
    // The tolerance is only recorded for tests to inspect; it has no effect on when timers fire.
    lastTolerance_ = tolerance;
    timers_.emplace(clock_->monotonicNow() + interval, Scheduled{std::move(task), interval, valid});
    return std::make_unique<ManualTimer>(valid);
}

// The task is popped under the lock and run outside it, so a task that calls `async` does not
// deadlock.
bool ManualMainQueue::runOne() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) {
            return false;
        }
        task = std::move(ready_.front());
        ready_.pop_front();
    }
    task();
    return true;
}

void ManualMainQueue::runUntilIdle() {
    while (runOne()) {
    }
}

void ManualMainQueue::fireDue() {
    for (;;) {
        Scheduled entry;
        {
            std::lock_guard lock(mutex_);
            auto it = timers_.begin();
            // `begin` is the earliest due time. Entries with equal times fire in insertion order,
            // because a multimap inserts at the end of an equal range.
            if (it == timers_.end() || it->first > clock_->monotonicNow()) {
                return;
            }
            const auto due = it->first;
            entry = std::move(it->second);
            timers_.erase(it);
            if (!*entry.valid) {
                continue;
            }
            // The repeat is rescheduled from the old due time, not from now, so it does not drift.
            // If the clock is already past several periods, the loop fires each one in turn.
            if (entry.interval.count() > 0) {
                timers_.emplace(due + entry.interval, Scheduled{entry.task, entry.interval, entry.valid});
            }
        }
        entry.task();
        // Work queued by a timer runs before the next timer fires.
        runUntilIdle();
    }
}

void ManualMainQueue::advance(Duration by) {
    runUntilIdle();
    const auto end = clock_->monotonicNow() + by;
    for (;;) {
        std::chrono::steady_clock::time_point next;
        {
            std::lock_guard lock(mutex_);
            // Cancelled entries at the front are dropped here, so the clock never stops at their
            // times.
            while (!timers_.empty() && !*timers_.begin()->second.valid) {
                timers_.erase(timers_.begin());
            }
            if (timers_.empty() || timers_.begin()->first > end) {
                break;
            }
            next = timers_.begin()->first;
        }
        // Example: timers at +5s and +12s with `advance(10s)`. The clock steps to +5s and fires
        // the first timer, then 12s lies past the end, so the loop breaks and the clock finishes
        // at +10s.
        if (next > clock_->monotonicNow()) {
            clock_->advance(std::chrono::duration_cast<Duration>(next - clock_->monotonicNow()));
        }
        fireDue();
    }
    // A zero or negative `by` leaves the clock where it is.
    if (end > clock_->monotonicNow()) {
        clock_->advance(std::chrono::duration_cast<Duration>(end - clock_->monotonicNow()));
    }
    runUntilIdle();
}

// The deadline is real time. Virtual time does not move here, so timers never fire.
bool ManualMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (done()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        // On timeout, the queue is drained once more and `done` is checked a final time before
        // giving up.
        if (!posted_.wait_until(lock, deadline, [this] { return !ready_.empty(); })) {
            lock.unlock();
            runUntilIdle();
            return done();
        }
    }
}

std::size_t ManualMainQueue::pendingTimers() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [due, entry] : timers_) {
        // Cancelled entries stay in the map until they are skipped, so only valid ones are
        // counted.
        n += *entry.valid ? 1 : 0;
    }
    return n;
}

void ManualMainQueue::discardPending() {
    std::deque<Task> ready;
    std::multimap<std::chrono::steady_clock::time_point, Scheduled> timers;
    {
        std::lock_guard lock(mutex_);
        // Swapping in empty containers empties the queue in one step under the lock.
        ready.swap(ready_);
        timers.swap(timers_);
    }
    // Destroyed here, outside the lock: a task's captures may queue or cancel work on the way out.
}

}  // namespace platform::testing
