/*
 * Runs tasks on threads of its own. SerialQueue has one thread that takes tasks from a deque in
 * the order they were queued; BackgroundQueue has several threads taking from one shared deque. In
 * both, async appends under the mutex and wakes a worker. The worker pops a task, runs it with the
 * lock released, then relocks and signals idle_ once nothing is queued or running, which is what
 * drain waits for. Destruction sets stopping_, and workers leave only when the deque is empty, so
 * tasks already queued still run.
 */
#include "Platform/SerialQueue.h"

namespace platform {

// The thread starts only after every member it reads has been built, because thread_ is declared
// last.
SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::drain() {
    std::unique_lock lock(mutex_);
    // Called from a task on this same queue, it never returns, since running_ stays true for that
    // task.
    idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            return;  // stopping and nothing left
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        task();
        // The task and its captures are destroyed before relocking, while running_ still holds
        // drain off.
        task = nullptr;
        lock.lock();
        running_ = false;
        if (tasks_.empty()) {
            idle_.notify_all();
        }
    }
}

BackgroundQueue::BackgroundQueue(unsigned threads) {
    if (threads == 0) {
        threads = 1;
    }
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

BackgroundQueue::~BackgroundQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        t.join();
    }
}

void BackgroundQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void BackgroundQueue::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
}

void BackgroundQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            return;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --busy_;
        if (tasks_.empty() && busy_ == 0) {
            idle_.notify_all();
        }
    }
}

}  // namespace platform
