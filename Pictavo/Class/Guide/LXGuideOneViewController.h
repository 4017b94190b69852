#pragma once

// The first page of the onboarding guide: the welcome over its background picture; Continue pushes
// the privacy notice.

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

// Set when the guide's last page finishes; read at launch to skip the guide.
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
