// Delivery under a collector that hangs, refuses or answers from its own thread: storing never
// waits behind the network, one upload at a time, a refused record does not hold up the rest, and
// the client goes away at once whatever the collector does.

#include <atomic>
#include <future>

#include "brindlestat/QVStatsUploadDecision.h"
#include "brindlestat/QVStatsUploader.h"
#include "tests/unit/analytics/AnalyticsTestSupport.h"

namespace analytics_test {
namespace {

using brindlestat::QVStats;
using nlohmann::json;
using namespace std::chrono_literals;

class DeliveryTest : public AnalyticsTest {
  protected:
    // Runs `work` on a thread of its own; false when it did not end within `limit`. A hanging
    // request is then let go, again and again, so that the work can end and the test goes on.
    bool endsWithin(std::chrono::seconds limit, const std::function<void()>& work) {
        auto done = std::make_shared<std::promise<void>>();
        auto ended = done->get_future();
        std::thread runner([work, done] {
            work();
            done->set_value();
        });
        const bool inTime = ended.wait_for(limit) == std::future_status::ready;
        while (ended.wait_for(10ms) != std::future_status::ready) {
            loader->releaseAll();
        }
        runner.join();
        return inTime;
    }

    // The shared client set up like the application, without waiting for the first upload.
    std::shared_ptr<QVStats> startClient(std::int64_t uploadMinNum = 1) {
        auto client = QVStats::sharedInstance();
        client->setup([&](QVStats& stats) {
            stats.setReceiverUrl("http://collector.test/sdk-log");
            stats.setUploadMinNum(uploadMinNum);
        });
        return client;
    }

    // Event names of every upload answered 200, in order.
    std::vector<std::string> delivered() {
        std::vector<std::string> names;
        for (const auto& upload : loader->requests()) {
            if (upload.answer.isResponse(200)) {
                const json document = uploadDocument(upload.body);
                for (const auto& record : document["batchLog"]) {
                    names.push_back(record["event_id"].get<std::string>());
                }
            }
        }
        return names;
    }
};

TEST_F(DeliveryTest, ACollectorThatNeverAnswersHoldsUpNothingAndExitIsImmediate) {
    loader->answerOthers(Answer::hang());
    auto client = startClient();
    EXPECT_TRUE(endsWithin(10s, [&] {
        for (int i = 0; i < 100; ++i) {
            client->onEvent("e" + std::to_string(i), nullptr);
        }
        client->postQueue()->drain();
    })) << "storing waited behind the upload";
    EXPECT_EQ(stored().size(), 101u);  // "sdk_app_started" and the 100

    // An hour of periodic checks, with ten events logged between two of them, while the first
    // upload still hangs: no second request, nothing waits in memory, everything is stored.
    for (int check = 0; check < 360; ++check) {
        for (int i = 0; i < 10; ++i) {
            client->onEvent("hour", {{"check", check}});
        }
        platform.mainQueue->advance(10s);
    }
    EXPECT_TRUE(endsWithin(10s, [&] { client->postQueue()->drain(); }));
    EXPECT_TRUE(loader->waitForRequests(1));
    EXPECT_EQ(loader->requests().size(), 1u);
    EXPECT_EQ(client->pendingState().records, 0u);
    constexpr std::size_t kAll = 101 + 3600;
    EXPECT_EQ(stored().size(), kAll);

    client.reset();
    EXPECT_TRUE(endsWithin(2s, [] { QVStats::resetSharedInstanceForTesting(); })) << "exit waited";
    EXPECT_EQ(loader->heldDropped(), 1);
    EXPECT_EQ(stored().size(), kAll);

    // The next run delivers everything.
    restartProcess();
    loader->answerOthers(Answer::withStatus(200));
    auto next = setUpClient();
    // A batch is at most 200 records: each upload sends the next.
    for (int upload = 0; upload < 30 && !stored().empty(); ++upload) {
        next->forceUpload();
        drain();
    }
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(delivered().size(), kAll + 1);
}

TEST_F(DeliveryTest, RecordsLoggedDuringAnUploadAreStoredAndSentByTheNextOne) {
    loader->answerNext(Answer::hang());
    auto client = startClient();
    ASSERT_TRUE(loader->waitForRequests(1));
    client->onEvent("meanwhile", nullptr);
    client->postQueue()->drain();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"sdk_app_started", "meanwhile"}));

    loader->releaseAll();  // the first upload fails; the periodic check tries again
    drain();
    platform.mainQueue->advance(10s);
    drain();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(delivered(), (std::vector<std::string>{"sdk_app_started", "meanwhile"}));
}

TEST_F(DeliveryTest, StoringNeverWaitsForAnUploadBeingPrepared) {
    auto client = startClient();
    drain();
    // The refresh callback runs while an upload is prepared: this one holds the first preparation.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    client->setUpdateGlobalPropsCallback([&entered, &first, released](json&, QVStats::Headers&) {
        if (first.exchange(false)) {
            entered.set_value();
            released.wait();
        }
    });
    client->onEvent("first", nullptr);  // uploaded at once (uploadMinNum 1)
    entered.get_future().wait();

    auto logging = std::async(std::launch::async, [&] {
        client->onEvent("meanwhile", nullptr);
        client->postQueue()->drain();
    });
    const bool inTime = logging.wait_for(5s) == std::future_status::ready;
    release.set_value();
    logging.wait();
    EXPECT_TRUE(inTime) << "the commit waited for the upload's preparation";
    drain();
    client->forceUpload();
    drain();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(delivered(), (std::vector<std::string>{"sdk_app_started", "first", "meanwhile"}));
}

TEST_F(DeliveryTest, ABurstFasterThanTheStoreWaitsForItsCommitInsteadOfPilingUpInMemory) {
    platform.reachability->statusValue = platform::ReachabilityStatus::NotReachable;
    auto client = setUpClient();
    // The store is busy with a long commit: postQueue runs nothing until it is released.
    std::promise<void> release;
    auto released = release.get_future().share();
    client->postQueue()->async([released] { released.wait(); });

    constexpr std::size_t kBound = QVStats::kMaxPendingRecords;
    constexpr std::size_t kLogged = kBound + 5;
    std::atomic<bool> loggerDone{false};
    std::thread logger([&] {
        for (std::size_t i = 0; i < kLogged; ++i) {
            client->onEvent("burst", {{"i", i}});
        }
        loggerDone = true;
    });
    // The logger either ends (records pile up in memory) or waits with the bound reached.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!loggerDone && client->pendingState().waiting == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    const auto state = client->pendingState();
    EXPECT_FALSE(loggerDone) << "every record of the burst was accepted into memory";
    EXPECT_EQ(state.records, kBound);
    EXPECT_EQ(state.waiting, 1u);

    release.set_value();
    logger.join();
    drain();
    EXPECT_EQ(stored().size(), kLogged + 1);  // and "sdk_app_started"
    EXPECT_EQ(client->pendingState().records, 0u);
}

TEST_F(DeliveryTest, TheAnswerIsHandledOnThePostQueueNotOnTheHttpEnginesThread) {
    loader->deliverFromOwnThread();
    auto client = setUpClient();
    client->onEvent("e", nullptr);
    drain();
    std::thread::id postQueueThread;
    client->postQueue()->async([&] { postQueueThread = std::this_thread::get_id(); });
    drain();
    ASSERT_FALSE(loader->deliveryThreads().empty());
    for (const auto& thread : loader->deliveryThreads()) {
        EXPECT_EQ(thread, postQueueThread);
    }
    EXPECT_TRUE(stored().empty());
}

TEST_F(DeliveryTest, ARefusedRecordIsSetAsideAndEverythingElseIsDelivered) {
    for (const int status : {400, 413, 422}) {
        SCOPED_TRACE(status);
        restartProcess();
        loader->clearRequests();
        platform::Console::shared().clear();
        loader->decideWith([status](const platform::UrlRequest& request) {
            return request.body.find("poison") != std::string::npos ? Answer::withStatus(status)
                                                                    : Answer::withStatus(200);
        });
        platform.reachability->statusValue = platform::ReachabilityStatus::NotReachable;
        auto client = setUpClient([](QVStats& stats) { stats.setUploadMinNum(50); });
        std::vector<std::string> expected{"sdk_app_started"};
        for (int i = 0; i < 40; ++i) {
            client->onEvent("e" + std::to_string(i), i == 26 ? json{{"bad", "poison"}} : json());
            if (i != 26) {
                expected.push_back("e" + std::to_string(i));
            }
        }
        drain();
        platform.reachability->statusValue = platform::ReachabilityStatus::ViaWiFi;
        client->forceUpload();
        drain();
        EXPECT_TRUE(stored().empty());
        EXPECT_EQ(delivered(), expected);  // in order, each once
        EXPECT_TRUE(platform::Console::shared().contains("set aside"));
        // Found by halving: two requests a level, far fewer than one per record.
        EXPECT_LE(loader->requests().size(), 14u);
        client->onEvent("after", nullptr);
        client->forceUpload();
        drain();
        ASSERT_FALSE(delivered().empty());
        EXPECT_EQ(delivered().back(), "after");
    }
}

// An upload reads the client's parameters once, when it starts: the halves of a refused batch carry
// what the whole one did, even when the parameters change while they are being sent.
TEST_F(DeliveryTest, EveryPartOfAnUploadCarriesTheParametersItStartedWith) {
    std::atomic<int> seen{0};
    std::shared_ptr<QVStats> client;
    loader->decideWith([&](const platform::UrlRequest& request) {
        if (++seen == 1) {
            client->setKeyfrom("changed-while-sending");
        }
        return request.body.find("poison") != std::string::npos ? Answer::withStatus(400)
                                                                : Answer::withStatus(200);
    });
    platform.reachability->statusValue = platform::ReachabilityStatus::NotReachable;
    client = setUpClient([](QVStats& stats) {
        stats.setUploadMinNum(50);
        stats.setKeyfrom("at-start");
    });
    for (int i = 0; i < 8; ++i) {
        client->onEvent("e" + std::to_string(i), i == 5 ? json{{"bad", "poison"}} : json());
    }
    drain();
    platform.reachability->statusValue = platform::ReachabilityStatus::ViaWiFi;
    client->forceUpload();
    drain();
    const auto requests = loader->requests();
    ASSERT_GE(requests.size(), 3u);  // the whole batch, then its halves
    for (const auto& upload : requests) {
        EXPECT_EQ(uploadDocument(upload.body)["keyfrom"], "at-start");
    }
}

TEST_F(DeliveryTest, RetryableAnswersKeepTheWholeBatch) {
    std::size_t launches = 0;
    for (const int status : {408, 429, 500, 503}) {
        SCOPED_TRACE(status);
        restartProcess();
        loader->clearRequests();
        loader->answerOthers(Answer::withStatus(status));
        auto client = setUpClient();
        client->onEvent("kept", nullptr);
        drain();
        // Each launch adds its two records; nothing of an earlier launch went either.
        ++launches;
        const auto names = storedNames();
        ASSERT_EQ(names.size(), 2 * launches);
        EXPECT_EQ(names.back(), "kept");
        EXPECT_FALSE(platform::Console::shared().contains("set aside"));
    }
}

TEST_F(DeliveryTest, OversizedAndDeeplyNestedRecordsAreCutWhenLogged) {
    platform.reachability->statusValue = platform::ReachabilityStatus::NotReachable;
    auto client = setUpClient();
    json deep = "leaf";
    for (int i = 0; i < 100; ++i) {
        deep = json{{"d", deep}};
    }
    // "é" is two bytes: the cut must not split it.
    std::string longText(brindlestat::QVStatsClientEvent::kMaxTextBytes - 1, 'x');
    longText += "é and more";
    client->onEvent("deep", {{"tree", deep}});
    client->onEvent("long", {{"text", longText}});
    json wide = json::object();
    for (int i = 0; i < 20; ++i) {
        wide["k" + std::to_string(i)] = std::string(10000, 'w');
    }
    client->onEvent("wide", wide);
    client->onEvent("plain", {{"k", "v"}});
    drain();
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 5u);

    int depth = 0;
    for (const json* node = &rows[1].params["ex"]["tree"]; node->is_object(); node = &(*node)["d"]) {
        ++depth;
    }
    EXPECT_LE(depth, static_cast<int>(brindlestat::QVStatsClientEvent::kMaxDepth));
    const auto text = rows[2].params["ex"]["text"].get<std::string>();
    EXPECT_EQ(text, std::string(brindlestat::QVStatsClientEvent::kMaxTextBytes - 1, 'x'));
    EXPECT_EQ(rows[3].params["event_id"], "wide");
    EXPECT_EQ(rows[3].params["ex"], json({{"cut", "record too large"}}));
    EXPECT_EQ(rows[4].params["ex"], json({{"k", "v"}}));
    EXPECT_TRUE(platform::Console::shared().contains("record \"deep\" cut"));
    EXPECT_TRUE(platform::Console::shared().contains("record \"long\" cut"));
    EXPECT_TRUE(platform::Console::shared().contains("record \"wide\" cut"));
}

TEST_F(DeliveryTest, AMissingTableIsCreatedAgain) {
    auto client = setUpClient();
    loader->answerOthers(Answer::withStatus(500));
    executeSql(dbPath(), "drop table trans_logs;");
    client->onEvent("after-drop", nullptr);
    drain();
    EXPECT_EQ(storedNames(), std::vector<std::string>{"after-drop"});
}

TEST_F(DeliveryTest, ARefreshCallbackThatThrowsOrBreaksTheParametersDoesNotStopUploads) {
    auto client = setUpClient();
    const std::vector<QVStats::GlobalPropsCallback> callbacks{
        [](json& params, QVStats::Headers&) {
            params = json::array({1, 2});
        },
        [](json&, QVStats::Headers&) { throw std::runtime_error("refresh failed"); },
    };
    for (const auto& callback : callbacks) {
        client->setUpdateGlobalPropsCallback(callback);
        client->onEvent("e", nullptr);
        drain();
        EXPECT_TRUE(stored().empty());
        EXPECT_TRUE(client->userParams().is_object());
    }
    client->updateGlobalProps([](json& params, QVStats::Headers&) { params = "text"; });
    EXPECT_TRUE(client->userParams().is_object());
    client->setUpdateGlobalPropsCallback(nullptr);
}

TEST(UploadDecisionTest, FollowsCountConnectionIntervalAndUrgentRecords) {
    using brindlestat::shouldUpload;
    using brindlestat::UploadConnection;
    const brindlestat::UploadSettings settings{50, 30, 60};
    struct Case {
        std::int64_t all, notCacheable;
        UploadConnection connection;
        double since;
        bool upload;
    };
    const Case cases[] = {
        {0, 0, UploadConnection::WiFi, 1000, false},    // nothing stored
        {100, 0, UploadConnection::None, 1000, false},  // offline
        {51, 0, UploadConnection::WiFi, 0, true},       // more than uploadMinNum
        {50, 0, UploadConnection::WiFi, 0, false},      // not more
        {3, 0, UploadConnection::WiFi, 31, true},       // Wi-Fi interval passed
        {3, 0, UploadConnection::WiFi, 29, false},      //
        {3, 0, UploadConnection::Cellular, 59, false},  // cellular interval
        {3, 0, UploadConnection::Cellular, 61, true},   //
        {3, 1, UploadConnection::Cellular, 0, true},    // an urgent record waits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shouldUpload({c.all, c.notCacheable}, c.connection, c.since, settings), c.upload)
            << c.all << " " << c.notCacheable << " " << static_cast<int>(c.connection) << " " << c.since;
    }
}

}  // namespace
}  // namespace analytics_test
