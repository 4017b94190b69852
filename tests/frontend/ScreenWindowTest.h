#pragma once

// One phone-sized window per test, drawn offscreen by the application's own QML views over the
// testing platform with a Qt main queue. A test fixture derives from it, makes its screens and calls
// `show`; any Qt or QML warning left behind fails the test.

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "FrontendTesting.h"
#include "LumoraBuildPaths.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/ImageLoader.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWindowHost.h"
#include "Platform/ui/Window.h"
#include "tests/support/AppTestFixture.h"

namespace frontend_testing {

// A copy of the shipped resources (named after `name`) whose only addresses, `addresses`, go to a
// closed port, so their requests fail at once.
inline std::shared_ptr<pictavo::testing::TestBundle> offlineBundle(
    const std::string& name, std::initializer_list<const char*> addresses) {
    auto bundle = std::make_shared<pictavo::testing::TestBundle>(name);
    bundle->withoutShippedAddresses();
    for (const char* address : addresses) {
        bundle->route(address, "http://127.0.0.1:1/closed");
    }
    return bundle;
}

class ScreenWindowTest : public ::testing::Test {
  protected:
    explicit ScreenWindowTest(std::filesystem::path resources) : platform(std::move(resources)) {}
    // Over a bundle of the test's own, removed at its end.
    explicit ScreenWindowTest(std::shared_ptr<pictavo::testing::TestBundle> bundle)
        : ownBundle(std::move(bundle)), platform(ownBundle->dir()) {}

    void SetUp() override {
        recordedWarnings().clear();
        pictavo::testing::resetApplicationState();
        queue = std::make_shared<platform::qt::QtMainQueue>();
        platform.services.mainQueue = queue;
        platform.install();
        const std::filesystem::path source = LUMORA_SOURCE_DIR;
        host = std::make_unique<platform::qt::QtWindowHost>(
            platform::qt::RendererPaths{{source / "Pictavo/Views"}, {}, source / "Pictavo/Resources/Images"});
        window = platform::ui::Window::create(queue, {390, 844}, {47, 0, 34, 0});
        // As at launch: the window follows the display language and names the controls without text.
        pictavo::LXDisplayManager::shareInsance().attachWindow(window);
    }

    void TearDown() override {
        platform.services.backgroundQueue->drain();
        QCoreApplication::processEvents();
        host->close();
        releaseScreens();
        window.reset();
        QCoreApplication::processEvents();
        pictavo::testing::resetApplicationState();
        EXPECT_TRUE(recordedWarnings().isEmpty()) << recordedWarnings().join(QLatin1Char('\n')).toStdString();
        recordedWarnings().clear();
    }

    // Drops the fixture's own screens before the window goes.
    virtual void releaseScreens() {}
    // What else must hold before a screen counts as shown (nothing by default).
    virtual bool settled() const { return true; }

    // Makes `root` the window's root screen and shows the window.
    void show(std::shared_ptr<platform::ui::Screen> root) {
        window->setRootScreen(std::move(root));
        window->makeKeyAndVisible();
        host->show(window);
        ASSERT_NE(host->quickWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->quickWindow()));
    }

    QQuickItem* item(const QString& name) const {
        return findVisible(host->quickWindow()->contentItem(), name);
    }
    QQuickItem* screenItem(const platform::ui::Screen& screen) const {
        return item(QStringLiteral("screen-%1").arg(screen.screenId()));
    }

    // Waits until the screen's view sits still at the window's origin with its pictures loaded.
    void waitUntilShown(const platform::ui::Screen& screen) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* shown = screenItem(screen);
                return shown && transitionsDone(host->quickWindow()->contentItem()) && settled() &&
                       shown->mapToScene({0, 0}) == QPointF(0, 0) && imagesReady(shown);
            },
            5000))
            << screen.viewName();
    }

    QPoint centre(QQuickItem* target) const {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    // A mouse click in the middle of `target`.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(host->quickWindow(), Qt::LeftButton, Qt::NoModifier, centre(target));
    }
    // A mouse click in the middle of the visible item named `name`.
    void tap(const QString& name) {
        ASSERT_NE(item(name), nullptr) << name.toStdString();
        click(item(name));
    }
    void savePicture(const QString& fileName) {
        frontend_testing::savePicture(host->quickWindow(), fileName, window->rightToLeft());
    }

    std::shared_ptr<pictavo::testing::TestBundle> ownBundle;  // a copy made for the test, if any
    platform::testing::TestPlatform platform;
    std::shared_ptr<platform::qt::QtMainQueue> queue;
    std::unique_ptr<platform::qt::QtWindowHost> host;
    std::shared_ptr<platform::ui::Window> window;
};

}  // namespace frontend_testing
