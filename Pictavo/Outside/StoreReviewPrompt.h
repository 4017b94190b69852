#pragma once

// Stand-in for the phone's store-review prompt on the desktop: a small rating dialog on the
// application's window (five star choices and "Not Now"), the way the phone shows its own, and the
// answer recorded with the other stand-ins' records (Library/Outside/store-review.jsonl).

#include <functional>
#include <memory>

#include "Pictavo/Outside/EventRecorder.h"
#include "Platform/StoreReview.h"
#include "Platform/ui/Window.h"

namespace pictavo {

class StoreReviewPrompt final : public platform::StoreReview {
  public:
    // `window` names the window the dialog goes on; without one the prompt is not shown.
    explicit StoreReviewPrompt(std::function<std::shared_ptr<platform::ui::Window>()> window);

    void requestReview(std::function<void(platform::StoreReviewOutcome)> completion) override;

    EventRecorder& recorder() { return *recorder_; }

  private:
    std::function<std::shared_ptr<platform::ui::Window>()> window_;
    std::shared_ptr<EventRecorder> recorder_ = std::make_shared<EventRecorder>("store-review.jsonl");
};

}  // namespace pictavo
