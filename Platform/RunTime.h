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

// The threading contracts written on calls ("Main queue only", "on postQueue", "database queue")
// are checked at run time while checks are on, as a sequence checker does: a call on the wrong
// thread then prints which call broke which contract and ends the process, so the test that made
// it fails instead of racing. TestPlatform turns the checks on (every unit, integration and
// front-end test, also in the sanitizer build); the application runs without them unless the
// environment says LUMORA_CHECK_THREADS=1.
void setThreadChecks(bool on);
bool threadChecksOn();
[[noreturn]] void threadContractBroken(const char* where, const char* contract);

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
    // The "main queue only" contract of `where` (a function's name), checked while checks are on.
    void checkMain(const char* where) const {
        if (threadChecksOn() && !isMain()) {
            threadContractBroken(where, "main queue only");
        }
    }
};

// checkMain on the installed services' main queue (nothing when none is installed).
void checkMainQueue(const char* where);

}  // namespace platform
