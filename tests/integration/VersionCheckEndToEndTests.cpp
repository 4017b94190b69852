// The version check against the reference server: the operator's remote configuration forces an
// update on the running version (the application starts into the forced screen), or offers one that
// the user skips (the prompt shows once, and not after Skip).

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "Pictavo/AppDelegate.h"
#include "Pictavo/Class/Base/LXForcedUpdateViewController.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Managers/LXVersionManager.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "brindlestat/QVStats.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test sets the operator's version list and the store lookup on the shared server, launches,
// and watches what screen or prompt appears.
class VersionCheckEndToEnd : public AppTest {
  protected:
    VersionCheckEndToEnd() : AppTest(ReferenceServer::shared().bundle()) { endProcessWideServices(); }
    // The restored defaults list only 1.0.0 and a store lookup reporting 1.0.0 with a download
    // page on the reference server itself.
    ~VersionCheckEndToEnd() override {
        // The server is shared by the executable's tests: its answers go back to their defaults.
        auto& server = ReferenceServer::shared();
        server.postJson("/admin/remote-config",
                        {{"iOS_version_update_list", {{"white", {{"1.0.0", true}}}}}});
        server.postJson("/admin/lookup",
                        {{"resultCount", 1},
                         {"results",
                          {{{"version", "1.0.0"},
                            {"releaseNotes", "Bug fixes and performance improvements."},
                            {"trackViewUrl", server.baseUrl() + "/inter-web/Lumora/download-tt.html"}}}}});
        endProcessWideServices();
    }
    static void endProcessWideServices() {
        qvmonitor::QVRequestMonitor::resetForTesting();
        brindlestat::QVStats::resetSharedInstanceForTesting();
    }

    // The `white` object maps version strings to flags; an ASSERT failing in this void helper
    // returns only from the helper, so callers continue after a failed setup.
    void operatorSets(const json& white, const std::string& storeVersion) {
        auto& server = ReferenceServer::shared();
        ASSERT_TRUE(server.postJson("/admin/remote-config", {{"iOS_version_update_list", white}}));
        ASSERT_TRUE(
            server.postJson("/admin/lookup", {{"resultCount", 1},
                                              {"results",
                                               {{{"version", storeVersion},
                                                 {"releaseNotes", "New looks for every kind."},
                                                 {"trackViewUrl", "https://apps.example/lumora"}}}}}));
    }

    // The delegate is returned so the caller keeps the application, and its window, alive for the
    // rest of the test.
    std::shared_ptr<AppDelegate> launch() {
        platform.services.userDefaults->setBool(kLXFirstShowAppGuideKey, true);
        auto delegate = AppDelegate::create();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(json::object()));
        return delegate;
    }
    // This hides AppTest::restartProcess so the process-wide services are reset before the
    // simulated restart, as a real new process would start them from nothing.
    void restartProcess() {
        endProcessWideServices();
        AppTest::restartProcess();
    }
    // The remote-config fetch has ended either way: with a logged firebase_fail event or with the
    // success line on the console.
    bool fetchEnded() {
        const auto names = loggedEventNames();
        return std::find(names.begin(), names.end(), "firebase_fail") != names.end() ||
               platform::Console::shared().contains("Config fetched!");
    }
};

TEST_F(VersionCheckEndToEnd, AForcedUpdateStartsIntoTheForcedScreen) {
    // The list below is written relative to this running version, so the test stops at once if the
    // bundle's version differs.
    ASSERT_EQ(LXAppVersion(), "2.3.0");
    operatorSets({{"white", {{"2.4.0", true}, {"2.2.0", false}}}}, "2.4.0");
    auto delegate = launch();
    ASSERT_TRUE(pumpUntil([&] {
        return std::dynamic_pointer_cast<LXForcedUpdateViewController>(delegate->window()->rootScreen()) !=
               nullptr;
    }));
    auto forced = std::dynamic_pointer_cast<LXForcedUpdateViewController>(delegate->window()->rootScreen());
    // The store URL is the lookup's trackViewUrl set by operatorSets, not the server's default
    // download page.
    EXPECT_EQ(forced->storeUrl(), "https://apps.example/lumora");
    ASSERT_EQ(delegate->window()->alerts().size(), 1u);
    EXPECT_EQ(delegate->window()->alerts()[0].message, "New version available. Update Now.");
    // No firebase_fail event shows the forced screen followed a successful remote-config fetch.
    EXPECT_EQ(events("firebase_fail").size(), 0u);
}

TEST_F(VersionCheckEndToEnd, AnOptionalUpdateIsOfferedOnceAndNotAfterSkip) {
    // The running version 2.3.0 is listed with true here, next to 2.4.0, and the store reports
    // 2.4.0.
    operatorSets({{"white", {{"2.3.0", true}, {"2.4.0", true}}}}, "2.4.0");
    auto delegate = launch();
    ASSERT_TRUE(pumpUntil([&] { return !delegate->window()->alerts().empty(); }));
    const auto prompt = delegate->window()->alerts()[0];
    EXPECT_EQ(prompt.title, "New Version 2.4.0");
    EXPECT_EQ(prompt.message, "New looks for every kind.");
    delegate->window()->chooseAlertAction(prompt.id, 1);  // Skip
    platform.mainQueue->runUntilIdle();
    // After Skip the user lands on the tab bar as the root, not on the forced screen.
    EXPECT_EQ(delegate->window()->rootScreen(), delegate->tabBarController());

    // The restart keeps the stored data, so whatever Skip recorded survives into the next launch.
    restartProcess();
    auto next = launch();
    // Waiting for the fetch, the lookup and a recorded lastVersion makes the empty-alert check
    // meaningful: the check has run, not merely not yet started.
    ASSERT_TRUE(pumpUntil([&] {
        return fetchEnded() && !LXVersionManager::shareInstance().lookupInFlight() &&
               !LXVersionManager::shareInstance().lastVersion().empty();
    }));
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(LXVersionManager::shareInstance().lastVersion(), "2.4.0");
    EXPECT_TRUE(next->window()->alerts().empty());
}

}  // namespace
}  // namespace pictavo::testing
