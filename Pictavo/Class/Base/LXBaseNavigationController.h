#pragma once

// The navigation container used for every tab and modal flow: full-screen presentation, the
// edge-swipe back gesture only with at least two screens, a pushed screen hides the tab bar.

#include "Platform/ui/NavigationStack.h"

namespace pictavo {

class LXBaseNavigationController : public platform::ui::NavigationStack {
  public:
    static std::shared_ptr<LXBaseNavigationController> withRoot(std::shared_ptr<platform::ui::Screen> root,
                                                                bool barHidden = false);
    // Screens pushed above the root hide the tab bar.
    void pushViewController(std::shared_ptr<platform::ui::Screen> screen);
};

}  // namespace pictavo
