// The hidden Facebook landing page in the real web engine, offscreen: a Facebook deep link with a
// campaign page makes the web-to-app manager load that page hidden, send it the visitor's identifiers
// and then the registration, and the page reports them to the reference server as its pixel would.

#include <filesystem>
#include <random>
#include <string>

#include <QTest>

#include <gtest/gtest.h>

#include "Pictavo/Managers/LXWeb2appManager.h"
#include "Pictavo/Outside/OutsideEventSinks.h"
#include "Platform/Console.h"
#include "Platform/SharedInstance.h"
#include "Platform/qt/QtMainQueue.h"
#include "Platform/qt/QtWebViews.h"
#include "Platform/testing/TestPlatform.h"
#include "tests/support/ReferenceServer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pictavo::testing::ReferenceServer;

// The Facebook pixel events the server recorded for `visitor`.
std::vector<json> facebookEventsOf(const std::string& visitor) {
    std::vector<json> found;
    const auto answer = ReferenceServer::shared().getJson("/admin/pixel?after=0&limit=1000");
    if (!answer || !answer->contains("data")) {
        return found;
    }
    for (const auto& row : (*answer)["data"]["events"]) {
        const json event = row["event"].is_string()
                               ? json::parse(row["event"].get<std::string>(), nullptr, false)
                               : row["event"];
        if (row["network"] == "facebook" && event.is_object() && event.value("external_id", "") == visitor) {
            found.push_back(event);
        }
    }
    return found;
}

TEST(Web2appWebEngine, TheHiddenCampaignPageReportsTheRegistration) {
    platform::SharedInstances::resetAll();
    platform::Console::shared().clear();
    platform::Console::shared().setEcho(false);
    platform::testing::TestPlatform testPlatform(ReferenceServer::shared().bundle());
    testPlatform.services.mainQueue = std::make_shared<platform::qt::QtMainQueue>();
    testPlatform.services.webViews = std::make_shared<platform::qt::QtWebViewFactory>();
    testPlatform.install();
    pictavo::registerOutsideEventSinks();

    std::random_device rd;
    const std::string visitor = "fb.1.visitor." + std::to_string(rd());
    auto& manager = pictavo::LXWeb2appManager::shareInsance();
    manager.didResolveDeepLink({{"status", "found"},
                                {"deferred", true},
                                {"click_event",
                                 {{"deep_link_sub1", "fb.1.click"},
                                  {"deep_link_sub2", visitor},
                                  {"deep_link_sub3", "facebook"},
                                  {"deep_link_sub5", "summer-2025"}}}});
    ASSERT_TRUE(manager.hasLandingPage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !facebookEventsOf(visitor).empty(); }, 30000)) << [] {
        std::string all;
        for (const auto& line : platform::Console::shared().lines()) {
            all += line + "\n";
        }
        return all;
    }();
    const auto events = facebookEventsOf(visitor);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "CompleteRegistration");
    EXPECT_EQ(events[0]["fbp"], visitor);  // "update" reached the page before "logEvent"
    EXPECT_EQ(events[0]["fbc"], "fb.1.click");
    EXPECT_EQ(events[0]["source"], "1");
    EXPECT_EQ(events[0]["page"], "/inter-web/singup/summer-2025");
    EXPECT_TRUE(manager.hasLogDownloadEvent());

    platform::SharedInstances::resetAll();
    QCoreApplication::processEvents();
}

}  // namespace
