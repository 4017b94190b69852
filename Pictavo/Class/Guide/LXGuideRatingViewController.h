#pragma once

// The onboarding guide's last page: the first Continue asks for a store rating (with a 3-second
// spinner on the button), the second finishes the guide: the three-tab container becomes the root
// and the guide is remembered as done.

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

class LXGuideRatingViewController : public LXBaseViewController {
  public:
    static constexpr int kSpinnerMilliseconds = 3000;

    LXGuideRatingViewController();
    std::string viewName() const override { return "LXGuideRatingView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    void continueTapped();
    bool hasShowQuickRate() const { return hasShowQuickRate_; }
    // The spinner is on the button (and its title clear).
    bool isLoading() const { return loading_; }

  private:
    void finishGuide();

    bool hasShowQuickRate_ = false;
    bool loading_ = false;
};

}  // namespace pictavo
