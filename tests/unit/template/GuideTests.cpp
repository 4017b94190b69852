/*
 * Tests for the template guide screen, the first step before a creation screen. Continue picks the
 * creation screen from the template's category. It pushes that screen on top of the guide with a
 * copy of the model. The tests also cover the guide's nav-bar step styling, the back gestures, and
 * what happens with an unknown category or no template.
 */
#include <gtest/gtest.h>

#include "Pictavo/Class/Template/Baby/LXBabyViewController.h"
#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"
#include "Pictavo/Class/Template/Hug/LXHugViewController.h"
#include "Pictavo/Class/Template/Stickers/LXStickersViewController.h"
#include "Platform/Console.h"
#include "TemplateTestSupport.h"

namespace pictavo::testing {
namespace {

class TemplateGuideTest : public TemplateTest {};

// Builds a template of the given kind with a fixed id, name and params, so the tests can check
// that the creation screen received a copy.
LXSubModel templateOf(LXServerTemplateActionType kind, const std::string& id = "tpl-1") {
    LXSubModel model;
    model.modelID = id;
    model.category = kind;
    model.modelName = "Cute";
    model.params = nlohmann::json{{"prompt", "x"}};
    return model;
}

TEST_F(TemplateGuideTest, ContinueOpensTheCreationScreenOfEachKindWithACopyOfTheTemplate) {
    struct Case {
        LXServerTemplateActionType kind;
        std::string view;
    };
    const std::vector<Case> cases = {{LXServerTemplateActionType::AI_STICKER, "LXStickersView"},
                                     {LXServerTemplateActionType::AI_BABY, "LXBabyView"},
                                     {LXServerTemplateActionType::AI_BABY_BATCH, "LXBabyView"},
                                     {LXServerTemplateActionType::AI_HUG, "LXHugView"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        // Popping to root before each case keeps the stack at home, guide and creation screen, so
        // its size is 3.
        nav->popToRoot();
        auto guide = pushed(std::make_shared<LXTemplateGuideViewController>(templateOf(c.kind)));
        guide->handleGesture("continue", {});

        ASSERT_EQ(nav->screens().size(), 3u);
        EXPECT_EQ(nav->screens()[1], guide);  // the guide stays underneath
        auto screen = std::dynamic_pointer_cast<LXTemplateBaseViewController>(nav->topScreen());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->viewName(), c.view);
        ASSERT_TRUE(screen->model.has_value());
        EXPECT_EQ(screen->model->modelID, "tpl-1");
        EXPECT_EQ(screen->model->category, c.kind);
        EXPECT_EQ(screen->model->params, guide->model->params);
        EXPECT_TRUE(screen->hidesBottomBarWhenPushed);
        // The creation screens show both steps.
        EXPECT_DOUBLE_EQ(screen->viewState()["navBar"]["step2Opacity"].get<double>(), 1.0);
    }
    // The last case is the hug template, so the loop leaves a hug screen on top.
    EXPECT_NE(std::dynamic_pointer_cast<LXHugViewController>(nav->topScreen()), nullptr);
}

TEST_F(TemplateGuideTest, UnknownKindOrNoTemplateDoesNothing) {
    auto unknown = pushed(
        std::make_shared<LXTemplateGuideViewController>(templateOf(LXServerTemplateActionType::UN_KNOWN)));
    // For an unknown category, continueTapped returns nullptr and pushes nothing, so the stack
    // stays at home and the guide.
    EXPECT_EQ(unknown->continueTapped(), nullptr);
    EXPECT_EQ(nav->screens().size(), 2u);
    EXPECT_EQ(nav->topScreen(), unknown);

    auto empty = pushed(std::make_shared<LXTemplateGuideViewController>());
    // The console is cleared so the check below sees only output from this Continue.
    platform::Console::shared().clear();
    empty->handleGesture("continue", {});
    // The count is 3 because the unknown-category guide still sits beneath the empty guide.
    EXPECT_EQ(nav->screens().size(), 3u);
    EXPECT_EQ(nav->topScreen(), empty);
    EXPECT_TRUE(platform::Console::shared().contains("no template"));
}

TEST_F(TemplateGuideTest, GuideIsStepOneOfTwoAndBackPopsIt) {
    auto guide = pushed(
        std::make_shared<LXTemplateGuideViewController>(templateOf(LXServerTemplateActionType::AI_HUG)));
    const auto state = guide->viewState();
    EXPECT_EQ(state["navBar"]["title"], "Before Continuing");
    // On the guide, step 2 is dimmed to 0.35; the creation screens show it at 1.0.
    EXPECT_DOUBLE_EQ(state["navBar"]["step2Opacity"].get<double>(), 0.35);
    EXPECT_DOUBLE_EQ(state["navBar"]["step1Opacity"].get<double>(), 1.0);
    EXPECT_EQ(state["badLines"][1], "2.Ideally\xEF\xBC\x8Cno hands, animals, or children in the Photo");
    EXPECT_EQ(state["goodImages"].size(), 3u);
    EXPECT_EQ(state["badImages"][2], "ic_template_guide_image_6");

    // continueTapped returns the screen it pushed. Back on that screen returns to the guide, and
    // back on the guide returns to home.
    auto hug = guide->continueTapped();
    ASSERT_NE(hug, nullptr);
    hug->handleGesture("back", {});
    EXPECT_EQ(nav->topScreen(), guide);
    guide->handleGesture("back", {});
    EXPECT_EQ(nav->topScreen(), home);
}

}  // namespace
}  // namespace pictavo::testing
