#pragma once

// The request for a rating in the application store. The system decides whether its prompt shows;
// the caller only hears whether it did.

#include <functional>

namespace platform {

enum class StoreReviewOutcome { shown, notShown };

class StoreReview {
  public:
    virtual ~StoreReview() = default;
    // Asks for the rating prompt. Called on the main queue; `completion` (may be empty) runs once on
    // the main queue.
    virtual void requestReview(std::function<void(StoreReviewOutcome)> completion) = 0;
};

}  // namespace platform
