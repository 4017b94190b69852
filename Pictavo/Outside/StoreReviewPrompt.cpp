/*
 * Asks the window provider for a window on each review request; with one, it shows an alert with
 * five star choices and a cancel choice, each recording the answer, and without one it shows
 * nothing. The outcome is reported on the main queue either way.
 */
#include "Pictavo/Outside/StoreReviewPrompt.h"

#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Services.h"

namespace pictavo {

StoreReviewPrompt::StoreReviewPrompt(std::function<std::shared_ptr<platform::ui::Window>()> window)
    : window_(std::move(window)) {}

void StoreReviewPrompt::requestReview(std::function<void(platform::StoreReviewOutcome)> completion) {
    const auto window = window_ ? window_() : nullptr;
    // The outcome depends only on whether a window was found, not on what the user picks.
    const auto outcome =
        window ? platform::StoreReviewOutcome::shown : platform::StoreReviewOutcome::notShown;
    recorder_->record("request", {{"shown", window != nullptr}});
    if (window) {
        platform::ui::Alert alert;
        alert.title = LXLocalizedString("Enjoying Lumora?");
        alert.message = LXLocalizedString("Tap a star to rate it on the App Store.");
        // Choices run from five stars down to one; for three stars the title is three filled then
        // two empty stars.
        for (int stars = 5; stars >= 1; --stars) {
            std::string title;
            for (int i = 0; i < 5; ++i) {
                title += i < stars ? "★" : "☆";
            }
            alert.actions.push_back(
                {title, platform::ui::AlertActionStyle::Default, [recorder = recorder_, stars] {
                     recorder->record("answer", {{"stars", stars}});
                 }});
        }
        alert.actions.push_back(
            {LXLocalizedString("Not Now"), platform::ui::AlertActionStyle::Cancel, [recorder = recorder_] {
                 recorder->record("answer", {{"stars", nullptr}});
             }});
        window->showAlert(std::move(alert));
    }
    if (completion) {
        // Called without waiting for the user's answer.
        platform::services().mainQueue->async([completion, outcome] { completion(outcome); });
    }
}

}  // namespace pictavo
