#pragma once

// Stand-in for the social network's SDK: the advertiser-tracking flag and the launch hook.

#include <nlohmann/json.hpp>

#include "Pictavo/Outside/EventRecorder.h"

namespace pictavo {

class SocialSdk {
  public:
    static SocialSdk& shared();

    void setAdvertiserTrackingEnabled(bool enabled);
    bool advertiserTrackingEnabled() const { return trackingEnabled_; }
    void didFinishLaunchingWithOptions(const nlohmann::json& options);
    bool launched() const { return launched_; }

    EventRecorder& recorder() { return recorder_; }

  private:
    bool trackingEnabled_ = false;
    bool launched_ = false;
    EventRecorder recorder_{"social-sdk.jsonl"};
};

}  // namespace pictavo
