// The remote-configuration fetch at launch: events, console lines, the hand-over to the version
// check, activation with nothing new, the client's cache across restarts, and remote values of the
// wrong kind.

#include <fstream>

#include "Pictavo/Managers/LXFirebaseRemoteManager.h"
#include "tests/unit/shell/ShellFlowFixture.h"

namespace pictavo::testing {
namespace {

using nlohmann::json;

const json kListedCurrent = {{"white", {{"2.3.0", true}, {"2.2.0", true}}}};

class RemoteConfigTest : public ShellFlowTest {
  protected:
    static std::vector<std::string> remoteEvents() {
        std::vector<std::string> names;
        for (const auto& name : loggedEventNames()) {
            if (name.rfind("firebase_", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
};

TEST_F(RemoteConfigTest, LaunchWithoutNetworkFailsTheFetchAndStillChecksOnce) {
    loader->answer(kRemoteConfigPath,
                   ScriptedAnswer::failure(platform::url_error::kNotConnectedToInternet,
                                           "The Internet connection appears to be offline."));
    launch();
    EXPECT_EQ(remoteEvents(), (std::vector<std::string>{"firebase_request", "firebase_fail"}));
    EXPECT_EQ(consoleCount("Config not fetched"), 1u);
    EXPECT_EQ(consoleCount("Error: The Internet connection appears to be offline."), 1u);
    // The check ran once, on the shipped configuration, which lists the running version.
    EXPECT_EQ(consoleCount("--->ad 下发读取json兜底配置"), 1u);
    EXPECT_EQ(consoleCount("最新版本"), 1u);
    EXPECT_TRUE(loader->requestsTo(kLookupPath).empty());
}

TEST_F(RemoteConfigTest, AFetchedListIsStoredAndChecked) {
    setRemoteVersionList(kListedCurrent);
    launch();
    EXPECT_EQ(remoteEvents(), (std::vector<std::string>{"firebase_request"}));
    EXPECT_EQ(consoleCount("Config fetched!"), 1u);
    EXPECT_EQ(platform.services.userDefaults->objectForKey(LXVersionManager::LXVersionWhiteLocalKey),
              kListedCurrent);
    EXPECT_EQ(LXVersionManager::shareInstance().versionConfiguration(), kListedCurrent);
    EXPECT_EQ(consoleCount("最新版本"), 1u);
    EXPECT_EQ(LXVersionManager::shareInstance().sortedArray(), (std::vector<std::string>{"2.3.0", "2.2.0"}));
    EXPECT_EQ(RemoteConfigClient::shared().settings().minimumFetchInterval, 300);
}

// Within the expiration duration the client answers from its cache, which survives a restart; the
// values are then already active (8003), count as activated, are applied and "firebase_default"
// follows. After the duration the client asks the network again.
TEST_F(RemoteConfigTest, NothingNewToActivateAppliesTheValuesAndLogsDefault) {
    setRemoteVersionList(kListedCurrent);
    launch();
    ASSERT_EQ(loader->requestsTo(kRemoteConfigPath).size(), 1u);

    restartProcess();
    platform.services.userDefaults->removeObject(LXVersionManager::LXVersionWhiteLocalKey);
    platform.clock->advance(std::chrono::seconds(179));
    launch();
    EXPECT_EQ(loader->requestsTo(kRemoteConfigPath).size(), 1u);
    EXPECT_EQ(remoteEvents(), (std::vector<std::string>{"firebase_request", "firebase_default"}));
    EXPECT_EQ(platform.services.userDefaults->objectForKey(LXVersionManager::LXVersionWhiteLocalKey),
              kListedCurrent);
    EXPECT_EQ(consoleCount("最新版本"), 1u);

    restartProcess();
    platform.clock->advance(std::chrono::seconds(2));
    launch();
    EXPECT_EQ(loader->requestsTo(kRemoteConfigPath).size(), 2u);
    EXPECT_EQ(remoteEvents(), (std::vector<std::string>{"firebase_request"}));
}

// Values that are not a map of the version list change nothing stored and start no check; a fetch
// answer that is not a configuration fails the fetch, and the check runs on what is held.
TEST_F(RemoteConfigTest, RemoteValuesOfTheWrongKindChangeNothing) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        bool fetchFails;
    };
    const std::vector<Case> cases = {
        {"a list", ScriptedAnswer::json({{"iOS_version_update_list", json::array({"2.3.0"})}}), false},
        {"a text that is not JSON", ScriptedAnswer::json({{"iOS_version_update_list", "white: 2.3.0"}}),
         false},
        {"a JSON text of a string", ScriptedAnswer::json({{"iOS_version_update_list", "\"2.3.0\""}}), false},
        {"a number", ScriptedAnswer::json({{"iOS_version_update_list", 7}}), false},
        {"no such key", ScriptedAnswer::json({{"other_key", {{"white", {}}}}}), false},
        {"an answer that is not JSON", ScriptedAnswer::text("<html>offline</html>"), true},
        {"an answer that is a list", ScriptedAnswer::text("[1, 2]"), true},
        {"a server error", ScriptedAnswer::respond(500, "{}"), true},
    };
    const json stored = {{"white", {{"2.3.0", true}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetApplicationState();
        platform.reinstall();
        platform.services.userDefaults->setObject(LXVersionManager::LXVersionWhiteLocalKey, stored);
        loader->answer(kRemoteConfigPath, c.answer);
        launch();
        EXPECT_EQ(platform.services.userDefaults->objectForKey(LXVersionManager::LXVersionWhiteLocalKey),
                  stored);
        if (c.fetchFails) {
            EXPECT_EQ(remoteEvents(), (std::vector<std::string>{"firebase_request", "firebase_fail"}));
            EXPECT_EQ(consoleCount("最新版本"), 1u);
        } else {
            EXPECT_EQ(remoteEvents(), (std::vector<std::string>{"firebase_request"}));
            EXPECT_EQ(consoleCount("最新版本"), 0u);  // no check started
        }
    }
}

// A version list given as JSON text (the service's own form of a value) is read as JSON.
TEST_F(RemoteConfigTest, AListGivenAsJsonTextIsApplied) {
    loader->answer(kRemoteConfigPath,
                   ScriptedAnswer::json({{"iOS_version_update_list", kListedCurrent.dump()}}));
    launch();
    EXPECT_EQ(platform.services.userDefaults->objectForKey(LXVersionManager::LXVersionWhiteLocalKey),
              kListedCurrent);
}

// Stands in for a service whose activation fails for another reason than "nothing new".
class FailingActivation final : public LXRemoteConfigService {
  public:
    void setConfigSettings(const LXRemoteConfigSettings&) override {}
    void fetchWithExpirationDuration(double, FetchCompletion completion) override {
        completion(LXRemoteConfigFetchStatus::success, std::nullopt);
    }
    void activateWithCompletion(ActivateCompletion completion) override {
        completion(LXRemoteConfigError{remote_config_error::kUnknown, "disk full"});
    }
    nlohmann::json configValueJson(const std::string&) const override {
        return {{"white", {{"9.9.9", true}}}};
    }
};

TEST_F(RemoteConfigTest, AFailedActivationChecksWithTheHeldList) {
    auto failing = std::make_shared<FailingActivation>();
    LXRemoteConfigService::registerSharedInstance([failing] { return failing; });
    LXFirebaseRemoteManager::shareInstance().getRemoteData();
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(remoteEvents(), (std::vector<std::string>{"firebase_request"}));
    EXPECT_EQ(consoleCount("最新版本"), 1u);  // the shipped list, not the service's
    EXPECT_FALSE(platform.services.userDefaults->objectForKey(LXVersionManager::LXVersionWhiteLocalKey));
}

}  // namespace
}  // namespace pictavo::testing
