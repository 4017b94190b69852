/*
 * Builds the navigation stacks used across the app; a push hides the bottom bar for any screen
 * above the root.
 */
#include "Pictavo/Class/Base/LXBaseNavigationController.h"

namespace pictavo {

std::shared_ptr<LXBaseNavigationController> LXBaseNavigationController::withRoot(
    std::shared_ptr<platform::ui::Screen> root, bool barHidden) {
    auto nav = std::make_shared<LXBaseNavigationController>();
    nav->navigationBarHidden = barHidden;
    nav->setRootScreen(std::move(root));
    return nav;
}

void LXBaseNavigationController::pushViewController(std::shared_ptr<platform::ui::Screen> screen) {
    // With an empty stack the pushed screen becomes the root and keeps the tab bar; a null screen
    // is passed to push unchanged.
    if (screen && !screens().empty()) {
        screen->hidesBottomBarWhenPushed = true;
    }
    push(std::move(screen));
}

}  // namespace pictavo
