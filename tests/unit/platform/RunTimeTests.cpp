/*
 * Tests the run-time pieces under TestPlatform: timers and delayed work on the manual main queue
 * driven by virtual time, thread checks that end the process on a wrong-thread call, SerialQueue
 * ordering, synchronous notification delivery, and FakeDevice's date handling at a fixed UTC
 * offset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/NotificationCenter.h"
#include "Platform/SerialQueue.h"
#include "Platform/testing/TestPlatform.h"

namespace {

using namespace std::chrono_literals;

TEST(RunTime, RepeatingTimerFiresOnVirtualTimeAndStopsWhenReleased) {
    platform::testing::TestPlatform p;
    int fired = 0;
    auto timer = p.mainQueue->scheduleRepeating(10s, 5s, [&] { ++fired; });
    EXPECT_EQ(p.mainQueue->lastTolerance(), 5s);
    p.mainQueue->advance(9999ms);
    EXPECT_EQ(fired, 0);
    p.mainQueue->advance(1ms);
    EXPECT_EQ(fired, 1);
    // The second argument is the tolerance, not the period: after the first fire at 10s, advancing
    // to 40s fires at 20, 30 and 40, bringing the count to 4.
    p.mainQueue->advance(30s);
    EXPECT_EQ(fired, 4);
    // Releasing the returned handle stops the timer.
    timer.reset();
    p.mainQueue->advance(60s);
    EXPECT_EQ(fired, 4);
}

// In tests the threading contracts are checked: a call on the wrong thread ends the process with
// the call's name, so the test that made it fails.
TEST(RunTime, AContractBrokenOnAnotherThreadEndsTheTest) {
    // The threadsafe style runs each death test in a freshly started copy of the test binary,
    // which matters here because the test starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::testing::TestPlatform p;
    p.install();
    ASSERT_TRUE(platform::threadChecksOn());
    p.mainQueue->checkMain("Example::show");  // on the main queue: nothing happens
    EXPECT_DEATH(std::thread([&] { p.mainQueue->checkMain("Example::show"); }).join(),
                 "Example::show is main queue only");
    platform::SerialQueue queue("example.store");
    // The check passes inside the queue's own task, and it aborts, naming the queue, when made
    // from the test thread after the drain.
    queue.async([&] { queue.checkCurrent("Example::store"); });
    queue.drain();
    EXPECT_DEATH(queue.checkCurrent("Example::store"), "Example::store is on the queue example.store");
}

TEST(RunTime, DelayedWorkRunsInDueOrder) {
    platform::testing::TestPlatform p;
    std::vector<int> order;
    p.mainQueue->asyncAfter(3s, [&] { order.push_back(3); });
    // Work queued at 1s for one second later is due at 2s, so it still runs before the 3s job
    // within the same advance.
    p.mainQueue->asyncAfter(1s, [&] {
        order.push_back(1);
        p.mainQueue->asyncAfter(1s, [&] { order.push_back(2); });
    });
    p.mainQueue->advance(5s);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunTime, SerialQueueRunsInOrderOnItsOwnThreadAndDrains) {
    platform::SerialQueue queue("test");
    std::vector<int> seen;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            seen.push_back(i);
            onQueue = onQueue && queue.isCurrent();
        });
    }
    queue.drain();
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(RunTime, NotificationsAreDeliveredSynchronouslyUntilTheObservationEnds) {
    auto center = platform::NotificationCenter::create();
    int count = 0;
    // post calls the observer before returning, only for the matching name, and not after the
    // observation is released.
    auto observation = center->addObserver("n", [&](const platform::Notification& note) {
        EXPECT_EQ(note.userInfo["k"], 1);
        ++count;
    });
    center->post("n", {{"k", 1}});
    center->post("other");
    EXPECT_EQ(count, 1);
    observation.reset();
    center->post("n", {{"k", 1}});
    EXPECT_EQ(count, 1);
}

TEST(RunTime, DatesFormatAndParseInTheDeviceTimeZone) {
    platform::testing::FakeDevice device;
    device.utcOffset = 8 * 3600;
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123LL));
    // The instant is rendered eight hours ahead of UTC, and parsing the same text gives back the
    // same instant, milliseconds included; month 13 and free text give no value.
    EXPECT_EQ(device.formatDate(when, "yyyy-MM-dd HH:mm:ss.SSS"), "2023-11-15 06:13:20.123");
    const auto parsed = device.parseDate("2023-11-15 06:13:20.123", "yyyy-MM-dd HH:mm:ss.SSS");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, when);
    EXPECT_FALSE(device.parseDate("2023-13-15 06:13:20.123", "yyyy-MM-dd HH:mm:ss.SSS").has_value());
    EXPECT_FALSE(device.parseDate("yesterday", "yyyy-MM-dd HH:mm:ss.SSS").has_value());
}

}  // namespace
