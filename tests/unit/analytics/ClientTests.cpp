/*
 * Unit tests for the QVStats analytics client, run against the AnalyticsTest fixture's simulated
 * platform: a manually advanced main queue, a settable reachability status, a loader that records
 * every upload request and answers it as told, and the real SQLite store on disk. Each test sets
 * up the shared client, logs records, calls drain() before checking results, and then reads back
 * what was stored (stored()), what was sent (loader->requests(), decoded with uploadDocument), and
 * what reached the console or the alerts. Together they pin down the configuration bounds, when an
 * upload starts, store trimming, page and foreground timing, sign-in, event id inference, record
 * sanitizing and the delete-only-on-200 rule.
 */
#include <cmath>
#include <fstream>
#include <limits>

#include "brindlestat/QVStatsClientQueryEvent.h"
#include "brindlestat/QVStatsUploader.h"
#include "tests/unit/analytics/AnalyticsTestSupport.h"

namespace analytics_test {
namespace {

using brindlestat::QVStats;
using brindlestat::QVStatsClientEvent;
using nlohmann::json;
using platform::ReachabilityStatus;
using namespace std::chrono_literals;

// Adds helpers that turn the fixture's recorded uploads and stored rows into values a test can
// compare directly.
class QVStatsTest : public AnalyticsTest {
  protected:
    // Event names of every upload the collection service received, one list per upload.
    std::vector<std::vector<std::string>> uploadedNames() {
        std::vector<std::vector<std::string>> names;
        for (const auto& upload : loader->requests()) {
            std::vector<std::string> batch;
            // Each request body is decoded with uploadDocument; the records of one upload sit in
            // its "batchLog" array, and each record's name is in "event_id".
            const json document = uploadDocument(upload.body);
            for (const auto& record : document["batchLog"]) {
                batch.push_back(record["event_id"].get<std::string>());
            }
            // An upload whose batchLog is empty still adds an empty list, so the outer size always
            // equals the number of requests.
            names.push_back(batch);
        }
        return names;
    }

    // Params of the newest stored row; the empty check avoids calling back() on an empty vector
    // and yields a null json instead.
    json lastStored() {
        const auto rows = stored();
        return rows.empty() ? json() : rows.back().params;
    }

    // Reads the platform clock, which mainQueue->advance moves forward, so expected times can be
    // computed from it.
    double nowSeconds() const { return platform.clock->secondsSince1970(); }
};

// Without debug mode, out-of-range settings are raised silently: 0 becomes 1, and 10 s becomes 60
// s for cellular and 30 s for Wi-Fi.
TEST_F(QVStatsTest, SetupRaisesTheConfigurationToItsBounds) {
    auto client = setUpClient([](QVStats& stats) {
        stats.setUploadMinNum(0);
        stats.setUploadIntervalGPRSSecs(10);
        stats.setUploadIntervalWIFISecs(10);
    });
    EXPECT_TRUE(client->inited());
    EXPECT_EQ(client->uploadMinNum(), 1);
    EXPECT_EQ(client->uploadIntervalGPRSSecs(), 60);
    EXPECT_EQ(client->uploadIntervalWIFISecs(), 30);
    EXPECT_FALSE(platform::Console::shared().contains("warn: uploadMinNum"));  // only in debug mode
}

// -3, NaN and 29.9 are all treated as below their bounds; NaN is not left through even though
// every comparison with it is false, as the 60 s result shows.
TEST_F(QVStatsTest, SetupInDebugModeWarnsAboutEachCorrectionInOrder) {
    auto client = setUpClient([](QVStats& stats) {
        stats.setDebugMode(true);
        stats.setUploadMinNum(-3);
        stats.setUploadIntervalGPRSSecs(std::nan(""));
        stats.setUploadIntervalWIFISecs(29.9);
    });
    const auto lines = platform::Console::shared().lines();
    // Index of the first console line equal to text, or lines.size() when it is absent; with the
    // two ordering checks, the last bound check proves all three warnings were printed.
    const auto at = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    const auto first = at("warn: uploadMinNum must be greater or equal than 1");
    const auto second = at("warn: uploadIntervalGPRSSecs must be greater or equal than 60");
    const auto third = at("warn: uploadIntervalWIFISecs must be greater or equal than 30");
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, static_cast<long>(lines.size()));
    EXPECT_EQ(client->uploadIntervalGPRSSecs(), 60);
    // Debug mode also prints each logged record, including the sdk_app_started record that setup
    // logs on its own.
    EXPECT_TRUE(platform::Console::shared().contains("logContent: {\"event_id\":\"sdk_app_started\""));
}

// Global params, global headers and keyfrom all end up in the client's maps; keyfrom is stored
// both as a property and under "keyfrom" in userParams.
TEST_F(QVStatsTest, SetupMergesGlobalMapsObservesTheLifecycleAndStartsTheCheckTimer) {
    auto client = setUpClient([](QVStats& stats) {
        stats.setGlobalParams(json{{"channel", "store"}});
        stats.setGlobalHeaders(QVStats::Headers{{"X-App", "pictavo"}});
        stats.setKeyfrom("pictavo.2.3.0");
    });
    EXPECT_EQ(client->userParams()["channel"], "store");
    EXPECT_EQ(client->userParams()["keyfrom"], "pictavo.2.3.0");
    EXPECT_EQ(client->keyfrom(), "pictavo.2.3.0");
    EXPECT_EQ(client->userHeaders().at("X-App"), "pictavo");
    // Setup schedules exactly one periodic check timer, with a 5 s tolerance.
    EXPECT_EQ(platform.mainQueue->pendingTimers(), 1u);
    EXPECT_EQ(platform.mainQueue->lastTolerance(), 5s);
    // "sdk_app_started" is logged and uploaded at once.
    EXPECT_EQ(uploadedNames(), (std::vector<std::vector<std::string>>{{"sdk_app_started"}}));
    const auto uploads = loader->requests();
    const auto& upload = uploads.at(0);
    EXPECT_EQ(upload.url, "http://collector.test/sdk-log");
    // The global header must be among the headers actually sent, not only in userHeaders().
    const auto header = std::find(upload.headers.begin(), upload.headers.end(),
                                  std::pair<std::string, std::string>{"X-App", "pictavo"});
    EXPECT_NE(header, upload.headers.end());
    // Global params are merged into the top level of the uploaded document, beside batchLog.
    EXPECT_EQ(uploadDocument(upload.body)["channel"], "store");
    EXPECT_TRUE(stored().empty());  // deleted after the 200
}

// setup(nullptr) leaves the client uninitialised, and every logging, tracking, sign-in and upload
// call afterwards only warns: nothing is stored, sent or tracked.
TEST_F(QVStatsTest, OperationsBeforeSetupOnlyWarn) {
    auto client = QVStats::sharedInstance();
    client->setup(nullptr);  // no callback: nothing happens
    EXPECT_FALSE(client->inited());
    client->setDebugMode(true);
    client->onEvent("early", nullptr);
    client->logAction("tap", nullptr);
    client->onPageStart("home", nullptr);
    client->onProfileSignIn("someone");
    client->forceUpload();
    EXPECT_FALSE(client->isProfileSignedIn());
    drain();
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(loader->requests().empty());
    EXPECT_FALSE(client->isTracking());
    EXPECT_TRUE(platform::Console::shared().contains("error: not inited! call stack:\n"));
    // Besides the console error, the first call made before setup raises an alert whose text
    // starts with the SDK name and ends with the button label.
    ASSERT_FALSE(alerts().empty());
    EXPECT_EQ(alerts()[0], "brindlestat SDK|尚未初始化，详情见NSLog输出|OK");
    // Properties and the parameter maps work in any state.
    client->setCategory("photo");
    EXPECT_EQ(client->commonParaDic()["category"], "photo");
    // When no user is signed in, userid holds the string "null", not a JSON null.
    EXPECT_EQ(client->sdkParaDict()["userid"], "null");
}

// Every answer is 500, so no batch is ever deleted and each upload resends everything stored so
// far.
TEST_F(QVStatsTest, WithUploadMinNumOneEveryRecordIsFollowedByAnUpload) {
    loader->answerOthers(Answer::withStatus(500));  // keep everything stored
    setUpClient();
    auto client = QVStats::existingInstance();
    for (int i = 0; i < 3; ++i) {
        client->onEvent("e" + std::to_string(i), nullptr);
        drain();
    }
    // Setup uploads once (the record's upload and the forced one are the same waiting upload), then
    // once per record.
    const auto names = uploadedNames();
    ASSERT_EQ(names.size(), 4u);
    // The fourth upload carries all four records in logging order, which shows batches are read
    // oldest first.
    EXPECT_EQ(names[3], (std::vector<std::string>{"sdk_app_started", "e0", "e1", "e2"}));
    EXPECT_EQ(stored().size(), 4u);

    // Without the internet records are stored, not uploaded.
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    client->onEvent("offline", nullptr);
    drain();
    EXPECT_EQ(loader->requests().size(), 4u);
    EXPECT_EQ(lastStored()["network"], "no_network");
}

// Setup runs offline, so sdk_app_started is stored as record 1 without an upload; records 2 to 49
// bring the count to 49, still below 50.
TEST_F(QVStatsTest, WithTheDefaultUploadMinNumEvery50thRecordOfTheProcessUploads) {
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    auto client = setUpClient([](QVStats& stats) { stats.setUploadMinNum(50); });  // logs record 1
    platform.reachability->statusValue = ReachabilityStatus::ViaWiFi;
    loader->answerOthers(Answer::withStatus(500));
    for (int i = 2; i <= 49; ++i) {
        client->onEvent("e", nullptr);
    }
    drain();
    EXPECT_TRUE(loader->requests().empty());
    // The 50th record of the process reaches uploadMinNum and starts the upload.
    client->onEvent("fiftieth", nullptr);
    drain();
    ASSERT_EQ(loader->requests().size(), 1u);

    // Counted from the start of the process, not from the last upload.
    client->forceUpload();
    // After the forced upload, records 51 to 99 start nothing, because the count is the process
    // total (a multiple of 50), not the number since the last upload.
    for (int i = 51; i <= 99; ++i) {
        client->onEvent("e", nullptr);
    }
    drain();
    EXPECT_EQ(loader->requests().size(), 2u);  // only the forced one
    client->onEvent("hundredth", nullptr);
    drain();
    EXPECT_EQ(loader->requests().size(), 3u);
    EXPECT_EQ(client->loggedNum(), 100);

    // A new process counts from zero again.
    restartProcess();
    platform.reachability->statusValue = ReachabilityStatus::ViaWiFi;
    client = setUpClient([](QVStats& stats) { stats.setUploadMinNum(50); });
    EXPECT_EQ(client->loggedNum(), 1);
}

// Debug mode overrides uploadMinNum 50: each of the two records starts its own upload, and full
// record content is printed.
TEST_F(QVStatsTest, InDebugModeEveryRecordStartsAnUpload) {
    loader->answerOthers(Answer::withStatus(500));
    auto client = setUpClient([](QVStats& stats) {
        stats.setUploadMinNum(50);
        stats.setDebugMode(true);
    });
    const auto before = loader->requests().size();
    client->onEvent("a", nullptr);
    drain();
    client->onEvent("b", nullptr);
    drain();
    EXPECT_EQ(loader->requests().size(), before + 2);
    EXPECT_TRUE(platform::Console::shared().contains("logFullContent: {"));
}

TEST_F(QVStatsTest, ANonCacheableRecordUploadsAtOnceAndKeepsThePeriodicCheckUploading) {
    loader->answerOthers(Answer::withStatus(503));
    auto client = setUpClient([](QVStats& stats) { stats.setUploadMinNum(50); });
    const auto before = loader->requests().size();
    // Arguments are name, top-level params, attributes (stored under "ex"), value and cacheable;
    // false marks the record non-cacheable.
    auto urgent =
        QVStatsClientEvent::createEventForBrindleStat("urgent", nullptr, nullptr, std::nullopt, false);
    client->logEvent(urgent);
    drain();
    ASSERT_EQ(loader->requests().size(), before + 1);
    // 503 keeps the record, which shows it was stored with cacheable 0 before being sent.
    EXPECT_EQ(stored().back().cacheable, 0);

    // 2 records, under uploadMinNum, 10 s after the last upload: only the non-cacheable one uploads.
    platform.mainQueue->advance(10s);
    drain();
    EXPECT_EQ(loader->requests().size(), before + 2);
}

// Setup runs offline so sdk_app_started stays as id 1; the filler adds 10000 rows, 10001 in all,
// above the trim bound.
TEST_F(QVStatsTest, PeriodicCheckTrimsAnOvergrownStoreAndThenUploads) {
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    auto client = setUpClient([](QVStats& stats) { stats.setUploadMinNum(50); });  // id 1
    insertFiller(dbPath(), 10000);                                                 // ids 2 to 10001
    loader->answerOthers(Answer::withStatus(500));
    platform.reachability->statusValue = ReachabilityStatus::ViaWiFi;

    platform.mainQueue->advance(10s);
    drain();
    const auto rows = stored();
    // The trim removed the oldest 2000 rows (ids 1 to 2000), leaving 10001 - 2000 = 8001 rows, ids
    // 2001 to 10001.
    ASSERT_EQ(rows.size(), 8001u);
    EXPECT_EQ(rows.front().id, 2001);
    EXPECT_EQ(rows.back().id, 10001);
    // 10001 counted before the trim exceeds uploadMinNum: the oldest 200 that are left go out.
    ASSERT_EQ(loader->requests().size(), 1u);
    const auto batch = uploadDocument(loader->requests()[0].body)["batchLog"];
    ASSERT_EQ(batch.size(), 200u);
    // A batch holds at most 200 records, taken oldest first; filler values here run two below
    // their ids, so id 2001 carries 1999.
    EXPECT_EQ(batch[0]["ex"]["filler"], 1999);  // id 2001
}

// The timer fires on the main thread; the store is counted and trimmed on postQueue. A store that
// another connection holds locked makes postQueue wait (up to the busy timeout), never the main
// thread.
TEST_F(QVStatsTest, PeriodicCheckLeavesTheStoreWorkToThePostQueue) {
    loader->answerOthers(Answer::withStatus(500));
    auto client = setUpClient([](QVStats& stats) { stats.setUploadMinNum(50); });  // id 1
    insertFiller(dbPath(), 10000);  // over the trim bound: the check writes
    const auto before = loader->requests().size();

    sqlite3* holder = nullptr;
    // A second connection takes the write lock with "begin immediate", so any write the check
    // makes must wait until commit.
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    // Advancing runs the timer on this thread; its elapsed time is measured before the lock is
    // released, so a main thread that blocked on the store would exceed the 2 s bound.
    platform.mainQueue->advance(10s);
    const auto mainThreadTime = std::chrono::steady_clock::now() - start;
    // Keeps the lock held for a while, so postQueue is still waiting on it when the main thread
    // has already returned.
    std::this_thread::sleep_for(200ms);
    sqlite3_exec(holder, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_LT(mainThreadTime, 2s) << "the main thread waited for the locked store";

    // Once the lock is gone the check goes on: trimmed, then over uploadMinNum.
    drain();
    // Same numbers as the trim test: 10001 rows (sdk_app_started kept by the 500) trimmed to 8001,
    // then one upload because the count is over uploadMinNum.
    EXPECT_EQ(stored().size(), 8001u);
    EXPECT_EQ(loader->requests().size(), before + 1);
}

TEST_F(QVStatsTest, PeriodicCheckWaitsForTheIntervalOfTheConnection) {
    loader->answerOthers(Answer::withStatus(500));
    auto client = setUpClient([](QVStats& stats) { stats.setUploadMinNum(50); });
    client->onEvent("two", nullptr);
    client->onEvent("three", nullptr);
    drain();
    // Three records stay stored under uploadMinNum 50, so only the interval can start the check's
    // upload.
    ASSERT_EQ(stored().size(), 3u);
    loader->clearRequests();

    // Wi-Fi: 29 seconds after the last upload nothing happens, 31 seconds after it uploads.
    client->setLastUploadTime(nowSeconds() + 10 - 29);
    platform.mainQueue->advance(10s);
    drain();
    EXPECT_TRUE(loader->requests().empty());
    client->setLastUploadTime(nowSeconds() + 10 - 31);
    platform.mainQueue->advance(10s);
    drain();
    EXPECT_EQ(loader->requests().size(), 1u);
    // A timer upload sets lastUploadTime to the time of the check.
    EXPECT_NEAR(client->lastUploadTime(), nowSeconds(), 0.001);

    // Cellular: the interval is 60 seconds.
    platform.reachability->statusValue = ReachabilityStatus::ViaWWAN;
    // Same arithmetic against 60 s: 59 s elapsed does nothing, 61 s uploads.
    client->setLastUploadTime(nowSeconds() + 10 - 59);
    platform.mainQueue->advance(10s);
    drain();
    EXPECT_EQ(loader->requests().size(), 1u);
    client->setLastUploadTime(nowSeconds() + 10 - 61);
    platform.mainQueue->advance(10s);
    drain();
    EXPECT_EQ(loader->requests().size(), 2u);

    // Offline or empty: nothing.
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    // lastUploadTime 0 makes the interval long past, so only the missing network stops the upload.
    client->setLastUploadTime(0);
    platform.mainQueue->advance(10s);
    drain();
    EXPECT_EQ(loader->requests().size(), 2u);
}

// Three stored records exceed uploadMinNum 2, so every 10 s tick uploads even though the 30 s
// Wi-Fi interval has not passed; the 500 answers keep the count above the minimum.
TEST_F(QVStatsTest, PeriodicCheckUploadsEvery10SecondsWhileMoreThanUploadMinNumAreStored) {
    loader->answerOthers(Answer::withStatus(500));
    auto client = setUpClient([](QVStats& stats) { stats.setUploadMinNum(2); });
    client->onEvent("two", nullptr);
    client->onEvent("three", nullptr);
    drain();
    loader->clearRequests();
    for (int i = 0; i < 3; ++i) {
        platform.mainQueue->advance(10s);
        drain();
    }
    EXPECT_EQ(loader->requests().size(), 3u);
}

TEST_F(QVStatsTest, BackgroundLogsTheForegroundTimeInMilliseconds) {
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    auto client = setUpClient([](QVStats& stats) { stats.setDebugMode(true); });
    // Becoming active records the current time as lastActiveTime.
    platform.services.notificationCenter->post(platform::notifications::kDidBecomeActive);
    EXPECT_DOUBLE_EQ(client->lastActiveTime(), nowSeconds());
    platform.mainQueue->advance(2500ms);
    // Entering background logs sdk_app_duration with the elapsed 2500 ms as a string value and an
    // empty ex object.
    platform.services.notificationCenter->post(platform::notifications::kDidEnterBackground);
    drain();
    const auto record = lastStored();
    EXPECT_EQ(record["event_id"], "sdk_app_duration");
    EXPECT_EQ(record["event_value"], "2500");
    EXPECT_EQ(record["ex"], json::object());
    EXPECT_TRUE(platform::Console::shared().contains("notification: application become active"));
    EXPECT_TRUE(platform::Console::shared().contains("notification: application enter background"));
}

TEST_F(QVStatsTest, PageTracking) {
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    auto client = setUpClient([](QVStats& stats) { stats.setDebugMode(true); });
    // Page times are recorded in whole milliseconds, truncated, so onStart is start * 1000 cut to
    // an integer.
    const double start = nowSeconds();

    // B starts while A is tracked: A ends "forced" with its own attributes, B is tracked with B's only.
    client->onPageStart("A", {{"a", 1}});
    platform.mainQueue->advance(1500ms);
    // Starting B while A is tracked ends A first, so tracking moves to B with B's attributes only.
    client->onPageStart("B", {{"b", 2}});
    EXPECT_EQ(client->trackingPageName(), "B");
    EXPECT_EQ(client->pageAttrs(), json({{"b", 2}}));
    drain();
    auto record = lastStored();
    EXPECT_EQ(record["event_id"], "sdk_page_duration");
    EXPECT_EQ(record["duration_target"], "A");
    EXPECT_EQ(record["duration_end_state"], "forced");
    // A ran from start to start + 1500 ms, so duration, event_value and onEnd - onStart are all
    // 1500.
    EXPECT_EQ(record["duration"], "1500");
    EXPECT_EQ(record["event_value"], "1500");
    EXPECT_EQ(record["onStart"], std::to_string(static_cast<long long>(start * 1000)));
    EXPECT_EQ(record["onEnd"], std::to_string(static_cast<long long>(start * 1000) + 1500));
    EXPECT_EQ(record["ex"], json({{"a", 1}}));
    // A forced end raises exactly one alert; its text is compared verbatim.
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0],
              "brindlestat SDK|warn: "
              "对'B'调用了onPageStart，但'A'还处于跟踪状态。SDK已强制结束'A'。详情见NSLog输出|OK");

    // The matching end adds its attributes and ends "normal".
    platform.mainQueue->advance(250ms);
    // The matching end after 250 ms merges its attributes into B's, giving {b, c}.
    client->onPageEnd("B", {{"c", 3}});
    EXPECT_FALSE(client->isTracking());
    drain();
    record = lastStored();
    EXPECT_EQ(record["duration_target"], "B");
    EXPECT_EQ(record["duration_end_state"], "normal");
    EXPECT_EQ(record["duration"], "250");
    EXPECT_EQ(record["ex"], json({{"b", 2}, {"c", 3}}));

    // An end for another page ends the tracked one "forced", without the given attributes.
    client->onPageStart("C", {{"c", 1}});
    // An end naming another page ends C as forced with C's attributes; D's attributes are dropped
    // and the console warning includes a call stack.
    client->onPageEnd("D", {{"d", 4}});
    EXPECT_FALSE(client->isTracking());
    drain();
    record = lastStored();
    EXPECT_EQ(record["duration_target"], "C");
    EXPECT_EQ(record["duration_end_state"], "forced");
    EXPECT_EQ(record["ex"], json({{"c", 1}}));
    EXPECT_TRUE(platform::Console::shared().contains(
        "warn: 对'D'调用了onPageEnd，但目前'C'还处于跟踪状态。SDK已强制结束'C'。call stack:\n"));

    // An end with nothing tracked logs nothing.
    const auto count = stored().size();
    // An end with nothing tracked stores nothing; it only alerts.
    client->onPageEnd("E", nullptr);
    drain();
    EXPECT_EQ(stored().size(), count);
    EXPECT_EQ(alerts().back(),
              "brindlestat SDK|warn: 对'E'调用了onPageEnd，但'E'不是跟踪状态。详情见NSLog输出|OK");
}

TEST_F(QVStatsTest, SignInWhileAnotherUserIsSignedInSignsOffFirstAndUploadsCarryTheRightUser) {
    auto client = setUpClient();
    // The user id is kept in user defaults so that it can outlast the process.
    client->onProfileSignIn("alice");
    drain();
    EXPECT_TRUE(client->isProfileSignedIn());
    EXPECT_EQ(platform.services.userDefaults->stringForKey("BRINDLE_STAT_USERID"), "alice");
    loader->clearRequests();

    // Signing in bob while alice is signed in first logs a sign-off for alice; pairing each record
    // with its own upload's userid shows the two go out in separate uploads, each with the user of
    // its time.
    client->onProfileSignIn("bob");
    drain();
    std::vector<std::pair<std::string, std::string>> sent;  // event, userid of its upload
    for (const auto& upload : loader->requests()) {
        const auto document = uploadDocument(upload.body);
        for (const auto& record : document["batchLog"]) {
            sent.emplace_back(record["event_id"], document["sdk"]["userid"]);
        }
    }
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"sdk_profile_sign_off", "alice"},
                                                                      {"sdk_profile_sign_in", "bob"}}));
    EXPECT_EQ(client->userId(), "bob");

    // The user survives a restart; signing off clears it.
    restartProcess();
    client = setUpClient();
    EXPECT_EQ(client->userId(), "bob");
    EXPECT_EQ(client->sdkParaDict()["userid"], "bob");
    client->onProfileSignOff();
    drain();
    EXPECT_FALSE(client->isProfileSignedIn());
    EXPECT_FALSE(platform.services.userDefaults->objectForKey("BRINDLE_STAT_USERID").has_value());
    EXPECT_EQ(client->sdkParaDict()["userid"], "null");
}

TEST_F(QVStatsTest, TypedLogsInferTheirEventId) {
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    auto client = setUpClient();

    // logAction names the record "action_" plus the action and adds action and the default source
    // to ex.
    client->logAction("tap", json::object());
    drain();
    auto record = lastStored();
    EXPECT_EQ(record["event_id"], "action_tap");
    EXPECT_EQ(record["ex"], json({{"action", "tap"}, {"source", "dozuzav"}}));

    // setSource replaces the default source for later records.
    client->setSource("campaign");
    client->log("ok", {{"screen", "home"}}, QVStats::kTypeClick);
    drain();
    record = lastStored();
    EXPECT_EQ(record["event_id"], "click_ok");
    EXPECT_EQ(record["ex"]["source"], "campaign");

    // logDuration stores the duration truncated to whole units as a string; with no attributes to
    // name the record, event_id is "unknown".
    client->logDuration(12.9, json::object());
    drain();
    record = lastStored();
    EXPECT_EQ(record["event_id"], "unknown");
    EXPECT_EQ(record["ex"]["duration"], "12");

    // With a single attribute, logDuration and logAttributes build the event_id from its key and
    // value; logAttributes adds no action key.
    client->logDuration(3, {{"show", "banner"}});
    client->logAttributes({{"other", "x"}});
    // An unknown type keeps the explicit event_id from the attributes, which also stay in ex
    // beside source.
    client->log("v", {{"event_id", "explicit"}}, 7);  // an unknown type adds no type key
    drain();
    const auto rows = stored();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 3].params["event_id"], "show_banner");
    EXPECT_EQ(rows[rows.size() - 2].params["event_id"], "other_x");
    EXPECT_FALSE(rows[rows.size() - 2].params["ex"].contains("action"));
    EXPECT_EQ(rows.back().params["event_id"], "explicit");
    EXPECT_EQ(rows.back().params["ex"], json({{"event_id", "explicit"}, {"source", "campaign"}}));
}

TEST_F(QVStatsTest, CommunityLogsNameTheirStyle) {
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    auto client = setUpClient();
    struct Case {
        std::string text;
        bool image;
        double audio;
        const char* style;
        const char* length;
    };
    // The style depends on three inputs: text non-empty, an image present (a non-empty std::any),
    // and audio length above 0; none of them gives "err". sound_length is the audio length as a
    // string, with no rounding of values such as 0.0011.
    const Case cases[] = {
        {"", false, 0, "err", "0"},
        {"hi", false, 0, "only_text", "0"},
        {"", true, 0.001, "only_image", "0.001"},
        {"hi", true, 0, "image_and_text", "0"},
        {"", false, 2.5, "only_audio", "2.5"},
        {"hi", false, 3, "audio_and_text", "3"},
        {"", true, 0.0011, "image_and_audio", "0.0011"},
        {"hi", true, 61.25, "audio_and_image_and_text", "61.25"},
    };
    for (const auto& c : cases) {
        client->logCommunityContent(c.text, c.image ? std::any(42) : std::any(), c.audio, true);
    }
    // The last flag false turns a post into a reply; the message-center call has its own event id.
    client->logCommunityContent("reply", std::any(), 0, false);
    client->logCommunityContentOfMsgCenter("msg", std::any(), 0, true);
    drain();
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1 + std::size(cases) + 2);
    // Rows are offset by one because sdk_app_started is the first stored row.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& record = rows[1 + i].params;
        EXPECT_EQ(record["event_id"], "action_comm_post_publish");
        EXPECT_EQ(record["ex"]["style"], cases[i].style);
        EXPECT_EQ(record["ex"]["sound_length"], cases[i].length);
    }
    EXPECT_EQ(rows[rows.size() - 2].params["event_id"], "action_comm_post_reply");
    EXPECT_EQ(rows.back().params["event_id"], "action_message_center_submit");
}

TEST_F(QVStatsTest, RecordsCarryTheirContentInEitherMode) {
    setUpClient();
    // The params map overrides the name, so event_id becomes "renamed"; the value 42 is stored as
    // the string "42" and the attributes under "ex".
    auto record = QVStatsClientEvent::createEventForBrindleStat("name", {{"event_id", "renamed"}, {"k", "v"}},
                                                                {{"a", 1}}, 42, true);
    EXPECT_TRUE(record.isCachable);
    // A record has id 0 until it is stored.
    EXPECT_EQ(record.id, 0);
    EXPECT_EQ(record.dataObject(), (json{{"event_id", "renamed"},
                                         {"k", "v"},
                                         {"uts", std::to_string(platform.clock->millisecondsSince1970())},
                                         {"event_value", "42"},
                                         {"ex", {{"a", 1}}},
                                         {"network", "WIFI"}}));
    // The legacy view puts the attributes at the top level instead of under "ex".
    EXPECT_EQ(record.legacyUserParams()["a"], 1);
    EXPECT_FALSE(record.legacyUserParams().contains("ex"));
    // With no attributes the record has no "ex" key at all, not an empty one.
    EXPECT_FALSE(QVStatsClientEvent::createEventForBrindleStat("n", nullptr, nullptr, std::nullopt, false)
                     .userParams.contains("ex"));

    QVStats::existingInstance()->setLegacyMode(true);
    // In legacy mode the record carries a local "date" string computed with the device UTC offset
    // (3600 s here) and its attributes at the top level.
    platform.device->utcOffset = 3600;
    record = QVStatsClientEvent::createEventForBrindleStat("name", nullptr, {{"a", 1}}, std::nullopt, true);
    EXPECT_EQ(record.userParams["date"], "2026-01-01 01:00:00");
    EXPECT_EQ(record.userParams["a"], 1);
    EXPECT_FALSE(record.userParams.contains("ex"));

    // The numeric type given here yields the "click_" prefix; false makes the record
    // non-cacheable.
    auto typed = brindlestat::QVStatsClientQueryEvent::createEvent(1, "go", false);
    EXPECT_EQ(typed.userParams["event_id"], "click_go");
    EXPECT_FALSE(typed.isCachable);
}

TEST_F(QVStatsTest, DevicePropertiesAndCommonParameters) {
    // The app bundle info supplies the package name, the version and the keychain access group
    // prefix.
    platform::writeFileAtomically(
        platform.bundleDir / "Info.json",
        R"({"CFBundleIdentifier": "com.lumora.pictavo", "CFBundleShortVersionString": "2.3.0",
                                      "AppIdentifierPrefix": "ABCDE12345."})");
    auto client = setUpClient([](QVStats& stats) { stats.setDeviceID("dev-1"); });
    const auto props = client->sdkParaDict();
    // idfv and device_id hold the same identifier; screen is comma-separated here but
    // "x"-separated in the common params.
    EXPECT_EQ(props, (json{{"idfv", "11111111-2222-3333-4444-555555555555"},
                           {"appKey", "Pictavo_ios"},
                           {"pkn", "com.lumora.pictavo"},
                           {"app_version", "2.3.0"},
                           {"device_id", "11111111-2222-3333-4444-555555555555"},
                           {"screen", "390,844"},
                           {"dn", "iPhone 14 Pro"},
                           {"nsv", "1.1.0"},
                           {"mid", "17.2"},
                           {"userid", "null"}}));
    // The device identifier is written to the keychain under the access group made from the bundle
    // prefix.
    EXPECT_EQ(platform.services.keychain->read("ABCDE12345.com.brindle.brindlestat", "brindlestat_device_id"),
              "11111111-2222-3333-4444-555555555555");

    const auto common = client->commonParaDic();
    EXPECT_EQ(common["model"], "iPhone");
    EXPECT_EQ(common["mid"], "17.2");
    EXPECT_EQ(common["version"], "2.3.0");
    EXPECT_EQ(common["vendor"], "appstore");
    EXPECT_EQ(common["method"], "batchLog");
    EXPECT_EQ(common["screen"], "390x844");
    // imei comes from setDeviceID, not from the keychain identifier.
    EXPECT_EQ(common["imei"], "dev-1");
    EXPECT_EQ(common["server_url"], "http://collector.test/legacy-log");
    // phoneVersion returns the raw model identifier, while "dn" holds the display name.
    EXPECT_EQ(client->phoneVersion(), "iPhone15,2");
}

TEST_F(QVStatsTest, TheAdvertisingIdentifierIsSentOnlyWhenTrackingIsAuthorised) {
    // With tracking authorised, sdkParaDict also carries the advertising identifier.
    platform.device->tracking = platform::TrackingStatus::Authorized;
    auto client = setUpClient();
    EXPECT_EQ(client->sdkParaDict()["idfa"], "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
}

TEST_F(QVStatsTest, TheDeviceIdentifierLivesInTheKeychain) {
    auto client = setUpClient();
    EXPECT_EQ(client->UUID(), "11111111-2222-3333-4444-555555555555");
    // A reinstall keeps it even when the vendor identifier changes.
    restartProcess();
    // A reinstall keeps the keychain item, so a changed vendor identifier does not change UUID().
    platform.reinstall();
    platform.device->vendorId = "99999999-0000-0000-0000-000000000000";
    EXPECT_EQ(QVStats::sharedInstance()->UUID(), "11111111-2222-3333-4444-555555555555");
    // An empty item is replaced by the vendor identifier, a missing vendor identifier by a fresh one.
    platform.services.keychain->write("com.brindle.brindlestat", "brindlestat_device_id", "");
    EXPECT_EQ(QVStats::sharedInstance()->UUID(), "99999999-0000-0000-0000-000000000000");
    platform.services.keychain->remove("com.brindle.brindlestat", "brindlestat_device_id");
    platform.device->vendorId.reset();
    // With no keychain item and no vendor identifier, a freshly generated UUID is used; the second
    // call returns the same value, so the fresh one is kept.
    platform.device->uuids = {"FRESH-UUID"};
    EXPECT_EQ(QVStats::sharedInstance()->UUID(), "FRESH-UUID");
    EXPECT_EQ(QVStats::sharedInstance()->UUID(), "FRESH-UUID");
}

TEST_F(QVStatsTest, RecordsJsonCannotCarryAreStoredAndUploadedInAFormTheCollectorAccepts) {
    loader->answerOthers(Answer::withStatus(500));
    auto client = setUpClient();
    // An empty name gives event_id "unknown"; NaN and infinities become null, and the invalid byte
    // 0xE9 is replaced by U+FFFD.
    client->onEvent("", {{"nan", std::nan("")},
                         {"inf", -std::numeric_limits<double>::infinity()},
                         {"bytes", std::string("caf\xe9")}});
    QVStatsClientEvent odd;
    odd.isCachable = true;
    // Every field has the wrong type: event_id 12 becomes "12", an unreadable uts is replaced by
    // the current time in ms, a non-integer event_value is dropped, a scalar ex is wrapped as
    // {"value": ...}, and a non-string network is replaced by the current one.
    odd.userParams = {
        {"event_id", 12}, {"uts", "soon"}, {"event_value", 1.5}, {"ex", "flat"}, {"network", 4}};
    client->logEvent(odd);
    drain();
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 3u);
    const auto& first = rows[1].params;
    EXPECT_EQ(first["event_id"], "unknown");
    EXPECT_TRUE(first["ex"]["nan"].is_null());
    EXPECT_TRUE(first["ex"]["inf"].is_null());
    EXPECT_EQ(first["ex"]["bytes"], "caf\xEF\xBF\xBD");
    const auto& second = rows[2].params;
    EXPECT_EQ(second["event_id"], "12");
    EXPECT_EQ(second["uts"], std::to_string(platform.clock->millisecondsSince1970()));
    EXPECT_FALSE(second.contains("event_value"));
    EXPECT_EQ(second["ex"], json({{"value", "flat"}}));
    EXPECT_EQ(second["network"], "WIFI");

    // The upload's document is strict JSON (an upload asked for once all three are stored: one
    // started while the last was being logged may hold only two).
    client->forceUpload();
    drain();
    const auto uploads = loader->requests();
    const auto& upload = uploads.back();
    // The upload body is a form whose "s" field holds the JSON document; parsing it must not
    // throw.
    const auto s = formField(upload.body, "s");
    ASSERT_TRUE(s.has_value());
    json document;
    EXPECT_NO_THROW(document = json::parse(*s));
    EXPECT_EQ(document["batchLog"].size(), 3u);
}

// onEvent keeps attributes that need no cut apart from the record until it is committed; what it
// stores must be exactly what the full path (one record map, bounded) stores.
TEST_F(QVStatsTest, OnEventStoresWhatTheFullPathStoresForAnyAttributes) {
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    // 40 levels of nested arrays around a string, to check the depth limit the full path applies.
    json deep = "bottom";
    for (int i = 0; i < 40; ++i) {
        deep = json::array({deep});
    }
    const std::vector<json> cases = {
        json::object(),
        {{"f", 0.1},
         {"half", 1.5},
         {"tiny", 5e-324},
         {"big", std::numeric_limits<std::uint64_t>::max()},
         {"low", std::numeric_limits<std::int64_t>::min()},
         {"zero", -0.0}},
        {{"nan", std::nan("")}, {"bytes", std::string("caf\xe9")}, {"name", "\xe5\x90\x8d\xe5\x89\x8d"}},
        {{"nested", {{"a", {1, "x", nullptr, true, {{"b", json::array()}}}}}}},
        {{"ex", {{"inner", 1}}}, {"event_id", "not the name"}},
        {{"long", std::string(QVStatsClientEvent::kMaxTextBytes + 3, 'x')}},
        {{"deep", deep}},
    };
    auto client = setUpClient();
    // Each case stores four rows: onEvent then the equivalent logEvent without a value, then both
    // again with value -7, so consecutive row pairs must match.
    for (const auto& attributes : cases) {
        client->onEvent("apart", attributes);
        client->logEvent(
            QVStatsClientEvent::createEventForBrindleStat("apart", nullptr, attributes, std::nullopt, true));
        client->onEvent("apart", attributes, -7);
        client->logEvent(
            QVStatsClientEvent::createEventForBrindleStat("apart", nullptr, attributes, -7, true));
    }
    drain();
    auto rows = stored();
    ASSERT_EQ(rows.size(), 1 + 4 * cases.size());
    for (std::size_t i = 1; i < rows.size(); i += 2) {
        // Rows are compared as dumped text, so number formatting and key order must match too;
        // each case takes 4 rows after sdk_app_started, hence the (i - 1) / 4 case index.
        EXPECT_EQ(rows[i].params.dump(), rows[i + 1].params.dump()) << "case " << (i - 1) / 4;
        EXPECT_EQ(rows[i].cacheable, 1);
    }
}

TEST_F(QVStatsTest, AStoredRowThatIsNotAMapIsDroppedInsteadOfBlockingTheRest) {
    platform.reachability->statusValue = ReachabilityStatus::NotReachable;
    auto client = setUpClient();
    // A row whose params are not JSON, written directly into the store table.
    executeSql(dbPath(), "insert into trans_logs (cacheable, params) values (1, 'not json');");
    client->onEvent("after", nullptr);
    drain();
    platform.reachability->statusValue = ReachabilityStatus::ViaWiFi;
    client->forceUpload();
    drain();
    ASSERT_EQ(loader->requests().size(), 1u);
    // The unreadable row is left out of the batch but removed with it after the 200, so it cannot
    // stall later batches.
    EXPECT_EQ(uploadedNames()[0], (std::vector<std::string>{"sdk_app_started", "after"}));
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(platform::Console::shared().contains("not readable"));
}

TEST_F(QVStatsTest, OnlyAnAnswerWithStatus200DeletesTheBatch) {
    // Answers queued with answerNext are used in order, one per request, before the default 200.
    auto client = setUpClient();  // the first upload is answered 200
    ASSERT_TRUE(stored().empty());
    for (const auto& answer : {Answer::withStatus(201), Answer::withStatus(204), Answer::withStatus(500),
                               Answer::noAnswer(), Answer::storedButAnswerLost()}) {
        loader->answerNext(answer);
    }
    // With the default uploadMinNum this record starts an upload at once, which takes the 201; the
    // four forced uploads take 204, 500, no answer and stored-but-answer-lost.
    client->onEvent("kept", nullptr);
    drain();
    for (int i = 0; i < 4; ++i) {
        client->forceUpload();
        drain();
        EXPECT_EQ(storedNames(), std::vector<std::string>{"kept"});
    }
    client->forceUpload();  // answered 200
    drain();
    EXPECT_TRUE(stored().empty());
    // The same oldest record formed every batch.
    const auto batches = uploadedNames();
    // 1 setup upload + 1 from logging + 4 forced + 1 answered 200 = 7 uploads.
    ASSERT_EQ(batches.size(), 7u);
    for (std::size_t i = 1; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i], std::vector<std::string>{"kept"});
    }
}

TEST_F(QVStatsTest, AFailedDeleteAfterAnAcceptedUploadKeepsTheRecordsForTheNextUpload) {
    auto client = setUpClient();
    executeSql(
        dbPath(),
        "create trigger no_delete before delete on trans_logs begin select raise(abort, 'locked'); end;");
    client->onEvent("twice", nullptr);
    drain();
    // The failed delete keeps the record and logs a database exception instead of losing it.
    EXPECT_EQ(storedNames(), std::vector<std::string>{"twice"});
    EXPECT_TRUE(platform::Console::shared().contains("QVDBException: transact del fail"));
    executeSql(dbPath(), "drop trigger no_delete;");
    // With the trigger dropped, the next upload sends the same record again and deletes it.
    client->forceUpload();
    drain();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(uploadedNames().back(), std::vector<std::string>{"twice"});
}

TEST_F(QVStatsTest, UpdateGlobalPropsRunsAtOnceAndTheRefreshRunsBeforeEachUpload) {
    auto client = setUpClient();
    // updateGlobalProps applies its change to the global maps at once.
    client->updateGlobalProps([](json& params, QVStats::Headers& headers) {
        params["session"] = "s1";
        headers["X-Session"] = "s1";
    });
    EXPECT_EQ(client->userParams()["session"], "s1");
    int refreshes = 0;
    // The refresh callback runs before each upload that has records, so its value is in the
    // document of that upload.
    client->setUpdateGlobalPropsCallback(
        [&refreshes](json& params, QVStats::Headers&) { params["refresh"] = ++refreshes; });
    client->onEvent("e", nullptr);
    drain();
    EXPECT_EQ(refreshes, 1);
    const auto document = uploadDocument(loader->requests().back().body);
    EXPECT_EQ(document["refresh"], 1);
    EXPECT_EQ(document["session"], "s1");
    // An empty batch sends no records and does not call the refresh callback.
    client->forceUpload();  // empty batch: no refresh
    drain();
    EXPECT_EQ(refreshes, 1);
    // Clears the callback before the test ends, because its lambda captures the local counter by
    // reference while the client is a shared instance.
    client->setUpdateGlobalPropsCallback(nullptr);
}

}  // namespace
}  // namespace analytics_test
