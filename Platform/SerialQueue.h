#pragma once

// A real thread that runs tasks one at a time, in the order they were queued.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/RunTime.h"

namespace platform {

class SerialQueue final : public Executor {
  public:
    explicit SerialQueue(std::string name);
    ~SerialQueue() override;  // runs what is queued, then stops
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task) override;
    // Blocks until every task queued before the call (and any they queue) has run.
    void drain();
    bool isCurrent() const;
    // The "on this queue" contract of `where` (a function's name), checked while checks are on
    // (setThreadChecks).
    void checkCurrent(const char* where) const {
        if (threadChecksOn() && !isCurrent()) {
            threadContractBroken(where, ("on the queue " + name_).c_str());
        }
    }
    const std::string& name() const { return name_; }

  private:
    void run();

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// A small pool of real threads for background work (photo compression and the like).
class BackgroundQueue final : public Executor {
  public:
    explicit BackgroundQueue(unsigned threads = 2);
    ~BackgroundQueue() override;
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void async(Task task) override;
    void drain();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    unsigned busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace platform
