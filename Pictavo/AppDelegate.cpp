/*
 * Brings up the application and keeps it running: at launch it builds the window, wires the
 * analytics, attribution, version, rating, language and request-monitor services, and picks either
 * the guide or the three-tab root screen. The single delegate lives in a function-local static
 * slot that create() fills and shareInstance() reads, on the main queue when called from
 * elsewhere. Callbacks handed to services hold weak pointers, so a released delegate silences them
 * instead of being kept alive. The tab container is cached in tabBar_ and rebuilt on a language
 * change. Tips and the loading indicator reach the window only on the main queue.
 */
#include "Pictavo/AppDelegate.h"

#include <future>
#include <mutex>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Base/LXForcedUpdateViewController.h"
#include "Pictavo/Class/Base/LXTipView.h"
#include "Pictavo/Class/Board/LXBoardViewController.h"
#include "Pictavo/Class/Design/LXDesignViewController.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Class/Setting/LXSettingViewController.h"
#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"
#include "Pictavo/Class/Template/Process/LXCreationTracker.h"
#include "Pictavo/Managers/LXAccountManager.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXFirebaseRemoteManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXWeb2appManager.h"
#include "Pictavo/Outside/AttributionClient.h"
#include "Pictavo/Outside/MeasurementService.h"
#include "Pictavo/Outside/OutsideEventSinks.h"
#include "Pictavo/Outside/SocialSdk.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsUtils.h"

namespace pictavo {

namespace {

// The process's one delegate, as a function-local static so it is initialised on first use rather
// than during static initialisation.
std::shared_ptr<AppDelegate>& delegateSlot() {
    static std::shared_ptr<AppDelegate> delegate;
    return delegate;
}

// One tab's image names and its English title, which is localised each time the bar is built.
struct TabRow {
    const char* image;
    const char* selectedImage;
    const char* title;
};

// The root screen's tabs, in order.
constexpr TabRow kTabs[] = {
    {"tab_0", "tab_0_select", "AI Design"},
    {"tab_1", "tab_1_select", "My Board"},
    {"tab_2", "tab_2_select", "More"},
};
// The events logged when a tab is selected, by tab index.
constexpr const char* kTabEvents[] = {"design_tab_click", "board_tab_click", "more_tab_click"};

// The name printed for the tracking answer on each activation; a value outside the four cases
// gives "unknown".
const char* trackingAnswerName(platform::TrackingStatus status) {
    switch (status) {
        case platform::TrackingStatus::NotDetermined:
            return "notDetermined";
        case platform::TrackingStatus::Restricted:
            return "restricted";
        case platform::TrackingStatus::Denied:
            return "denied";
        case platform::TrackingStatus::Authorized:
            return "authorized";
    }
    return "unknown";
}

// Runs `work` on the main queue: directly when already there.
void onMain(platform::Task work) {
    const auto& main = platform::services().mainQueue;
    if (main->isMain()) {
        work();
    } else {
        main->async(std::move(work));
    }
}

// Step 2.2 of the launch: the analytics library, and the event facade's sink into it.
void setUpAnalyticsLibrary() {
    // The log collection address: carried inside each upload as "server_url", and where the uploads
    // go (the shipped configuration points it at the local log collection service).
    const std::string logServer = LXServerConfiger::shareInstance().getServerUrl(LXApiName::SdkLog);
    // The log server is always set, but the receiver URL only when the configured log address is
    // non-empty.
    brindlestat::QVStats::sharedInstance()->setup([&logServer](brindlestat::QVStats& stats) {
        stats.setAppKey("Pictavo_ios");
        stats.setDebugMode(false);
        stats.setLogServer(logServer);
        stats.setUploadMinNum(1);
        if (!logServer.empty()) {
            stats.setReceiverUrl(logServer);
        }
    });
    // The library's debug alerts (debug mode only) show on the application's window.
    brindlestat::QVStatsUtils::setAlertPresenter(
        [](const std::string& title, const std::string& message, const std::string& button) {
            // The alert is moved to the main queue and dropped when there is no delegate or no
            // window yet, for example before launch has created the window.
            onMain([title, message, button] {
                const auto delegate = AppDelegate::shareInstance();
                if (delegate && delegate->window()) {
                    delegate->window()->showAlert(
                        platform::ui::Alert{0, title, message, {{button, {}, {}}}, false});
                }
            });
        });
    // The sink looks up the analytics instance at each event rather than capturing it, so an event
    // logged while no instance exists is dropped.
    LXLogEventManager::setSink("stats", [](const std::string& name, const nlohmann::json& attributes) {
        if (const auto stats = brindlestat::QVStats::existingInstance()) {
            stats->onEvent(name, attributes);
        }
    });
}

}  // namespace

// Each call makes a new delegate and replaces the one in the slot. The test reset hook that clears
// the slot is registered only once, guarded by call_once.
std::shared_ptr<AppDelegate> AppDelegate::create() {
    auto delegate = std::shared_ptr<AppDelegate>(new AppDelegate());
    static std::once_flag registered;
    std::call_once(registered, [] { platform::SharedInstances::registerReset([] { resetForTesting(); }); });
    delegateSlot() = delegate;
    return delegate;
}

// Replaces whatever root screen is shown with the forced-update screen; before launch has made the
// window the request is ignored.
void AppDelegate::versionManagerRequiresUpdate(const std::string& storeUrl) {
    if (window_) {
        window_->setRootScreen(std::make_shared<LXForcedUpdateViewController>(storeUrl));
    }
}

void AppDelegate::versionManagerOffersUpdate(platform::ui::Alert prompt) {
    if (window_) {
        window_->showAlert(std::move(prompt));
    }
}

// A review may be requested only while the application is active (set on become-active, cleared on
// resign-active) and the window is key and visible.
bool AppDelegate::rateManagerMayRequestReview() const {
    return screenActive_ && window_ && window_->isKeyAndVisible();
}

// Off the main queue the slot is read synchronously on main, so it is only touched there; with no
// main queue registered it is read directly.
std::shared_ptr<AppDelegate> AppDelegate::shareInstance() {
    const auto& main = platform::services().mainQueue;
    if (!main || main->isMain()) {
        return delegateSlot();
    }
    std::shared_ptr<AppDelegate> read;
    main->sync([&read] { read = delegateSlot(); });
    return read;
}

void AppDelegate::resetForTesting() {
    delegateSlot().reset();
}

// The order matters: the window must exist before the language manager attaches to it and before a
// root screen is set, and the event sinks are registered before the services that log through
// them.
bool AppDelegate::didFinishLaunchingWithOptions(const nlohmann::json& options) {
    auto& services = platform::services();
    const auto& settings = LXAppSettings::shared();

    // Slot photos, camera shots and viewer copies of an earlier run are the user's: none stays.
    LXSweepLeftoverPictures();

    // 1. The root window.
    window_ = platform::ui::Window::create(services.mainQueue, services.device->screenSize(),
                                           services.device->safeAreaInsets());

    // 2. The outside services, the event entry point's sinks first.
    registerOutsideEventSinks();
    // Reachability starts before the monitor can call its network-type block, so networkTypeName
    // reads a live status.
    services.reachability->startMonitoring();
    setUpAnalyticsLibrary();
    MeasurementService::shared().configure();
    // The managers get weak pointers, so they do not keep the delegate alive; weak_from_this needs
    // the delegate owned by a shared_ptr, which create() ensures.
    LXVersionManager::shareInstance().setDelegate(weak_from_this());
    LXRateManager::shareInstance().setDelegate(weak_from_this());
    LXFirebaseRemoteManager::shareInstance().getRemoteData();
    AttributionClient::shared().configure(
        AttributionConfiguration{settings.attributionAppStoreId, settings.attributionDeveloperKey, false,
                                 settings.attributionWaitForTrackingSeconds, weak_from_this(),
                                 LXServerConfiger::shareInstance().getServerUrl(LXApiName::Attribution)});
    SocialSdk::shared().setAdvertiserTrackingEnabled(true);
    auto& language = LXDisplayManager::shareInsance();
    language.updateUserDisplayLanguage();
    language.attachWindow(window_);
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // The observation is kept in a member, so the language callback lasts as long as the delegate;
    // the callback locks a weak pointer because it may fire after the delegate has gone.
    languageObservation_ = services.notificationCenter->addObserver(
        kLXDisplayLanguageChageNotification, [weakSelf](const platform::Notification&) {
            if (auto self = weakSelf.lock()) {
                self->rebuildScreensForLanguage();
            }
        });

    // 3. The social SDK's own launch hook.
    SocialSdk::shared().didFinishLaunchingWithOptions(options);

    // 4. The request monitor.
    auto& monitor = qvmonitor::QVRequestMonitor::sharedInstance();
    monitor.setMonitoredRequests(LXMonitoredRequestTable());
    monitor.setMonitorServerAPI(LXServerConfiger::shareInstance().getServerUrl(LXApiName::ApiMonitor));
    monitor.setIdfa(LXAccountManager::shareInstance().IDFA());
    monitor.setMid(services.device->systemVersion());
    monitor.setProduct(settings.monitorProduct);
    // For example, an app version of 3.2.1 gives the keyfrom "pictavo.3.2.1.iphonepro".
    monitor.setKeyfrom("pictavo." + LXAppVersion() + ".iphonepro");
    monitor.setModel(services.device->modelIdentifier());
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // An empty name (an unmatched reachability status) or a released delegate yields nullopt
    // rather than an empty string.
    monitor.setNetworkTypeBlock([weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        auto name = self ? self->networkTypeName() : std::string();
        return name.empty() ? std::nullopt : std::optional<std::string>(std::move(name));
    });
    // Started only after every field above is set, so the first monitored request carries the full
    // identity.
    monitor.start();

    // 5. Appearance: opaque navigation bars without shadow and zero estimated section heights are
    // how the front end draws every bar and list; nothing to switch here.

    // 6. The root screen.
    if (services.userDefaults->boolForKey(kLXFirstShowAppGuideKey)) {
        // Once the guide has been seen (the key is set) launch goes straight to the tabs;
        // otherwise the guide is the root of a navigation stack with its bar hidden.
        window_->setRootScreen(tabBarController());
    } else {
        window_->setRootScreen(
            LXBaseNavigationController::withRoot(std::make_shared<LXGuideOneViewController>(), true));
    }

    // Creations followed after their progress screen was left open, when their notification is
    // clicked, in the tab bar (when it is the root).
    LXCreationTracker::shareInstance().openTask = [weak](const LXCreationTracker::Task& task,
                                                         bool succeeded) {
        auto self = weak.lock();
        // Opening only when the tab bar is the current root keeps tabs from switching underneath
        // the guide or the forced-update screen.
        if (self && self->tabBar_ && self->window_ && self->window_->rootScreen() == self->tabBar_) {
            LXCreationTracker::openInTabs(*self->tabBar_, task, succeeded);
        }
    };

    // 7. Web-to-app cold launch.
    LXWeb2appManager::shareInsance().coldLaunch();

    // 8. Key and visible.
    window_->makeKeyAndVisible();
    // A window host, when present, is given the window to display; without one, making it key and
    // visible is all that happens.
    if (services.windowHost) {
        services.windowHost->show(window_);
    }
    return true;
}

// Cached: later calls return the same container until rebuildScreensForLanguage clears it.
std::shared_ptr<platform::ui::TabContainer> AppDelegate::tabBarController() {
    if (tabBar_) {
        return tabBar_;
    }
    tabBar_ = std::make_shared<platform::ui::TabContainer>();
    std::vector<std::shared_ptr<platform::ui::Screen>> screens{
        LXBaseNavigationController::withRoot(std::make_shared<LXDesignViewController>(), true),
        LXBaseNavigationController::withRoot(std::make_shared<LXBoardViewController>(), true),
        LXBaseNavigationController::withRoot(std::make_shared<LXSettingViewController>(), true)};
    const auto& device = *platform::services().device;
    // A phone with a bottom safe-area inset gets a 90-point bar, anything else 55. The window's
    // insets are preferred once the window exists.
    const bool notchedPhone = device.idiom() == platform::Idiom::Phone &&
                              (window_ ? window_->safeAreaInsets() : device.safeAreaInsets()).bottom > 0;
    tabBar_->appearance.height = notchedPhone ? 90 : 55;
    tabBar_->appearance.unselectedTitleColor = "#A1A1A1";
    tabBar_->appearance.unselectedItemTintColor = "#A1A1A1";
    tabBar_->appearance.selectedTitleColor = "#FFFFFF";
    tabBar_->appearance.backgroundColor = "#000000";
    tabBar_->appearance.tintColor = "#FFFFFF";
    std::vector<platform::ui::TabItem> items;
    // Items follow kTabs and must stay in the same order as the screens above: Design, Board,
    // Settings.
    for (const auto& row : kTabs) {
        items.push_back({LXLocalizedString(row.title), row.image, row.selectedImage, 10});
    }
    tabBar_->setScreens(std::move(screens), std::move(items));
    tabBar_->setSelectionHandler([](std::size_t index) {
        // Indices past the event table log nothing; index 1 logs "board_tab_click".
        if (index < std::size(kTabEvents)) {
            LXLogEventManager::logEventWithLogName(kTabEvents[index]);
        }
    });
    return tabBar_;
}

void AppDelegate::rebuildScreensForLanguage() {
    // Does nothing unless the tab bar exists and is the root, so a language change during the
    // guide or forced update leaves that screen alone.
    if (!tabBar_ || !window_ || window_->rootScreen() != tabBar_) {
        return;
    }
    // Read before the reset because the new container starts from its own default selection. For
    // example, with More (index 2) selected, the new bar is set to 2 after it becomes the root.
    const auto selected = tabBar_->selectedIndex();
    // Clearing the cache makes tabBarController build new screens whose titles are looked up in
    // the new language.
    tabBar_.reset();
    const auto tabs = tabBarController();
    window_->setRootScreen(tabs);
    tabs->select(selected);
}

void AppDelegate::applicationDidBecomeActive() {
    platform::print("applicationDidBecomeActive");
    AttributionClient::shared().start();
    screenActive_ = true;
    // Tracking authorisation is requested on every activation; the answer is only printed.
    platform::services().device->requestTrackingAuthorization([](platform::TrackingStatus status) {
        std::string line = "==================== tracking authorization: ";
        line += trackingAnswerName(status);
        platform::print(line);
    });
    LXLogEventManager::logEventWithLogName("app_did_become_active");
}

void AppDelegate::applicationWillResignActive() {
    platform::print("==========applicationWillResignActive");
    screenActive_ = false;
    LXLogEventManager::logEventWithLogName("app_will_resign_active");
}

// Hands the activity to attribution and reports it as handled whatever attribution does with it.
bool AppDelegate::continueUserActivity(const nlohmann::json& activity) {
    AttributionClient::shared().continueUserActivity(activity);
    return true;
}

void AppDelegate::onConversionDataSuccess(const nlohmann::json& data) {
    LXWeb2appManager::shareInsance().onConversionDataSuccess(data);
}

void AppDelegate::onConversionDataFail(const std::string& error) {
    platform::print(error);
}

// Prints one line per key, with string values bare and other values as JSON text; data that is not
// an object prints only the heading.
void AppDelegate::onAppOpenAttribution(const nlohmann::json& data) {
    std::string line = "onAppOpenAttribution data:";
    if (data.is_object()) {
        for (const auto& [key, value] : data.items()) {
            line += "\n" + key + ": " + (value.is_string() ? value.get<std::string>() : value.dump());
        }
    }
    platform::print(line);
}

void AppDelegate::onAppOpenAttributionFailure(const std::string& error) {
    platform::print(error);
}

void AppDelegate::didResolveDeepLink(const nlohmann::json& result) {
    LXWeb2appManager::shareInsance().didResolveDeepLink(result);
}

void AppDelegate::showToast(const std::string& text) {
    // The text is looked up on the main queue, where the display language lives.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    onMain([weak, text] {
        auto self = weak.lock();
        if (self && self->window_) {
            // Shown for 4 seconds with no vertical offset.
            LXTipView(LXLocalizedString(text), 4).show(*self->window_, 0);
        }
    });
}

void AppDelegate::showCenterAlertViewWithText(const std::string& text, int offsetY) {
    // The tip's duration defaults to 2 seconds.
    showCenterAlertViewWithText(text, offsetY, 2);
}

void AppDelegate::showCenterAlertViewWithText(const std::string& text, int offsetY, double delayTime) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    onMain([weak, text, offsetY, delayTime] {
        auto self = weak.lock();
        if (self && self->window_) {
            // Unlike showToast, the text is shown as given, without localisation.
            LXTipView(text, delayTime).show(*self->window_, offsetY);
        }
    });
}

void AppDelegate::showLoadingToastViewWithStr(const std::string& text) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Always posted, even from the main queue, so a removeLoadingToastView posted afterwards from
    // the same thread runs after it.
    platform::services().mainQueue->async([weak, text] {
        auto self = weak.lock();
        if (self && self->window_) {
            self->window_->showLoading({text, 2, 20});
        }
    });
}

void AppDelegate::removeLoadingToastView() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform::services().mainQueue->async([weak] {
        auto self = weak.lock();
        if (self && self->window_) {
            self->window_->hideLoading();
        }
    });
}

std::string AppDelegate::networkTypeName() const {
    // Maps reachability to the monitor's names; mobile data is reported as "4g" whatever the
    // network, and an unmatched status gives an empty string, which the monitor's block turns into
    // no value.
    switch (platform::services().reachability->status()) {
        case platform::ReachabilityStatus::Unknown:
            return "unknown";
        case platform::ReachabilityStatus::NotReachable:
            return "unable";
        case platform::ReachabilityStatus::ViaWWAN:
            return "4g";
        case platform::ReachabilityStatus::ViaWiFi:
            return "wifi";
    }
    return {};
}

}  // namespace pictavo
