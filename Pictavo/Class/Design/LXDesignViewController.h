#pragma once

// The home catalogue tab. Its catalogue arrives with the catalogue screen's own work; for now it
// shows its title on the black page.

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

class LXDesignViewController : public LXBaseViewController {
public:
    LXDesignViewController();
    std::string viewName() const override { return "LXTabPageView"; }
    nlohmann::json viewState() const override;
};

}  // namespace pictavo
