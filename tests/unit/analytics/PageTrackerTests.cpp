#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/testing/TestPlatform.h"
#include "brindlestat/QVStatsPageTracker.h"

namespace {

using brindlestat::QVStatsClientEvent;
using brindlestat::QVStatsPageTracker;

// Two threads track their own page over and over, each page carrying its own name as an attribute.
// Every duration record is built from one moment of the tracker: the page it names is the page whose
// attributes it carries, whichever thread ended it.
TEST(QVStatsPageTrackerTest, RecordsAreConsistentWhileTwoThreadsTrackPagesAtOnce) {
    platform::testing::TestPlatform platform;
    platform.install();
    QVStatsPageTracker tracker;
    std::mutex recordsMutex;
    std::vector<QVStatsClientEvent> records;
    const auto keep = [&](QVStatsPageTracker::Outcome outcome) {
        if (outcome.record) {
            std::lock_guard lock(recordsMutex);
            records.push_back(std::move(*outcome.record));
        }
    };
    const auto track = [&](const std::string& page) {
        const nlohmann::json attributes{{"page", page}};
        for (int i = 0; i < 20000; ++i) {
            keep(tracker.start(page, attributes, 1000.0 + i));
            keep(tracker.end(page, attributes, 1000.5 + i));
        }
    };
    std::thread a(track, "A");
    std::thread b(track, "B");
    a.join();
    b.join();
    ASSERT_GE(records.size(), 20000u);
    std::size_t mixed = 0;
    for (const auto& record : records) {
        const auto& content = record.userParams;
        if (content.value("duration_target", "") != content["ex"].value("page", "?")) {
            ++mixed;
        }
    }
    EXPECT_EQ(mixed, 0u) << "records named one page and carried another's attributes";
}

}  // namespace
