// The More tab's views drawn offscreen from their screens: the settings cards, the help center with an
// answer open, the ticket form, About and the legal pages in the real web engine (served by the
// reference server). Any QML warning fails a test. With LUMORA_SCREENSHOT_DIR set, each window picture
// is saved there.

#include <filesystem>
#include <memory>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Base/MZServieChangeViewController.h"
#include "Pictavo/Class/HelpCenter/LXHelpCenterViewController.h"
#include "Pictavo/Class/HelpCenter/LXSubmitTicketController.h"
#include "Pictavo/Class/Setting/LXAboutUsViewController.h"
#include "Pictavo/Class/Setting/LXSettingViewController.h"
#include "Pictavo/Class/Setting/LXTermsPrivacyViewController.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWebViews.h"
#include "Platform/qt/QtWindowHost.h"
#include "ScreenWindowTest.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"

namespace {

using frontend_testing::findVisible;
using frontend_testing::transitionsDone;

using namespace pictavo;
namespace fs = std::filesystem;

class MoreViewTest : public frontend_testing::ScreenWindowTest {
  protected:
    MoreViewTest() : ScreenWindowTest(pictavo::testing::ReferenceServer::shared().bundle()) {
        platform.services.webViews = std::make_shared<platform::qt::QtWebViewFactory>();
    }

    void SetUp() override {
        ScreenWindowTest::SetUp();
        settings = std::make_shared<LXSettingViewController>();
        nav = LXBaseNavigationController::withRoot(settings, true);
        show(nav);
    }
    void releaseScreens() override {
        nav.reset();
        settings.reset();
    }

    std::shared_ptr<LXSettingViewController> settings;
    std::shared_ptr<LXBaseNavigationController> nav;
};

TEST_F(MoreViewTest, SettingsCardsAndATapOpensTheHelpCenterWithAnAnswerOpen) {
    waitUntilShown(*settings);
    int icons = 0;
    EXPECT_TRUE(frontend_testing::imagesReady(screenItem(*settings), &icons));
    EXPECT_EQ(icons, 14);  // seven icons, seven arrows
    savePicture("more.png");

    tap(QStringLiteral("settingRow-5"));  // Help Center
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 2; }, 5000));
    auto help = std::dynamic_pointer_cast<LXHelpCenterViewController>(nav->topScreen());
    ASSERT_TRUE(help);
    waitUntilShown(*help);
    tap(QStringLiteral("helpRow-0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("helpAnswer")) != nullptr; }, 5000));
    savePicture("help-center.png");
}

// Typing goes through the real field: each keystroke republishes the form, and the field being typed
// in must survive that with its focus (a rebuilt field would take every second letter elsewhere).
TEST_F(MoreViewTest, TicketFormKeepsTheFieldWhileTypingAndAboutShowsTheVersion) {
    auto ticket = std::make_shared<LXSubmitTicketController>();
    nav->pushViewController(ticket);
    waitUntilShown(*ticket);
    QPointer<QQuickItem> name = item(QStringLiteral("ticketField-name"));
    ASSERT_NE(name, nullptr);
    tap(QStringLiteral("ticketField-name"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return name && name->hasActiveFocus(); }, 2000));
    for (const char letter : std::string("Ann Lee")) {
        QTest::keyClick(host->quickWindow(), letter);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticket->name == "Ann Lee"; }, 2000)) << ticket->name;
    ASSERT_TRUE(name) << "the field was rebuilt while typing";
    EXPECT_TRUE(name->hasActiveFocus());
    EXPECT_EQ(name->property("text").toString(), "Ann Lee");
    savePicture("ticket.png");

    nav->popToRoot();
    auto about = std::make_shared<LXAboutUsViewController>();
    nav->pushViewController(about);
    waitUntilShown(*about);
    auto* version = item(QStringLiteral("aboutVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->property("text").toString().toStdString(), "version " + LXAppVersion());
    savePicture("about.png");
}

// The server-mode screen (reached from About in debug builds) with its three modes, one marked.
TEST_F(MoreViewTest, TheServerModeScreen) {
    auto modes = std::make_shared<MZServieChangeViewController>();
    nav->pushViewController(modes);
    waitUntilShown(*modes);
    EXPECT_EQ(modes->viewState()["rows"].size(), 3u);
    savePicture("server-mode.png");
}

TEST_F(MoreViewTest, LegalPagesShowTheTermsFromTheServer) {
    auto legal = std::make_shared<LXTermsPrivacyViewController>();
    legal->selectIndex = 1;
    nav->pushViewController(legal);
    waitUntilShown(*legal);
    const auto& view = legal->webView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->url().find("terms.html") != std::string::npos; }, 5000));
    bool black = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            view->evaluateScript("document.readyState === 'complete' && document.body.style.backgroundColor",
                                 [&](platform::ScriptResult r) { black = r.value == "rgb(0, 0, 0)"; });
            QTest::qWait(100);
            return black;
        },
        20000));
    // The page is drawn, not only loaded: its text shows in the web view's part of the window.
    auto* web = item(QStringLiteral("legalWebView"));
    ASSERT_NE(web, nullptr);
    const QRect area = web->mapRectToScene(QRectF(0, 0, web->width(), web->height())).toRect();
    const auto drawsText = [&] {
        const QImage picture = host->quickWindow()->grabWindow();
        for (int y = area.top(); y < area.bottom(); y += 4) {
            for (int x = area.left(); x < area.right() - 20; x += 2) {
                if (qGray(picture.pixel(x, y)) > 160) {
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(drawsText, 10000));
    savePicture("terms.png");
    legal->handleGesture("select", {{"index", 0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->url().find("privacy.html") != std::string::npos; }, 5000));

    // Escape closes the pages, also with the page under the pointer.
    QTest::mouseMove(host->quickWindow(), centre(web));
    QTest::keyClick(host->quickWindow(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 1; }, 5000));
}

}  // namespace
