/*
 * Runs the guide's last page as a two-step Continue. The first tap asks LXRateManager for the
 * quick rating, marks it as shown and sets the loading flag for kSpinnerMilliseconds. Any later
 * tap finishes the guide: the tab bar controller becomes the window's root and
 * kLXFirstShowAppGuideKey is stored. viewState reports loading_ so the view can draw the spinner.
 */
#include "Pictavo/Class/Guide/LXGuideRatingViewController.h"

#include "Pictavo/AppDelegate.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXRateManager.h"
#include "Platform/Services.h"

namespace pictavo {

LXGuideRatingViewController::LXGuideRatingViewController() {
    showsBackButton = false;
}

nlohmann::json LXGuideRatingViewController::viewState() const {
    return {{"background", "guide_step_3"},
            {"title", LXLocalizedString("Help Us Grow")},
            {"text", LXLocalizedString("Show your love by giving us a review on the App Store.")},
            {"continueTitle", LXLocalizedString("Continue")},
            {"loading", loading_}};
}

void LXGuideRatingViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "continue") {
        continueTapped();
        return;
    }
    LXBaseViewController::handleGesture(action, args);
}

void LXGuideRatingViewController::continueTapped() {
    // Once the rating has been asked for, every tap finishes the guide; loading_ is not checked,
    // so a tap while the spinner shows also finishes.
    if (hasShowQuickRate_) {
        finishGuide();
        return;
    }
    LXRateManager::shareInstance().showQuickRate();
    hasShowQuickRate_ = true;
    loading_ = true;
    setNeedsDisplay();
    // A weak reference lets the delayed reset skip a controller that is gone by then, instead of
    // keeping it alive for the 3 seconds.
    const auto weak = weakSelf<LXGuideRatingViewController>();
    platform::services().mainQueue->asyncAfter(platform::Duration(kSpinnerMilliseconds), [weak] {
        if (auto self = weak.lock()) {
            self->loading_ = false;
            self->setNeedsDisplay();
        }
    });
}

void LXGuideRatingViewController::finishGuide() {
    auto delegate = AppDelegate::shareInstance();
    // The root switch needs both the app delegate and its window; the guide-done flag below is
    // stored even when either is missing.
    if (delegate && delegate->window()) {
        delegate->window()->setRootScreen(delegate->tabBarController());
    }
    auto& defaults = *platform::services().userDefaults;
    defaults.setBool(kLXFirstShowAppGuideKey, true);
    defaults.synchronize();
}

}  // namespace pictavo
