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
#include "Pictavo/Class/HelpCenter/LXHelpCenterViewController.h"
#include "Pictavo/Class/HelpCenter/LXSubmitTicketController.h"
#include "Pictavo/Class/Setting/LXAboutUsViewController.h"
#include "Pictavo/Class/Setting/LXSettingViewController.h"
#include "Pictavo/Class/Setting/LXTermsPrivacyViewController.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWebViews.h"
#include "Platform/qt/QtWindowHost.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"

namespace {

using frontend_testing::findVisible;
using frontend_testing::transitionsDone;

using namespace pictavo;
namespace fs = std::filesystem;

const fs::path kSourceDir = LUMORA_SOURCE_DIR;

fs::path referenceBundle() {
    static const fs::path dir = [] {
        const auto path = fs::temp_directory_path() / ("lumora-more-views-" + std::to_string(::getpid()));
        fs::remove_all(path);
        pictavo::testing::ReferenceServer::shared().writeBundle(path);
        return path;
    }();
    return dir;
}

class MoreViewTest : public ::testing::Test {
  protected:
    MoreViewTest() : platform(referenceBundle()) {}

    void SetUp() override {
        frontend_testing::recordedWarnings().clear();
        pictavo::testing::resetApplicationState();
        queue = std::make_shared<platform::qt::QtMainQueue>();
        platform.services.mainQueue = queue;
        platform.services.webViews = std::make_shared<platform::qt::QtWebViewFactory>();
        platform.install();
        host = std::make_unique<platform::qt::QtWindowHost>(platform::qt::RendererPaths{
            {kSourceDir / "Pictavo/Views"}, {}, kSourceDir / "Pictavo/Resources/Images"});
        window = platform::ui::Window::create(queue, {390, 844}, {47, 0, 34, 0});
        settings = std::make_shared<LXSettingViewController>();
        nav = LXBaseNavigationController::withRoot(settings, true);
        window->setRootScreen(nav);
        window->makeKeyAndVisible();
        host->show(window);
        ASSERT_NE(host->quickWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->quickWindow()));
    }

    void TearDown() override {
        QCoreApplication::processEvents();
        host->close();
        nav.reset();
        settings.reset();
        window.reset();
        QCoreApplication::processEvents();
        pictavo::testing::resetApplicationState();
        EXPECT_TRUE(frontend_testing::recordedWarnings().isEmpty())
            << frontend_testing::recordedWarnings().join(QLatin1Char('\n')).toStdString();
        frontend_testing::recordedWarnings().clear();
    }

    QQuickItem* item(const QString& name) const {
        return findVisible(host->quickWindow()->contentItem(), name);
    }
    QQuickItem* screenItem(const platform::ui::Screen& screen) const {
        return item(QStringLiteral("screen-%1").arg(screen.screenId()));
    }

    void waitUntilShown(const platform::ui::Screen& screen) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* shown = screenItem(screen);
                return shown && transitionsDone(host->quickWindow()->contentItem()) &&
                       shown->mapToScene({0, 0}) == QPointF(0, 0) && frontend_testing::imagesReady(shown);
            },
            5000))
            << screen.viewName();
    }

    void tap(const QString& name) {
        auto* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const auto centre = target->mapToScene({target->width() / 2, target->height() / 2});
        QTest::mouseClick(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    platform::testing::TestPlatform platform;
    std::shared_ptr<platform::qt::QtMainQueue> queue;
    std::unique_ptr<platform::qt::QtWindowHost> host;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<LXSettingViewController> settings;
    std::shared_ptr<LXBaseNavigationController> nav;
};

TEST_F(MoreViewTest, SettingsCardsAndATapOpensTheHelpCenterWithAnAnswerOpen) {
    waitUntilShown(*settings);
    int icons = 0;
    EXPECT_TRUE(frontend_testing::imagesReady(screenItem(*settings), &icons));
    EXPECT_EQ(icons, 12);  // six icons, six arrows
    frontend_testing::savePicture(host->quickWindow(), "more.png");

    tap(QStringLiteral("settingRow-5"));  // Help Center
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->screens().size() == 2; }, 5000));
    auto help = std::dynamic_pointer_cast<LXHelpCenterViewController>(nav->topScreen());
    ASSERT_TRUE(help);
    waitUntilShown(*help);
    tap(QStringLiteral("helpRow-0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("helpAnswer")) != nullptr; }, 5000));
    frontend_testing::savePicture(host->quickWindow(), "help-center.png");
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
    frontend_testing::savePicture(host->quickWindow(), "ticket.png");

    nav->popToRoot();
    auto about = std::make_shared<LXAboutUsViewController>();
    nav->pushViewController(about);
    waitUntilShown(*about);
    auto* version = item(QStringLiteral("aboutVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->property("text").toString().toStdString(), "version " + LXAppVersion());
    frontend_testing::savePicture(host->quickWindow(), "about.png");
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
    frontend_testing::savePicture(host->quickWindow(), "terms.png");
    legal->handleGesture("select", {{"index", 0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->url().find("privacy.html") != std::string::npos; }, 5000));
}

}  // namespace
