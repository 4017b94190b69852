// The first-run views drawn offscreen: the three onboarding pages walked with taps, the privacy
// link, the rating page's spinner, the forced-update screen and the optional update prompt. Any QML
// warning fails a test. With LUMORA_SCREENSHOT_DIR set, each window picture is saved there.

#include <memory>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Base/LXForcedUpdateViewController.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Class/Guide/LXGuideRatingViewController.h"
#include "Pictavo/Class/Guide/LXGuideTwoViewController.h"
#include "Pictavo/Managers/LXVersionManager.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWindowHost.h"
#include "tests/support/AppTestFixture.h"

namespace {

using frontend_testing::findVisible;
using frontend_testing::transitionsDone;

using namespace pictavo;

const std::filesystem::path kSourceDir = LUMORA_SOURCE_DIR;

class GuideViewTest : public ::testing::Test {
  protected:
    GuideViewTest() : platform(pictavo::testing::shippedResources()) {}

    void SetUp() override {
        frontend_testing::recordedWarnings().clear();
        pictavo::testing::resetApplicationState();
        queue = std::make_shared<platform::qt::QtMainQueue>();
        platform.services.mainQueue = queue;
        platform.install();
        host = std::make_unique<platform::qt::QtWindowHost>(platform::qt::RendererPaths{
            {kSourceDir / "Pictavo/Views"}, {}, kSourceDir / "Pictavo/Resources/Images"});
        window = platform::ui::Window::create(queue, {390, 844}, {47, 0, 34, 0});
    }

    void show(std::shared_ptr<platform::ui::Screen> root) {
        window->setRootScreen(std::move(root));
        window->makeKeyAndVisible();
        host->show(window);
        ASSERT_NE(host->quickWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->quickWindow()));
    }

    void TearDown() override {
        QCoreApplication::processEvents();
        host->close();
        window.reset();
        pictavo::testing::resetApplicationState();
        EXPECT_TRUE(frontend_testing::recordedWarnings().isEmpty())
            << frontend_testing::recordedWarnings().join(QLatin1Char('\n')).toStdString();
        frontend_testing::recordedWarnings().clear();
    }

    QQuickItem* item(const QString& name) const {
        return findVisible(host->quickWindow()->contentItem(), name);
    }

    void waitUntilShown(const platform::ui::Screen& screen) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* shown = item(QStringLiteral("screen-%1").arg(screen.screenId()));
                return shown && transitionsDone(host->quickWindow()->contentItem()) &&
                       shown->mapToScene({0, 0}) == QPointF(0, 0) && frontend_testing::imagesReady(shown);
            },
            5000))
            << screen.viewName();
    }

    void tapContinue() {
        auto* button = item("guideContinue");
        ASSERT_NE(button, nullptr);
        const auto centre = button->mapToScene({button->width() / 2, button->height() / 2});
        QTest::mouseClick(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    platform::testing::TestPlatform platform;
    std::shared_ptr<platform::qt::QtMainQueue> queue;
    std::unique_ptr<platform::qt::QtWindowHost> host;
    std::shared_ptr<platform::ui::Window> window;
};

TEST_F(GuideViewTest, ThreePagesWalkedWithTaps) {
    auto one = std::make_shared<LXGuideOneViewController>();
    auto nav = LXBaseNavigationController::withRoot(one, true);
    show(nav);
    waitUntilShown(*one);
    int pictures = 0;
    EXPECT_TRUE(frontend_testing::imagesReady(host->quickWindow()->contentItem(), &pictures));
    EXPECT_EQ(pictures, 2);  // the background and the button's arrow
    frontend_testing::savePicture(host->quickWindow(), "onboarding_1.png");

    tapContinue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 2; }, 5000));
    waitUntilShown(*nav->topScreen());
    auto* notice = item("privacyNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->property("text").toString().contains("<u>Privacy Policy</u></a>"));
    frontend_testing::savePicture(host->quickWindow(), "onboarding_2.png");
    // The link's activation reaches the screen.
    QMetaObject::invokeMethod(notice, "linkActivated", Q_ARG(QString, "privacy"));
    // The legal pages come up over the guide; closing them returns to it.
    const auto two = nav->topScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return two->presentedScreen() != nullptr; }, 2000));
    two->dismiss();
    ASSERT_TRUE(QTest::qWaitFor([&] { return two->presentedScreen() == nullptr; }, 2000));

    tapContinue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 3; }, 5000));
    auto rating = std::dynamic_pointer_cast<LXGuideRatingViewController>(nav->topScreen());
    ASSERT_NE(rating, nullptr);
    waitUntilShown(*rating);
    frontend_testing::savePicture(host->quickWindow(), "onboarding_3.png");

    tapContinue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("guideSpinner") != nullptr; }, 2000));
    EXPECT_TRUE(rating->isLoading());
    QTest::qWait(400);  // the spinner fades in
    frontend_testing::savePicture(host->quickWindow(), "onboarding_3_rating_asked.png");
}

TEST_F(GuideViewTest, TheForcedUpdateScreenAndItsAlert) {
    auto forced = std::make_shared<LXForcedUpdateViewController>("https://store.example/app");
    show(forced);
    waitUntilShown(*forced);
    ASSERT_EQ(window->alerts().size(), 1u);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item(QStringLiteral("alert-%1").arg(window->alerts()[0].id)); }, 2000));
    frontend_testing::savePicture(host->quickWindow(), "forced_update.png");
}

TEST_F(GuideViewTest, TheOptionalUpdatePrompt) {
    auto forced = std::make_shared<LXGuideOneViewController>();
    show(LXBaseNavigationController::withRoot(forced, true));
    waitUntilShown(*forced);
    const auto id = window->showAlert(LXVersionManager::updateAlert(
        "2.4.0", "Sharper pictures and a faster Board.", "https://store.example/app"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("alert-%1").arg(id)); }, 2000));
    frontend_testing::savePicture(host->quickWindow(), "update_prompt.png");
    auto* skip = item(QStringLiteral("alert-%1-action-1").arg(id));
    ASSERT_NE(skip, nullptr);
    const auto centre = skip->mapToScene({skip->width() / 2, skip->height() / 2});
    QTest::mouseClick(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->alerts().empty(); }, 2000));
    EXPECT_EQ(platform.services.userDefaults->stringForKey(LXVersionManager::kLXSkipVersionKey), "2.4.0");
}

}  // namespace
