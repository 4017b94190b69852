// The first-run guide: three pages to the tab bar, the privacy notice's link, the rating page's two
// taps with the spinner, and the rating asked at most once per installation.

#include <fstream>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Class/Guide/LXGuideRatingViewController.h"
#include "Pictavo/Class/Guide/LXGuideTwoViewController.h"
#include "Pictavo/Class/Setting/LXTermsPrivacyViewController.h"
#include "Pictavo/Managers/LXRateManager.h"
#include "Platform/ui/NavigationStack.h"
#include "tests/unit/shell/ShellFlowFixture.h"

namespace pictavo::testing {
namespace {

TEST(PrivacyNoticeText, LinksTheFirstOccurrenceOnlyWhenThePlaceholderWasThere) {
    struct Case {
        const char* text;
        const char* policy;
        const char* before;
        const char* link;
        const char* after;
    };
    const Case cases[] = {
        {"Accept our ${TT}.", "Privacy Policy", "Accept our ", "Privacy Policy", "."},
        {"${TT} first, ${TT} again", "Privacy Policy", "", "Privacy Policy", " first, Privacy Policy again"},
        // The name already in the text comes first: that occurrence is the link.
        {"Our Privacy Policy: ${TT}", "Privacy Policy", "Our ", "Privacy Policy", ": Privacy Policy"},
        // A localisation that dropped the placeholder has no link, even when it names the policy.
        {"Read the Privacy Policy.", "Privacy Policy", "Read the Privacy Policy.", "", ""},
        {"Accept our ${TT}.", "", "Accept our .", "", ""},
        {"Aceptas nuestra ${TT}.", "Política de privacidad", "Aceptas nuestra ", "Política de privacidad",
         "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto notice = LXPrivacyNoticeText::make(c.text, c.policy);
        EXPECT_EQ(notice.before(), c.before);
        EXPECT_EQ(notice.link(), c.link);
        EXPECT_EQ(notice.after(), c.after);
        EXPECT_EQ(notice.before() + notice.link() + notice.after(), notice.text);
    }
}

class GuideTest : public ShellFlowTest {
  protected:
    template <class T>
    std::shared_ptr<T> visible() {
        return std::dynamic_pointer_cast<T>(window().visibleScreen());
    }
    void tap(const std::shared_ptr<platform::ui::Screen>& screen, const std::string& action) {
        window().dispatchGesture(screen->screenId(), action, nlohmann::json::object());
        platform.mainQueue->runUntilIdle();
    }
    // Continue on pages 1 and 2: the rating page is then shown.
    std::shared_ptr<LXGuideRatingViewController> walkToRatingPage() {
        auto one = visible<LXGuideOneViewController>();
        EXPECT_NE(one, nullptr);
        tap(one, "continue");
        auto two = visible<LXGuideTwoViewController>();
        EXPECT_NE(two, nullptr);
        tap(two, "continue");
        return visible<LXGuideRatingViewController>();
    }
    std::size_t count(const std::string& event) { return events(event).size(); }
};

TEST_F(GuideTest, FirstStartWalksThreePagesToTheTabsAndTheNextStartSkipsThem) {
    auto delegate = launch();
    auto one = visible<LXGuideOneViewController>();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->viewState()["headline"], "Your #1");
    EXPECT_EQ(one->viewState()["background"], "guide_step_1");
    auto rating = walkToRatingPage();
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(count("newuser_privacy_continue"), 1u);
    EXPECT_EQ(
        std::dynamic_pointer_cast<platform::ui::NavigationStack>(window().rootScreen())->screens().size(),
        3u);

    // First Continue: the rating request and the spinner; the page stays.
    tap(rating, "continue");
    EXPECT_EQ(visible<LXGuideRatingViewController>(), rating);
    EXPECT_TRUE(rating->viewState()["loading"].get<bool>());
    EXPECT_EQ(platform.storeReview->requests, 1);
    EXPECT_EQ(count("SKStoreReview_request"), 1u);
    EXPECT_EQ(consoleCount("🔥 - showQuickRate"), 1u);
    EXPECT_TRUE(platform.services.userDefaults->boolForKey(LXRateManager::QuickRateVersionKey));
    EXPECT_FALSE(platform.services.userDefaults->boolForKey(kLXFirstShowAppGuideKey));
    EXPECT_FALSE(delegate->hasTabBarController());
    platform.mainQueue->advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(rating->viewState()["loading"].get<bool>());
    platform.mainQueue->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(rating->viewState()["loading"].get<bool>());

    // Second Continue: the tabs, and the guide remembered.
    tap(rating, "continue");
    EXPECT_EQ(window().rootScreen(), delegate->tabBarController());
    EXPECT_TRUE(platform.services.userDefaults->boolForKey(kLXFirstShowAppGuideKey));
    EXPECT_EQ(platform.storeReview->requests, 1);

    restartProcess();
    auto next = launch();
    EXPECT_EQ(next->window()->rootScreen(), next->tabBarController());
}

TEST_F(GuideTest, LeavingBeforeTheLastPageShowsTheGuideAgain) {
    launch();
    walkToRatingPage();
    restartProcess();
    launch();
    EXPECT_NE(visible<LXGuideOneViewController>(), nullptr);
}

// An installation that already asked: the spinner still shows, but no request and no event.
TEST_F(GuideTest, AnInstallationThatAlreadyAskedIsNotAskedAgain) {
    platform.services.userDefaults->setBool(LXRateManager::QuickRateVersionKey, true);
    launch();
    auto rating = walkToRatingPage();
    ASSERT_NE(rating, nullptr);
    tap(rating, "continue");
    EXPECT_TRUE(rating->viewState()["loading"].get<bool>());
    EXPECT_EQ(platform.storeReview->requests, 0);
    EXPECT_EQ(count("SKStoreReview_request"), 0u);
    EXPECT_EQ(consoleCount("showQuickRate"), 0u);
}

// The platform decides whether its prompt shows; the request is logged either way, also when the
// application is not in front and the platform is not asked.
TEST_F(GuideTest, TheRequestIsLoggedWhenTheApplicationIsNotInFront) {
    auto delegate = launch();
    auto rating = walkToRatingPage();
    delegate->applicationWillResignActive();
    tap(rating, "continue");
    EXPECT_EQ(platform.storeReview->requests, 0);
    EXPECT_EQ(count("SKStoreReview_request"), 1u);
}

// The spinner's end reaches a page that is gone through a weak reference and does nothing.
TEST_F(GuideTest, TheSpinnerEndIgnoresAPageThatIsGone) {
    launch();
    auto rating = walkToRatingPage();
    tap(rating, "continue");
    tap(rating, "continue");  // the tabs replace the guide
    const std::weak_ptr<LXGuideRatingViewController> weak = rating;
    rating.reset();
    EXPECT_TRUE(weak.expired());
    platform.mainQueue->advance(std::chrono::seconds(3));
}

TEST_F(GuideTest, ThePrivacyNoticeLinksThePolicy) {
    launch();
    tap(visible<LXGuideOneViewController>(), "continue");
    auto two = visible<LXGuideTwoViewController>();
    ASSERT_NE(two, nullptr);
    const auto state = two->viewState();
    EXPECT_EQ(state["title"], "Privacy Notice");
    EXPECT_EQ(state["linkText"], "Privacy Policy");
    EXPECT_EQ(state["textAfter"], ".");
    tap(two, "privacy");
    // The legal pages, presented full screen at the privacy page.
    auto nav = std::dynamic_pointer_cast<LXBaseNavigationController>(two->presentedScreen());
    ASSERT_NE(nav, nullptr);
    auto legal = std::dynamic_pointer_cast<LXTermsPrivacyViewController>(nav->topScreen());
    ASSERT_NE(legal, nullptr);
    EXPECT_TRUE(legal->isPresentStyle);
    EXPECT_EQ(legal->selectIndex, 0);
}

TEST_F(GuideTest, ANoticeWithoutThePlaceholderHasNoLink) {
    const auto table = platform.bundleDir / "en.lproj" / "Localizable.json";
    auto strings = nlohmann::json::parse(std::ifstream(table));
    const std::string key =
        "Your privacy is our concern. We intend to provide transparency and ensure user privacy. Please "
        "learn more "
        "about how we process the data that can be obtained about you and your device. By continuing you "
        "confirm "
        "that your acknowledge and accept our ${TT}.";
    strings[key] = "Your privacy matters. Read the Privacy Policy on our site.";
    std::ofstream(table) << strings.dump();
    launch();
    tap(visible<LXGuideOneViewController>(), "continue");
    auto two = visible<LXGuideTwoViewController>();
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->viewState()["linkText"], "");
    EXPECT_EQ(two->viewState()["textBefore"], "Your privacy matters. Read the Privacy Policy on our site.");
    tap(two, "privacy");
    EXPECT_EQ(two->presentedScreen(), nullptr);  // no link, nothing opens
}

}  // namespace
}  // namespace pictavo::testing
