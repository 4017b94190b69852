#pragma once

// The store-rating request, made at most once per installation (the flag "kMZQuickRate_v1_key"
// outlives the onboarding and is never cleared). The onboarding's last page is its only caller.

#include <memory>

namespace pictavo {

// Tells the rating request whether the application is where a rating prompt may appear.
class LXRateManagerDelegate {
  public:
    virtual ~LXRateManagerDelegate() = default;
    // True while the window is shown and the application is in front (main queue).
    virtual bool rateManagerMayRequestReview() const = 0;
};

class LXRateManager {
  public:
    static constexpr const char* QuickRateVersionKey = "kMZQuickRate_v1_key";

    static LXRateManager& shareInstance();

    // Held weakly; without one (or while it answers false) the platform is not asked.
    void setDelegate(std::weak_ptr<LXRateManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Asks the platform's store review for its rating prompt unless this installation asked before.
    void showQuickRate();
    bool hasAsked();

  private:
    bool flagRead_ = false;
    bool hasAsked_ = false;
    std::weak_ptr<LXRateManagerDelegate> delegate_;
};

}  // namespace pictavo
