#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/posix/PosixReachability.h"
#include "Platform/testing/TestPlatform.h"

namespace {

using namespace std::chrono_literals;

// The status is decided on the main queue and read from any queue (the analytics and monitor
// queues ask for the network type while they build a record).
TEST(PosixReachability, StatusIsReadableFromOtherQueuesWhileTheMainQueueUpdatesIt) {
    platform::testing::TestPlatform p;
    platform::posix::PosixReachability reachability(p.mainQueue);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            const auto status = reachability.status();
            (void)reachability.radioTechnology();
            EXPECT_GE(static_cast<int>(status), -1);
            EXPECT_LE(static_cast<int>(status), 2);
            ++reads;
        }
    });
    while (reads == 0) {
        std::this_thread::yield();
    }
    reachability.startMonitoring();
    for (int i = 0; i < 3; ++i) {
        p.mainQueue->advance(5s);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(reachability.status(), platform::posix::PosixReachability::probe());
}

}  // namespace
