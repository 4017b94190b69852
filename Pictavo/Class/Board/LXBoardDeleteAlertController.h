#pragma once

// The Board's delete confirmation: over a black backdrop at 70 %, a panel with "Delete Photo?", the
// warning that the deletion cannot be undone, and "Delete" and "Cancel". Both close the dialog at
// once; "Delete" then calls deleteCallback.

#include <functional>

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

class LXBoardDeleteAlertController : public LXBaseViewController {
  public:
    static constexpr double kBackdropOpacity = 0.7;
    static constexpr double kLineHeightMultiple = 1.25;

    LXBoardDeleteAlertController();

    std::string viewName() const override { return "LXBoardDeleteAlertView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    bool handleEscape() override;

    void deleteTapped();
    void cancelTapped();

    std::function<void()> deleteCallback;

  private:
    bool finished_ = false;
};

}  // namespace pictavo
