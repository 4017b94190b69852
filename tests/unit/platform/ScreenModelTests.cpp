#include <gtest/gtest.h>

#include "Platform/testing/TestPlatform.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace {

using namespace platform;
using namespace platform::ui;

class NamedScreen : public Screen {
  public:
    explicit NamedScreen(std::string name) : name_(std::move(name)) {}
    std::string viewName() const override { return name_; }
    nlohmann::json viewState() const override { return {{"name", name_}}; }
    void viewDidLoad() override { ++loads; }
    int loads = 0;

  private:
    std::string name_;
};

class ScreenModelTest : public ::testing::Test {
  protected:
    platform::testing::TestPlatform platform;
    std::shared_ptr<Window> window = Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
};

TEST_F(ScreenModelTest, NavigationStackPushPopAndVisibleScreen) {
    auto nav = std::make_shared<NavigationStack>();
    auto home = std::make_shared<NamedScreen>("home");
    nav->setRootScreen(home);
    window->setRootScreen(nav);
    EXPECT_EQ(window->visibleScreen(), home);
    EXPECT_FALSE(nav->canSwipeBack());

    auto guide = std::make_shared<NamedScreen>("guide");
    guide->hidesBottomBarWhenPushed = true;
    nav->push(guide);
    EXPECT_EQ(guide->navigationController(), nav);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_TRUE(nav->canSwipeBack());
    EXPECT_TRUE(window->snapshot()["root"]["hidesTabBar"].get<bool>());

    guide->handleGesture("back", {});
    EXPECT_EQ(nav->screens().size(), 1u);
    EXPECT_EQ(home->loads, 1);
    // Popping the root is refused.
    EXPECT_EQ(nav->pop(), nullptr);
}

TEST_F(ScreenModelTest, TabSelectionReportsIndexAndPresentationCoversTabs) {
    auto tabs = std::make_shared<TabContainer>();
    auto a = std::make_shared<NamedScreen>("a");
    auto b = std::make_shared<NamedScreen>("b");
    tabs->setScreens({a, b}, {{"A", "tab_0", "tab_0_select", 10}, {"B", "tab_1", "tab_1_select", 10}});
    window->setRootScreen(tabs);
    std::vector<std::size_t> selected;
    tabs->setSelectionHandler([&](std::size_t i) { selected.push_back(i); });
    window->dispatchGesture(tabs->screenId(), "select", {{"index", 1}});
    EXPECT_EQ(selected, std::vector<std::size_t>{1});
    EXPECT_EQ(window->visibleScreen(), b);

    auto modal = std::make_shared<NamedScreen>("modal");
    b->present(modal);
    EXPECT_EQ(window->visibleScreen(), modal);
    EXPECT_EQ(modal->window(), window);
    EXPECT_FALSE(b->snapshot()["presented"].contains("overContext"));
    modal->dismiss();
    EXPECT_EQ(window->visibleScreen(), b);

    // A sheet presented over its context tells the front end to leave the screen below visible.
    auto sheet = std::make_shared<NamedScreen>("sheet");
    sheet->presentsOverContext = true;
    b->present(sheet);
    EXPECT_EQ(window->visibleScreen(), sheet);
    EXPECT_EQ(b->snapshot()["presented"].value("overContext", false), true);
    sheet->dismiss();
}

TEST_F(ScreenModelTest, TipsExpireAndAlertHandlersRunAfterTheDialogCloses) {
    window->showTip("hello", 2, 0, 350);
    ASSERT_EQ(window->tips().size(), 1u);
    platform.mainQueue->advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(window->tips().size(), 1u);
    platform.mainQueue->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(window->tips().empty());

    bool ranWithDialogClosed = false;
    Alert alert;
    alert.title = "t";
    alert.actions.push_back(
        {"OK", AlertActionStyle::Default, [&] { ranWithDialogClosed = window->alerts().empty(); }});
    const auto id = window->showAlert(std::move(alert));
    window->chooseAlertAction(id, 0);
    platform.mainQueue->runUntilIdle();
    EXPECT_TRUE(ranWithDialogClosed);
}

TEST_F(ScreenModelTest, ChangesReachTheFrontEndOncePerTurn) {
    int changes = 0;
    window->setChangeHandler([&] { ++changes; });
    platform.mainQueue->runUntilIdle();
    changes = 0;
    window->showLoading({"Loading", 2, 20});
    window->showTip("x", 2, 0, 350);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(window->snapshot()["loading"]["text"], "Loading");
}

}  // namespace
