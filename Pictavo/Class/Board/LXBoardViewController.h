#pragma once

// The Board tab: the user's tasks. Its list arrives with the Board's own work; for now it shows its
// title on the black page.

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

class LXBoardViewController : public LXBaseViewController {
  public:
    LXBoardViewController();
    std::string viewName() const override { return "LXTabPageView"; }
    nlohmann::json viewState() const override;
};

}  // namespace pictavo
