// Web-to-app attribution against the reference server: the operator sets a deferred TikTok deep link
// for this installation's device identifier; the first launch reports the registration with one
// pixel event, the next launch reports none.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <random>

#include "Pictavo/Managers/LXWeb2appManager.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "brindlestat/QVStats.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drops any fraction of a second in the cast and always appends ".000", so 0.9 gives "1970-01-01
// 00:00:00.000"; the 19 characters of the formatted text fit the 32-byte buffer.
std::string utcTimeText(double secondsSince1970) {
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return std::string(text) + ".000";
}

class Web2appEndToEnd : public AppTest {
  protected:
    // The fixture runs over the reference server's bundle, so every API address in the
    // configuration goes to the local server; the libraries are reset both before and after each
    // test so that no recorded request or stats client carries into the next one.
    Web2appEndToEnd() : AppTest(ReferenceServer::shared().bundle()) { resetLibraries(); }
    ~Web2appEndToEnd() override { resetLibraries(); }

    static void resetLibraries() {
        qvmonitor::QVRequestMonitor::resetForTesting();
        brindlestat::QVStats::resetSharedInstanceForTesting();
    }
    // Launches, becomes active, and waits until the attribution service has delivered the
    // conversion data (and, for a fresh installation, the deep link).
    void launchAndActivate(bool freshInstallation) {
        // Each call makes a new delegate; the one held from an earlier launch is released by the
        // assignment.
        delegate = AppDelegate::create();
        ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(json::object()));
        delegate->applicationDidBecomeActive();
        // True as soon as any record of the attribution client's recorder has that "what",
        // whenever it was recorded.
        const auto delivered = [](const char* what) {
            for (const auto& r : AttributionClient::shared().recorder().records()) {
                if (r["what"] == what) {
                    return true;
                }
            }
            return false;
        };
        // On a repeat launch the deep link is not awaited, only the conversion data; pumpUntil
        // gives up after 20 s of real time, and the failed ASSERT then ends this helper early.
        ASSERT_TRUE(pumpUntil(
            [&] { return delivered("conversionData") && (!freshInstallation || delivered("deepLink")); }));
    }

    // Reads the first 1000 pixel events the server holds and keeps only TikTok ones whose
    // user.ttclid equals `clickId`.
    static std::vector<json> pixelEventsOf(const std::string& clickId) {
        std::vector<json> found;
        const auto answer = ReferenceServer::shared().getJson("/admin/pixel?after=0&limit=1000");
        // An unreachable server or a reply without "data" records a failure but returns an empty
        // list, so the caller's size check also fails with the count.
        if (!answer || !answer->contains("data")) {
            ADD_FAILURE() << "no answer from /admin/pixel";
            return found;
        }
        for (const auto& row : (*answer)["data"]["events"]) {
            // The event may arrive as JSON text or as an object; text that does not parse becomes
            // a discarded value, which the is_object check rejects.
            const json event = row["event"].is_string()
                                   ? json::parse(row["event"].get<std::string>(), nullptr, false)
                                   : row["event"];
            if (row["network"] == "tiktok" && event.is_object() && event["user"]["ttclid"] == clickId) {
                // The returned row carries the parsed event, so callers can index into it
                // whichever way it was stored.
                json withQuery = row;
                withQuery["event"] = event;
                found.push_back(withQuery);
            }
        }
        return found;
    }

    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(Web2appEndToEnd, TikTokDeepLinkReportsTheRegistrationOnceAcrossLaunches) {
    std::random_device rd;
    // Two random numbers make the click id unique to this run, since pixelEventsOf scans the
    // server's whole pixel log.
    const std::string clickId = "E2E" + std::to_string(rd()) + std::to_string(rd()) + "-ttclid-0123456789";
    const std::string device = AttributionClient::shared().deviceIdentifier();
    // 2 * 86400 + 600 = 173400 s before the platform clock is two days and ten minutes, which the
    // test expects back as registered_days 2.
    const double twoDaysAgo = platform.clock->secondsSince1970() - 2 * 86400 - 600;
    // The operator stores conversion data and a deferred deep link for this device; sub1 and sub2
    // carry the click id and ttp that the pixel event is checked for.
    ASSERT_TRUE(ReferenceServer::shared().postJson(
        "/admin/attribution",
        {{"device", device},
         {"conversion", {{"af_status", "Non-organic"}, {"install_time", utcTimeText(twoDaysAgo)}}},
         {"deeplink",
          {{"status", "found"},
           {"deferred", true},
           {"click_event",
            {{"deep_link_sub1", clickId}, {"deep_link_sub2", "ttp-e2e"}, {"deep_link_sub3", "tiktok"}}}}}}));

    launchAndActivate(true);
    // The pixel log is read only once a successful log upload has been recorded.
    ASSERT_TRUE(pumpUntil([] { return !events("log_upload_success").empty(); }));
    auto arrived = pixelEventsOf(clickId);
    ASSERT_EQ(arrived.size(), 1u);
    const json& event = arrived[0]["event"];
    EXPECT_EQ(event["event"], "CompleteRegistration");
    EXPECT_EQ(event["user"]["ttp"], "ttp-e2e");
    EXPECT_EQ(event["properties"]["registered_days"], 2);  // the install time the service reported
    // A query stored as an object is dumped to text so that the substring checks work in either
    // form.
    const std::string query =
        arrived[0]["query"].is_string() ? arrived[0]["query"].get<std::string>() : arrived[0]["query"].dump();
    EXPECT_NE(query.find("v1"), std::string::npos) << query;
    EXPECT_NE(query.find("pictavo.2.3.0.iOS"), std::string::npos) << query;
    EXPECT_TRUE(LXWeb2appManager::shareInsance().isWeb2appUser());

    // The next launch of the same installation: configured again, no second pixel.
    delegate.reset();
    // The old delegate goes first, then the libraries and the shared instances, and then the
    // platform reloads its stores from disk, as a new process would.
    resetLibraries();
    restartProcess();
    launchAndActivate(false);
    // The second launch must log the launch and config events once each, no server-side
    // registration, and still leave exactly one pixel for this click id on the server.
    EXPECT_EQ(events("web2app_coollaunch").size(), 1u);
    EXPECT_EQ(events("web2app_config").size(), 1u);
    EXPECT_TRUE(events("web2app_complete_registration_server").empty());
    EXPECT_EQ(pixelEventsOf(clickId).size(), 1u);
}

}  // namespace
}  // namespace pictavo::testing
