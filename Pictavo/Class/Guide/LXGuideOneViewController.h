#pragma once

// The first page of the onboarding guide. Until the full three-page guide lands it is one page
// whose Continue finishes the guide: it remembers that the guide was completed and makes the
// three-tab container the root screen.

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

inline constexpr const char* kLXFirstShowAppGuideKey = "kLXFirstShowAppGuideKey";

class LXGuideOneViewController : public LXBaseViewController {
  public:
    LXGuideOneViewController();
    std::string viewName() const override { return "LXGuideOneView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    void continueTapped();
};

}  // namespace pictavo
