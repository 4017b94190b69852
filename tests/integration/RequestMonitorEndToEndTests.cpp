#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "Pictavo/Managers/LXApiEndpoints.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "brindlestat/QVStats.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;

// The shipped resources with every address pointed at the reference server.
class RequestMonitorEndToEnd : public AppTest {
  protected:
    // The launch starts the request monitor and the analytics client, process-wide services: each
    // test (and each simulated process) starts them afresh.
    RequestMonitorEndToEnd() : AppTest(ReferenceServer::shared().bundle()) { endProcessWideServices(); }
    ~RequestMonitorEndToEnd() override { endProcessWideServices(); }

    static void endProcessWideServices() {
        qvmonitor::QVRequestMonitor::resetForTesting();
        brindlestat::QVStats::resetSharedInstanceForTesting();
    }

    void launch() {
        auto delegate = AppDelegate::create();
        ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(nlohmann::json::object()));
        platform.mainQueue->runUntilIdle();
        ASSERT_TRUE(qvmonitor::QVRequestMonitor::sharedInstance().isStarted());
    }

    // Asks for the home catalogue `count` times through the application's API client.
    void requestHomeTags(int count) {
        int answered = 0;
        const auto url = LXServerConfiger::shareInstance().getServerUrl(LXApiName::HomeTagList);
        for (int i = 0; i < count; ++i) {
            LXSessionManager::shareInstance().GET(
                url, LXSessionManager::shareInstance().requestParameters(),
                [&](const LXSessionTask&, const std::optional<nlohmann::json>&) { ++answered; },
                [&](const LXSessionTask&, const LXSessionError&) { ++answered; });
        }
        ASSERT_TRUE(platform.mainQueue->runUntil([&] { return answered == count; }));
        ASSERT_TRUE(qvmonitor::QVRequestMonitor::waitUntilIdle());
    }

    // The monitor batches the server stored for this test's device, oldest first. The monitor is
    // idle first (every upload answered), so the server has stored all it will.
    std::vector<nlohmann::json> batchesOfThisDevice() {
        EXPECT_TRUE(qvmonitor::QVRequestMonitor::waitUntilIdle());
        const auto idfa = LXAccountManager::shareInstance().IDFA();
        std::vector<nlohmann::json> mine;
        const auto answer = ReferenceServer::shared().getJson("/admin/monitor?afterBatch=0&limit=10000");
        if (answer && answer->contains("data")) {
            for (const auto& batch : (*answer)["data"]["batches"]) {
                if (batch["fields"].value("idfa", "") == idfa) {
                    mine.push_back(batch);
                }
            }
        }
        return mine;
    }

    static nlohmann::json eventsOf(const nlohmann::json& batch) {
        // The raw multipart body as the server received it; its "batchLog" part is the event list.
        const std::string raw = batch["raw"];
        const std::string start = "name=\"batchLog\"\r\n\r\n";
        const auto from = raw.find(start) + start.size();
        return nlohmann::json::parse(raw.substr(from, raw.find("\r\n", from) - from), nullptr, false);
    }
};

TEST_F(RequestMonitorEndToEnd, TheApplicationsRequestsArriveInBatchesOfThreeAndTheRestAfterARestart) {
    launch();
    requestHomeTags(5);

    auto batches = batchesOfThisDevice();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["eventCount"], 3);
    const auto& fields = batches[0]["fields"];
    EXPECT_EQ(fields["vendor"], "Appstore");
    EXPECT_EQ(fields["product"], "Pictavo-iOS");
    EXPECT_EQ(fields["mid"], "17.2");
    EXPECT_EQ(fields["model"], "iPhone15,2");
    EXPECT_EQ(fields["keyfrom"], "pictavo." + LXAppVersion() + ".iphonepro");
    const auto events = eventsOf(batches[0]);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& event : events) {
        EXPECT_EQ(event["api"], "home_tags");
        EXPECT_EQ(event["result"], "Succeed");
        EXPECT_EQ(event["httpCode"], "200");
        EXPECT_EQ(event["network"], "wifi");
    }

    // A new process over the same data: the two events left over go out one per request at start.
    endProcessWideServices();
    restartProcess();
    launch();
    ASSERT_TRUE(qvmonitor::QVRequestMonitor::waitUntilIdle());
    batches = batchesOfThisDevice();
    ASSERT_EQ(batches.size(), 3u);
    for (std::size_t i = 1; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i]["eventCount"], 1);
        EXPECT_EQ(eventsOf(batches[i])[0]["api"], "home_tags");
    }
}

}  // namespace
}  // namespace pictavo::testing
