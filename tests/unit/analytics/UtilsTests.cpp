/*
 * Pins the behaviour of the library's helpers: percent escaping, version comparison, event-id
 * inference, writing values JSON cannot carry, device naming, network type names, the date string
 * and message boxes. Pure helpers are called directly. The ones that read the platform run under
 * AnalyticsTest, so each case can set the test platform's reachability, radio, clock, UTC offset
 * or alert presenter before it calls the helper.
 */
#include <cmath>
#include <limits>

#include "brindlestat/QVStatsVersionCompare.h"
#include "brindlestat/platformAddition.h"
#include "tests/unit/analytics/AnalyticsTestSupport.h"

namespace analytics_test {
namespace {

using brindlestat::QVStatsUtils;
using brindlestat::QVStatsVersionCompare;
using nlohmann::json;

TEST(QVStatsUtilsTest, PercentEscapingRoundTripsAndEscapesEveryReservedCharacter) {
    EXPECT_EQ(QVStatsUtils::encodeToPercentEscapeString("a b&c"), "a%20b%26c");
    // The unreserved characters pass unchanged. é is escaped byte by byte as its two UTF-8 bytes.
    EXPECT_EQ(QVStatsUtils::encodeToPercentEscapeString("é"), "%C3%A9");
    EXPECT_EQ(QVStatsUtils::encodeToPercentEscapeString("AZaz09-_.~"), "AZaz09-_.~");
    // Each reserved character, '%' included, becomes one three-character escape.
    for (const char c : std::string("!*'();:@&=+$,/?%#[]")) {
        const std::string escaped = QVStatsUtils::encodeToPercentEscapeString(std::string(1, c));
        EXPECT_EQ(escaped.size(), 3u) << c;
        EXPECT_EQ(escaped[0], '%') << c;
    }
    // Decoding turns '+' into a space, while %2B gives a literal '+'.
    EXPECT_EQ(QVStatsUtils::decodeFromPercentEscapeString("a+b%2B"), "a b+");
    // A malformed escape (%zz) and a truncated one (%4) are kept as written instead of failing the
    // decode.
    EXPECT_EQ(QVStatsUtils::decodeFromPercentEscapeString("%C3%A9%zz%4"), "é%zz%4");
    const std::string text = "k=v&x+y é\n%";
    EXPECT_EQ(QVStatsUtils::decodeFromPercentEscapeString(QVStatsUtils::encodeToPercentEscapeString(text)),
              text);
}

TEST(QVStatsVersionCompareTest, ComparesComponentByComponent) {
    struct Case {
        const char* first;
        const char* second;
        int expected;
    };
    // The result is 2 when the first version is greater, 0 when it is smaller and 1 when they are
    // equal. Components compare as numbers, so 1.10 beats 1.9. When the leading components match,
    // the longer version is greater even if its extra part is zero: 1.2 is below 1.2.0. A
    // non-numeric component ranks with 0, and trailing letters are ignored.
    const Case cases[] = {
        {"1.10", "1.9", 2},    {"1.2", "1.2.0", 0},   {"2.0", "2.0", 1}, {"1.0", "1", 2},
        {"1.9", "1.10", 0},    {"2.3.0", "2.3.1", 0}, {"3", "2.9.9", 2}, {"1.a", "1.0", 1},
        {"1.2beta", "1.2", 1}, {"", "", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVStatsVersionCompare::compareVersion(c.first, c.second), c.expected)
            << c.first << " vs " << c.second;
    }
}

TEST(QVStatsUtilsTest, EventIdInferenceTakesTheFirstKnownKey) {
    // The winning key follows a fixed precedence, not position: action beats click, and show beats
    // actionName, which still wins when it is the only known key.
    EXPECT_EQ(QVStatsUtils::extractEventId({{"click", "ok"}, {"action", "tap"}}), "action_tap");
    EXPECT_EQ(QVStatsUtils::extractEventId({{"other", "x"}, {"actionName", "y"}, {"show", "z"}}), "show_z");
    EXPECT_EQ(QVStatsUtils::extractEventId({{"actionName", "y"}}), "actionName_y");
    // A non-string value is written as its JSON text, so 3 gives click_3. No known key, or null
    // input, gives unknown.
    EXPECT_EQ(QVStatsUtils::extractEventId({{"click", 3}}), "click_3");
    EXPECT_EQ(QVStatsUtils::extractEventId({{"x", "1"}}), "unknown");
    EXPECT_EQ(QVStatsUtils::extractEventId(nullptr), "unknown");
}

TEST(QVStatsUtilsTest, StringifyWritesValuesJsonCannotCarryInAFormItCan) {
    const json value{{"nan", std::nan("")},
                     {"inf", std::numeric_limits<double>::infinity()},
                     {"bytes", std::string("ok\xff\xfe")},
                     {"list", {1, 2}}};
    // NaN and infinity come back as null, and each invalid byte as the UTF-8 replacement
    // character, so the output is strict JSON without spaces.
    const std::string text = QVStatsUtils::stringify(value);
    EXPECT_EQ(text.find(' '), std::string::npos);
    const json back = json::parse(text);  // strict: throws on anything that is not JSON
    EXPECT_TRUE(back["nan"].is_null());
    EXPECT_TRUE(back["inf"].is_null());
    EXPECT_EQ(back["bytes"], "ok\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(back["list"], json({1, 2}));
    // parseObject yields null for unparsable text, but valid non-object JSON, such as an array,
    // comes back as parsed.
    EXPECT_TRUE(QVStatsUtils::parseObject("{broken").is_null());
    EXPECT_EQ(QVStatsUtils::parseObject("[1]"), json({1}));
}

TEST(platformAdditionTest, NamesKnownIdentifiersAndKeepsOthers) {
    EXPECT_EQ(brindlestat::platformAddition::platformString("iPhone3,2"), "Verizon iPhone 4");
    EXPECT_EQ(brindlestat::platformAddition::platformString("iPad2,1"), "iPad 2 (WiFi)");
    // An identifier with no entry in the table is returned as given.
    EXPECT_EQ(brindlestat::platformAddition::platformString("iPhone15,2"), "iPhone15,2");
    EXPECT_TRUE(brindlestat::platformAddition::isSimulator("i386"));
    EXPECT_TRUE(brindlestat::platformAddition::isSimulator("x86_64"));
    EXPECT_FALSE(brindlestat::platformAddition::isSimulator("iPhone1,1"));
}

class PlatformUtilsTest : public AnalyticsTest {};

TEST_F(PlatformUtilsTest, NetworkTypeNamesFollowReachabilityAndRadio) {
    using platform::ReachabilityStatus;
    struct Case {
        ReachabilityStatus status;
        const char* radio;
        const char* expected;
    };
    // On WiFi the radio is ignored. On WWAN each listed radio technology maps to a generation; an
    // unlisted one (NR) or no radio gives unknown, as does the Unknown status.
    const Case cases[] = {
        {ReachabilityStatus::NotReachable, "", "no_network"},
        {ReachabilityStatus::ViaWiFi, "CTRadioAccessTechnologyLTE", "WIFI"},
        {ReachabilityStatus::Unknown, "", "unknown"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyGPRS", "2G"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyEdge", "2G"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyCDMA1x", "2G"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyWCDMA", "3G"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyHSUPA", "3G"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyCDMAEVDORevB", "3G"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyeHRPD", "3G"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyLTE", "4G"},
        {ReachabilityStatus::ViaWWAN, "CTRadioAccessTechnologyNR", "unknown"},
        {ReachabilityStatus::ViaWWAN, "", "unknown"},
    };
    for (const auto& c : cases) {
        platform.reachability->statusValue = c.status;
        platform.reachability->radio = c.radio;
        EXPECT_EQ(QVStatsUtils::netConnType(), c.expected) << c.radio;
    }
    platform.reachability->statusValue = ReachabilityStatus::ViaWWAN;
    // WWAN counts as connected but not as WiFi.
    EXPECT_TRUE(QVStatsUtils::connected());
    EXPECT_FALSE(QVStatsUtils::WIFIConnected());
}

TEST_F(PlatformUtilsTest, TodayUsesTheWeekBasedYear) {
    using namespace std::chrono;
    // Sunday 2025-12-28 begins the week that holds 1 January 2026.
    platform.clock->setNow(sys_days{2025y / December / 28} + hours(12));
    // The year part follows the week-based year. 28 December 2025 lies in the week holding 1
    // January 2026, so it reads 2026 while month and day stay 12-28; a day earlier it reads 2025.
    EXPECT_EQ(QVStatsUtils::getToday(), "2026-12-28");
    platform.clock->setNow(sys_days{2025y / December / 27} + hours(12));
    EXPECT_EQ(QVStatsUtils::getToday(), "2025-12-27");
    // The device's time zone decides the day.
    platform.device->utcOffset = -5 * 3600;
    // With an offset of minus five hours, 02:00 UTC on 1 March is 21:00 on 28 February locally;
    // 2026 has no 29 February.
    platform.clock->setNow(sys_days{2026y / March / 1} + hours(2));
    EXPECT_EQ(QVStatsUtils::getToday(), "2026-02-28");
}

TEST_F(PlatformUtilsTest, MessageBoxGoesToThePresenterOrTheConsole) {
    QVStatsUtils::msgbox("hello");
    // The test presenter records title, message and button joined by '|'.
    EXPECT_EQ(alerts(), std::vector<std::string>{"brindlestat SDK|hello|OK"});
    // With no presenter set, the message goes to the console instead.
    QVStatsUtils::setAlertPresenter(nullptr);
    QVStatsUtils::msgbox("to the console");
    EXPECT_TRUE(platform::Console::shared().contains("to the console"));
}

}  // namespace
}  // namespace analytics_test
