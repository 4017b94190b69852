// The progress screen: the Board notification, the 5-second status polls and how each answer ends
// (or does not end) the wait; the tracker that follows a task whose progress screen was left, and
// the desktop notification of a creation's end.

#include "Pictavo/Class/Template/Process/LXCreationTracker.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ui/TabContainer.h"
#include "tests/unit/creation/CreationTestSupport.h"

namespace pictavo::testing {
namespace {

using namespace std::chrono_literals;

class ProgressTest : public CreationTest {
  protected:
    std::shared_ptr<LXTemplateProcessViewController> progress(LXServerTemplateActionType kind,
                                                              std::optional<std::string> id = "task-1",
                                                              int photos = 1) {
        // home, creation stand-in, progress: as a submission leaves the stack.
        nav->pushViewController(std::make_shared<HomeStandIn>());
        auto screen = std::make_shared<LXTemplateProcessViewController>();
        if (kind != LXServerTemplateActionType::UN_KNOWN) {
            screen->model = templateOf(kind);
        }
        screen->ID = std::move(id);
        for (int i = 0; i < photos; ++i) {
            screen->imageArray.push_back(slotPhoto().image);
        }
        return pushed(screen);
    }
    // Moves virtual time by `by` and lets the polls it started end.
    void advanceAndSettle(std::chrono::seconds by) {
        platform.mainQueue->advance(by);
        settleRequests();
    }
};

TEST_F(ProgressTest, ThreePollsToSuccessOpenTheResultAfterFifteenSeconds) {
    int boardChanges = 0;
    auto observation = platform.services.notificationCenter->addObserver(
        kLXBoardChangeNotification, [&](const platform::Notification&) { ++boardChanges; });
    backend.script(kStickerStatusPath,
                   {statusAnswer("IN_QUEUE"), statusAnswer("PROCESSING"), statusAnswer("SUCCEEDED")});
    auto screen = progress(LXServerTemplateActionType::AI_STICKER, "task-7");
    EXPECT_EQ(boardChanges, 1);

    advanceAndSettle(4s);
    EXPECT_TRUE(backend.received(kStickerStatusPath).empty());  // the first poll comes 5 s after load
    advanceAndSettle(1s);
    advanceAndSettle(5s);
    EXPECT_EQ(top(), screen);
    advanceAndSettle(5s);  // 15 s

    auto result = std::dynamic_pointer_cast<LXTemplateDetailViewController>(top());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->type, LXServerTemplateActionType::AI_STICKER);
    EXPECT_EQ(result->ID, "task-7");
    EXPECT_TRUE(result->isShowRecreate);
    EXPECT_EQ(nav->screens()[nav->screens().size() - 2], screen);  // progress stays underneath
    EXPECT_FALSE(screen->loopTimer);

    const auto polls = backend.received(kStickerStatusPath);
    ASSERT_EQ(polls.size(), 3u + 1u);  // three polls, then the result screen's own request
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(polls[i].path, std::string(kStickerStatusPath) + "task-7");
        EXPECT_EQ(polls[i].params.find("detail")->second, "false");
    }
    EXPECT_EQ(polls[3].params.find("detail")->second, "true");
    advanceAndSettle(30s);
    EXPECT_EQ(backend.received(kStickerStatusPath).size(), 4u);
    EXPECT_EQ(boardChanges, 1);
}

TEST_F(ProgressTest, AnswersThatEndTheWaitWithTheToastAndAPopToTheRoot) {
    struct Case {
        const char* name;
        CreationBackend::Answer answer;
    };
    const std::vector<Case> cases = {
        {"lower-case status", statusAnswer("processing")},
        {"failed", statusAnswer("FAILED")},
        {"timeout", statusAnswer("TIMEOUT")},
        {"default", statusAnswer("DEFAULT")},
        {"no processStatus", ok({{"status", "SUCCEEDED"}})},
        {"data not an object", jsonAnswer({{"code", 0}, {"data", "SUCCEEDED"}})},
        {"not an object", jsonAnswer(nlohmann::json::array())},
        {"code not an integer", jsonAnswer({{"code", "0"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.reset();
        backend.script(kBabyStatusPath, {c.answer});
        auto screen = progress(LXServerTemplateActionType::AI_BABY);
        advanceAndSettle(5s);
        EXPECT_EQ(nav->screens().size(), 1u);
        EXPECT_EQ(tipTexts().back(), "Network error. Please try again.");
        EXPECT_FALSE(screen->loopTimer);
        advanceAndSettle(10s);
        EXPECT_EQ(backend.received(kBabyStatusPath).size(), 1u);
    }
}

TEST_F(ProgressTest, HugCodeNot0RecordsTheKindsEvent) {
    backend.script(kHugStatusPath, {jsonAnswer({{"code", 3}})});
    progress(LXServerTemplateActionType::AI_HUG);
    advanceAndSettle(5s);
    const auto recorded = events("generationStatus_errorAI_HUG");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0]["type"], "code_not0");
    EXPECT_EQ(recorded[0]["value"], 3);
    EXPECT_EQ(nav->screens().size(), 1u);
}

TEST_F(ProgressTest, TransportFailuresAreIgnoredAndTheResultOpensWhenTheTaskFinishes) {
    backend.script(kBatchStatusPath,
                   {CreationBackend::Answer{500, "restarting", "text/plain"},
                    CreationBackend::Answer{502, "", "text/plain"}, statusAnswer("SUCCEEDED")});
    auto screen = progress(LXServerTemplateActionType::AI_BABY_BATCH);
    advanceAndSettle(5s);
    advanceAndSettle(5s);
    EXPECT_EQ(top(), screen);
    EXPECT_TRUE(tipTexts().empty());
    advanceAndSettle(5s);
    EXPECT_TRUE(std::dynamic_pointer_cast<LXTemplateDetailViewController>(top()));
}

TEST_F(ProgressTest, ALateAnswerAfterTheWaitEndedChangesNothing) {
    // The first poll's answer is held past the second poll, which succeeds; then the result
    // screen asks for the result.
    backend.script(kStickerStatusPath,
                   {CreationBackend::Answer{200, statusAnswer("FAILED").body, "application/json", true},
                    statusAnswer("SUCCEEDED"), ok({{"processDestMap", nlohmann::json::object()}})});
    auto screen = progress(LXServerTemplateActionType::AI_STICKER);
    platform.mainQueue->advance(5s);
    ASSERT_EQ(backend.received(kStickerStatusPath).size(), 1u);
    platform.mainQueue->advance(5s);
    ASSERT_GE(backend.received(kStickerStatusPath).size(), 2u);
    ASSERT_TRUE(std::dynamic_pointer_cast<LXTemplateDetailViewController>(top()) != nullptr);
    const auto result = top();
    backend.release();
    settleRequests();
    EXPECT_EQ(top(), result);
    EXPECT_EQ(nav->screens().size(), 4u);
    EXPECT_TRUE(tipTexts().empty());
}

TEST_F(ProgressTest, WithoutAnIdentifierThePollPopsToTheRootSilently) {
    progress(LXServerTemplateActionType::AI_STICKER, std::nullopt);
    advanceAndSettle(5s);
    EXPECT_EQ(nav->screens().size(), 1u);
    EXPECT_TRUE(backend.received().empty());
    EXPECT_TRUE(tipTexts().empty());
}

TEST_F(ProgressTest, SuccessWithoutAKnownKindTakesTheUserBackToTheRoot) {
    // No template: the kind is UN_KNOWN and the status address is "UN_KNOWN" itself, which fails;
    // open the result directly as a success would.
    auto screen = progress(LXServerTemplateActionType::UN_KNOWN);
    screen->openResult();
    EXPECT_EQ(nav->screens().size(), 1u);
    EXPECT_EQ(tipTexts().back(), "Network error. Please try again.");
    EXPECT_FALSE(screen->loopTimer);
}

// The user goes back from the progress screen while the task runs: the tracker follows the task,
// and when it has ended tells the Board and the user; the notification's click opens the result on
// the Board's tab.
TEST_F(ProgressTest, ATaskLeftBeforeItEndedIsFollowedAndItsNotificationOpensTheResult) {
    int ended = 0;
    auto observation = platform.services.notificationCenter->addObserver(
        kLXCreationEndedNotification, [&](const platform::Notification&) { ++ended; });
    backend.script(kStickerStatusPath,
                   {statusAnswer("PROCESSING"), statusAnswer("PROCESSING"), statusAnswer("SUCCEEDED")});
    auto screen = progress(LXServerTemplateActionType::AI_STICKER, "task-5");
    screen->model->modelName = "Pixel Hero";
    advanceAndSettle(5s);  // the screen's own poll
    window->dispatchGesture(nav->screenId(), "back", nlohmann::json::object());
    EXPECT_FALSE(screen->isWaiting());
    EXPECT_FALSE(screen->loopTimer);
    auto& tracker = LXCreationTracker::shareInstance();
    EXPECT_TRUE(tracker.isFollowing("task-5"));
    screen.reset();

    advanceAndSettle(5s);  // the tracker's first poll: still running
    EXPECT_TRUE(platform.userNotifications->posted.empty());
    EXPECT_EQ(ended, 0);
    advanceAndSettle(5s);
    ASSERT_EQ(platform.userNotifications->posted.size(), 1u);
    EXPECT_EQ(platform.userNotifications->posted[0].notification.title, "Your AI photo is ready!");
    EXPECT_EQ(platform.userNotifications->posted[0].notification.body, "Pixel Hero");
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(tracker.isFollowing("task-5"));
    advanceAndSettle(15s);
    EXPECT_EQ(backend.received(kStickerStatusPath).size(), 3u);  // no poll after the end
    // The Board lists it as running a moment longer: it is not followed again.
    tracker.follow({"task-5", LXServerTemplateActionType::AI_STICKER, "Pixel Hero"});
    EXPECT_FALSE(tracker.isFollowing("task-5"));

    auto boardNav = LXBaseNavigationController::withRoot(std::make_shared<HomeStandIn>(), true);
    auto tabs = std::make_shared<platform::ui::TabContainer>();
    tabs->setScreens({nav, boardNav}, {{"Home", "", "", 0}, {"Board", "", "", 0}});
    window->setRootScreen(tabs);
    tracker.openTask = [&](const LXCreationTracker::Task& task, bool succeeded) {
        LXCreationTracker::openInTabs(*tabs, task, succeeded);
    };
    ASSERT_TRUE(platform.userNotifications->click(0));
    settleRequests();
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    const auto result = std::dynamic_pointer_cast<LXTemplateDetailViewController>(boardNav->topScreen());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ID, "task-5");
    EXPECT_EQ(result->type, LXServerTemplateActionType::AI_STICKER);
    EXPECT_FALSE(result->isShowRecreate);
    window->setRootScreen(nav);
}

// An end the progress screen sees itself is notified only while the window is not active; the
// click then only brings the window back, where the screen shows the result. Without a
// notification service nothing is shown and the wait ends as usual.
TEST_F(ProgressTest, AnEndSeenWhileTheWindowIsNotActiveIsNotified) {
    struct Case {
        const char* name;
        const char* status;
        bool active;
        bool service;
        const char* title;  // "" when nothing is posted
    };
    const std::vector<Case> cases = {
        {"active, succeeded", "SUCCEEDED", true, true, ""},
        {"inactive, succeeded", "SUCCEEDED", false, true, "Your AI photo is ready!"},
        {"inactive, failed", "FAILED", false, true, "Failed to generate, please resubmit."},
        {"inactive, no service", "SUCCEEDED", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.reset();
        platform.userNotifications->posted.clear();
        platform::services().userNotifications = c.service ? platform.userNotifications : nullptr;
        auto& tracker = LXCreationTracker::shareInstance();
        int opened = 0;
        tracker.openTask = [&](const LXCreationTracker::Task&, bool) { ++opened; };
        platform.services.notificationCenter->post(c.active ? platform::notifications::kDidBecomeActive
                                                            : platform::notifications::kWillResignActive);
        ASSERT_EQ(tracker.windowActive(), c.active);
        backend.script(kHugStatusPath,
                       {statusAnswer(c.status), ok({{"processDestMap", nlohmann::json::object()}})});
        auto screen = progress(LXServerTemplateActionType::AI_HUG);
        advanceAndSettle(5s);
        EXPECT_FALSE(screen->isWaiting());
        EXPECT_EQ(tracker.followedCount(), 0u);
        const bool posted = *c.title != '\0';
        ASSERT_EQ(platform.userNotifications->posted.size(), posted ? 1u : 0u);
        if (posted) {
            EXPECT_EQ(platform.userNotifications->posted[0].notification.title, c.title);
            const auto screens = nav->screens().size();
            EXPECT_TRUE(platform.userNotifications->click(0));
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(nav->screens().size(), screens);
        }
        settleRequests();
        nav->setScreens({home});
    }
    platform.services.notificationCenter->post(platform::notifications::kDidBecomeActive);
}

TEST_F(ProgressTest, TwoPhotosAlternateEveryTenSecondsAndOneStays) {
    backend.answerAlways(kHugStatusPath, statusAnswer("PROCESSING"));
    auto two = progress(LXServerTemplateActionType::AI_HUG, "t", 2);
    const auto first = two->viewState()["photo"];
    ASSERT_TRUE(first.get<std::string>().rfind("image://memory/", 0) == 0);
    advanceAndSettle(10s);
    EXPECT_NE(two->viewState()["photo"], first);
    EXPECT_EQ(two->viewState()["previousPhoto"], first);
    advanceAndSettle(10s);
    EXPECT_EQ(two->viewState()["photo"], first);

    nav->setScreens({home});
    auto one = progress(LXServerTemplateActionType::AI_HUG, "t", 1);
    const auto only = one->viewState()["photo"];
    advanceAndSettle(20s);
    EXPECT_EQ(one->viewState()["photo"], only);
    EXPECT_EQ(one->showImageIndex, 0);
}

}  // namespace
}  // namespace pictavo::testing
