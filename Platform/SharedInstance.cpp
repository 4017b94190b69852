/*
 * Keeps a process-wide list of reset functions under a mutex; resetAll copies the list and runs
 * the copy newest first.
 */
#include "Platform/SharedInstance.h"

#include <vector>

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::function<void()>> resets;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void SharedInstances::registerReset(std::function<void()> reset) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.resets.push_back(std::move(reset));
}

void SharedInstances::registerResetOnce(std::once_flag& once, std::function<void()> reset) {
    std::call_once(once, [&] { registerReset(std::move(reset)); });
}

void SharedInstances::resetAll() {
    std::vector<std::function<void()>> resets;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Copied so the resets run without the lock: a reset may then register further resets
        // without deadlocking.
        resets = r.resets;
    }
    // Newest first, the reverse of creation, as a process ends its statics.
    for (auto it = resets.rbegin(); it != resets.rend(); ++it) {
        (*it)();
    }
}

}  // namespace platform
