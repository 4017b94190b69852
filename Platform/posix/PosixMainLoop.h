#pragma once

// A plain event loop for programs without a window: the thread that calls run() is the main queue.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Clock.h"
#include "Platform/RunTime.h"

namespace platform::posix {

class PosixMainLoop final : public MainQueue {
  public:
    PosixMainLoop();

    void async(Task task) override;
    void asyncAfter(Duration delay, Task task) override;
    std::unique_ptr<Timer> scheduleRepeating(Duration interval, Duration tolerance, Task task) override;
    bool isMain() const override;

    // Runs the loop on the calling thread until quit(); the calling thread becomes the main thread.
    void run();
    void quit();

  private:
    struct Scheduled {
        Task task;
        Duration interval{0};
        std::shared_ptr<std::atomic<bool>> valid;
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::multimap<std::chrono::steady_clock::time_point, Scheduled> timers_;
    std::thread::id owner_;
    bool quit_ = false;
};

}  // namespace platform::posix
