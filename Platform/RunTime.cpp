/*
 * Holds the switch for thread-contract checks and the report that ends the process, and builds the
 * main queue's blocking sync on top of async.
 */
#include "Platform/RunTime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "Platform/Services.h"

namespace platform {

namespace {

std::atomic<bool>& checksOn() {
    // The environment is read once, on first use; setThreadChecks overrides that value afterwards.
    static std::atomic<bool> on{[] {
        const char* env = std::getenv("LUMORA_CHECK_THREADS");
        return env != nullptr && std::strcmp(env, "1") == 0;
    }()};
    return on;
}

}  // namespace

void setThreadChecks(bool on) {
    checksOn() = on;
}

bool threadChecksOn() {
    return checksOn().load(std::memory_order_relaxed);
}

void threadContractBroken(const char* where, const char* contract) {
    std::fprintf(stderr, "thread contract broken: %s is %s, and was called on another thread\n", where,
                 contract);
    std::fflush(stderr);
    std::abort();
}

void checkMainQueue(const char* where) {
    if (!threadChecksOn()) {
        return;
    }
    // With no main queue installed there is nothing to check against.
    if (const auto& main = services().mainQueue) {
        main->checkMain(where);
    }
}

void MainQueue::sync(const Task& task) {
    if (isMain()) {
        task();
        return;
    }
    // The caller waits on the future until the task has run, so the references it captured stay
    // valid.
    std::promise<void> done;
    auto finished = done.get_future();
    async([&task, &done] {
        task();
        done.set_value();
    });
    finished.wait();
}

}  // namespace platform
