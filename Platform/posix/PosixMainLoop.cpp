/*
 * A single-thread loop. async adds work to a ready deque, and delayed and repeating work go into a
 * multimap keyed by due time; each call wakes run() through the condition variable. run() holds
 * the mutex except while a task runs. It empties ready tasks before timers and sleeps until the
 * earliest due time or a notify. Each timer entry shares an atomic flag with its handle, so
 * invalidating the handle drops the entry once it reaches the front.
 */
#include "Platform/posix/PosixMainLoop.h"

#include <atomic>

namespace platform::posix {

namespace {
class LoopTimer final : public Timer {
  public:
    explicit LoopTimer(std::shared_ptr<std::atomic<bool>> valid) : valid_(std::move(valid)) {}
    // Destroying the handle cancels the timer through the shared flag.
    ~LoopTimer() override { invalidate(); }
    void invalidate() override { *valid_ = false; }
    bool isValid() const override { return *valid_; }

  private:
    std::shared_ptr<std::atomic<bool>> valid_;
};
}  // namespace

PosixMainLoop::PosixMainLoop() : owner_(std::this_thread::get_id()) {}

void PosixMainLoop::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void PosixMainLoop::asyncAfter(Duration delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(std::chrono::steady_clock::now() + delay,
                        Scheduled{std::move(task), Duration(0), std::make_shared<std::atomic<bool>>(true)});
    }
    wake_.notify_one();
}

std::unique_ptr<Timer> PosixMainLoop::scheduleRepeating(Duration interval, Duration tolerance, Task task) {
    // The tolerance lets the loop fire late; this loop fires on time, which is within any tolerance.
    (void)tolerance;
    auto valid = std::make_shared<std::atomic<bool>>(true);
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(std::chrono::steady_clock::now() + interval,
                        Scheduled{std::move(task), interval, valid});
    }
    wake_.notify_one();
    return std::make_unique<LoopTimer>(valid);
}

bool PosixMainLoop::isMain() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == owner_;
}

void PosixMainLoop::run() {
    std::unique_lock lock(mutex_);
    // The thread that calls run() replaces the constructing thread as owner, so isMain() follows
    // it.
    owner_ = std::this_thread::get_id();
    quit_ = false;
    while (!quit_) {
        if (!ready_.empty()) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            // Unlocked while the task runs, so the task can post more work or call quit without
            // deadlock.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (!timers_.empty()) {
            auto it = timers_.begin();
            if (!*it->second.valid) {
                timers_.erase(it);
                continue;
            }
            if (it->first <= std::chrono::steady_clock::now()) {
                Scheduled entry = std::move(it->second);
                const auto due = it->first;
                timers_.erase(it);
                if (entry.interval.count() > 0) {
                    // The next due time counts from this one, not from now, so a late firing does
                    // not shift the schedule. The task is copied because the entry's own copy runs
                    // below.
                    timers_.emplace(due + entry.interval, Scheduled{entry.task, entry.interval, entry.valid});
                }
                lock.unlock();
                entry.task();
                lock.lock();
                continue;
            }
            // A new task or an earlier timer wakes it early, and the loop checks again from the
            // top.
            wake_.wait_until(lock, it->first);
            continue;
        }
        wake_.wait(lock);
    }
}

void PosixMainLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
}

}  // namespace platform::posix
