/*
 * Drives the application delegate's launch and lifecycle against the AppTest simulated platform
 * and checks what can be observed afterwards. launch() creates a delegate, runs
 * didFinishLaunchingWithOptions and drains the main queue. A substitute remote-config service and
 * landing-page factory record the order of analytics setup, remote configuration and the
 * web-to-app page, and what is ready at each point. Other tests cover the cache sweep, event
 * routing into the analytics database, guide versus tab container, tab appearance and language
 * rebuild, activation, main-queue toasts and tips, and shareInstance from another thread. A
 * parameterised table fixes which callback each permission check runs.
 */
#include <atomic>
#include <filesystem>
#include <thread>

#include "Pictavo/Class/Base/LXAuthorizationCheckManager.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Managers/LXRemoteConfigService.h"
#include "Pictavo/Managers/LXWeb2appManager.h"
#include "Platform/Storage.h"
#include "Platform/ui/NavigationStack.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "QVRequestMonitor/QVRequestMonitorUploader.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsDatabase.h"
#include "tests/support/AppTestFixture.h"

namespace pictavo::testing {
namespace {

using platform::PermissionKind;
using platform::PermissionStatus;

class AppDelegateTest : public AppTest {
  protected:
    // The launch starts the request monitor and the analytics client, process-wide services: like
    // every single instance, AppTest forgets them before and after each test and on restartProcess.
    std::shared_ptr<AppDelegate> launch() {
        auto delegate = AppDelegate::create();
        // The options map is passed through to the social SDK recorder, which the first test
        // checks at its end.
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions({{"launch", "options"}}));
        // Runs work the launch posted to the main queue, such as installing the request monitor's
        // table, before the test inspects state.
        platform.mainQueue->runUntilIdle();
        return delegate;
    }
};

// Stands in for the remote-configuration service and runs `onFetch` when the launch fetches.
class StepRemoteConfig final : public LXRemoteConfigService {
  public:
    explicit StepRemoteConfig(std::function<void()> onFetch) : onFetch_(std::move(onFetch)) {}
    void setConfigSettings(const LXRemoteConfigSettings&) override {}
    // Calls onFetch synchronously and drops the completion, so the test observes only the moment
    // the launch fetches.
    void fetchWithExpirationDuration(double, FetchCompletion) override { onFetch_(); }
    void activateWithCompletion(ActivateCompletion) override {}
    // Returns JSON null for every key.
    nlohmann::json configValueJson(const std::string&) const override { return nullptr; }

  private:
    std::function<void()> onFetch_;
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder) {
    std::vector<std::string> steps;
    // Samples state at the remote-config step: analytics set up against the local test server,
    // reachability started, measurement configured, attribution with an empty app-store id, and
    // the request monitor not yet started.
    auto remote = std::make_shared<StepRemoteConfig>([&] {
        // The analytics library is set up before the outside services, right after reachability.
        const auto stats = brindlestat::QVStats::existingInstance();
        ASSERT_NE(stats, nullptr);
        // The step is recorded only if the client reports inited, so an uninitialised client shows
        // up as a missing entry in the final order.
        if (stats->inited()) {
            steps.push_back("analytics");
        }
        EXPECT_TRUE(platform.reachability->started);
        EXPECT_EQ(stats->appKey(), "Pictavo_ios");
        EXPECT_FALSE(stats->debugMode());
        EXPECT_EQ(stats->uploadMinNum(), 1);
        EXPECT_EQ(stats->logServer(), "http://127.0.0.1:18080/sdk-log");
        EXPECT_EQ(stats->receiverUrl(), "http://127.0.0.1:18080/sdk-log");
        steps.push_back("remoteConfig");
        EXPECT_TRUE(MeasurementService::shared().isConfigured());
        EXPECT_TRUE(AttributionClient::shared().configuration().appStoreId.empty());
        EXPECT_FALSE(qvmonitor::QVRequestMonitor::sharedInstance().isStarted());
    });
    LXRemoteConfigService::registerSharedInstance([remote] { return remote; });
    // A returning web-to-app user from Facebook: the cold launch loads the hidden landing page.
    struct NoPage final : LXWeb2appLandingPage {
        std::function<void()> onLoad;
        void load(const std::string&, std::chrono::seconds) override { onLoad(); }
        void sendEvent(const std::string&, const nlohmann::json&) override {}
    };
    platform.services.userDefaults->setBool(kLXisWeb2appUserKey, true);
    // Marks a returning web-to-app user with source 1, which makes the cold launch load the hidden
    // landing page.
    platform.services.userDefaults->setInteger(kLXWeb2appSourceKey, 1);
    LXWeb2appManager::setDefaultLandingPageFactory([&](LXWeb2appPageEvents) {
        auto page = std::make_unique<NoPage>();
        // By load time, the request monitor has started and a root screen exists, but the window
        // is not yet key and visible.
        page->onLoad = [&] {
            steps.push_back("web2app");
            EXPECT_TRUE(qvmonitor::QVRequestMonitor::sharedInstance().isStarted());
            EXPECT_NE(AppDelegate::shareInstance()->window()->rootScreen(), nullptr);
            EXPECT_FALSE(AppDelegate::shareInstance()->window()->isKeyAndVisible());
        };
        return page;
    });
    auto delegate = launch();
    // Restores an empty factory so later tests do not get NoPage.
    LXWeb2appManager::setDefaultLandingPageFactory({});
    EXPECT_EQ(steps, (std::vector<std::string>{"analytics", "remoteConfig", "web2app"}));

    // What the request monitor was configured with (the table is installed on the main queue).
    const auto table = qvmonitor::QVRequestMonitorProtocol::targetRequests();
    // The monitor's target table holds ten paths, each mapped to a short name.
    EXPECT_EQ(table->size(), 10u);
    EXPECT_EQ(table->at("/interaiimg/api/homepage/img/tags"), "home_tags");
    ASSERT_NE(qvmonitor::QVRequestMonitorUploader::existing(), nullptr);
    EXPECT_EQ(qvmonitor::QVRequestMonitorUploader::existing()->monitorServerAPI(),
              "http://127.0.0.1:18080/monitor/api-monitor");
    const auto& identity = qvmonitor::QVRequestMonitorSerialization::shared();
    EXPECT_EQ(identity.idfa(), LXAccountManager::shareInstance().IDFA());
    EXPECT_EQ(identity.mid(), "17.2");
    EXPECT_EQ(identity.product(), "Pictavo-iOS");
    EXPECT_EQ(identity.keyfrom(), "pictavo.2.3.0.iphonepro");
    EXPECT_EQ(identity.model(), "iPhone15,2");
    EXPECT_EQ(identity.deviceid(), std::nullopt);
    EXPECT_EQ(identity.userid(), std::nullopt);
    EXPECT_TRUE(identity.addtionalParams().empty());
    // Network text follows reachability: WiFi is wifi, WWAN is 4g, not reachable is unable; the
    // status is set back to WiFi afterwards.
    EXPECT_EQ(identity.networkTypeText(), "wifi");
    platform.reachability->statusValue = platform::ReachabilityStatus::ViaWWAN;
    EXPECT_EQ(identity.networkTypeText(), "4g");
    platform.reachability->statusValue = platform::ReachabilityStatus::NotReachable;
    EXPECT_EQ(identity.networkTypeText(), "unable");
    platform.reachability->statusValue = platform::ReachabilityStatus::ViaWiFi;
    EXPECT_TRUE(delegate->window()->isKeyAndVisible());
    // Exactly one window was shown, and it is the delegate's.
    ASSERT_EQ(platform.windowHost->shown.size(), 1u);
    EXPECT_EQ(platform.windowHost->shown[0], delegate->window());
    EXPECT_EQ(SocialSdk::shared().recorder().records().back()["options"]["launch"], "options");
}

// Slot photos, camera shots and copies for a viewer an earlier run left behind are swept at launch;
// the rest of the caches stays.
TEST_F(AppDelegateTest, LaunchSweepsPicturesLeftByAnEarlierRun) {
    const auto caches = platform.services.directories.caches;
    const std::vector<std::filesystem::path> swept = {
        caches / "TemplatePhotos" / "photo-1-1.jpg", caches / "TemplatePhotos" / "nested" / "x.jpg",
        caches / "CameraCaptures" / "shot-1.jpg", caches / "Shared" / "shared-1.jpg"};
    for (const auto& file : swept) {
        ASSERT_TRUE(platform::writeFileAtomically(file, "jpeg"));
    }
    // A file outside the swept folders, which must survive.
    ASSERT_TRUE(platform::writeFileAtomically(caches / "images" / "kept", "bytes"));
    launch();
    // The background queue is drained and the main queue run, since the sweep need not finish
    // inside the launch.
    platform.services.backgroundQueue->drain();
    platform.mainQueue->runUntilIdle();
    for (const auto& file : swept) {
        // The folders themselves are gone, not only the files; for the nested photo this is the
        // nested folder.
        EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << file;
    }
    EXPECT_TRUE(std::filesystem::exists(caches / "images" / "kept"));
}

TEST_F(AppDelegateTest, EventsReachTheAnalyticsLibraryAfterLaunch) {
    platform.reachability->statusValue = platform::ReachabilityStatus::NotReachable;  // keep them stored
    launch();
    LXLogEventManager::logEventWithLogName("me_rate_click", {{"value", 1}});
    const auto stats = brindlestat::QVStats::existingInstance();
    ASSERT_NE(stats, nullptr);
    // Draining the post queue writes the event into the database before it is read back.
    stats->postQueue()->drain();
    const auto stored = stats->database().batchOfLog();
    ASSERT_FALSE(stored.empty());
    const auto& event = stored.back().userParams;
    EXPECT_EQ(event["event_id"], "me_rate_click");
    EXPECT_EQ(event["ex"]["value"], 1);
    EXPECT_EQ(event["ex"]["appLanguage"], "en");
    EXPECT_EQ(event["ex"].size(), 10u);  // the caller's parameter and the nine common ones
    // The not-reachable status set above shows up as no_network.
    EXPECT_EQ(event["network"], "no_network");
}

TEST_F(AppDelegateTest, FirstRunShowsTheGuideAndNoTabContainerUntilItEnds) {
    auto delegate = launch();
    EXPECT_FALSE(delegate->hasTabBarController());
    // On first run the visible screen is the guide, inside a navigation stack whose bar is hidden.
    auto guide = std::dynamic_pointer_cast<LXGuideOneViewController>(delegate->window()->visibleScreen());
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::ui::NavigationStack>(delegate->window()->rootScreen())
                    ->navigationBarHidden);
    // A continue gesture on the guide moves it on without building the tab container.
    delegate->window()->dispatchGesture(guide->screenId(), "continue", {});
    EXPECT_FALSE(delegate->hasTabBarController());  // the guide goes on (tests/unit/shell/GuideTests.cpp)
}

TEST_F(AppDelegateTest, TabContainerLooksAsSpecifiedAndLogsSelections) {
    // Marks the guide as already shown, so launch goes straight to the tab container.
    platform.services.userDefaults->setBool("kLXFirstShowAppGuideKey", true);
    auto delegate = launch();
    auto tabs = delegate->tabBarController();
    ASSERT_EQ(tabs->screens().size(), 3u);
    EXPECT_EQ(tabs->items()[0].title, "AI Design");
    EXPECT_EQ(tabs->items()[1].image, "tab_1");
    EXPECT_EQ(tabs->items()[2].selectedImage, "tab_2_select");
    EXPECT_EQ(tabs->items()[2].imageInset, 10);
    EXPECT_EQ(tabs->appearance.height, 90);  // a phone with a bottom safe-area inset
    EXPECT_EQ(tabs->appearance.unselectedTitleColor, "#A1A1A1");
    EXPECT_EQ(tabs->appearance.selectedTitleColor, "#FFFFFF");
    for (const auto& screen : tabs->screens()) {
        auto nav = std::dynamic_pointer_cast<platform::ui::NavigationStack>(screen);
        ASSERT_NE(nav, nullptr);
        EXPECT_TRUE(nav->navigationBarHidden);
    }

    delegate->window()->dispatchGesture(tabs->screenId(), "select", {{"index", 1}});
    delegate->window()->dispatchGesture(tabs->screenId(), "select", {{"index", 2}});
    // Selecting 1, 2, then 0 logs board, more, design, which fixes each index's tab.
    delegate->window()->dispatchGesture(tabs->screenId(), "select", {{"index", 0}});
    // Each selection logs its tab's click (the More tab's page logs its own appearance too).
    std::vector<std::string> clicks;
    for (const auto& name : loggedEventNames()) {
        if (name.ends_with("_tab_click")) {
            clicks.push_back(name);
        }
    }
    EXPECT_EQ(clicks, (std::vector<std::string>{"board_tab_click", "more_tab_click", "design_tab_click"}));
    // Only the selection of index 2 showed the More page, so it logs its appearance once.
    EXPECT_EQ(events("more_page_show").size(), 1u);
}

TEST_F(AppDelegateTest, AChosenLanguageRebuildsTheScreensInItOnTheSameTab) {
    platform.services.userDefaults->setBool("kLXFirstShowAppGuideKey", true);
    auto delegate = launch();
    const auto before = delegate->tabBarController();
    delegate->window()->dispatchGesture(before->screenId(), "select", {{"index", 2}});
    ASSERT_TRUE(LXDisplayManager::shareInsance().chooseDisplayLanguage("de"));
    // The rebuild happens on the main queue, so it is run before the checks.
    platform.mainQueue->runUntilIdle();

    const auto after = delegate->tabBarController();
    // A new tab controller replaces the old one as root, keeps index 2 selected and is titled in
    // German.
    EXPECT_NE(after, before);
    EXPECT_EQ(delegate->window()->rootScreen(), after);
    EXPECT_EQ(after->selectedIndex(), 2u);
    EXPECT_EQ(after->items()[2].title, "Mehr");
    auto more = std::dynamic_pointer_cast<platform::ui::NavigationStack>(after->screens()[2]);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->topScreen()->viewState()["title"], "Mehr");
}

TEST_F(AppDelegateTest, TabBarIsShorterWithoutABottomInset) {
    // Zero bottom inset gives a 55-point bar instead of 90.
    platform.device->safeArea = {20, 0, 0, 0};
    platform.services.userDefaults->setBool("kLXFirstShowAppGuideKey", true);
    EXPECT_EQ(launch()->tabBarController()->appearance.height, 55);
}

TEST_F(AppDelegateTest, ActivationAndResignation) {
    auto delegate = launch();
    delegate->applicationWillResignActive();
    EXPECT_FALSE(delegate->screenActive());
    EXPECT_TRUE(platform::Console::shared().contains("==========applicationWillResignActive"));

    delegate->applicationDidBecomeActive();
    EXPECT_TRUE(delegate->screenActive());
    // Becoming active starts attribution once and asks for tracking once; the fixture's answer is
    // logged as denied.
    EXPECT_EQ(AttributionClient::shared().starts(), 1);
    EXPECT_EQ(platform.device->trackingRequests, 1);
    EXPECT_TRUE(
        platform::Console::shared().contains(std::string(20, '=') + " tracking authorization: denied"));
    const auto names = loggedEventNames();
    // The two lifecycle events are the last ones logged, in call order.
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"app_will_resign_active", "app_did_become_active"}));
}

TEST_F(AppDelegateTest, ToastsAreLocalisedCentredTipsOnTheMainQueue) {
    auto delegate = launch();
    // Asked from another thread, the toast is only built once the main queue runs.
    std::thread([&] { delegate->showToast("Network error. Please try again."); }).join();
    EXPECT_TRUE(delegate->window()->tips().empty());  // not built off the main thread
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(delegate->window()->tips().size(), 1u);
    const auto tip = delegate->window()->tips()[0];
    EXPECT_EQ(tip.text, "Network error. Please try again.");
    // Tips are 350 wide, and a toast has zero vertical offset.
    EXPECT_EQ(tip.width, 350);
    EXPECT_EQ(tip.offsetY, 0);
    platform.mainQueue->advance(std::chrono::milliseconds(3999));
    EXPECT_EQ(delegate->window()->tips().size(), 1u);
    // A toast lasts 4000 ms: still there at 3999, gone one millisecond later.
    platform.mainQueue->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(delegate->window()->tips().empty());

    // Called on the test's own thread, so the tip is there without running the queue; it keeps the
    // given offset of 30 and is gone by two seconds.
    delegate->showCenterAlertViewWithText("hello", 30);
    ASSERT_EQ(delegate->window()->tips().size(), 1u);
    EXPECT_EQ(delegate->window()->tips()[0].offsetY, 30);
    platform.mainQueue->advance(std::chrono::seconds(2));
    EXPECT_TRUE(delegate->window()->tips().empty());

    delegate->showLoadingToastViewWithStr("Loading...");
    platform.mainQueue->runUntilIdle();
    ASSERT_TRUE(delegate->window()->loading().has_value());
    // The loading view allows two lines, and removal also goes through the main queue.
    EXPECT_EQ(delegate->window()->loading()->maxLines, 2);
    delegate->removeLoadingToastView();
    platform.mainQueue->runUntilIdle();
    EXPECT_FALSE(delegate->window()->loading().has_value());
}

// A toast asked for off the main thread is looked up on the main queue, in the language current
// when it shows: the display language's state is only touched there.
TEST_F(AppDelegateTest, ToastTextsAreLookedUpOnTheMainQueueWhenShown) {
    auto delegate = launch();
    std::thread([&] { delegate->showToast("Retry"); }).join();
    auto& display = LXDisplayManager::shareInsance();
    const auto german = platform.services.mainBundle->languageBundle("de");
    ASSERT_TRUE(german.has_value());
    // The language changes after the toast was asked for but before it shows, so the German text
    // proves the lookup happens at show time.
    display.setBundle(*german);
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(delegate->window()->tips().size(), 1u);
    EXPECT_EQ(delegate->window()->tips()[0].text, "Erneut versuchen");
}

TEST_F(AppDelegateTest, TipsWithoutAWindowDoNothing) {
    // Without launch there is no window, so tip and loading calls have no effect and leave the
    // window null.
    auto delegate = AppDelegate::create();
    delegate->showToast("x");
    delegate->showLoadingToastViewWithStr("y");
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(delegate->window(), nullptr);
}

TEST_F(AppDelegateTest, SharedInstanceOffTheMainThreadWaitsForTheMainThread) {
    auto delegate = AppDelegate::create();
    std::shared_ptr<AppDelegate> seen;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        seen = AppDelegate::shareInstance();
        done = true;
    });
    // runUntil pumps the main queue until the reader finishes; joining without it would hang, as
    // the reader waits on the main thread.
    ASSERT_TRUE(platform.mainQueue->runUntil([&] { return done.load(); }));
    reader.join();
    EXPECT_EQ(seen, delegate);
}

// status is the current permission; answer is what the prompt would return if the check asks.
struct PermissionCase {
    PermissionKind kind;
    PermissionStatus status;
    PermissionStatus answer;
    const char* expected;  // "granted", "denied" or "none"
};

class AuthorizationTest : public AppTest, public ::testing::WithParamInterface<PermissionCase> {};

// At most one of the two callbacks runs, and only once.
TEST_P(AuthorizationTest, ExactlyTheRightActionRuns) {
    const auto c = GetParam();
    platform.permissions->setStatus(c.kind, c.status);
    platform.permissions->setAnswer(c.kind, c.answer);
    std::vector<std::string> ran;
    auto granted = [&] { ran.push_back("granted"); };
    auto denied = [&] { ran.push_back("denied"); };
    switch (c.kind) {
        case PermissionKind::PhotoLibrary:
            LXAuthorizationCheckManager::checkPhotoLibraryAuthorizationGrant(granted, denied);
            break;
        case PermissionKind::Camera:
            LXAuthorizationCheckManager::checkCameraAuthorizationGrant(granted, denied);
            break;
        case PermissionKind::Microphone:
            LXAuthorizationCheckManager::checkMicrophoneAuthorizationGrant(granted, denied);
            break;
        case PermissionKind::SpeechRecognition:
            LXAuthorizationCheckManager::checkSFSpeechRecognizerAuthorizationGrant(granted, denied);
            break;
    }
    // none means the check ends with neither callback.
    if (std::string(c.expected) == "none") {
        EXPECT_TRUE(ran.empty());
    } else {
        EXPECT_EQ(ran, std::vector<std::string>{c.expected});
    }
}

// Camera, photo and microphone follow the current status: authorized grants without asking, denied
// or restricted refuse, and undetermined asks and follows the answer, a restricted answer counting
// as denied. Speech recognition's answer decides; an undetermined answer runs nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthorizationTest,
    ::testing::Values(PermissionCase{PermissionKind::Camera, PermissionStatus::Authorized,
                                     PermissionStatus::Denied, "granted"},
                      PermissionCase{PermissionKind::Camera, PermissionStatus::Denied,
                                     PermissionStatus::Authorized, "denied"},
                      PermissionCase{PermissionKind::Camera, PermissionStatus::Restricted,
                                     PermissionStatus::Authorized, "denied"},
                      PermissionCase{PermissionKind::Camera, PermissionStatus::NotDetermined,
                                     PermissionStatus::Authorized, "granted"},
                      PermissionCase{PermissionKind::Camera, PermissionStatus::NotDetermined,
                                     PermissionStatus::Denied, "denied"},
                      PermissionCase{PermissionKind::PhotoLibrary, PermissionStatus::NotDetermined,
                                     PermissionStatus::Restricted, "denied"},
                      PermissionCase{PermissionKind::Microphone, PermissionStatus::Authorized,
                                     PermissionStatus::Denied, "granted"},
                      // Speech recognition always asks, whatever the status says.
                      PermissionCase{PermissionKind::SpeechRecognition, PermissionStatus::Authorized,
                                     PermissionStatus::Denied, "denied"},
                      PermissionCase{PermissionKind::SpeechRecognition, PermissionStatus::Denied,
                                     PermissionStatus::Authorized, "granted"},
                      PermissionCase{PermissionKind::SpeechRecognition, PermissionStatus::Denied,
                                     PermissionStatus::NotDetermined, "none"}));

}  // namespace
}  // namespace pictavo::testing
