// Events logged by the application travel through the analytics library to the reference server's
// log collection, and are read back there field by field.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "Platform/UrlLoading.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsDatabase.h"
#include "brindlestat/QVStatsUtils.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The shipped resources with every address pointed at the reference server.
// Decodes an "application/x-www-form-urlencoded" body.
std::map<std::string, std::string> formFields(const std::string& body) {
    // Splits the body on '&' and each pair at its first '=', percent-decoding key and value. A
    // pair without '=' maps to an empty value, and a repeated key keeps its last value:
    // "a=1&b&a=2" gives {a:"2", b:""}.
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < body.size()) {
        auto end = body.find('&', start);
        // With no further '&', the last pair runs to the end of the body.
        end = end == std::string::npos ? body.size() : end;
        const std::string pair = body.substr(start, end - start);
        const auto eq = pair.find('=');
        fields[brindlestat::QVStatsUtils::decodeFromPercentEscapeString(pair.substr(0, eq))] =
            eq == std::string::npos
                ? ""
                : brindlestat::QVStatsUtils::decodeFromPercentEscapeString(pair.substr(eq + 1));
        // Steps past the '&'; after the last pair start passes body.size() and the loop ends, so a
        // trailing '&' adds no empty pair.
        start = end + 1;
    }
    return fields;
}

// Resetting the shared analytics instance before and after each test means no test sees an
// instance, its settings or its stored records from another.
class AnalyticsEndToEnd : public AppTest {
  protected:
    AnalyticsEndToEnd() : AppTest(ReferenceServer::shared().bundle()) {
        brindlestat::QVStats::resetSharedInstanceForTesting();
    }
    ~AnalyticsEndToEnd() override { brindlestat::QVStats::resetSharedInstanceForTesting(); }

    // Runs the application's launch with no options, then drains the main queue so the queued
    // startup work has run before the analytics instance is looked up. It uses EXPECT because
    // gtest's ASSERT cannot be used in a function returning a value, so callers assert on null
    // themselves.
    std::shared_ptr<brindlestat::QVStats> launch() {
        auto delegate = AppDelegate::create();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(json::object()));
        platform.mainQueue->runUntilIdle();
        auto stats = brindlestat::QVStats::existingInstance();
        EXPECT_NE(stats, nullptr);
        return stats;
    }

    // The records the server keeps under `event`, newest last, with the batch each arrived in.
    struct Arrived {
        json record;
        json batch;
    };
    // Asks the server for every record under `event` and pairs each with the batch whose id equals
    // its batchId. If several batches match, the last one wins; if none does, the batch stays a
    // null json.
    std::vector<Arrived> arrived(const std::string& event) {
        std::vector<Arrived> found;
        const auto answer = ReferenceServer::shared().getJson(
            "/admin/analytics?afterBatch=0&afterRecord=0&limit=10000&event=" + event);
        if (!answer || !answer->contains("data")) {
            ADD_FAILURE() << "no answer from /admin/analytics";
            return found;
        }
        const auto& data = (*answer)["data"];
        for (const auto& record : data["records"]) {
            json batch;
            for (const auto& candidate : data["batches"]) {
                if (candidate["id"] == record["batchId"]) {
                    batch = candidate;
                }
            }
            found.push_back({record, batch});
        }
        return found;
    }

    // A text no other test logs, to find this test's records among everything the server holds.
    static std::string marker() {
        // Two draws after "m": draws 12 and 345 give "m12345".
        std::random_device rd;
        return "m" + std::to_string(rd()) + std::to_string(rd());
    }
};

TEST_F(AnalyticsEndToEnd, LoggedEventsArriveAtTheLogCollectionFieldByField) {
    auto stats = launch();
    ASSERT_NE(stats, nullptr);
    const std::string logAddress = ReferenceServer::shared().baseUrl() + "/sdk-log";
    // The bundle points every address at the reference server, so the receiver is its /sdk-log
    // path.
    EXPECT_EQ(stats->receiverUrl(), logAddress);

    const std::string mark = marker();
    LXLogEventManager::logEventWithLogName("me_rate_click", {{"value", mark}, {"count", 3}});
    stats->waitUntilIdle();  // until the server has answered

    std::vector<Arrived> mine;
    // The server holds records from every run, so only the record carrying this test's marker is
    // kept.
    for (const auto& item : arrived("me_rate_click")) {
        if (item.record["content"]["ex"].value("value", "") == mark) {
            mine.push_back(item);
        }
    }
    ASSERT_EQ(mine.size(), 1u);
    const json& record = mine[0].record["content"];
    EXPECT_EQ(mine[0].record["eventId"], "me_rate_click");
    EXPECT_EQ(record["event_id"], "me_rate_click");
    EXPECT_EQ(mine[0].record["uts"], record["uts"]);
    // Holds only if the platform clock reads the same now as when the event was logged.
    EXPECT_EQ(record["uts"], std::to_string(platform.clock->millisecondsSince1970()));
    EXPECT_EQ(record["network"], "WIFI");
    // The event was logged without a value; compare the legacy test, where the value 7 arrives as
    // event_value "7".
    EXPECT_FALSE(record.contains("event_value"));
    const json& ex = record["ex"];
    EXPECT_EQ(ex["count"], 3);
    const json common = LXLogEventManager::commonParameters();
    ASSERT_EQ(common.size(), 9u);
    for (const auto& [key, value] : common.items()) {
        EXPECT_EQ(ex[key], value) << key;
    }
    // Nine common parameters plus "value" and "count" make 11, so nothing else was added to ex.
    EXPECT_EQ(ex.size(), 11u);

    const json& batch = mine[0].batch;
    ASSERT_TRUE(batch.is_object());
    EXPECT_EQ(batch["format"], "normal");
    // The batch body is a form with exactly three fields; "s" carries the JSON document with the
    // sdk block and the batchLog.
    const auto fields = formFields(batch["raw"].get<std::string>());
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields.at("sfv"), "1.1");
    EXPECT_EQ(fields.at("encode"), "1");
    const json document = json::parse(fields.at("s"));
    EXPECT_EQ(document["server_url"], logAddress);
    const json& sdk = document["sdk"];
    EXPECT_EQ(sdk["userid"], "null");
    EXPECT_EQ(sdk["appKey"], "Pictavo_ios");
    EXPECT_EQ(sdk["pkn"], "com.lumora.pictavo");
    EXPECT_EQ(sdk["app_version"], "2.3.0");
    EXPECT_EQ(sdk["nsv"], "1.1.0");
    EXPECT_EQ(sdk["mid"], "17.2");
    EXPECT_EQ(sdk["screen"], "390,844");
    EXPECT_EQ(sdk["dn"], "iPhone 14 Pro");
    EXPECT_EQ(sdk["device_id"], stats->UUID());
    EXPECT_EQ(batch["recordCount"], document["batchLog"].size());

    // Accepted with status 200: nothing is left in the local store.
    EXPECT_EQ(stats->database().logsCount(), 0);
}

TEST_F(AnalyticsEndToEnd, RecordsWithValuesJsonCannotCarryAreAcceptedAndDoNotHoldUpOthers) {
    // With the network unreachable, the logged records stay in the local store until the upload
    // below.
    platform.reachability->statusValue = platform::ReachabilityStatus::NotReachable;  // collect first
    auto stats = launch();
    ASSERT_NE(stats, nullptr);
    stats->waitUntilIdle();  // the launch's own upload would otherwise take the records below along
    const std::string mark = marker();
    LXLogEventManager::logEventWithLogName(
        "home_selectRoom_click",
        {{"value", mark}, {"nan", std::nan("")}, {"bytes", std::string("\xc3\x28")}});
    // An event with an empty name; it arrives under "unknown", which is why the loop below
    // searches for that name.
    LXLogEventManager::logEventWithLogName("", {{"value", mark}});
    LXLogEventManager::logEventWithLogName("more_page_show", {{"value", mark}});
    stats->waitUntilIdle();
    // At least three, since the launch may have stored records of its own.
    ASSERT_GE(stats->database().logsCount(), 3);

    platform.reachability->statusValue = platform::ReachabilityStatus::ViaWiFi;
    // Reachable again, the forced upload sends everything stored in one go.
    stats->forceUpload();
    stats->waitUntilIdle();
    EXPECT_EQ(stats->database().logsCount(), 0);  // the server took the whole batch

    std::map<std::string, json> mine;
    for (const char* event : {"home_selectRoom_click", "unknown", "more_page_show"}) {
        for (const auto& item : arrived(event)) {
            if (item.record["content"]["ex"].value("value", "") == mark) {
                mine[event] = item.record["content"];
            }
        }
    }
    ASSERT_EQ(mine.size(), 3u);
    // The NaN arrives as null, and the invalid bytes arrive replaced rather than the record being
    // refused.
    EXPECT_TRUE(mine["home_selectRoom_click"]["ex"]["nan"].is_null());
    EXPECT_EQ(mine["home_selectRoom_click"]["ex"]["bytes"], "\xEF\xBF\xBD(");
    EXPECT_EQ(mine["unknown"]["event_id"], "unknown");
}

TEST_F(AnalyticsEndToEnd, TheLegacyFormatIsAcceptedToo) {
    // No application launch here: the instance is configured directly, with legacy mode on and
    // uploads allowed from a single record.
    auto stats = brindlestat::QVStats::sharedInstance();
    const std::string logAddress = ReferenceServer::shared().baseUrl() + "/sdk-log";
    // Unreachable first, so the event is stored before the forced upload sends it.
    platform.reachability->statusValue = platform::ReachabilityStatus::NotReachable;
    stats->setup([&](brindlestat::QVStats& s) {
        s.setLegacyMode(true);
        s.setLogServer(logAddress);
        s.setAppKey("Pictavo_ios");
        s.setUploadMinNum(1);
    });
    const std::string mark = marker();
    stats->onEvent("legacy_event", {{"value", mark}}, 7);
    stats->waitUntilIdle();
    platform.reachability->statusValue = platform::ReachabilityStatus::ViaWiFi;
    stats->forceUpload();
    stats->waitUntilIdle();
    EXPECT_EQ(stats->database().logsCount(), 0);

    std::vector<json> mine;
    for (const auto& item : arrived("legacy_event")) {
        // In the legacy format the parameters sit directly in the content, not under "ex".
        if (item.record["content"].value("value", "") == mark) {
            mine.push_back(item.record["content"]);
            EXPECT_EQ(item.batch["format"], "legacy");
            const auto fields = formFields(item.batch["raw"].get<std::string>());
            EXPECT_EQ(fields.at("method"), "batchLog");
            EXPECT_EQ(fields.at("sdk_userid"), "null");
            // The form's count matches the number of records the server counted in that batch.
            EXPECT_EQ(fields.at("count"), std::to_string(item.batch["recordCount"].get<int>()));
        }
    }
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["event_value"], "7");
    EXPECT_FALSE(mine[0].contains("ex"));
    EXPECT_TRUE(mine[0]["date"].is_string());
}

}  // namespace
}  // namespace pictavo::testing
