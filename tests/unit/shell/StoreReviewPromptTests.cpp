// The desktop's store-review stand-in: a small rating dialog on the window, its answer recorded.

#include "Pictavo/Outside/StoreReviewPrompt.h"
#include "tests/support/AppTestFixture.h"

namespace pictavo::testing {
namespace {

// A plain AppTest fixture; each test gives the prompt its window through a callback.
class StoreReviewPromptTest : public AppTest {};

TEST_F(StoreReviewPromptTest, ShowsARatingDialogAndRecordsTheAnswer) {
    auto window = platform::ui::Window::create(platform.mainQueue, {390, 844}, {});
    StoreReviewPrompt prompt([window] { return window; });
    std::optional<platform::StoreReviewOutcome> outcome;
    prompt.requestReview([&](platform::StoreReviewOutcome o) { outcome = o; });
    // The outcome is reported only once the queued main-queue work has run.
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(outcome, platform::StoreReviewOutcome::shown);
    ASSERT_EQ(window->alerts().size(), 1u);
    const auto& alert = window->alerts()[0];
    EXPECT_EQ(alert.title, "Enjoying Lumora?");
    // Five star rows, from five stars down to one, and then Not Now: six actions.
    ASSERT_EQ(alert.actions.size(), 6u);
    EXPECT_EQ(alert.actions[0].title, "★★★★★");
    EXPECT_EQ(alert.actions[4].title, "★☆☆☆☆");
    EXPECT_EQ(alert.actions[5].title, "Not Now");

    window->chooseAlertAction(alert.id, 1);  // four stars
    platform.mainQueue->runUntilIdle();
    const auto records = prompt.recorder().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["what"], "request");
    EXPECT_EQ(records[1]["what"], "answer");
    EXPECT_EQ(records[1]["stars"], 4);
    // The records are checked in memory first; the file at the recorder's path is expected to
    // exist only after flush.
    EventRecorder::flush();
    EXPECT_TRUE(std::filesystem::exists(prompt.recorder().path()));
}

TEST_F(StoreReviewPromptTest, WithoutAWindowNothingIsShown) {
    // A callback that yields an empty pointer means there is no window to show the dialog on.
    StoreReviewPrompt prompt([] { return std::shared_ptr<platform::ui::Window>(); });
    std::optional<platform::StoreReviewOutcome> outcome;
    prompt.requestReview([&](platform::StoreReviewOutcome o) { outcome = o; });
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(outcome, platform::StoreReviewOutcome::notShown);
    // The request is still recorded, with shown set to false.
    EXPECT_EQ(prompt.recorder().records().back()["shown"], false);
}

}  // namespace
}  // namespace pictavo::testing
