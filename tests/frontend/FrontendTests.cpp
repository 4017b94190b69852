// The generic renderer mirrors a window model offscreen: tabs, stacks, presented screens, tips, the
// loading indicator and alerts, and sends the user's taps back through the bridge.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QtQuickTest/quicktest.h>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Platform/NotificationCenter.h"
#include "Platform/qt/JsonVariant.h"
#include "Platform/qt/QtLifecycle.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWindowHost.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace {

using namespace platform;

// A screen whose view name and title are fixed when it is made; it records each gesture in arrival
// order before passing it on to the base screen, so a test can check exactly what the renderer
// sent.
class TestScreen : public ui::Screen {
  public:
    TestScreen(std::string view, std::string title) : view_(std::move(view)), title_(std::move(title)) {}
    std::string viewName() const override { return view_; }
    // The renderer shows this title as the screen's "title" text, which textIn reads back, e.g.
    // "Design" for the first tab's root.
    nlohmann::json viewState() const override { return {{"title", title_}}; }
    // Recording comes before forwarding, so the gesture is logged even if the base handler acts on
    // it.
    void handleGesture(const std::string& action, const nlohmann::json& args) override {
        gestures.emplace_back(action, args);
        ui::Screen::handleGesture(action, args);
    }

    // Pairs of action name and arguments, oldest first; the tests read index 0 after a single
    // click.
    std::vector<std::pair<std::string, nlohmann::json>> gestures;

  private:
    std::string view_;
    std::string title_;
};

using frontend_testing::findItem;

// The first item called `name` under `root`, preferring one the user can see (several stacks may
// have an item of the same name).
QQuickItem* findShownItem(QQuickItem* root, const QString& name) {
    // Prefers a visible match, then falls back to a hidden one; with neither it returns null.
    // Because the fallback can be hidden, isShown also checks visibility.
    auto* shown = findItem(root, name, true);
    return shown ? shown : findItem(root, name);
}

// The object name the renderer gives each screen's item, e.g. a screen with id 3 is looked up as
// "screen-3".
QString screenItem(const std::shared_ptr<ui::Screen>& screen) {
    return QStringLiteral("screen-%1").arg(screen->screenId());
}

// Builds a three-tab window model, shows it offscreen through the window host, and fails the test
// in TearDown if Qt reported any warning meanwhile.
class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cleared first so messages left by an earlier test cannot fail this one.
        frontend_testing::recordedWarnings().clear();
        queue = std::make_shared<qt::QtMainQueue>();
        host = std::make_unique<qt::QtWindowHost>(
            qt::RendererPaths{{LUMORA_TEST_VIEWS_DIR}, {}, LUMORA_IMAGES_DIR});
        // The 390 x 844 size is the window size that the grabbed pictures and full-window layers
        // are later checked against.
        window = ui::Window::create(queue, {390, 844}, {47, 0, 34, 0});

        // The third root names a view that does not exist, which the tab test expects to appear as
        // a placeholder naming the view.
        const std::vector<std::pair<std::string, std::string>> roots = {
            {"TestScreen", "Design"}, {"TestHandleScreen", "Board"}, {"NoSuchView", "More"}};
        std::vector<std::shared_ptr<ui::Screen>> stacks;
        // Each root gets its own stack with the bar hidden; rootScreens, navs and stacks are
        // filled in the same order, so tab i, navs[i] and rootScreens[i] belong together.
        for (const auto& [view, title] : roots) {
            auto root = std::make_shared<TestScreen>(view, title);
            auto nav = std::make_shared<ui::NavigationStack>();
            nav->navigationBarHidden = true;
            nav->setRootScreen(root);
            rootScreens.push_back(root);
            navs.push_back(nav);
            stacks.push_back(nav);
        }
        tabs = std::make_shared<ui::TabContainer>();
        // One tab description per stack, in the same order; the titles are checked against "AI
        // Design", "My Board" and "More" later.
        tabs->setScreens(stacks, {{"AI Design", "tab_0", "tab_0_select", 10},
                                  {"My Board", "tab_1", "tab_1_select", 10},
                                  {"More", "tab_2", "tab_2_select", 10}});
        // The tab bar's height of 90, checked in the first test.
        tabs->appearance.height = 90;
        // Each tab the user picks is appended here; the tab test expects {1} after one tap and {1,
        // 2} after the second.
        tabs->setSelectionHandler([this](std::size_t index) { selections.push_back(index); });
        window->setRootScreen(tabs);
        window->makeKeyAndVisible();

        // The model is complete before it is shown; waiting for exposure and then for the first
        // root screen means every test starts with tab 0 on screen.
        host->show(window);
        ASSERT_NE(host->quickWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->quickWindow()));
        ASSERT_TRUE(waitFor([&] { return isShown(screenItem(rootScreens[0])); }));
    }

    void TearDown() override {
        // Closing before the check means any message emitted while the window shuts down also
        // counts against the test.
        host->close();
        EXPECT_TRUE(frontend_testing::recordedWarnings().isEmpty())
            << frontend_testing::recordedWarnings().join(QLatin1Char('\n')).toStdString();
        // Cleared again so the next test, including the lifecycle test that checks the same list,
        // starts empty.
        frontend_testing::recordedWarnings().clear();
    }

    QQuickItem* item(const QString& name) const {
        return findShownItem(host->quickWindow()->contentItem(), name);
    }
    // findShownItem may hand back a hidden item, so visibility is checked again here.
    bool isShown(const QString& name) const {
        auto* found = item(name);
        return found != nullptr && found->isVisible();
    }
    // One 5-second limit for every wait in these tests.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }
    // The text of the first item called `name` under the item called `under`.
    QString textIn(const QString& under, const QString& name = QStringLiteral("title")) const {
        // When `under` is not found, findItem is given a null root and returns null, so the result
        // is an empty string rather than a crash.
        auto* found = findShownItem(item(under), name);
        return found ? found->property("text").toString() : QString();
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        // Positioners lay their children out at polish time: click where the item really is.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(host->quickWindow()));
        // The centre in scene coordinates; toPoint rounds it to the whole pixel that the click
        // lands on.
        const auto centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    std::shared_ptr<qt::QtMainQueue> queue;
    std::unique_ptr<qt::QtWindowHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TabContainer> tabs;
    std::vector<std::shared_ptr<ui::NavigationStack>> navs;
    std::vector<std::shared_ptr<TestScreen>> rootScreens;
    std::vector<std::size_t> selections;
};

TEST_F(RendererTest, RendersTheWholeModelWithoutWarnings) {
    // The tab bar: three items, the model's titles and colours, and icons from the bundle.
    auto* bar = item("tabBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // Matches the appearance height set in SetUp.
    EXPECT_DOUBLE_EQ(bar->height(), 90);
    EXPECT_EQ(textIn("screen-" + QString::number(rootScreens[0]->screenId())), "Design");
    const QStringList titles = {"AI Design", "My Board", "More"};
    for (int i = 0; i < 3; ++i) {
        auto* tab = item(QStringLiteral("tab-%1").arg(i));
        ASSERT_NE(tab, nullptr) << i;
        QQuickItem* title = nullptr;
        QQuickItem* icon = nullptr;
        for (auto* child : tab->childItems()) {
            if (child->inherits("QQuickText")) {
                title = child;
            } else if (child->inherits("QQuickImage")) {
                icon = child;
            }
        }
        ASSERT_TRUE(title && icon) << i;
        EXPECT_EQ(title->property("text").toString(), titles[i]);
        // Only the selected first tab is white; the other two are grey.
        EXPECT_EQ(title->property("color").value<QColor>(), QColor(i == 0 ? "#FFFFFF" : "#A1A1A1")) << i;
        // Icons load asynchronously, so the test waits for status 1 (Image.Ready) on each one.
        EXPECT_TRUE(waitFor([&] { return icon->property("status").toInt() == 1; }))
            << "icon " << i << " not ready";
    }

    // A push changes the visible view; the pushed screen hides the tab bar.
    auto pushed = std::make_shared<TestScreen>("TestScreen", "Detail");
    // With this flag the pushed screen hides the tab bar, which the check below confirms.
    pushed->hidesBottomBarWhenPushed = true;
    navs[0]->push(pushed);
    EXPECT_TRUE(waitFor([&] { return isShown(screenItem(pushed)) && !isShown(screenItem(rootScreens[0])); }));
    EXPECT_EQ(textIn(screenItem(pushed)), "Detail");
    EXPECT_FALSE(bar->isVisible());

    // A presented screen covers the window.
    auto presented = std::make_shared<TestScreen>("TestScreen", "Modal");
    // Presented from the pushed screen; its layer, named presented-0, must fill the whole 390 x
    // 844 window.
    pushed->present(presented);
    EXPECT_TRUE(waitFor([&] { return isShown(screenItem(presented)); }));
    auto* layer = item("presented-0");
    ASSERT_NE(layer, nullptr);
    EXPECT_DOUBLE_EQ(layer->width(), 390);
    EXPECT_DOUBLE_EQ(layer->height(), 844);

    // The checks below expect the tip to be at most 350 wide with its centre at 844 / 2 - 100 =
    // 322, within one pixel.
    const auto tipId = window->showTip("Saved to your photos", 10, -100, 350);
    window->showLoading({"Making your picture, this takes a little while", 2, 20});
    ui::Alert alert;
    alert.title = "Delete this picture?";
    alert.message = "It cannot be restored.";
    // Action indices start at 0, so alert-<id>-action-1 is the Delete button.
    alert.actions = {{"Cancel", ui::AlertActionStyle::Cancel, {}},
                     {"Delete", ui::AlertActionStyle::Destructive, {}}};
    const auto alertId = window->showAlert(alert);
    const auto tipName = QStringLiteral("tip-%1").arg(tipId);
    const auto alertName = QStringLiteral("alert-%1").arg(alertId);
    ASSERT_TRUE(waitFor([&] { return isShown(tipName) && isShown("loading") && isShown(alertName); }));
    EXPECT_EQ(textIn("loading", "loadingText"), "Making your picture, this takes a little while");
    auto* tip = item(tipName);
    EXPECT_LE(tip->width(), 350);
    EXPECT_NEAR(tip->mapToScene({0, tip->height() / 2}).y(), 844 / 2 - 100, 1);
    EXPECT_NE(item(QStringLiteral("alert-%1-action-1").arg(alertId)), nullptr);

    // The picture is drawn, not blank (once the presented screen has slid into place).
    ASSERT_TRUE(waitFor([&] { return layer->mapToScene({0, 0}).y() == 0; }));
    const QImage image = host->quickWindow()->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(390, 844));
    QSet<QRgb> colours;
    // Every second pixel in each direction gives 195 x 422 samples; more than 20 distinct colours
    // shows that real content was drawn rather than a blank fill.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 20);

    // Everything goes away again with the model.
    window->hideTip(tipId);
    window->hideLoading();
    // Index 0 picks Cancel.
    window->chooseAlertAction(alertId, 0);
    presented->dismiss();
    navs[0]->pop();
    EXPECT_TRUE(waitFor([&] {
        return !isShown(tipName) && !isShown("loading") && !isShown(alertName) &&
               !isShown(screenItem(presented)) && isShown(screenItem(rootScreens[0])) && bar->isVisible();
    }));
    // The layer must be gone entirely, not merely hidden, because item() would also find a hidden
    // one.
    EXPECT_EQ(item("presented-0"), nullptr);
}

TEST_F(RendererTest, TappingATabReachesTheSelectionHandler) {
    click(item("tab-1"));
    ASSERT_TRUE(waitFor([&] { return !selections.empty(); }));
    EXPECT_EQ(selections, std::vector<std::size_t>{1});
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_TRUE(
        waitFor([&] { return isShown(screenItem(rootScreens[1])) && !isShown(screenItem(rootScreens[0])); }));
    // The tab's last child is its mouse area, which Qt stacks above earlier siblings of the same
    // z, so taps reach it rather than the title or icon.
    EXPECT_EQ(item("tab-1")->childItems().last()->inherits("QQuickMouseArea"), true);

    // A screen without a view shows a placeholder with the view's name.
    click(item("tab-2"));
    ASSERT_TRUE(waitFor([&] { return isShown(screenItem(rootScreens[2])); }));
    EXPECT_EQ(selections, (std::vector<std::size_t>{1, 2}));
    auto* placeholder = item(screenItem(rootScreens[2]));
    bool named = false;
    // Searches the placeholder's whole subtree for any text equal to the missing view's name.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* i) {
        named = named || i->property("text").toString() == "NoSuchView";
        for (auto* child : i->childItems()) {
            visit(child);
        }
    };
    visit(placeholder);
    EXPECT_TRUE(named);
}

TEST_F(RendererTest, GesturesReachTheirScreenWithTheirArguments) {
    // The TestScreen view answers a tap on itself with fixed arguments; the checks below cover
    // each JSON number kind plus a string.
    click(item(screenItem(rootScreens[0])));
    ASSERT_EQ(rootScreens[0]->gestures.size(), 1u);
    const auto& [action, args] = rootScreens[0]->gestures[0];
    EXPECT_EQ(action, "tap");
    // Whole JavaScript numbers arrive as integers (unsigned when not negative).
    EXPECT_TRUE(args["count"].is_number_unsigned());
    EXPECT_EQ(args["count"], 2);
    EXPECT_TRUE(args["offset"].is_number_integer());
    EXPECT_EQ(args["offset"], -3);
    EXPECT_TRUE(args["ratio"].is_number_float());
    EXPECT_EQ(args["name"], "x");

    // A view that only declares its state sends through its `screen` handle.
    tabs->select(1);
    ASSERT_TRUE(waitFor([&] { return isShown(screenItem(rootScreens[1])); }));
    EXPECT_EQ(textIn(screenItem(rootScreens[1])), "Board");
    click(item(screenItem(rootScreens[1])));
    ASSERT_EQ(rootScreens[1]->gestures.size(), 1u);
    EXPECT_EQ(rootScreens[1]->gestures[0].first, "tap");
    // The Board view sends only a count of 1, through its screen handle.
    EXPECT_EQ(rootScreens[1]->gestures[0].second, (nlohmann::json{{"count", 1u}}));

    // The bar's back button pops the stack.
    navs[1]->navigationBarHidden = false;
    auto pushed = std::make_shared<TestScreen>("TestScreen", "Second");
    navs[1]->push(pushed);
    ASSERT_TRUE(waitFor([&] { return isShown(screenItem(pushed)) && isShown("backButton"); }));
    click(item("backButton"));
    // Checked straight after the click without waiting, so the pop must already have happened when
    // the click was delivered.
    EXPECT_EQ(navs[1]->screens().size(), 1u);
    EXPECT_TRUE(waitFor([&] { return isShown(screenItem(rootScreens[1])) && !isShown("backButton"); }));
}

TEST_F(RendererTest, AlertActionRunsAfterTheDialogHasClosed) {
    bool ran = false;
    // Starts at 99 so that, if the action ran too early or not at all, the count cannot pass by
    // accident as zero.
    std::size_t alertsWhenRun = 99;
    ui::Alert alert;
    alert.title = "Choose";
    alert.actionSheet = true;
    alert.actions = {{"Camera", ui::AlertActionStyle::Default, {}},
                     {"Cancel", ui::AlertActionStyle::Cancel, {}},
                     {"Photos", ui::AlertActionStyle::Default, [&] {
                          ran = true;
                          alertsWhenRun = window->alerts().size();
                      }}};
    const auto id = window->showAlert(alert);
    const auto button = QStringLiteral("alert-%1-action-2").arg(id);
    ASSERT_TRUE(waitFor([&] { return isShown(button); }));
    click(item(button));
    ASSERT_TRUE(waitFor([&] { return ran; }));
    // The action ran only once the alert had been removed from the window's list.
    EXPECT_EQ(alertsWhenRun, 0u);
    EXPECT_TRUE(waitFor([&] { return !isShown(QStringLiteral("alert-%1").arg(id)); }));
}

// 195 is half of the 390 width: tab 0 starts left of centre and must move right of it once
// mirrored, while tab 2 moves left.
TEST_F(RendererTest, MirrorsTheLayoutRightToLeft) {
    auto centreX = [&](const QString& name) {
        auto* i = item(name);
        return i ? i->mapToScene({i->width() / 2, 0}).x() : -1.0;
    };
    EXPECT_LT(centreX("tab-0"), 195);
    window->setRightToLeft(true);
    EXPECT_TRUE(waitFor([&] { return centreX("tab-0") > 195 && centreX("tab-2") < 195; }));
}

// Covers each kind of value the snapshots carry: unsigned and negative integers, a float, a
// non-ASCII string, booleans, null and nested objects and arrays.
TEST(JsonVariant, RoundTripsTheSnapshotShapes) {
    const nlohmann::json value = {{"id", 7u},
                                  {"offset", -12},
                                  {"ratio", 0.25},
                                  {"title", "Başlık"},
                                  {"flags", {true, false}},
                                  {"none", nullptr},
                                  {"nested", {{"list", nlohmann::json::array({1u, 2u})}}}};
    EXPECT_EQ(qt::fromVariant(qt::toVariant(value)), value);
}

TEST(Lifecycle, ForwardsEveryStateChangeToTheDelegateThenTheNotificationCenter) {
    frontend_testing::recordedWarnings().clear();
    auto center = NotificationCenter::create();
    std::vector<std::string> log;
    // The observations are held here until the test ends.
    std::vector<std::unique_ptr<NotificationCenter::Observation>> observations;
    for (const char* name : {notifications::kDidBecomeActive, notifications::kWillResignActive,
                             notifications::kDidEnterBackground, notifications::kWillEnterForeground}) {
        observations.push_back(
            center->addObserver(name, [&](const Notification& n) { log.push_back(n.name); }));
    }
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Delegate callbacks in order: active, resign, background, foreground; each one logs its own
    // entry.
    qt::QtLifecycle lifecycle(
        *app, center,
        {[&] { log.push_back("delegate: active"); }, [&] { log.push_back("delegate: resign"); },
         [&] { log.push_back("delegate: background"); }, [&] { log.push_back("delegate: foreground"); }});

    // The launch activation, then the window system's own: reported once.
    lifecycle.becomeActive();
    QWindow surface;
    surface.resize(100, 100);
    surface.show();
    surface.requestActivate();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 5000));
    EXPECT_EQ(log, (std::vector<std::string>{"delegate: active", notifications::kDidBecomeActive}));

    // The window system deactivates and hides the application (the offscreen platform never does on
    // its own, so the test raises the application's signal): each step is posted, the delegate
    // hearing first; hidden straight back to active passes through the foreground.
    log.clear();
    // Four signals produce twelve entries. Inactive gives resign; Hidden gives background; Active
    // straight from hidden gives foreground then active; Suspended straight from active gives
    // resign then background.
    emit app->applicationStateChanged(Qt::ApplicationInactive);
    emit app->applicationStateChanged(Qt::ApplicationHidden);
    emit app->applicationStateChanged(Qt::ApplicationActive);
    emit app->applicationStateChanged(Qt::ApplicationSuspended);
    EXPECT_EQ(log, (std::vector<std::string>{"delegate: resign", notifications::kWillResignActive,
                                             "delegate: background", notifications::kDidEnterBackground,
                                             "delegate: foreground", notifications::kWillEnterForeground,
                                             "delegate: active", notifications::kDidBecomeActive,
                                             "delegate: resign", notifications::kWillResignActive,
                                             "delegate: background", notifications::kDidEnterBackground}));
    // No Qt warnings were recorded while the state changes were handled.
    EXPECT_TRUE(frontend_testing::recordedWarnings().isEmpty());
}

}  // namespace
