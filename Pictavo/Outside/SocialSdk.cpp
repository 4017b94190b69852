/*
 * Keeps the advertiser-tracking flag and whether launch was reported, recording each change and
 * the launch options in its recorder's file.
 */
#include "Pictavo/Outside/SocialSdk.h"

#include "Platform/SharedInstance.h"

namespace pictavo {

SocialSdk& SocialSdk::shared() {
    return platform::SharedInstance<SocialSdk>::get();
}

void SocialSdk::setAdvertiserTrackingEnabled(bool enabled) {
    trackingEnabled_ = enabled;
    recorder_.record("advertiserTracking", {{"enabled", enabled}});
}

void SocialSdk::didFinishLaunchingWithOptions(const nlohmann::json& options) {
    launched_ = true;
    recorder_.record("launch", {{"options", options}});
}

}  // namespace pictavo
