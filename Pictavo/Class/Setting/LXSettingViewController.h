#pragma once

// The settings tab ("More"). Its rows arrive with the settings screen's own work; for now it shows
// its title on the black page.

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

class LXSettingViewController : public LXBaseViewController {
  public:
    LXSettingViewController();
    std::string viewName() const override { return "LXTabPageView"; }
    nlohmann::json viewState() const override;
};

}  // namespace pictavo
