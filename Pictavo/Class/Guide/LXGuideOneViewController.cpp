/*
 * Serves the guide's first page. viewState gives the background key and the localized texts, and a
 * "continue" gesture pushes the second guide page onto the navigation stack; any other gesture
 * goes to the base controller.
 */
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Guide/LXGuideTwoViewController.h"
#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

LXGuideOneViewController::LXGuideOneViewController() {
    // No back button is shown on this page.
    showsBackButton = false;
}

nlohmann::json LXGuideOneViewController::viewState() const {
    return {{"background", "guide_step_1"},
            {"tagline", LXLocalizedString("Pictavo and Image Generator")},
            {"headline", LXLocalizedString("Your #1")},
            {"welcome", LXLocalizedString("Welcome to ")},
            {"productName", "Lumora"},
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
    // The push happens only when this controller sits in an LXBaseNavigationController; otherwise
    // the tap does nothing.
    if (auto navigation = std::dynamic_pointer_cast<LXBaseNavigationController>(navigationController())) {
        navigation->pushViewController(std::make_shared<LXGuideTwoViewController>());
    }
}

}  // namespace pictavo
