// Web-to-app attribution: deep links, conversion data, cold launches, the TikTok pixel request
// answered by the scripted loader and the hidden Facebook landing page through a recording stand-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "Pictavo/Managers/LXWeb2appManager.h"
#include "Platform/testing/ScriptedUrlLoader.h"
#include "tests/unit/creation/CreationTestSupport.h"

namespace pictavo::testing {
namespace {

using nlohmann::json;

constexpr const char* kPixelPath = "/intermarket/api/tiktok-pixel/event-track";
// Its last 30 characters, substr(10), are what the events carry; the full 40 go into the pixel's
// user object.
const std::string kClickId40 = "CLICK-0123456789-0123456789-0123456789-X";  // 40 characters

// What the hidden page was asked to do, kept past the page's own life.
struct PageLog {
    std::vector<std::string> loads;
    std::vector<std::pair<std::string, json>> events;
    std::function<void()> finish;  // the page's "did finish navigation"
    std::function<void()> fail;    // the page's "did fail navigation"
    // Counts factory calls, so a test can show that no page was made.
    int pagesMade = 0;
};

class RecordingPage final : public LXWeb2appLandingPage {
  public:
    explicit RecordingPage(std::shared_ptr<PageLog> log) : log_(std::move(log)) {}
    void load(const std::string& url, std::chrono::seconds timeout) override {
        // Every landing page load is expected to come with a 60-second timeout.
        EXPECT_EQ(timeout, std::chrono::seconds(60));
        log_->loads.push_back(url);
    }
    void sendEvent(const std::string& name, const json& arguments) override {
        log_->events.emplace_back(name, arguments);
    }

  private:
    std::shared_ptr<PageLog> log_;
};

// Events carry the common parameters too: only the event's own are compared.
::testing::AssertionResult hasParameters(const json& actual, const json& expected) {
    // Only the keys of expected are checked, and the first missing or different one is named in
    // the failure.
    for (const auto& [key, value] : expected.items()) {
        if (!actual.contains(key) || actual[key] != value) {
            return ::testing::AssertionFailure()
                   << key << ": expected " << value.dump() << " in " << actual.dump();
        }
    }
    return ::testing::AssertionSuccess();
}

json deepLink(json clickEvent, bool deferred = true) {
    // Deferred defaults to true; passing false turns the result into a direct deep link.
    return {{"status", "found"}, {"deferred", deferred}, {"click_event", std::move(clickEvent)}};
}

std::string utcTimeText(double secondsSince1970) {
    // The cast drops fractions, which are written back as .000, matching the three-digit form that
    // LXWeb2appParseInstallTime requires.
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return std::string(text) + ".000";
}

class Web2appTest : public AppTest {
  protected:
    // A copy of the shipped resources whose addresses on the local reference server are all the
    // scripted service's.
    static void SetUpTestSuite() { bundle.make("web2app")->moveShippedServerTo(kCreationHost); }
    static void TearDownTestSuite() { bundle.destroy(); }

    Web2appTest() : AppTest(*bundle) {
        // Set before install so the installed services use the scripted loader that backend
        // answers through.
        platform.services.urlLoader = loader;
        platform.install();
        useRecordingPage();
    }
    // Clears the factory so the next test gets the default page again.
    ~Web2appTest() override { LXWeb2appManager::setDefaultLandingPageFactory({}); }

    void useRecordingPage() {
        // The lambda captures the pages pointer as it is now; a test that replaces pages must call
        // this again, or the new log stays empty.
        LXWeb2appManager::setDefaultLandingPageFactory([log = pages](LXWeb2appPageEvents events) {
            log->finish = std::move(events.didFinishNavigation);
            log->fail = std::move(events.didFailNavigation);
            ++log->pagesMade;
            return std::make_unique<RecordingPage>(log);
        });
    }

    static LXWeb2appManager& manager() { return LXWeb2appManager::shareInsance(); }

    // Lets the pixel request be answered and the answer handled; the request sent.
    Received awaitPixel(const std::string& answerEvent) {
        // The request and the handling of its answer both run on the main queue, so one idle run
        // is enough; at(0) throws if no pixel request was sent.
        platform.mainQueue->runUntilIdle();
        EXPECT_FALSE(events(answerEvent).empty()) << answerEvent;
        return backend.received(kPixelPath).at(0);
    }

    std::string web() const { return std::string(kCreationHost) + "/"; }

    std::shared_ptr<PageLog> pages = std::make_shared<PageLog>();
    // Shared by every test in the suite: made once in SetUpTestSuite and destroyed in
    // TearDownTestSuite.
    inline static SuiteShared<TestBundle> bundle;
    std::shared_ptr<platform::testing::ScriptedUrlLoader> loader =
        std::make_shared<platform::testing::ScriptedUrlLoader>();
    CreationBackend backend{loader};
};

TEST(Web2appText, SuffixesInstallTimesAndCampaignIdentifiers) {
    // A 40-character id keeps its last 30, and a shorter one is returned whole.
    EXPECT_EQ(LXWeb2appSuffix(kClickId40, 30), kClickId40.substr(10));
    EXPECT_EQ(LXWeb2appSuffix("short", 30), "short");
    EXPECT_EQ(LXWeb2appSuffix("aé€😀", 3), "é€😀");  // whole characters, not bytes

    EXPECT_TRUE(LXWeb2appParseInstallTime("2026-12-01 10:00:00.250").has_value());
    // Only the exact form YYYY-MM-DD HH:MM:SS.mmm with a real date and three fraction digits is
    // accepted. A missing or longer fraction, a T or slashes, 30 February, hour 25, a letter or a
    // leading space all fail.
    for (const char* bad : {"", "2026-12-01 10:00:00", "2026-12-01T10:00:00.000", "2026/12/01 10:00:00.000",
                            "2026-02-30 10:00:00.000", "2026-12-01 25:00:00.000", "2026-12-01 10:00:00.00x",
                            " 2026-12-01 10:00:00.000", "2026-12-01 10:00:00.0000"}) {
        EXPECT_FALSE(LXWeb2appParseInstallTime(bad).has_value()) << bad;
    }
    {
        // The attribution service writes UTC, whatever the device's zone (here seven hours east).
        const std::string zone = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
        // In POSIX notation XYZ-7 is seven hours ahead of UTC, so a parser that read the text as
        // local time would be off by seven hours.
        setenv("TZ", "XYZ-7", 1);
        tzset();
        const auto utc = LXWeb2appParseInstallTime("2026-12-01 10:00:00.250");
        // The zone is restored before the check, so a failing check still leaves later tests in
        // the original zone.
        zone.empty() ? unsetenv("TZ") : setenv("TZ", zone.c_str(), 1);
        tzset();
        EXPECT_EQ(utc, 1796119200.25);
    }
    const auto a = LXWeb2appParseInstallTime("2026-12-01 10:00:00.000");
    const auto b = LXWeb2appParseInstallTime("2026-12-04 10:00:00.500");
    ASSERT_TRUE(a && b);
    // Three days and half a second apart: the milliseconds count toward the result.
    EXPECT_EQ(*b - *a, 3 * 86400 + 0.5);

    for (const char* good : {"summer-2025", "A_b-9", "x"}) {
        EXPECT_TRUE(LXWeb2appIsCampaignPageId(good)) << good;
    }
    // Anything outside letters, digits, dashes and underscores fails: slashes, query or fragment
    // marks, dots, percent escapes, spaces and at signs, as do the empty string and 65 characters.
    for (const std::string& bad :
         std::vector<std::string>{"", "../../admin", "a/b", "x?y=1", "evil.com", "%2e%2e", "a#b", "a b",
                                  "@evil.example", std::string(65, 'a')}) {
        EXPECT_FALSE(LXWeb2appIsCampaignPageId(bad)) << bad;
    }

    const json common = {{"client", "mobile"}, {"keyfrom", "k"}, {"number", 3}, {"flag", true}};
    // keyfrom and branch lead the query. Of the common parameters only string values join, and the
    // common keyfrom gives way to the argument.
    EXPECT_EQ(LXWeb2appPixelUrl("http://h:1/p/event-track", "pictavo.1.0.iOS", "v1", common),
              "http://h:1/p/event-track?keyfrom=pictavo.1.0.iOS&branch=v1&client=mobile");
    // An existing query is continued with &, and the branch is percent-encoded.
    EXPECT_EQ(LXWeb2appPixelUrl("http://h/p?a=1", "k", "b 2", json::object()),
              "http://h/p?a=1&keyfrom=k&branch=b%202");
    // An address that does not parse only gets the query appended.
    EXPECT_EQ(LXWeb2appPixelUrl("not an address", "k", "v1", common), "not an address?keyfrom=k&branch=v1");
}

// Each shape of result the attribution service can deliver, and what it leaves behind.
TEST_F(Web2appTest, DeepLinkResultsTakeTheirPaths) {
    struct Case {
        const char* name;
        json result;
        json event;
        const char* consoleLine;
        bool web2appUser;
    };
    const std::string message40 = "The Internet connection appears offline.";
    // message40 is 40 characters long, so the failure event carries its last 30.
    const std::vector<Case> cases = {
        {"failure",
         {{"status", "failure"}, {"error", {{"code", -1009}, {"message", message40}}}},
         {{"type", "failure"}, {"value", message40.substr(10)}, {"error_code", -1009}},
         nullptr,
         false},
        {"not found",
         {{"status", "not_found"}},
         {{"type", "not found"}},
         "[AFSDK] Deep link not found",
         false},
        {"found without object",
         {{"status", "found"}},
         {{"type", "found"}},
         "[AFSDK] Could not extract deep link object",
         false},
        {"no network",
         deepLink({{"deep_link_sub1", "c"}}),
         {{"type", "found"}},
         "[AFSDK] This is a deferred deep link",
         false},
        {"unknown network",
         deepLink({{"deep_link_sub3", "snapchat"}}, false),
         {{"type", "found"}},
         "[AFSDK] This is a direct deep link",
         false},
        {"network not a text", deepLink({{"deep_link_sub3", 7}}), {{"type", "found"}}, nullptr, false},
        {"tiktok",
         deepLink({{"deep_link_sub3", "tiktok"}}),
         {{"type", "found"}},
         "[AFSDK] DeepLink data is: ",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new process without the stored flag, so a previous case's result
        // cannot carry over.
        restartProcess();
        platform.services.userDefaults->removeObject(kLXisWeb2appUserKey);
        manager().didResolveDeepLink(c.result);
        const auto logged = events("AF_defer_deeplink");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(hasParameters(logged[0], c.event));
        if (c.consoleLine) {
            EXPECT_TRUE(platform::Console::shared().contains(c.consoleLine));
        }
        // Only a deep_link_sub3 equal to the text tiktok marks the user, in memory and in user
        // defaults alike; the number 7 or another network does not.
        EXPECT_EQ(manager().isWeb2appUser(), c.web2appUser);
        EXPECT_EQ(platform.services.userDefaults->boolForKey(kLXisWeb2appUserKey), c.web2appUser);
    }
}

// A TikTok link without a branch: "v1" in the pixel query, the pixel body as the collector expects it, events
// cut to their last 30 characters, and a second cold launch that configures again without a second pixel.
TEST_F(Web2appTest, TikTokUserIsReportedOnceWithThePixel) {
    backend.answerAlways(kPixelPath, jsonAnswer({{"code", 0}, {"message", "success"}}));
    // Installed three days and a minute ago, which the pixel reports as 3 registered days.
    manager().onConversionDataSuccess(
        {{"install_time", utcTimeText(platform.clock->secondsSince1970() - 3 * 86400 - 60)}});
    manager().didResolveDeepLink(deepLink(
        {{"deep_link_sub1", kClickId40}, {"deep_link_sub2", "ttp-visitor"}, {"deep_link_sub3", "tiktok"}}));

    const auto pixel = awaitPixel("log_upload_success");
    EXPECT_EQ(pixel.method, "POST");
    EXPECT_EQ(pixel.header("Content-Type"), "application/json");
    const auto param = [&](const char* name) {
        const auto it = pixel.params.find(name);
        return it == pixel.params.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(param("branch"), "v1");
    EXPECT_EQ(param("keyfrom"), "pictavo.2.3.0.iOS");
    EXPECT_EQ(param("client"), "mobile");
    EXPECT_EQ(param("product"), "pictavo");
    // keyfrom must appear only once in the query.
    EXPECT_EQ(pixel.params.count("keyfrom"), 1u);
    const json body = json::parse(pixel.body);
    ASSERT_TRUE(body.is_array());
    ASSERT_EQ(body.size(), 1u);
    const json& event = body[0];
    EXPECT_EQ(event["event"], "CompleteRegistration");
    // event_time is the test clock in whole seconds.
    EXPECT_EQ(event["event_time"], static_cast<long long>(platform.clock->secondsSince1970()));
    EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
    // The id must be 32 upper-case hexadecimal digits.
    EXPECT_EQ(event["event_id"].get<std::string>().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The user object carries the full 40-character click id and the sub2 value, not the
    // 30-character suffix used in events.
    EXPECT_EQ(event["user"], (json{{"ttclid", kClickId40}, {"ttp", "ttp-visitor"}}));
    EXPECT_EQ(event["properties"]["registered_days"], 3);

    // In the registration events, type holds sub2, value the click id's last 30 characters and
    // value2 the network.
    const json identifiers = {
        {"type", "ttp-visitor"}, {"value", kClickId40.substr(10)}, {"value2", "tiktok"}};
    ASSERT_EQ(events("web2app_config").size(), 1u);
    EXPECT_EQ(events("web2app_config")[0]["type2"], web() + "inter-web/Lumora/download-tt.html");
    for (const char* name : {"web2app_complete_registration_server", "web2app_complete_registration"}) {
        ASSERT_EQ(events(name).size(), 1u) << name;
        EXPECT_TRUE(hasParameters(events(name)[0], identifiers)) << name;
    }
    EXPECT_EQ(events("log_upload_success")[0]["value"], "v1");
    // The success event's type is expected to be exactly 200 characters long.
    EXPECT_EQ(events("log_upload_success")[0]["type"].get<std::string>().size(), 200u);
    EXPECT_TRUE(manager().hasLogDownloadEvent());
    // The tiktok path reports through the pixel only and builds no landing page.
    EXPECT_EQ(pages->pagesMade, 0);

    // The next process: configured again from the stored values, no second pixel.
    restartProcess();
    // Configured from the values the first process stored; web2app_coollaunch carries the suffix
    // in type and sub2 in value, the reverse of the registration events.
    manager().coldLaunch();
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(events("web2app_config").size(), 1u);  // the recorder starts empty in a new process
    ASSERT_EQ(events("web2app_coollaunch").size(), 1u);
    EXPECT_TRUE(
        hasParameters(events("web2app_coollaunch")[0],
                      {{"type", kClickId40.substr(10)}, {"value", "ttp-visitor"}, {"value2", "tiktok"}}));
    EXPECT_TRUE(platform::Console::shared().contains("from web2app configue webview"));
    EXPECT_TRUE(events("web2app_complete_registration").empty());
    // backend keeps its requests across restartProcess, so a count of 1 here means no second pixel
    // was sent.
    EXPECT_EQ(backend.received(kPixelPath).size(), 1u);
}

// The pixel's answers: accepted, refused, unreadable, and no answer at all.
TEST_F(Web2appTest, PixelAnswersTakeThePartsPaths) {
    struct Case {
        const char* name;
        CreationBackend::Answer answer;
        const char* event;  // nullptr: no answer event
    };
    const std::vector<Case> cases = {
        {"accepted", jsonAnswer({{"code", 0}}), "log_upload_success"},
        {"refused", jsonAnswer({{"code", 1}, {"message", "bad"}}), "log_upload_failure"},
        {"code as a text", jsonAnswer({{"code", "0"}}), nullptr},
        {"not an object", jsonAnswer(json::array({1})), nullptr},
        {"not JSON", {200, "<html>busy</html>", "text/html"}, nullptr},
        {"server error", {500, "{}", "application/json"}, "log_upload_failure2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartProcess();
        platform.services.userDefaults->removeObject(kLXhasLogDownloadEventKey);
        backend.reset();
        // backend is reset and the stored flag removed, so each answer is judged on its own
        // request.
        backend.answerAlways(kPixelPath, c.answer);
        manager().didResolveDeepLink(
            deepLink({{"deep_link_sub3", "tiktok"}, {"deep_link_sub4", "v7"}, {"deep_link_sub1", "c"}}));
        platform.mainQueue->runUntilIdle();
        ASSERT_EQ(backend.received(kPixelPath).size(), 1u);
        // deep_link_sub4 supplies the branch: v7 in place of the default v1.
        EXPECT_EQ(backend.received(kPixelPath)[0].params.find("branch")->second, "v7");
        // Nothing held: the answer was queued on the main queue, which has run it.
        EXPECT_TRUE(loader->heldUrls().empty());
        if (c.event) {
            ASSERT_FALSE(events(c.event).empty());
            EXPECT_EQ(events(c.event)[0]["value"], "v7");
        }
        for (const char* name : {"log_upload_success", "log_upload_failure", "log_upload_failure2"}) {
            // Apart from the case's own event, none of the three answer events may appear.
            if (!c.event || std::string(name) != c.event) {
                EXPECT_TRUE(events(name).empty()) << name;
            }
        }
        EXPECT_TRUE(manager().hasLogDownloadEvent());  // set whatever the outcome
    }
}

TEST_F(Web2appTest, PixelTransportFailureIsReported) {
    // Every load fails before any answer, as a refused connection does.
    auto refusing = std::make_shared<platform::testing::ScriptedUrlLoader>();
    refusing->answerOthers(platform::testing::ScriptedAnswer::failure(
        platform::url_error::kCannotConnectToHost, "Could not connect to the server."));
    // Replaces the loader through the services accessor, so every request fails; the failure
    // message becomes the event's type.
    platform::services().urlLoader = refusing;
    manager().didResolveDeepLink(deepLink({{"deep_link_sub3", "tiktok"}}));
    platform.mainQueue->runUntilIdle();
    ASSERT_FALSE(events("log_upload_failure2").empty());
    EXPECT_TRUE(hasParameters(events("log_upload_failure2")[0],
                              {{"type", "Could not connect to the server."}, {"value", "v1"}}));
    EXPECT_TRUE(manager().hasLogDownloadEvent());
}

// A Facebook link with a campaign page: that page loads now and on every later cold launch; the
// identifiers go to it each time it finishes loading, the registration only once.
TEST_F(Web2appTest, FacebookUserDrivesTheHiddenCampaignPage) {
    manager().didResolveDeepLink(deepLink({{"deep_link_sub1", "fb.1.click"},
                                           {"deep_link_sub2", "fb.1.visitor id"},
                                           {"deep_link_sub3", "facebook"},
                                           {"deep_link_sub4", "ignored-for-facebook"},
                                           {"deep_link_sub5", "summer-2025"}}));
    // sub5 names the campaign page, and external_id is sub2, percent-encoded so its space becomes
    // %20.
    const std::string campaign =
        web() + "inter-web/singup/summer-2025?source=1&external_id=fb.1.visitor%20id";
    ASSERT_EQ(pages->loads, std::vector<std::string>{campaign});
    EXPECT_TRUE(manager().hasLandingPage());
    // sub4 does not set the branch for facebook, which stays v1.
    EXPECT_EQ(manager().branch(), "v1");
    EXPECT_EQ(events("web2app_config")[0]["type2"], web() + "inter-web/Lumora/download-fb.html");
    EXPECT_TRUE(pages->events.empty());  // nothing before the page has loaded

    pages->finish();
    // Finishing sends update with fbp from sub2 and fbc from sub1, then the single
    // CompleteRegistration.
    ASSERT_EQ(pages->events.size(), 2u);
    EXPECT_EQ(pages->events[0],
              (std::pair<std::string, json>{"update", {{"fbp", "fb.1.visitor id"}, {"fbc", "fb.1.click"}}}));
    EXPECT_EQ(pages->events[1],
              (std::pair<std::string, json>{"logEvent", {{"event", "CompleteRegistration"}}}));
    EXPECT_EQ(events("web2app_update").size(), 1u);
    EXPECT_EQ(events("web2app_complete_registration").size(), 1u);
    EXPECT_TRUE(events("web2app_complete_registration_server").empty());
    // The facebook path sends no pixel request and no server registration event.
    EXPECT_TRUE(backend.received(kPixelPath).empty());

    restartProcess();
    // A fresh log and factory are needed, since the previous factory still writes to the old log.
    pages = std::make_shared<PageLog>();
    useRecordingPage();
    manager().coldLaunch();
    ASSERT_EQ(pages->loads, std::vector<std::string>{campaign});
    pages->finish();
    // The registration was already reported, so a later finish sends only update.
    ASSERT_EQ(pages->events.size(), 1u);
    EXPECT_EQ(pages->events[0].first, "update");
    EXPECT_EQ(events("web2app_coollaunch")[0]["value2"], "facebook");
}

// A landing page that cannot be loaded is not retried for the registration: it is recorded as
// reported at once (nothing reaches the page), and later launches only load the page for "update".
TEST_F(Web2appTest, ALandingPageThatFailsToLoadIsReportedOnce) {
    manager().didResolveDeepLink(deepLink({{"deep_link_sub1", "fb.1.click"},
                                           {"deep_link_sub2", "fb.1.visitor"},
                                           {"deep_link_sub3", "facebook"}}));
    ASSERT_TRUE(pages->fail);
    // A failed load counts as reported and is saved to user defaults, with the registration event
    // logged once; a second failure adds nothing.
    pages->fail();
    EXPECT_TRUE(pages->events.empty());
    EXPECT_TRUE(manager().hasLogDownloadEvent());
    EXPECT_TRUE(platform.services.userDefaults->boolForKey(kLXhasLogDownloadEventKey));
    EXPECT_EQ(events("web2app_complete_registration").size(), 1u);
    pages->fail();
    EXPECT_EQ(events("web2app_complete_registration").size(), 1u);

    restartProcess();
    pages = std::make_shared<PageLog>();
    useRecordingPage();
    manager().coldLaunch();
    pages->finish();
    ASSERT_EQ(pages->events.size(), 1u);
    EXPECT_EQ(pages->events[0].first, "update");
    EXPECT_TRUE(events("web2app_complete_registration").empty());
}

// The hidden page on the platform's web view with the bridge: a page of another site is sent
// nothing and leaves the registration unreported; a message asked for while the landing page was
// shown does not leave once the page has gone elsewhere.
TEST_F(Web2appTest, NothingIsSentToAHiddenPageOfAnotherSite) {
    // An empty factory makes the manager use its default page on the platform's fake web view.
    LXWeb2appManager::setDefaultLandingPageFactory({});  // the bridge page, on the fake web view
    manager().didResolveDeepLink(deepLink({{"deep_link_sub1", "fb.1.click"},
                                           {"deep_link_sub2", "fb.1.visitor"},
                                           {"deep_link_sub3", "facebook"}}));
    const auto view = platform.webViews->last();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->loads.size(), 1u);
    const std::string landing = view->loads[0].first;

    // The finished page is not the landing page, so no script runs and the registration stays
    // unreported.
    view->currentUrl = "https://elsewhere.example/welcome.html";
    view->finishLoad();
    platform.mainQueue->runUntilIdle();
    EXPECT_TRUE(view->evaluatedScripts.empty());
    EXPECT_FALSE(manager().hasLogDownloadEvent());
    EXPECT_FALSE(platform.services.userDefaults->boolForKey(kLXhasLogDownloadEventKey));
    EXPECT_TRUE(events("web2app_update").empty());
    EXPECT_TRUE(events("web2app_complete_registration").empty());

    view->currentUrl = landing;
    view->finishLoad();
    // The address is checked when the queued messages are delivered, not when they are queued, so
    // this change drops them.
    view->currentUrl = "https://elsewhere.example/next.html";  // before the messages leave
    platform.mainQueue->runUntilIdle();
    EXPECT_TRUE(view->evaluatedScripts.empty());

    view->currentUrl = landing;
    view->finishLoad();
    platform.mainQueue->runUntilIdle();
    // Back on the landing page, exactly one script runs, and it carries update.
    ASSERT_EQ(view->evaluatedScripts.size(), 1u);
    EXPECT_NE(view->evaluatedScripts[0].find("update"), std::string::npos);
}

TEST_F(Web2appTest, CraftedCampaignPageIdentifiersFallBackToTheLandingPage) {
    for (const char* crafted : {"../../admin", "x?y=1", "evil.example/page", "@evil.example", "%2e%2e"}) {
        SCOPED_TRACE(crafted);
        restartProcess();
        pages = std::make_shared<PageLog>();
        useRecordingPage();
        manager().didResolveDeepLink(
            deepLink({{"deep_link_sub2", "v"}, {"deep_link_sub3", "facebook"}, {"deep_link_sub5", crafted}}));
        // Each refused identifier falls back to the default facebook page, keeps htmlURL empty and
        // logs the refusal.
        ASSERT_EQ(pages->loads.size(), 1u);
        EXPECT_EQ(pages->loads[0], web() + "inter-web/Lumora/download-fb.html?source=1&external_id=v");
        EXPECT_TRUE(manager().htmlURL().empty());
        EXPECT_TRUE(platform::Console::shared().contains("campaign page identifier refused"));
    }
}

// Conversion data sets the install time; without a usable "install_time" it is now, so the
// registration is 0 days after it. Stored values of the wrong type read as missing.
TEST_F(Web2appTest, ConversionDataAndStoredValues) {
    const double now = platform.clock->secondsSince1970();
    // A status without install_time, a date without a time, a number and an array all leave the
    // install time at now.
    for (const json& data : {json{{"af_status", "Organic"}}, json{{"install_time", "2026-12-01"}},
                             json{{"install_time", 1700000000}}, json::array()}) {
        manager().onConversionDataSuccess(data);
        EXPECT_DOUBLE_EQ(manager().installTime(), now) << data.dump();
    }
    const auto parsed = LXWeb2appParseInstallTime("2026-11-01 08:30:00.000");
    manager().onConversionDataSuccess({{"install_time", "2026-11-01 08:30:00.000"}});
    EXPECT_DOUBLE_EQ(manager().installTime(), *parsed);
    EXPECT_DOUBLE_EQ(platform.services.userDefaults->doubleForKey(kLXWeb2appInstallTimeKey), *parsed);

    auto& defaults = *platform.services.userDefaults;
    // Each value below is stored with the wrong type and reads as missing after the restart. The
    // install time falls back to the account's first-open time plus a fixed offset, the flag to
    // false, the source to TikTok, the ttp to empty and the branch to v1.
    defaults.setObject(kLXWeb2appInstallTimeKey, "yesterday");
    defaults.setObject(kLXisWeb2appUserKey, "true");
    defaults.setObject(kLXWeb2appSourceKey, "1");
    defaults.setObject(kLXWeb2appTtpKey, 42);
    defaults.setObject(kLXWeb2appBranchKey, json::array());
    defaults.synchronize();
    restartProcess();
    EXPECT_DOUBLE_EQ(manager().installTime(), LXAccountManager::shareInstance().firstOpenTime() + 978307200);
    EXPECT_FALSE(manager().isWeb2appUser());
    EXPECT_EQ(manager().source(), LXWeb2appSource::TikTok);
    EXPECT_EQ(manager().webidLocal(), "");
    EXPECT_EQ(manager().branch(), "v1");
    manager().coldLaunch();
    // The user is not a web2app user after the restart, so coldLaunch records nothing.
    EXPECT_TRUE(events("web2app_coollaunch").empty());

    backend.answerAlways(kPixelPath, jsonAnswer({{"code", 0}}));
    // The empty object moves the install time to now, so registered_days reads 0 rather than the
    // days since first open.
    manager().onConversionDataSuccess(json::object());
    manager().didResolveDeepLink(deepLink({{"deep_link_sub3", "tiktok"}}));
    EXPECT_EQ(json::parse(awaitPixel("log_upload_success").body)[0]["properties"]["registered_days"], 0);
}

}  // namespace
}  // namespace pictavo::testing
