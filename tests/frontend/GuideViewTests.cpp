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
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXVersionManager.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWindowHost.h"
#include "ScreenWindowTest.h"
#include "tests/support/AppTestFixture.h"

namespace {

using frontend_testing::findVisible;
using frontend_testing::transitionsDone;

using namespace pictavo;

class GuideViewTest : public frontend_testing::ScreenWindowTest {
  protected:
    GuideViewTest() : ScreenWindowTest(pictavo::testing::shippedResources()) {}

    void tapContinue() { tap("guideContinue"); }
};

TEST_F(GuideViewTest, ThreePagesWalkedWithTaps) {
    auto one = std::make_shared<LXGuideOneViewController>();
    auto nav = LXBaseNavigationController::withRoot(one, true);
    show(nav);
    waitUntilShown(*one);
    int pictures = 0;
    EXPECT_TRUE(frontend_testing::imagesReady(host->quickWindow()->contentItem(), &pictures));
    EXPECT_EQ(pictures, 2);  // the background and the button's arrow
    savePicture("onboarding_1.png");

    tapContinue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 2; }, 5000));
    waitUntilShown(*nav->topScreen());
    auto* notice = item("privacyNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->property("text").toString().contains("<u>Privacy Policy</u></a>"));
    savePicture("onboarding_2.png");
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
    savePicture("onboarding_3.png");

    tapContinue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("guideSpinner") != nullptr; }, 2000));
    EXPECT_TRUE(rating->isLoading());
    QTest::qWait(400);  // the spinner fades in
    savePicture("onboarding_3_rating_asked.png");
}

// In Arabic the page reads from the right: the first line, which begins with Latin letters, is
// aligned to the right like the others, and the Continue arrow sits at the left pointing left.
TEST_F(GuideViewTest, ArabicReadsFromTheRight) {
    auto& display = LXDisplayManager::shareInsance();
    for (const auto& language : display.languages()) {
        if (language.abb == "ar") {
            display.setDisplayLanguage(language);
        }
    }
    ASSERT_TRUE(display.bundle());
    ASSERT_TRUE(display.isRightToLeft());
    display.attachWindow(window);
    auto one = std::make_shared<LXGuideOneViewController>();
    show(LXBaseNavigationController::withRoot(one, true));
    waitUntilShown(*one);

    auto* tagline = item("guideTagline");
    ASSERT_NE(tagline, nullptr);
    ASSERT_TRUE(tagline->property("text").toString().startsWith(QStringLiteral("Pictavo ")));
    EXPECT_EQ(tagline->property("effectiveHorizontalAlignment").toInt(), static_cast<int>(Qt::AlignRight));
    auto* button = item("guideContinue");
    auto* arrow = item("guideContinueArrow");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(arrow->property("mirror").toBool());
    EXPECT_LT(arrow->mapToItem(button, QPointF(arrow->width() / 2, 0)).x(), button->width() / 2);
    savePicture("onboarding_1_ar.png");
}

TEST_F(GuideViewTest, TheForcedUpdateScreenAndItsAlert) {
    auto forced = std::make_shared<LXForcedUpdateViewController>("https://store.example/app");
    show(forced);
    waitUntilShown(*forced);
    ASSERT_EQ(window->alerts().size(), 1u);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item(QStringLiteral("alert-%1").arg(window->alerts()[0].id)); }, 2000));
    savePicture("forced_update.png");
}

TEST_F(GuideViewTest, TheOptionalUpdatePrompt) {
    auto forced = std::make_shared<LXGuideOneViewController>();
    show(LXBaseNavigationController::withRoot(forced, true));
    waitUntilShown(*forced);
    const auto id = window->showAlert(LXVersionManager::updateAlert(
        "2.4.0", "Sharper pictures and a faster Board.", "https://store.example/app"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("alert-%1").arg(id)); }, 2000));
    savePicture("update_prompt.png");
    auto* skip = item(QStringLiteral("alert-%1-action-1").arg(id));
    ASSERT_NE(skip, nullptr);
    const auto centre = skip->mapToScene({skip->width() / 2, skip->height() / 2});
    QTest::mouseClick(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->alerts().empty(); }, 2000));
    EXPECT_EQ(platform.services.userDefaults->stringForKey(LXVersionManager::kLXSkipVersionKey), "2.4.0");
}

// A view reads its state's keys as they are, without a fallback: a key renamed on the screen's side
// only makes the view assign undefined, which Qt reports and these tests fail on.
class RenamedKeyGuideOne : public LXGuideOneViewController {
  public:
    explicit RenamedKeyGuideOne(std::string key) : key_(std::move(key)) {}
    nlohmann::json viewState() const override {
        auto state = LXGuideOneViewController::viewState();
        state[key_ + "Renamed"] = state[key_];
        state.erase(key_);
        return state;
    }

  private:
    std::string key_;
};

TEST_F(GuideViewTest, AStateKeyRenamedOnTheScreensSideIsReported) {
    for (const std::string key : {"tagline", "headline", "welcome", "productName", "continueTitle"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(LXGuideOneViewController().viewState().contains(key));
        frontend_testing::recordedWarnings().clear();
        auto one = std::make_shared<RenamedKeyGuideOne>(key);
        auto nav = LXBaseNavigationController::withRoot(one, true);
        if (host->quickWindow() == nullptr) {
            show(nav);
        } else {
            window->setRootScreen(nav);
        }
        waitUntilShown(*one);
        const auto warnings = frontend_testing::recordedWarnings().join(QLatin1Char('\n'));
        EXPECT_TRUE(warnings.contains(QStringLiteral("undefined"))) << warnings.toStdString();
        frontend_testing::recordedWarnings().clear();
    }
}

}  // namespace
