// The More tab: settings rows and their events, the help center, the ticket form, support mail (the
// email event identifier, the device report, composer and fallback alert), the legal pages over the
// fake web view, and About with its version fallback and hidden diagnostics.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/HelpCenter/LXHelpCenterViewController.h"
#include "Pictavo/Class/HelpCenter/LXMail.h"
#include "Pictavo/Class/HelpCenter/LXSubmitTicketController.h"
#include "Pictavo/Class/Setting/LXAboutUsViewController.h"
#include "Pictavo/Class/Setting/LXSettingViewController.h"
#include "Pictavo/Class/Setting/LXTermsPrivacyViewController.h"
#include "Platform/testing/ScriptedUrlLoader.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"
#include "QVRequestMonitor/QVRequestMonitorDatabase.h"
#include "QVRequestMonitor/QVRequestMonitorUploader.h"
#include "tests/support/AppTestFixture.h"

namespace pictavo {
namespace {

using nlohmann::json;
using platform::testing::ScriptedAnswer;
using platform::testing::ScriptedUrlLoader;
using testing::AppTest;
namespace fs = std::filesystem;

// Prefix the bundle routes web pages to; the legal-page test expects page URLs under it.
constexpr const char* kPagesHost = "http://pages.test/";

// Where the support mail's device report goes; the scripted loader answers it.
constexpr const char* kReportUrl = "http://reports.test/api/user/email-event-info";
// The path part of kReportUrl. The scripted loader is both answered and queried by path alone.
constexpr const char* kReportPath = "/api/user/email-event-info";

// One bundle for the whole suite: made in SetUpTestSuite, destroyed in TearDownTestSuite and
// passed to every MoreTest.
testing::SuiteShared<testing::TestBundle> bundle;

class MoreTest : public AppTest {
  protected:
    // A copy of the shipped resources whose only addresses are the support mail's report and the
    // web pages.
    static void SetUpTestSuite() {
        bundle.make("more")
            ->withoutShippedAddresses()
            .route("emailSupport", kReportUrl)
            .route("WebPages", kPagesHost);
    }
    static void TearDownTestSuite() { bundle.destroy(); }

    // The loader answer and the service slot are set before install. The window, the stacks and
    // the tabs are built before the More tab, at index 1, is selected. Running the main queue
    // until idle completes that first appearance, which logs the one more_page_show the first test
    // counts.
    MoreTest() : AppTest(*bundle) {
        // Every device-report POST gets code 0 with empty data, which the email test relies on for
        // its success log line.
        loader->answer(kReportPath, ScriptedAnswer::json({{"code", 0}, {"data", json::object()}}));
        platform.services.urlLoader = loader;
        platform.install();
        window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
        settings = std::make_shared<LXSettingViewController>();
        nav = LXBaseNavigationController::withRoot(settings, true);
        home = LXBaseNavigationController::withRoot(std::make_shared<LXHelpCenterViewController>(), true);
        tabs = std::make_shared<platform::ui::TabContainer>();
        // The settings stack is the second tab, so select(1) shows it; the first tab holds the
        // help center.
        tabs->setScreens({home, nav}, {{"Home", "tab_0", "tab_0_select"}, {"More", "tab_2", "tab_2_select"}});
        window->setRootScreen(tabs);
        window->makeKeyAndVisible();
        tabs->select(1);
        platform.mainQueue->runUntilIdle();
    }

    // The visible screen of the More tab's stack, checked after each action that pushes or pops.
    std::shared_ptr<platform::ui::Screen> top() const { return nav->topScreen(); }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<LXSettingViewController> settings;
    std::shared_ptr<platform::ui::NavigationStack> nav;
    std::shared_ptr<platform::ui::NavigationStack> home;
    std::shared_ptr<platform::ui::TabContainer> tabs;
    std::shared_ptr<ScriptedUrlLoader> loader = std::make_shared<ScriptedUrlLoader>();
};

TEST_F(MoreTest, SettingsShowThreeCardsAndLogEveryAppearance) {
    const auto state = settings->viewState();
    ASSERT_EQ(state["sections"].size(), 3u);
    EXPECT_EQ(state["sections"][0]["header"], (json{{"title", "Support"}, {"height", 51.0}}));
    std::vector<std::string> titles;
    for (const auto& section : state["sections"]) {
        for (const auto& row : section["rows"]) {
            titles.push_back(row["title"]);
            EXPECT_EQ(row["arrow"], "ic_setting_arrow_cell");
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Email Support", "Help Center", "Share with Friends",
                                                "Rate It", "Terms and Privacy", "About Us", "Language"}));
    // first and last mark the ends of a card: the second section has four rows, numbered 0 to 3.
    EXPECT_EQ(state["sections"][1]["rows"][0]["first"], true);
    EXPECT_EQ(state["sections"][1]["rows"][3]["last"], true);
    // The Language row shows the display language in its own name.
    EXPECT_EQ(state["sections"][2]["header"]["title"], "General");
    EXPECT_EQ(state["sections"][2]["rows"][0]["detail"], "English");
    // Rows other than Language show an empty detail.
    EXPECT_EQ(state["sections"][0]["rows"][0]["detail"], "");

    EXPECT_EQ(events("more_page_show").size(), 1u);
    // Leaving the tab and coming back logs the show event a second time.
    tabs->select(0);
    tabs->select(1);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(events("more_page_show").size(), 2u);
}

TEST_F(MoreTest, EachRowDoesItsActionThenLogsItsEvent) {
    struct Case {
        std::size_t section, row;
        std::string topView;  // the screen on top afterwards
        std::string event;    // "" for none
    };
    // Each case gives section, row, the screen on top afterwards and the click event, or "" when
    // the row logs none.
    const std::vector<Case> cases = {
        {0, 1, "LXHelpCenterView", ""},
        {1, 2, "LXTermsPrivacyView", "me_privacy_click"},
        {1, 3, "LXAboutUsView", "me_about_click"},
        {1, 0, "LXSettingView", "me_share_click"},
        {1, 1, "LXSettingView", "me_rate_click"},
    };
    const std::set<std::string> clickEvents = {"me_privacy_click", "me_about_click", "me_share_click",
                                               "me_rate_click"};
    for (const auto& c : cases) {
        // popToRoot starts each case from the settings screen.
        nav->popToRoot();
        const auto before = loggedEventNames();
        settings->handleGesture("select", {{"section", c.section}, {"row", c.row}});
        EXPECT_EQ(top()->viewName(), c.topView) << c.topView;
        // Pushed screens hide the tab bar; the settings screen itself does not.
        EXPECT_EQ(top()->hidesBottomBarWhenPushed, top() != settings)
            << c.topView << ": a pushed screen hides the tab bar";
        const auto after = loggedEventNames();
        // Only events added by this case are kept, and then only click events, so other logging
        // during navigation cannot break the check.
        std::vector<std::string> added(after.begin() + static_cast<long>(before.size()), after.end());
        std::erase_if(added, [&](const std::string& name) { return !clickEvents.count(name); });
        EXPECT_EQ(added, c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event})
            << c.topView;
    }
    // Share and Rate leave the settings screen on top. Their effects, a link on the pasteboard and
    // one opened review link, are checked once after all cases.
    EXPECT_EQ(platform.pasteboard->text, "https://apps.apple.com/app/id6450000000?ct=share&mt=8");
    EXPECT_EQ(platform.urlOpener->opened,
              (std::vector<std::string>{"https://apps.apple.com/app/id6450000000?action=write-review"}));
}

TEST_F(MoreTest, EmailRowComposesTheSupportMailAndUploadsTheDeviceReport) {
    platform.device->model = "iPhone15,2";
    // Selecting the row fills the composer at once, before the main queue runs.
    settings->didSelect(LXSettingRow::Email);
    ASSERT_EQ(platform.mailComposer->drafts.size(), 1u);
    const auto& draft = platform.mailComposer->drafts[0];
    EXPECT_EQ(draft.subject, "Support for Lumora");
    EXPECT_EQ(draft.recipients, (std::vector<std::string>{"support@lumora.app"}));
    // The body opens with six newlines, then " v" and the version.
    EXPECT_EQ(draft.body.rfind("\n\n\n\n\n\n v", 0), 0u) << draft.body;
    EXPECT_NE(draft.body.find(" - iPhone15,2 - iOS "), std::string::npos) << draft.body;
    // The event id sits between "\n #" and the final newline. For a tail "\n #ABC\n" of 7 bytes,
    // hash + 3 is the A and size - hash - 4 = 3 covers ABC.
    const auto hash = draft.body.find("\n #");
    ASSERT_NE(hash, std::string::npos);
    const std::string eventId = draft.body.substr(hash + 3, draft.body.size() - hash - 4);
    EXPECT_EQ(draft.body.back(), '\n');
    EXPECT_EQ(events("emailEvent_upload").size(), 1u);

    // Running the main queue sends the device report, which carries the same event id as the mail
    // body.
    platform.mainQueue->runUntilIdle();
    const auto reports = loader->requestsTo(kReportPath);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().method, "POST");
    const auto& body = reports.back().body;
    EXPECT_NE(body.find("emailEventId=" + eventId), std::string::npos) << body;
    EXPECT_NE(body.find("eventData="), std::string::npos);
    EXPECT_TRUE(platform::Console::shared().contains("email event upload: success"));

    // The composer's outcome: after 0.2 s, its log line and the notification.
    std::vector<json> posted;
    auto observation = platform.services.notificationCenter->addObserver(
        kLXMailSendResultNotification,
        [&](const platform::Notification& n) { posted.push_back(n.userInfo); });
    platform.mainQueue->advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(posted.empty());
    // The notification arrives exactly at the 200th millisecond, with result "sent".
    platform.mainQueue->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["result"], "sent");
    EXPECT_TRUE(platform::Console::shared().contains("邮件已发送"));
}

TEST_F(MoreTest, WithoutMailTheContactAlertOffersTheAddressToCopy) {
    platform.mailComposer->canSend = false;
    LXMail mail;
    // With no mail available the call returns false and shows the contact alert instead of a
    // draft.
    EXPECT_FALSE(mail.sendMailActionFromVC(settings));
    ASSERT_EQ(window->alerts().size(), 1u);
    const auto alert = window->alerts()[0];
    EXPECT_EQ(alert.title, "Contact Us");
    // A no-break space separates the text from the address.
    EXPECT_EQ(alert.message, "Our email address is\u00A0support@lumora.app");
    ASSERT_EQ(alert.actions.size(), 2u);
    EXPECT_EQ(alert.actions[0].title, "OK");
    EXPECT_TRUE(window->tips().empty());
    // The second action copies the address to the pasteboard and shows a "Copied" tip.
    window->chooseAlertAction(alert.id, 1);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(platform.pasteboard->text, "support@lumora.app");
    ASSERT_EQ(window->tips().size(), 1u);  // the user sees that it was copied
    EXPECT_EQ(window->tips()[0].text, "Copied");
    EXPECT_TRUE(platform.mailComposer->drafts.empty());
}

TEST_F(MoreTest, TheLanguageRowLetsTheUserChooseTheDisplayLanguageWhichIsKept) {
    int changes = 0;
    auto observation = platform.services.notificationCenter->addObserver(
        kLXDisplayLanguageChageNotification, [&](const platform::Notification&) { ++changes; });
    // Opens the sheet from the Language row and returns it. If no alert appears, the check fails
    // and an empty Alert comes back so the test does not index an empty list.
    const auto chooser = [&] {
        settings->handleGesture("select", {{"section", 2}, {"row", 0}});
        EXPECT_EQ(window->alerts().size(), 1u);
        return window->alerts().empty() ? platform::ui::Alert{} : window->alerts()[0];
    };
    auto sheet = chooser();
    EXPECT_TRUE(sheet.actionSheet);
    EXPECT_EQ(sheet.title, "Language");
    std::vector<std::string> names;
    for (const auto& action : sheet.actions) {
        names.push_back(action.title);
    }
    // Every listed language in its own name, the current one checked, then Cancel.
    EXPECT_EQ(names, (std::vector<std::string>{"English  \u2713", "简体中文", "繁體中文", "Español",
                                               "Français", "Deutsch", "Português", "日本語", "Tiếng Việt",
                                               "العربية", "Cancel"}));
    EXPECT_EQ(sheet.actions.back().style, platform::ui::AlertActionStyle::Cancel);
    EXPECT_EQ(events("me_language_click").size(), 1u);

    // Cancel changes nothing.
    window->chooseAlertAction(sheet.id, sheet.actions.size() - 1);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(LXDisplayManager::shareInsance().displayLanguage().abb, "en");

    // French: the texts, the stored choice and the notification the application rebuilds its screens on.
    sheet = chooser();
    // Index 4 is the French entry, counting English as 0.
    window->chooseAlertAction(sheet.id, 4);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(LXDisplayManager::shareInsance().displayLanguage().abb, "fr");
    EXPECT_EQ(LXLocalizedString("More"), "Plus");
    EXPECT_EQ(platform.services.userDefaults->stringForKey(kMZDisplayLanguageKey), "fr");
    // A fresh controller reads the new choice, so its Language row names it.
    EXPECT_EQ(LXSettingViewController().viewState()["sections"][2]["rows"][0]["detail"], "Français");

    // Arabic lays the window out right to left; choosing the current language again posts nothing.
    sheet = chooser();
    // The checkmark has moved to the current choice.
    EXPECT_EQ(sheet.actions[4].title, "Français  \u2713");
    // Index 9 is the Arabic entry, which switches the layout to right to left.
    window->chooseAlertAction(sheet.id, 9);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(LXDisplayManager::shareInsance().isRightToLeft());
    // An unknown code is refused. Choosing the current language again returns true but posts no
    // notification, so changes stays 2.
    EXPECT_FALSE(LXDisplayManager::shareInsance().chooseDisplayLanguage("xx"));
    EXPECT_TRUE(LXDisplayManager::shareInsance().chooseDisplayLanguage("ar"));
    EXPECT_EQ(changes, 2);

    // The choice outlives the process: a fresh manager reads it from the user defaults, and the launch's
    // device-language check keeps it while the device language stays the same.
    platform::SharedInstances::resetAll();
    LXDisplayManager::shareInsance().updateUserDisplayLanguage();
    EXPECT_EQ(LXDisplayManager::shareInsance().displayLanguage().abb, "ar");
    EXPECT_EQ(LXLocalizedString("More"), "المزيد");
}

TEST_F(MoreTest, EmailEventIdentifierFollowsTheClockAndTheRegion) {
    struct Case {
        const char* region;  // nullptr: none remembered
        const char* digits;
    };
    // The last two digits depend only on the remembered region code; with none they match the
    // German case, "00".
    for (const auto& c :
         std::vector<Case>{{"TH", "10"}, {"DE", "00"}, {nullptr, "00"}, {"US", "01"}, {"EG", "09"}}) {
        if (c.region) {
            platform.services.userDefaults->setObject(LXMail::kRegionCodeKey, c.region);
        } else {
            platform.services.userDefaults->removeObject(LXMail::kRegionCodeKey);
        }
        const auto id = LXMail::makeEmailEventId();
        EXPECT_EQ(id.substr(id.size() - 2), c.digits) << (c.region ? c.region : "none");
    }
    // 2024-03-05 12:00:00.250 UTC is 731332800250 ms after 2001-01-01.
    platform.clock->setNow(std::chrono::system_clock::time_point(std::chrono::milliseconds(1709640000250)));
    platform.services.userDefaults->setObject(LXMail::kRegionCodeKey, "JP");
    const auto first = LXMail::makeEmailEventId();
    // The id is eight date characters (year and month checked here), then the millisecond count,
    // then the region digits, "08" for JP: "731332800250" + "08".
    EXPECT_EQ(first.substr(8), "73133280025008");
    EXPECT_EQ(first.substr(0, 6), "202403");
    // The same millisecond gives the same id, and one millisecond later gives a different one.
    EXPECT_EQ(LXMail::makeEmailEventId(), first);
    platform.clock->setNow(std::chrono::system_clock::time_point(std::chrono::milliseconds(1709640000251)));
    EXPECT_NE(LXMail::makeEmailEventId(), first);
}

TEST_F(MoreTest, HelpCenterFoldsAnswersAndItsContactRowOpensTheTicketForm) {
    settings->didSelect(LXSettingRow::Help);
    auto help = std::dynamic_pointer_cast<LXHelpCenterViewController>(top());
    ASSERT_TRUE(help);
    const auto rows = help->viewState()["rows"];
    ASSERT_GE(rows.size(), 2u);
    // Every row starts folded, and a folded row shows no description.
    for (const auto& row : rows) {
        EXPECT_EQ(row["open"], false);
        EXPECT_EQ(row["desc"], "");
    }
    // The contact row is always last and shows the push icon, not the fold icon.
    const std::size_t contact = rows.size() - 1;
    EXPECT_EQ(rows[contact]["title"], "Can't find what you are looking for?");
    EXPECT_EQ(rows[contact]["icon"], "ic_help_center_push");
    EXPECT_EQ(rows[0]["icon"], "ic_help_center_fold");

    help->handleGesture("select", {{"row", 0}});
    // Rows fold independently: opening row 1 leaves row 0 open, and a second tap on row 0 folds
    // it.
    help->handleGesture("select", {{"row", 1}});
    auto state = help->viewState()["rows"];
    EXPECT_EQ(state[0]["open"], true);
    EXPECT_FALSE(state[0]["desc"].get<std::string>().empty());
    EXPECT_EQ(state[1]["open"], true);
    help->handleGesture("select", {{"row", 0}});
    EXPECT_EQ(help->viewState()["rows"][0]["open"], false);

    for (int i = 0; i < 2; ++i) {
        // The contact row pushes the ticket form every time and never opens itself.
        help->handleGesture("select", {{"row", contact}});
        EXPECT_EQ(top()->viewName(), "LXSubmitTicketView");
        EXPECT_EQ(help->viewState()["rows"][contact]["open"], false);
        nav->pop();
    }
    // Out-of-range rows are ignored and push nothing.
    help->handleGesture("select", {{"row", 999}});
    help->handleGesture("select", {{"row", -1}});
    EXPECT_EQ(top(), help);
}

TEST_F(MoreTest, TicketRules) {
    struct Case {
        std::string name, email, message;
        bool submitted;
    };
    // Each field must be non-empty. Spaces count as a name, the email's form is not checked, and
    // "#" is allowed in the message.
    const std::vector<Case> cases = {
        {"", "a@b.c", "hi", false},
        {"Ann", "", "hi", false},
        {"Ann", "a@b.c", "", false},
        {"   ", "a@b.c", "hi", true},
        {"Ann", "not an address", "order #12 # again", true},
    };
    for (const auto& c : cases) {
        auto ticket = std::make_shared<LXSubmitTicketController>();
        nav->push(ticket);
        for (const auto& [field, text] :
             {std::pair{"name", c.name}, {"email", c.email}, {"message", c.message}}) {
            ticket->handleGesture("edit", {{"field", field}, {"text", text}});
        }
        const auto before = events("more_ticket_submit").size();
        ticket->handleGesture("submit", json::object());
        const auto sent = events("more_ticket_submit");
        ASSERT_EQ(sent.size(), before + (c.submitted ? 1 : 0)) << c.name << "|" << c.message;
        if (c.submitted) {
            // The logged value joins the three fields with "#" without escaping, so a "#" inside
            // the message stays as written.
            EXPECT_EQ(sent.back()["value"], c.name + "#" + c.email + "#" + c.message);
            // A submitted form pops itself after exactly 2000 ms.
            platform.mainQueue->advance(std::chrono::milliseconds(1999));
            EXPECT_EQ(top(), ticket);
            platform.mainQueue->advance(std::chrono::milliseconds(1));
            EXPECT_EQ(top(), settings);
        } else {
            // A rejected form stays even after 3 s; popToRoot clears it for the next case.
            platform.mainQueue->advance(std::chrono::seconds(3));
            EXPECT_EQ(top(), ticket);
            nav->popToRoot();
        }
    }
}

TEST_F(MoreTest, LegalPagesLoadTheChosenPageAndCloseByTheirStyle) {
    auto legal = std::make_shared<LXTermsPrivacyViewController>();
    // Index 1 loads the terms page, with a 60 s timeout and no script handlers.
    legal->selectIndex = 1;
    nav->push(legal);
    platform.mainQueue->runUntilIdle();
    auto view = platform.webViews->last();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->kind, platform::WebViewKind::visible);
    ASSERT_EQ(view->loads.size(), 1u);
    EXPECT_EQ(view->loads[0].first, "http://pages.test/inter-web/Lumora/terms.html");
    EXPECT_EQ(view->loads[0].second, std::chrono::seconds(60));
    EXPECT_TRUE(view->handlers.empty());  // no bridge on the legal pages
    EXPECT_TRUE(nav->navigationBarHidden == true);
    EXPECT_EQ(legal->viewState()["webViewId"], view->viewId());
    EXPECT_EQ(legal->viewState()["closeImage"], "ic_base_pop_btn");

    // Selecting index 0 loads nothing, while index 2 loads the privacy page, giving two loads in
    // all.
    legal->handleGesture("select", {{"index", 0}});
    legal->handleGesture("select", {{"index", 2}});
    ASSERT_EQ(view->loads.size(), 2u);
    EXPECT_EQ(view->loads[1].first, "http://pages.test/inter-web/Lumora/privacy.html");

    legal->handleGesture("layout", json::object());
    view->finishLoad();
    // Two copies of the black-background script have run after the layout and the finished load.
    EXPECT_EQ(view->evaluatedScripts,
              (std::vector<std::string>(2, "document.body.style.backgroundColor='#000000'")));
    // A failed load does not retry.
    view->failLoad({-1001, "The request timed out."});
    EXPECT_EQ(view->loads.size(), 2u);

    legal->handleGesture("close", json::object());
    EXPECT_EQ(top(), settings);
    EXPECT_TRUE(nav->navigationBarHidden);  // the tab's own setting comes back

    auto presented = std::make_shared<LXTermsPrivacyViewController>();
    // Presented style uses a different close image. Without a selectIndex it loads the privacy
    // page.
    presented->isPresentStyle = true;
    settings->present(presented);
    EXPECT_EQ(presented->viewState()["closeImage"], "ic_cancel_gray");
    EXPECT_EQ(platform.webViews->last()->loads[0].first, "http://pages.test/inter-web/Lumora/privacy.html");
    // Closing a presented page dismisses it from the settings screen.
    presented->close();
    EXPECT_EQ(settings->presentedScreen(), nullptr);
}

TEST_F(MoreTest, AboutShowsTheVersionAndTheArmedTripleTapOpensDiagnostics) {
    auto about = std::make_shared<LXAboutUsViewController>();
    nav->push(about);
    EXPECT_EQ(about->viewState()["version"], "version " + LXAppVersion());
    EXPECT_NE(LXAppVersion(), "0.0.0");
    EXPECT_EQ(about->viewState()["logo"], "launch_logo");

    // A triple tap alone shows nothing. It opens diagnostics only after a single tap has armed it.
    about->handleGesture("tripleTap", json::object());
    EXPECT_TRUE(window->alerts().empty());
    about->handleGesture("tap", json::object());
    about->handleGesture("tripleTap", json::object());
    ASSERT_EQ(window->alerts().size(), 1u);
    EXPECT_EQ(events("lx_debugAlert_show").size(), 1u);
    const auto alert = window->alerts()[0];
    EXPECT_NE(alert.message.find("Device ID: " + LXAccountManager::shareInstance().IDFA()),
              std::string::npos);
    EXPECT_NE(alert.message.find("Server: "), std::string::npos);
    EXPECT_NE(alert.message.find("Monitor events waiting: not started"), std::string::npos) << alert.message;
    // The first action opens the server-change screen.
    window->chooseAlertAction(alert.id, 0);
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(top()->viewName(), "MZServieChangeView");
}

TEST_F(MoreTest, DiagnosticsCountTheMonitorEventsWaitingToBeSent) {
    {
        qvmonitor::QVRequestMonitorDatabase store(platform.services.directories.documents /
                                                  qvmonitor::QVRequestMonitorDatabase::kFileName);
        for (const char* api : {"home_tags", "upload"}) {
            ASSERT_TRUE(store.insertPendingEvent({qvmonitor::QVRequestMonitorEvent::makeEventId(),
                                                  {{"api", api}, {"startTime", 1}},
                                                  "mid",
                                                  "keyfrom",
                                                  "model"}));
        }
    }
    // Creating the uploader lets diagnostics count what it finds in the store, here 2.
    ASSERT_TRUE(qvmonitor::QVRequestMonitorUploader::shared());
    EXPECT_NE(LXAboutUsViewController::diagnosticsText().find("Monitor events waiting: 2"), std::string::npos)
        << LXAboutUsViewController::diagnosticsText();
}

class AboutWithoutVersion : public AppTest {
  protected:
    // An empty bundle path gives no version, so About shows 0.0.0 and the mail's base info starts
    // with "vunknown - ".
    AboutWithoutVersion() : AppTest(fs::path()) {}
};

TEST_F(AboutWithoutVersion, TheVersionReadsZero) {
    LXAboutUsViewController about;
    EXPECT_EQ(about.viewState()["version"], "version 0.0.0");
    EXPECT_EQ(LXMail::getBaseInfoString().rfind("vunknown - ", 0), 0u);
}

}  // namespace
}  // namespace pictavo
