#include "Pictavo/Class/Guide/LXGuideOneViewController.h"

#include "Pictavo/AppDelegate.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Services.h"

namespace pictavo {

LXGuideOneViewController::LXGuideOneViewController() {
    showsBackButton = false;
}

nlohmann::json LXGuideOneViewController::viewState() const {
    return {{"title", LXLocalizedString("Welcome to Lumora")},
            {"subtitle", LXLocalizedString("Turn your photos into AI pictures")},
            {"continueTitle", LXLocalizedString("Continue")}};
}

void LXGuideOneViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "continue") {
        continueTapped();
        return;
    }
    LXBaseViewController::handleGesture(action, args);
}

void LXGuideOneViewController::continueTapped() {
    auto& defaults = *platform::services().userDefaults;
    defaults.setBool(kLXFirstShowAppGuideKey, true);
    defaults.synchronize();
    auto delegate = AppDelegate::shareInstance();
    if (delegate && delegate->window()) {
        delegate->window()->setRootScreen(delegate->tabBarController());
    }
}

}  // namespace pictavo
