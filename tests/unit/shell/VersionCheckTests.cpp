// The version check: the comparison, the configuration's sources, the decisions of the white list,
// the store look-up and its bad answers, the optional prompt and the forced screen.

#include <fstream>

#include "Pictavo/Class/Base/LXForcedUpdateViewController.h"
#include "tests/unit/shell/ShellFlowFixture.h"

namespace pictavo::testing {
namespace {

using nlohmann::json;

// compareVersion returns only a sign, not necessarily -1, 0 or 1, so each result is reduced to its
// sign and every case is also checked reversed.
TEST(VersionComparison, ComparesComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Components compare as numbers: 1.10 is above 1.9, and 01 equals 1. A missing component
    // counts as zero, so 1.4 equals 1.4.0 and the empty text equals 0.0. As the cases expect, a
    // component that is not a number, such as x, -1 or the empty one in 1..x, counts as zero, and
    // the trailing a in 1.2a is ignored. Components beyond 64 bits still order, e.g.
    // 18446744073709551617 is above 18446744073709551616.
    const Case cases[] = {
        {"1.4", "1.4.0", 0},
        {"1.10", "1.9", 1},
        {"1.2.0", "1.3.0", -1},
        {"2", "10", -1},
        {"01.2", "1.2", 0},
        {"1..x", "1", 0},
        {"1..x", "1.0.1", -1},
        {"", "0.0", 0},
        {"1.2a", "1.2", 0},
        {"999999999999", "1000", 1},
        {"999999999999.1", "999999999999.0", 1},
        {"18446744073709551617", "18446744073709551616", 1},
        {"1.-1", "1.0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto order = LXVersionManager::compareVersion(c.a, c.b);
        EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), c.expected);
        const auto reverse = LXVersionManager::compareVersion(c.b, c.a);
        EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.expected);
    }
}

class VersionCheckTest : public ShellFlowTest {
  protected:
    bool forcedScreenShown() {
        // The forced-update controller becomes the window's root, so the check looks at the root's
        // dynamic type.
        return std::dynamic_pointer_cast<LXForcedUpdateViewController>(window().rootScreen()) != nullptr;
    }
    std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        for (const auto& alert : window().alerts()) {
            titles.push_back(alert.title);
        }
        return titles;
    }
};

// The two lists differ only in the flag of 1.4.0. That is the store's version in the decision
// tests, and its flag decides whether a listed older version gets the optional prompt.
const json kOneThreeAndOneFour = {{"white", {{"1.3.0", true}, {"1.4.0", false}}}};
const json kBothInvited = {{"white", {{"1.3.0", true}, {"1.4.0", true}}}};

// asksStore expects exactly one look-up request; forced expects the forced screen as root; prompt
// expects the optional alert for 1.4.0. A forced case expects only the forced screen's "Alert".
struct DecisionCase {
    const char* name;
    const char* running;
    json list;
    bool asksStore;
    bool forced;
    bool prompt;
    const char* console;  // a line the check prints, or ""
};

class VersionDecisionTest : public VersionCheckTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(VersionDecisionTest, DecidesAsTheWhiteListSays) {
    const auto& c = GetParam();
    setRunningVersion(c.running);
    setRemoteVersionList(c.list);
    setStoreVersion("1.4.0");
    launch();
    EXPECT_EQ(loader->requestsTo(kLookupPath).size(), c.asksStore ? 1u : 0u);
    EXPECT_EQ(forcedScreenShown(), c.forced);
    // The prompt's alert is titled with the store version; a forced screen brings its "Alert"
    // instead; otherwise there must be no alert at all.
    EXPECT_EQ(alertTitles(),
              c.prompt ? std::vector<std::string>{"New Version 1.4.0"}
                       : (c.forced ? std::vector<std::string>{"Alert"} : std::vector<std::string>{}));
    // An empty console text skips the console check; otherwise the line must be printed exactly
    // once.
    if (*c.console) {
        EXPECT_EQ(consoleCount(c.console), 1u);
    }
}

// A running version equal to the highest listed one (1.4.0) ends without a look-up. One above it
// (1.5.0, or 999999999999) also ends, as a development build. A listed older version is looked up,
// and it gets the prompt only where the store's 1.4.0 is listed as true. An unlisted older
// version, even a malformed one, is looked up and forced. An empty, non-map or non-boolean white
// list, or none at all, ends the check before any look-up.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionDecisionTest,
    ::testing::Values(
        DecisionCase{"newest", "1.4.0", kOneThreeAndOneFour, false, false, false, "最新版本"},
        DecisionCase{"unlisted_older", "1.2.0", kOneThreeAndOneFour, true, true, false, ""},
        DecisionCase{"development_build", "1.5.0", kOneThreeAndOneFour, false, false, false,
                     "比whiteList中最高版本还高，可能是开发版本。忽略"},
        DecisionCase{"invited_to_newer", "1.3.0", kBothInvited, true, false, true, ""},
        DecisionCase{"listed_but_not_invited", "1.3.0", kOneThreeAndOneFour, true, false, false, ""},
        // Listing is by text: "1.4" is not "1.4.0" although they compare equal; the operator is told.
        DecisionCase{"same_version_other_text", "1.4", json{{"white", {{"1.4.0", true}}}}, true, true, false,
                     "the same version written differently, so the update is forced"},
        DecisionCase{"empty_white_list", "1.2.0", json{{"white", json::object()}}, false, false, false, ""},
        DecisionCase{"white_not_a_map", "1.2.0", json{{"white", json::array({"1.3.0"})}}, false, false, false,
                     ""},
        DecisionCase{"white_value_not_boolean", "1.2.0", json{{"white", {{"1.3.0", "yes"}}}}, false, false,
                     false, ""},
        DecisionCase{"no_white", "1.2.0", json{{"black", {{"1.3.0", true}}}}, false, false, false, ""},
        DecisionCase{"malformed_running_version", "1..x", kOneThreeAndOneFour, true, true, false, ""},
        DecisionCase{"huge_running_version", "999999999999", kOneThreeAndOneFour, false, false, false,
                     "可能是开发版本"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the shape of the look-up request and that the version manager keeps the three fields of
// the store's first result.
TEST_F(VersionCheckTest, TheLookupIgnoresCachesAndWaitsTenSeconds) {
    setRunningVersion("1.2.0");
    setRemoteVersionList(kOneThreeAndOneFour);
    setStoreVersion("1.4.0");
    launch();
    const auto requests = loader->requestsTo(kLookupPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(platform::parseUrl(requests[0].url)->query, "id=6450000000");
    EXPECT_EQ(requests[0].timeout, std::chrono::seconds(10));
    EXPECT_EQ(requests[0].headers.value("Cache-Control"), "no-cache");
    EXPECT_EQ(LXVersionManager::shareInstance().lastVersion(), "1.4.0");
    EXPECT_EQ(LXVersionManager::shareInstance().releaseNotes(), "Faster pictures.");
    EXPECT_EQ(LXVersionManager::shareInstance().storeUrl(), "https://store.example/app/lumora");
}

// Store answers that cannot be used end the check: no prompt, no forced screen, no crash, in the
// optional and in the forced case.
TEST_F(VersionCheckTest, BadStoreAnswersEndTheCheckSilently) {
    // Each answer fails to parse, lacks a field the check needs, has a field of the wrong type, or
    // never arrives. As the cases expect, releaseNotes is required just as version is.
    const std::vector<std::pair<const char*, ScriptedAnswer>> answers = {
        {"no results", ScriptedAnswer::json({{"resultCount", 0}})},
        {"empty results", ScriptedAnswer::json({{"resultCount", 0}, {"results", json::array()}})},
        {"results not a list", ScriptedAnswer::json({{"results", {{"version", "1.4.0"}}}})},
        {"first result not a map", ScriptedAnswer::json({{"results", {"1.4.0"}}})},
        {"version not a text",
         ScriptedAnswer::json(
             {{"results", {{{"version", 1.4}, {"releaseNotes", "x"}, {"trackViewUrl", "https://a"}}}}})},
        {"no release notes",
         ScriptedAnswer::json({{"results", {{{"version", "1.4.0"}, {"trackViewUrl", "https://a"}}}}})},
        {"not JSON", ScriptedAnswer::text("<html>Service Unavailable</html>")},
        {"a top-level fragment", ScriptedAnswer::text("\"1.4.0\"")},
        {"empty body", ScriptedAnswer::text("")},
        {"timed out", ScriptedAnswer::failure(platform::url_error::kTimedOut, "The request timed out.")},
        {"never answering", ScriptedAnswer::hold()},
    };
    // 1.3.0 is listed and would get the optional prompt, while 1.2.0 is unlisted and would be
    // forced; so both paths are tried with every bad answer.
    for (const char* running : {"1.3.0", "1.2.0"}) {
        for (const auto& [name, answer] : answers) {
            SCOPED_TRACE(std::string(running) + ": " + name);
            // Each round starts from reset state and a reinstalled platform, so the previous
            // round's defaults and screens do not carry over.
            resetApplicationState();
            platform.reinstall();
            setRunningVersion(running);
            setRemoteVersionList(kBothInvited);
            loader->answer(kLookupPath, answer);
            launch();
            EXPECT_EQ(loader->requestsTo(kLookupPath).size(), 1u);
            EXPECT_FALSE(forcedScreenShown());
            EXPECT_TRUE(window().alerts().empty());
            // Moving eleven seconds on, past the look-up's ten-second timeout, checks that nothing
            // appears late, for instance for the held answer.
            platform.mainQueue->advance(std::chrono::seconds(11));
            EXPECT_FALSE(forcedScreenShown());
            EXPECT_TRUE(LXVersionManager::shareInstance().lastVersion().empty());
            // A new loader for each round keeps the look-up count at one; its script starts empty,
            // and the next round scripts both paths again.
            loader = std::make_shared<ScriptedUrlLoader>();  // counts start again
            platform.services.urlLoader = loader;
        }
    }
}

// The store page address of a look-up names the store's region, which support mail reports; until a
// look-up names one nothing is remembered.
TEST_F(VersionCheckTest, TheStoreRegionIsRememberedFromTheStorePageAddress) {
    // As the cases expect, the region is the first path segment when that segment is exactly two
    // letters, in either case, and it is returned upper-cased. Three letters, a digit, no segment,
    // or text that is not an address gives none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> pages = {
        {"https://apps.apple.com/th/app/lumora/id6450000000", "TH"},
        {"https://apps.apple.com/US/app/lumora/id1", "US"},
        {"https://apps.apple.com/app/lumora/id1", std::nullopt},
        {"https://apps.apple.com/thx/app", std::nullopt},
        {"https://apps.apple.com/t1/app", std::nullopt},
        {"https://apps.apple.com/", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& [page, region] : pages) {
        EXPECT_EQ(LXVersionManager::storeRegionOfPage(page), region) << page;
    }

    setRunningVersion("1.2.0");
    setRemoteVersionList(kOneThreeAndOneFour);
    setStoreVersion("1.4.0");  // a page address without a region
    launch();
    // The fixture's page address has no region segment, so nothing is stored under the key.
    EXPECT_FALSE(platform.services.userDefaults->stringForKey(LXVersionManager::kLXAppStoreRegionCodeKey));

    restartProcess();
    loader->answer(kLookupPath, ScriptedAnswer::json(
                                    {{"results",
                                      {{{"version", "1.4.0"},
                                        {"releaseNotes", "Faster pictures."},
                                        {"trackViewUrl", "https://apps.apple.com/th/app/lumora/id1"}}}}}));
    platform.clock->advance(std::chrono::minutes(5));
    launch();
    // The th segment of the new page address is stored upper-cased.
    EXPECT_EQ(platform.services.userDefaults->stringForKey(LXVersionManager::kLXAppStoreRegionCodeKey), "TH");
}

TEST_F(VersionCheckTest, SkipIsRememberedWhileTheStoreAnswersTheSameVersion) {
    setRunningVersion("1.3.0");
    setRemoteVersionList(kBothInvited);
    setStoreVersion("1.4.0");
    launch();
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"New Version 1.4.0"});
    const auto alert = window().alerts().front();
    EXPECT_EQ(alert.message, "Faster pictures.");
    ASSERT_EQ(alert.actions.size(), 2u);
    EXPECT_EQ(alert.actions[0].title, "Update");
    EXPECT_EQ(alert.actions[1].title, "Skip");
    // Action 1 is Skip, which stores the offered store version as the skipped one.
    window().chooseAlertAction(alert.id, 1);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(platform.services.userDefaults->stringForKey(LXVersionManager::kLXSkipVersionKey), "1.4.0");

    restartProcess();
    launch();
    // The restarted launch still asks the store (the second request, since the loader carries
    // over), but the same skipped 1.4.0 brings no alert.
    EXPECT_EQ(loader->requestsTo(kLookupPath).size(), 2u);
    EXPECT_TRUE(window().alerts().empty());

    // A newer store version is offered again.
    restartProcess();
    // 1.5.0 is listed as true, so the newer store version may prompt; the skip of 1.4.0 does not
    // cover it.
    setRemoteVersionList({{"white", {{"1.3.0", true}, {"1.4.0", true}, {"1.5.0", true}}}});
    setStoreVersion("1.5.0");
    platform.clock->advance(std::chrono::minutes(5));
    launch();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"New Version 1.5.0"});
    // Action 0 is Update, which opens the store page address from the look-up.
    window().chooseAlertAction(window().alerts().front().id, 0);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(platform.urlOpener->opened, std::vector<std::string>{"https://store.example/app/lumora"});
}

TEST_F(VersionCheckTest, TheForcedScreenComesBackOnEveryReturnToTheForeground) {
    setRunningVersion("1.2.0");
    setRemoteVersionList(kOneThreeAndOneFour);
    setStoreVersion("1.4.0");
    launch();
    ASSERT_TRUE(forcedScreenShown());
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Alert"});
    auto alert = window().alerts().front();
    EXPECT_EQ(alert.message, "New version available. Update Now.");
    ASSERT_EQ(alert.actions.size(), 1u);
    EXPECT_EQ(alert.actions[0].title, "OK");
    // OK opens the store page and closes the alert, but the forced screen stays the root.
    window().chooseAlertAction(alert.id, 0);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(platform.urlOpener->opened, std::vector<std::string>{"https://store.example/app/lumora"});
    EXPECT_TRUE(window().alerts().empty());

    // Each return to the foreground asks for the forced alert again.
    for (int i = 0; i < 2; ++i) {
        platform.services.notificationCenter->post(platform::notifications::kWillEnterForeground);
    }
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Alert"});  // once: one is already shown
    // No way out: the screen offers no back button and stays the root.
    EXPECT_FALSE(window().snapshot()["root"]["navigationBar"]["backButton"].get<bool>());
    // A back gesture on the root screen must leave the forced screen in place.
    window().dispatchGesture(window().rootScreen()->screenId(), "back", {});
    EXPECT_TRUE(forcedScreenShown());
}

// Another alert (the rating dialog) up when the forced screen wants its own: the screen would have no
// way on, so its alert follows as soon as the other one closes.
TEST_F(VersionCheckTest, TheForcedAlertFollowsAnotherAlertAsSoonAsItCloses) {
    setRunningVersion("1.2.0");
    setRemoteVersionList(kOneThreeAndOneFour);
    setStoreVersion("1.4.0");
    launch();
    ASSERT_TRUE(forcedScreenShown());
    window().chooseAlertAction(window().alerts().front().id, 0);
    platform.mainQueue->runUntilIdle();
    ASSERT_TRUE(window().alerts().empty());

    // An alert unrelated to the version check, already up when the foreground notifications
    // arrive.
    platform::ui::Alert rating;
    rating.title = "Enjoying Lumora?";
    rating.actions.push_back({"Not Now", platform::ui::AlertActionStyle::Cancel, {}});
    window().showAlert(rating);
    platform.services.notificationCenter->post(platform::notifications::kWillEnterForeground);
    platform.services.notificationCenter->post(platform::notifications::kWillEnterForeground);
    platform.mainQueue->runUntilIdle();
    // While the other alert is up, the forced alert is held back.
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Enjoying Lumora?"});

    window().chooseAlertAction(window().alerts().front().id, 0);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Alert"});  // once, though asked for twice
}

TEST_F(VersionCheckTest, AStoredConfigurationOfTheWrongTypeFallsBackToTheShippedOne) {
    // A string, an array and a number stored under the white-list key each fail to read as a
    // configuration. Each one falls back to the shipped version.json, which lists only 2.3.0 as
    // the test expects.
    for (const json& stored : {json("white"), json::array({1, 2}), json(3)}) {
        SCOPED_TRACE(stored.dump());
        resetApplicationState();
        platform.reinstall();
        platform.services.userDefaults->setObject(LXVersionManager::LXVersionWhiteLocalKey, stored);
        EXPECT_EQ(LXVersionManager::shareInstance().versionConfiguration(),
                  (json{{"white", {{"2.3.0", true}}}}));
        // The fallback prints its console line once for this read.
        EXPECT_EQ(consoleCount("--->ad 下发读取json兜底配置"), 1u);
    }
    // Without a shipped one the configuration is empty and the check ends quietly.
    resetApplicationState();
    platform.reinstall();
    std::filesystem::remove(platform.bundleDir / "version.json");
    EXPECT_EQ(LXVersionManager::shareInstance().versionConfiguration(), json::object());
    LXVersionManager::shareInstance().checkVersion();
    // The loader's log shows that no look-up was started.
    EXPECT_TRUE(loader->requestsTo(kLookupPath).empty());
}

}  // namespace
}  // namespace pictavo::testing
