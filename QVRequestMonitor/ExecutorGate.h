#pragma once

// An executor in front of a serial queue whose owner may go away before everyone who was handed the
// executor (the URL loader keeps it for the loads it delivers). Once the owner shuts the gate, late
// work no longer reaches the queue: it is dropped or run on the calling thread.

#include <mutex>

#include "Platform/RunTime.h"
#include "Platform/SerialQueue.h"

namespace qvmonitor {

class ExecutorGate final : public platform::Executor {
  public:
    enum class WhenShut { drop, runInline };

    ExecutorGate(platform::SerialQueue& queue, WhenShut whenShut) : queue_(&queue), whenShut_(whenShut) {}

    void async(platform::Task task) override {
        {
            std::lock_guard lock(mutex_);
            if (queue_ != nullptr) {
                queue_->async(std::move(task));
                return;
            }
        }
        if (whenShut_ == WhenShut::runInline) {
            task();
        }
        // Dropped work is released here, outside the lock.
    }

    // Called by the owner before its queue goes.
    void shut() {
        std::lock_guard lock(mutex_);
        queue_ = nullptr;
    }

  private:
    std::mutex mutex_;
    platform::SerialQueue* queue_;  // not owned; null once shut
    WhenShut whenShut_;
};

}  // namespace qvmonitor
