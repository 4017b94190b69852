#pragma once

// Queues, timers and delayed work: the run time every layer above schedules its work on.

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

using Task = std::function<void()>;
using Duration = std::chrono::milliseconds;

// Anything that runs tasks: the main queue, a serial queue, a background pool.
class Executor {
  public:
    virtual ~Executor() = default;
    virtual void async(Task task) = 0;
};

// A scheduled repeating timer. Destroying the handle invalidates the timer.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// The one main queue: screen work, request handlers, timers and notifications run here.
class MainQueue : public Executor {
  public:
    // Runs `task` once on the main queue after `delay`.
    virtual void asyncAfter(Duration delay, Task task) = 0;
    // Fires `task` every `interval`; the queue may delay a firing by up to `tolerance` to batch wake-ups.
    virtual std::unique_ptr<Timer> scheduleRepeating(Duration interval, Duration tolerance, Task task) = 0;
    // True on the thread that runs the main queue.
    virtual bool isMain() const = 0;
    // Runs `task` on the main queue and waits for it; runs it directly when already on the main queue.
    void sync(const Task& task);
};

}  // namespace platform
