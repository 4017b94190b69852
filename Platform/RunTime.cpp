#include "Platform/RunTime.h"

#include <future>

namespace platform {

void MainQueue::sync(const Task& task) {
    if (isMain()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&task, &done] {
        task();
        done.set_value();
    });
    finished.wait();
}

}  // namespace platform
