#pragma once

// The store-rating request, made at most once per installation (the flag "kMZQuickRate_v1_key"
// outlives the onboarding and is never cleared). The onboarding's last page is its only caller.

namespace pictavo {

class LXRateManager {
  public:
    static constexpr const char* QuickRateVersionKey = "kMZQuickRate_v1_key";

    static LXRateManager& shareInstance();

    // Asks the platform's store review for its rating prompt unless this installation asked before.
    void showQuickRate();
    bool hasAsked();

  private:
    bool flagRead_ = false;
    bool hasAsked_ = false;
};

}  // namespace pictavo
