// The stand-ins of the outside measurement services receive every event the application sends
// them: they hold nothing without a bound, in memory or on disk.

#include <fstream>

#include "Pictavo/Outside/EventRecorder.h"
#include "tests/unit/analytics/AnalyticsTestSupport.h"

namespace analytics_test {
namespace {

using pictavo::EventRecorder;
namespace fs = std::filesystem;

std::size_t lineCount(const fs::path& file) {
    std::ifstream in(file);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

TEST_F(AnalyticsTest, OutsideStandInsKeepTheLatestRecordsAndBoundTheirFiles) {
    EventRecorder recorder("bounds-test.log");
    // About 2,000 bytes a line: the file passes its bound about every 500 records.
    const std::string padding(2000, 'p');
    constexpr std::size_t kRecorded = EventRecorder::kKeptInMemory + 200;
    for (std::size_t i = 0; i < kRecorded; ++i) {
        recorder.record("event", {{"i", i}, {"padding", padding}});
    }
    const auto kept = recorder.records();
    ASSERT_EQ(kept.size(), EventRecorder::kKeptInMemory);
    EXPECT_EQ(kept.front()["i"], kRecorded - EventRecorder::kKeptInMemory);
    EXPECT_EQ(kept.back()["i"], kRecorded - 1);

    EventRecorder::flush();
    const fs::path file = recorder.path();
    const fs::path previous = file.string() + ".1";
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(fs::exists(previous));
    EXPECT_LE(fs::file_size(file), EventRecorder::kMaxFileBytes);
    EXPECT_LE(fs::file_size(previous), EventRecorder::kMaxFileBytes);
    // Only whole files are moved aside: the newest records are all in the current file.
    const std::size_t current = lineCount(file);
    EXPECT_GT(current, 0u);
    EXPECT_LT(current, kRecorded);
}

}  // namespace
}  // namespace analytics_test
