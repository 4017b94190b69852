#pragma once

// The photo guide between the home catalogue and the creation screens: good and bad photo examples
// and a Continue that opens the creation screen of the template's kind.

#include <memory>
#include <optional>
#include <string>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Class/Design/Model/LXSubModel.h"
#include "Pictavo/Class/Template/Base/LXTemplateNavBgView.h"

namespace pictavo {

class LXTemplateBaseViewController;

class LXTemplateGuideViewController : public LXBaseViewController {
  public:
    static constexpr double kStep2Opacity = 0.35;
    static constexpr double kExampleCornerRadius = 10;
    static constexpr double kContinueCornerRadius = 22;  // at a screen width of 375

    LXTemplateGuideViewController();
    explicit LXTemplateGuideViewController(LXSubModel model);

    std::string viewName() const override { return "LXTemplateGuideView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    void viewDidLoad() override;

    // The creation screen for a template's kind: stickers, baby (both baby kinds) or hug; null for
    // an unknown kind.
    static std::shared_ptr<LXTemplateBaseViewController> makeCreationScreen(
        LXServerTemplateActionType category);

    // Continue: pushes the creation screen of the template's kind with a copy of the template and
    // gives it back; without a template or for an unknown kind nothing happens (null).
    std::shared_ptr<LXTemplateBaseViewController> continueTapped();
    // The back button: pops this screen.
    void backTapped();

    std::optional<LXSubModel> model;
    LXTemplateNavBgView navView;
};

}  // namespace pictavo
