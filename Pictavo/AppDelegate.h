#pragma once

// The application delegate: the launch sequence, the root screen, lifecycle reactions, the
// attribution callbacks and the application-wide tips and loading indicator.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Pictavo/Managers/LXRateManager.h"
#include "Pictavo/Managers/LXVersionManager.h"
#include "Pictavo/Outside/AttributionClient.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace pictavo {

class AppDelegate : public std::enable_shared_from_this<AppDelegate>,
                    public AttributionDelegate,
                    public LXVersionManagerDelegate,
                    public LXRateManagerDelegate {
  public:
    // Creates the process's delegate; shareInstance() returns it from then on.
    static std::shared_ptr<AppDelegate> create();
    // The running delegate. Off the main thread the caller waits while the main thread reads it.
    static std::shared_ptr<AppDelegate> shareInstance();
    static void resetForTesting();

    // Runs the launch sequence with the launch options; returns true.
    bool didFinishLaunchingWithOptions(const nlohmann::json& options);
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    bool continueUserActivity(const nlohmann::json& activity);

    // Attribution callbacks (on the main queue).
    void onConversionDataSuccess(const nlohmann::json& data) override;
    void onConversionDataFail(const std::string& error) override;
    void onAppOpenAttribution(const nlohmann::json& data);
    void onAppOpenAttributionFailure(const std::string& error);
    void didResolveDeepLink(const nlohmann::json& result) override;

    // The version check's outcomes (main queue): the forced-update screen becomes the root, or the
    // prompt is shown.
    void versionManagerRequiresUpdate(const std::string& storeUrl) override;
    void versionManagerOffersUpdate(platform::ui::Alert prompt) override;
    // The rating request may reach the platform while the window is shown and in front.
    bool rateManagerMayRequestReview() const override;

    // Application-wide tips and the loading indicator; callable from any thread.
    void showToast(const std::string& text);
    void showCenterAlertViewWithText(const std::string& text, int offsetY);
    void showCenterAlertViewWithText(const std::string& text, int offsetY, double delayTime);
    void showLoadingToastViewWithStr(const std::string& text);
    void removeLoadingToastView();

    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    bool screenActive() const { return screenActive_; }
    // The three-tab root screen, built on first use.
    std::shared_ptr<platform::ui::TabContainer> tabBarController();
    bool hasTabBarController() const { return tabBar_ != nullptr; }

    // After the display language has changed: the tab bar (when it is the root) is built anew, so that
    // every screen shows the new language, with the tab that was selected selected again.
    void rebuildScreensForLanguage();

    // The network type name handed to the request monitor, read at each call.
    std::string networkTypeName() const;

  private:
    AppDelegate() = default;

    std::shared_ptr<platform::ui::Window> window_;
    bool screenActive_ = true;
    std::shared_ptr<platform::ui::TabContainer> tabBar_;
    std::unique_ptr<platform::NotificationCenter::Observation> languageObservation_;
};

}  // namespace pictavo
