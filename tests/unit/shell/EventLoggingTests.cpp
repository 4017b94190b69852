/*
 * Checks that every logged event carries nine common parameters as strings, that these replace
 * caller values of the same name while other caller parameters pass through with their types, and
 * that the same name and values reach the attribution recorder. It also checks that a sink
 * registered later under "stats" receives every subsequent event, and that an event logged before
 * then is still logged once. Results are read back through the fixture's lastEventParameters and
 * loggedEventNames.
 */
#include "tests/support/AppTestFixture.h"

namespace pictavo::testing {
namespace {

class EventLoggingTest : public AppTest {};

// The keys every event gets, whatever parameters the caller passes.
const std::vector<std::string> kCommonKeys{"isNew",          "client_IDFA", "deviceLocal",
                                           "deviceLanguage", "appLanguage", "devicePlatform",
                                           "af_id",          "attStatus",   "T1Flag"};

// Keys in sorted order, so comparing two sets of keys ignores the order they were inserted in.
std::vector<std::string> keysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) {
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST_F(EventLoggingTest, AnEventWithoutParametersCarriesExactlyTheNineCommonOnes) {
    // A device seen before (no first-open event in the way) that never answered tracking.
    setGroupDefault(platform.clock->secondsSinceReferenceDate() - 10, "LXFirstOpenTimeKey");
    // The pad idiom is what makes devicePlatform read "iPad" below.
    platform.device->idiomValue = platform::Idiom::Pad;
    LXLogEventManager::logEventWithLogName("design_tab_click");

    // Sorted because keysOf returns sorted keys.
    auto expected = kCommonKeys;
    std::sort(expected.begin(), expected.end());
    const auto analytics = lastEventParameters();
    EXPECT_EQ(keysOf(analytics), expected);
    for (const auto& [key, value] : analytics.items()) {
        EXPECT_TRUE(value.is_string()) << key;
    }
    EXPECT_EQ(analytics["isNew"], "new");
    EXPECT_EQ(analytics["client_IDFA"], LXAccountManager::shareInstance().IDFA());
    EXPECT_EQ(analytics["deviceLocal"], "US");
    EXPECT_EQ(analytics["deviceLanguage"], "en-US");
    EXPECT_EQ(analytics["appLanguage"], "en");
    EXPECT_EQ(analytics["devicePlatform"], "iPad");
    EXPECT_EQ(analytics["af_id"], AttributionClient::shared().deviceIdentifier());
    EXPECT_EQ(analytics["attStatus"], "notDetermined");
    EXPECT_EQ(analytics["T1Flag"], "T1");

    // The attribution service received the same event and values.
    const auto attribution = AttributionClient::shared().recorder().records().back();
    EXPECT_EQ(attribution["name"], "design_tab_click");
    // The whole parameter object must match, not only its keys.
    EXPECT_EQ(attribution["values"], analytics);
}

TEST_F(EventLoggingTest, CommonParametersOverwriteTheCallersAndOtherParametersPass) {
    LXLogEventManager::logEventWithLogName(
        "home_selectRoom_click", {{"appLanguage", "xx"}, {"value", "Cute"}, {"count", 3}, {"ratio", 0.5}});
    const auto p = lastEventParameters();
    EXPECT_EQ(p["appLanguage"], "en");
    EXPECT_EQ(p["value"], "Cute");
    EXPECT_EQ(p["count"], 3);
    EXPECT_DOUBLE_EQ(p["ratio"].get<double>(), 0.5);
}

TEST_F(EventLoggingTest, TheAnalyticsLibrarySinkIsSkippedUntilItExists) {
    LXLogEventManager::logEventWithLogName("app_did_become_active");
    // Taken before any sink exists; the count at the end shows this event was logged once.
    const auto withoutLibrary = loggedEventNames();

    std::vector<std::pair<std::string, nlohmann::json>> received;
    LXLogEventManager::setSink("stats", [&](const std::string& name, const nlohmann::json& attributes) {
        received.emplace_back(name, attributes);
    });
    LXLogEventManager::logEventWithLogName("more_tab_click", {{"k", "v"}});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "more_tab_click");
    EXPECT_EQ(received[0].second["k"], "v");
    // Ten entries: the nine common keys plus the caller's "k".
    EXPECT_EQ(received[0].second.size(), 10u);
    EXPECT_EQ(std::count(withoutLibrary.begin(), withoutLibrary.end(), "app_did_become_active"), 1);
}

TEST_F(EventLoggingTest, AuthorisedTrackingIsReported) {
    // The tracking status is read when the event is logged, so changing it here changes attStatus.
    platform.device->tracking = platform::TrackingStatus::Authorized;
    LXLogEventManager::logEventWithLogName("x");
    EXPECT_EQ(lastEventParameters()["attStatus"], "authorized");
}

}  // namespace
}  // namespace pictavo::testing
