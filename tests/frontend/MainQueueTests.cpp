// The main queue over Qt's event loop: work from any thread runs on the GUI thread, in order, and
// timers stop when their handle says so.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "Platform/qt/QtMainQueue.h"

namespace {

using platform::Duration;
using platform::qt::QtMainQueue;

// Pumps the Qt event loop until the condition holds or 5000 ms pass. Queued work runs only while
// the loop turns, so each test waits here instead of sleeping, and a false result on timeout lets
// ASSERT_TRUE fail instead of hanging.
bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

// Two worker threads post 200 tasks each. Order is checked per thread only, since tasks from the
// two threads may interleave in any way.
TEST(QtMainQueue, RunsWorkFromOtherThreadsOnTheGuiThreadInOrder) {
    auto queue = std::make_shared<QtMainQueue>();
    EXPECT_TRUE(queue->isMain());
    constexpr int kPerThread = 200;
    std::vector<std::pair<int, int>> ran;  // (thread, sequence), touched on the GUI thread only
    bool allOnMain = true;
    std::atomic<bool> threadSawMain{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            // Off the GUI thread isMain must be false; the OR keeps a true seen by either thread.
            threadSawMain = threadSawMain || queue->isMain();
            for (int i = 0; i < kPerThread; ++i) {
                // t and i are captured by value because the loop moves on before the task runs.
                queue->async([&, t, i] {
                    allOnMain = allOnMain && queue->isMain();
                    ran.emplace_back(t, i);
                });
            }
        });
    }
    // The test thread is the GUI thread, so no task can run while it blocks in join; all 400 run
    // later, inside waitFor.
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(waitFor([&] { return ran.size() == 2 * kPerThread; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_FALSE(threadSawMain);
    // next[t] is the sequence expected next from thread t: (0,0),(1,0),(0,1) passes, while (0,1)
    // before (0,0) fails.
    std::vector<int> next(2, 0);
    for (const auto& [t, i] : ran) {
        EXPECT_EQ(i, next[t]++);
    }
}

TEST(QtMainQueue, DelayedWorkFromAnotherThreadWaitsItsDelayFromTheCall) {
    auto queue = std::make_shared<QtMainQueue>();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranAt;
    bool onMain = false;
    std::thread([&] {
        queue->asyncAfter(Duration(80), [&] {
            onMain = queue->isMain();
            ranAt = std::chrono::steady_clock::now();
        });
    }).join();
    ASSERT_TRUE(waitFor([&] { return ranAt != std::chrono::steady_clock::time_point{}; }));
    EXPECT_TRUE(onMain);
    EXPECT_GE(ranAt - start, std::chrono::milliseconds(80));
}

TEST(QtMainQueue, RepeatingTimerStopsWhenInvalidatedFromItsOwnTask) {
    auto queue = std::make_shared<QtMainQueue>();
    int fired = 0;
    std::unique_ptr<platform::Timer> timer;
    // The task reads timer by reference; it is already assigned when the first firing runs,
    // because firings need the loop, which turns only in waitFor.
    timer = queue->scheduleRepeating(Duration(5), Duration(0), [&] {
        if (++fired == 3) {
            timer->invalidate();
        }
    });
    ASSERT_TRUE(waitFor([&] { return fired == 3; }));
    EXPECT_FALSE(timer->isValid());
    // A later marker proves no further firing happened in between.
    bool marker = false;
    // At a 5 ms interval, 60 ms more would give several firings if invalidate had not stopped the
    // timer.
    queue->asyncAfter(Duration(60), [&] { marker = true; });
    ASSERT_TRUE(waitFor([&] { return marker; }));
    EXPECT_EQ(fired, 3);
}

TEST(QtMainQueue, RepeatingTimerScheduledAndDroppedOnOtherThreads) {
    auto queue = std::make_shared<QtMainQueue>();
    std::atomic<int> fired{0};
    std::unique_ptr<platform::Timer> timer;
    std::thread([&] {
        timer = queue->scheduleRepeating(Duration(5), Duration(20), [&] { ++fired; });
    }).join();
    ASSERT_TRUE(waitFor([&] { return fired >= 2; }));
    // Dropping the handle, here on yet another thread, is what stops the timer.
    std::thread([&] { timer.reset(); }).join();
    // Any firing already under way finishes within a turn; after that the count stays.
    bool marker = false;
    // A firing already queued when the handle went may still run; this marker lets it finish
    // before the count is taken.
    queue->asyncAfter(Duration(10), [&] { marker = true; });
    ASSERT_TRUE(waitFor([&] { return marker; }));
    const int settled = fired;
    bool later = false;
    queue->asyncAfter(Duration(80), [&] { later = true; });
    ASSERT_TRUE(waitFor([&] { return later; }));
    EXPECT_EQ(fired, settled);
}

TEST(QtMainQueue, SyncFromAnotherThreadWaitsForTheGuiThread) {
    auto queue = std::make_shared<QtMainQueue>();
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        queue->sync([&] { ranOnMain = queue->isMain(); });
        done = true;
    });
    // sync blocks the worker until the GUI thread runs the task, which happens only while waitFor
    // turns the loop, so joining before this wait would never return.
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

}  // namespace
