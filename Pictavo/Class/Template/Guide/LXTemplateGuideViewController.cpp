/*
 * Shows the photo guide before creation. viewState lists the good and bad examples, and Continue
 * builds the creation screen for the stored template's category. That screen gets a copy of the
 * template and is pushed on this screen's navigation controller. Back is routed through the nav
 * bar view, whose callback (set in viewDidLoad) pops this screen.
 */
#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"

#include <utility>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Console.h"

namespace pictavo {

// The nav bar view is built with kStep2Opacity. The template-taking constructor delegates here
// first, so both constructors share this setup.
LXTemplateGuideViewController::LXTemplateGuideViewController() : navView(kStep2Opacity) {
    showsBackButton = false;
}

LXTemplateGuideViewController::LXTemplateGuideViewController(LXSubModel model)
    : LXTemplateGuideViewController() {
    this->model = std::move(model);
}

void LXTemplateGuideViewController::viewDidLoad() {
    hidesBottomBarWhenPushed = true;
    const auto weak = weakSelf<LXTemplateGuideViewController>();
    // The callback is stored in navView, a member of this screen. It holds the screen weakly,
    // since a strong capture would keep the screen alive through its own member.
    navView.callback = [weak] {
        if (auto self = weak.lock()) {
            self->backTapped();
        }
    };
}

std::shared_ptr<LXTemplateBaseViewController> LXTemplateGuideViewController::makeCreationScreen(
    LXServerTemplateActionType category) {
    switch (category) {
        case LXServerTemplateActionType::AI_STICKER:
            return std::make_shared<LXStickersViewController>();
        case LXServerTemplateActionType::AI_BABY:
        // Both baby kinds open the same baby creation screen.
        case LXServerTemplateActionType::AI_BABY_BATCH:
            return std::make_shared<LXBabyViewController>();
        case LXServerTemplateActionType::AI_HUG:
            return std::make_shared<LXHugViewController>();
        case LXServerTemplateActionType::UN_KNOWN:
            return nullptr;
    }
    // Reached only for a value outside the listed enumerators.
    return nullptr;
}

std::shared_ptr<LXTemplateBaseViewController> LXTemplateGuideViewController::continueTapped() {
    if (!model) {
        platform::print("Template guide: no template to continue with");
        return nullptr;
    }
    auto screen = makeCreationScreen(model->category);
    if (!screen) {
        return nullptr;
    }
    // The creation screen gets its own copy, so later changes to this guide's model do not reach
    // it.
    screen->model = *model;
    auto nav = navigationController();
    // Without a navigation controller the screen built above is dropped and null is returned, so a
    // caller sees the same result as for an unknown kind.
    if (!nav) {
        return nullptr;
    }
    // A base navigation controller pushes through its own pushViewController. Any other controller
    // gets the plain push.
    if (auto base = std::dynamic_pointer_cast<LXBaseNavigationController>(nav)) {
        base->pushViewController(screen);
    } else {
        nav->push(screen);
    }
    return screen;
}

void LXTemplateGuideViewController::backTapped() {
    if (auto nav = navigationController()) {
        nav->pop();
    }
}

nlohmann::json LXTemplateGuideViewController::viewState() const {
    return {
        {"navBar", navView.viewState()},
        {"goodIcon", "ic_base_tip_duigou"},
        {"goodTitle", LXLocalizedString("Good Photo Examples")},
        {"goodLines", {LXLocalizedString("1. Selfies with angles clearly showing the face")}},
        {"goodImages",
         {"ic_template_guide_image_1", "ic_template_guide_image_2", "ic_template_guide_image_3"}},
        {"badIcon", "ic_base_tip_cha"},
        {"badTitle", LXLocalizedString("Bad Photo Examples")},
        {"badLines",
         {LXLocalizedString("1.Group photos, blurry photos, poor lighting, obstructed faces, or nude photos"),
          LXLocalizedString("2.Ideally\uFF0Cno hands, animals, or children in the Photo")}},
        {"badImages",
         {"ic_template_guide_image_4", "ic_template_guide_image_5", "ic_template_guide_image_6"}},
        {"exampleCornerRadius", kExampleCornerRadius},
        {"continueTitle", LXLocalizedString("Continue")},
        {"continueCornerRadius", kContinueCornerRadius}};
}

void LXTemplateGuideViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "continue") {
        continueTapped();
    } else if (action == "back") {
        // The back action is handed to the nav bar view instead of calling backTapped directly.
        navView.backTapped();
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
