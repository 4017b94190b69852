#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brindlestat/QVStatsPendingRecords.h"

namespace {

using brindlestat::QVStatsClientEvent;
using brindlestat::QVStatsPendingRecords;
using nlohmann::json;
using namespace std::chrono_literals;

QVStatsClientEvent numbered(int n, bool cacheable = true) {
    QVStatsClientEvent record;
    record.isCachable = cacheable;
    record.userParams = {{"event_id", "e"}, {"n", n}};
    return record;
}

std::vector<int> numbers(const std::vector<QVStatsClientEvent>& records) {
    std::vector<int> out;
    for (const auto& record : records) {
        out.push_back(record.userParams.value("n", -1));
    }
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int n = from; n < to; ++n) {
        out.push_back(n);
    }
    return out;
}

// A ring of 8 slots (limit 4). Records added while a batch is being committed, and past the ring's
// end into its overflow, come back once each and in the order they were added.
TEST(QVStatsPendingRecordsTest, RecordsComeBackOnceInTheOrderTheyCameAcrossTheRingAndItsOverflow) {
    QVStatsPendingRecords pending(4);
    int next = 0;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const auto added = pending.add(numbered(next++), nullptr, false, 0ms);
            EXPECT_FALSE(added.stalledNow);
        }
    };
    add(3);
    EXPECT_EQ(pending.state().records, 3u);
    auto batch = pending.take();
    EXPECT_EQ(numbers(batch), range(0, 3));
    EXPECT_EQ(pending.state().records, 0u);
    // Three slots are held by the batch being committed: five more fit, the other seven overflow,
    // and one added after the overflow started follows it even once the ring has room.
    add(12);
    pending.release();
    add(1);
    EXPECT_EQ(pending.state().records, 13u);
    EXPECT_EQ(numbers(pending.take()), range(3, 16));
    pending.release();
    // Many times round the ring.
    for (int round = 0; round < 10; ++round) {
        const int first = next;
        add(5);
        EXPECT_EQ(numbers(pending.take()), range(first, first + 5));
        pending.release();
    }
    EXPECT_TRUE(pending.take().empty());
    pending.release();
}

TEST(QVStatsPendingRecordsTest, AnExKeptApartIsTheRecordsExWhenTakenAndTheCacheableFlagIsKept) {
    QVStatsPendingRecords pending(4);
    const json ex = {{"value", "photos"}, {"list", {1, "two", nullptr}}};
    pending.add(numbered(1, false), &ex, false, 0ms);
    pending.add(numbered(2, true), nullptr, false, 0ms);
    const auto batch = pending.take();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].userParams, json({{"event_id", "e"}, {"n", 1}, {"ex", ex}}));
    EXPECT_FALSE(batch[0].isCachable);
    EXPECT_EQ(batch[1].userParams, json({{"event_id", "e"}, {"n", 2}}));
    EXPECT_TRUE(batch[1].isCachable);
    pending.release();
}

// At the limit a caller that may wait does so until a batch is released; when the wait runs out the
// store counts as stalled and nobody waits again until the next release.
TEST(QVStatsPendingRecordsTest, AtTheLimitCallersWaitForAReleaseAndAStallStopsTheWaiting) {
    QVStatsPendingRecords pending(2);
    EXPECT_TRUE(pending.add(numbered(0), nullptr, true, 10s).first);
    EXPECT_FALSE(pending.add(numbered(1), nullptr, true, 10s).first);

    std::thread releaser([&] {
        while (pending.state().waiting == 0) {
            std::this_thread::yield();
        }
        EXPECT_EQ(numbers(pending.take()), range(0, 2));
        pending.release();
    });
    const auto added = pending.add(numbered(2), nullptr, true, 10s);
    releaser.join();
    EXPECT_FALSE(added.stalledNow);
    EXPECT_TRUE(added.first);

    pending.add(numbered(3), nullptr, true, 10s);
    EXPECT_TRUE(pending.add(numbered(4), nullptr, true, 20ms).stalledNow);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pending.add(numbered(5), nullptr, true, 10s).stalledNow);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "waited although the store stalled";
    EXPECT_EQ(numbers(pending.take()), range(2, 6));
    pending.release();
}

}  // namespace
