/*
 * Tests the screen model: a Window holds a root screen, and a NavigationStack or TabContainer
 * nests others, with visibleScreen following pushes, tab selection and presentations. Changes are
 * gathered and handed to the change handler once per main-queue turn, and publish returns the tree
 * only when it changed, along with the states of only those screens whose state changed. Tips,
 * alerts and the loading indicator live on the window, and escape and goBack act on whatever is
 * frontmost.
 */
#include <gtest/gtest.h>

#include "Platform/testing/TestPlatform.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace {

using namespace platform;
using namespace platform::ui;

// Reports its name as both view name and state, and counts viewDidLoad calls so a test can see
// that a screen loaded only once.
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

// A screen whose state the test changes, with a keyed list of rows.
class CountingScreen : public Screen {
  public:
    std::string viewName() const override { return "Counting"; }
    nlohmann::json viewState() const override { return {{"count", count}, {"rows", rows}}; }
    // Marks the array at /rows as a list keyed by "id"; a publication reports it alongside the
    // screen's state.
    std::vector<KeyedList> keyedLists() const override { return {{"/rows", "id"}}; }
    void setCount(int value) {
        count = value;
        // setNeedsDisplay asks for a change turn; the state is compared with the last one
        // published, so setting the same count again reaches the change handler but publishes no
        // state.
        setNeedsDisplay();
    }
    int count = 0;
    nlohmann::json rows = nlohmann::json::array({{{"id", "a"}}});
};

class ScreenModelTest : public ::testing::Test {
  protected:
    platform::testing::TestPlatform platform;
    // Each test gets a window on the test platform's main queue, so changes and timers move only
    // when the test runs or advances that queue.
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
    // The flag on the pushed screen shows up in the window snapshot as hidesTabBar on the root.
    guide->hidesBottomBarWhenPushed = true;
    nav->push(guide);
    EXPECT_EQ(guide->navigationController(), nav);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_TRUE(nav->canSwipeBack());
    EXPECT_TRUE(window->snapshot()["root"]["hidesTabBar"].get<bool>());

    // The back gesture on the pushed screen pops it, and home, shown again, is not loaded a second
    // time.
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
    // Gestures are routed by screen id; the select gesture on the tab container with index 1 calls
    // the selection handler and switches to b.
    window->dispatchGesture(tabs->screenId(), "select", {{"index", 1}});
    EXPECT_EQ(selected, std::vector<std::size_t>{1});
    EXPECT_EQ(window->visibleScreen(), b);

    auto modal = std::make_shared<NamedScreen>("modal");
    // A screen presented from inside a tab becomes the visible screen and is attached to the same
    // window; by default the presenting screen's snapshot carries no overContext key.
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
    // The tip lasts two seconds of virtual time: it is still shown after 1999 ms and gone at
    // exactly 2000 ms.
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
    // Choosing the action closes the alert at once and runs its handler later on the main queue,
    // so the handler runs only during runUntilIdle and finds no open alerts.
    window->chooseAlertAction(id, 0);
    platform.mainQueue->runUntilIdle();
    EXPECT_TRUE(ranWithDialogClosed);
}

TEST_F(ScreenModelTest, ChangesReachTheFrontEndOncePerTurn) {
    int changes = 0;
    window->setChangeHandler([&] { ++changes; });
    // Whatever the first turn reports is discarded so only the changes made below are counted.
    platform.mainQueue->runUntilIdle();
    changes = 0;
    window->showLoading({"Loading", 2, 20});
    window->showTip("x", 2, 0, 350);
    platform.mainQueue->runUntilIdle();
    // Two changes made in one turn reach the handler once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(window->snapshot()["loading"]["text"], "Loading");
}

// The front end is given the tree only when it changes, and the states of only the screens whose
// state changed.
TEST_F(ScreenModelTest, AChangePublishesOnlyTheScreenThatChanged) {
    auto tabs = std::make_shared<TabContainer>();
    auto first = std::make_shared<CountingScreen>();
    auto second = std::make_shared<CountingScreen>();
    auto nav = std::make_shared<NavigationStack>();
    nav->setRootScreen(first);
    tabs->setScreens({nav, second}, {});
    window->setRootScreen(tabs);
    std::vector<WindowPublication> publications;
    window->setChangeHandler([&] { publications.push_back(window->publish()); });
    // The first publication carries the whole tree with no screen states inside it, and the states
    // separately, one each for the tab container, the stack and both screens.
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_TRUE(publications[0].structure.has_value());
    EXPECT_FALSE(publications[0].structure->dump().find("\"state\"") != std::string::npos);
    EXPECT_EQ(publications[0].states.size(), 4u);  // tabs, stack and both screens
    publications.clear();

    second->setCount(1);
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_FALSE(publications[0].structure.has_value());
    ASSERT_EQ(publications[0].states.size(), 1u);
    EXPECT_EQ(publications[0].states[0].screenId, second->screenId());
    EXPECT_EQ(publications[0].states[0].state["count"], 1);
    EXPECT_EQ(publications[0].states[0].lists, (std::vector<KeyedList>{{"/rows", "id"}}));
    publications.clear();

    // Asking again with nothing changed publishes nothing.
    second->setCount(1);
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_FALSE(publications[0].structure.has_value());
    EXPECT_TRUE(publications[0].states.empty());
    publications.clear();

    // A push changes the tree and adds one screen's state; a pop removes it again.
    auto pushed = std::make_shared<CountingScreen>();
    nav->push(pushed);
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_TRUE(publications[0].structure.has_value());
    ASSERT_EQ(publications[0].states.size(), 1u);
    EXPECT_EQ(publications[0].states[0].screenId, pushed->screenId());
    publications.clear();
    nav->pop();
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_TRUE(publications[0].states.empty());
    EXPECT_EQ(publications[0].removedScreens, std::vector<std::uint64_t>{pushed->screenId()});

    // A window-level change (a tip) republishes the tree but no screen.
    publications.clear();
    window->showTip("x", 2, 0, 350);
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_TRUE(publications[0].structure.has_value());
    EXPECT_TRUE(publications[0].states.empty());

    // A new observer starts from nothing.
    window->forgetPublished();
    // After forgetPublished the next publish sends every screen's state again, here all four.
    EXPECT_EQ(window->publish().states.size(), 4u);
}

// A sheet that closes itself on Escape, as the application's sheets and pickers do.
class ClosingSheet : public NamedScreen {
  public:
    ClosingSheet() : NamedScreen("sheet") {}
    // Closes the sheet and returns true, which the window reports from escape without also going
    // back.
    bool handleEscape() override {
        dismiss();
        return true;
    }
};

TEST_F(ScreenModelTest, EscapeAndBackFollowWhatTheUserSees) {
    auto nav = std::make_shared<NavigationStack>();
    nav->setRootScreen(std::make_shared<NamedScreen>("home"));
    window->setRootScreen(nav);
    // Nothing to go back to on the first screen.
    EXPECT_FALSE(window->goBack());
    EXPECT_FALSE(window->escape());

    auto creation = std::make_shared<NamedScreen>("creation");
    nav->push(creation);
    // A sheet over the screen closes first, and only the sheet.
    auto sheet = std::make_shared<ClosingSheet>();
    creation->present(sheet);
    EXPECT_FALSE(window->goBack()) << "the edge swipe does not reach under a presented screen";
    // Escape goes to the frontmost thing first: the sheet's handleEscape closes it, and the stack
    // keeps both screens.
    EXPECT_TRUE(window->escape());
    EXPECT_EQ(creation->presentedScreen(), nullptr);
    EXPECT_EQ(nav->screens().size(), 2u);

    // An alert: Escape picks its cancel action; one without waits for a choice; neither goes back.
    bool cancelled = false;
    window->showAlert(
        {0, "t", "m", {{"OK", AlertActionStyle::Default, [] {}}, {"Cancel", AlertActionStyle::Cancel, [&] {
                                                                      cancelled = true;
                                                                  }}}});
    EXPECT_FALSE(window->goBack());
    // Escape on an alert with a Cancel action chooses that action; its handler runs on a later
    // main-queue turn and the alert is gone.
    EXPECT_TRUE(window->escape());
    platform.mainQueue->runUntilIdle();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(window->alerts().empty());
    window->showAlert({0, "t", "m", {{"Update", AlertActionStyle::Default, [] {}}}});
    EXPECT_FALSE(window->escape());
    EXPECT_EQ(window->alerts().size(), 1u);
    // The alert without a cancel action is closed by choosing its only action, clearing the way
    // for the checks below.
    window->chooseAlertAction(window->alerts().front().id, 0);
    platform.mainQueue->runUntilIdle();

    // The loading indicator holds everything back.
    window->showLoading({});
    EXPECT_FALSE(window->escape());
    EXPECT_FALSE(window->goBack());
    window->hideLoading();

    // With nothing in front any more, Escape acts as back and pops creation, leaving home visible.
    EXPECT_TRUE(window->escape());
    EXPECT_EQ(nav->screens().size(), 1u);
    EXPECT_EQ(window->visibleScreen()->viewName(), "home");
}

TEST_F(ScreenModelTest, ANewSizeIsPublishedAndReadByTheScreens) {
    window->setRootScreen(std::make_shared<NamedScreen>("home"));
    // The first publish marks the tree as published, so the next one carries a tree only because
    // the size changed.
    window->publish();
    window->setSize({390, 700});
    EXPECT_EQ(window->size().height, 700);
    const auto publication = window->publish();
    ASSERT_TRUE(publication.structure.has_value());
    EXPECT_EQ((*publication.structure)["height"], 700);
}

}  // namespace
