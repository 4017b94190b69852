#pragma once

// Fetches the remote configuration once per launch, activates it and hands the version update list
// to LXVersionManager, reporting the fetch as usage events ("firebase_request", "firebase_fail",
// "firebase_default"). The service is the one LXRemoteConfigService::sharedInstance() returns.

#include <memory>
#include <optional>

#include "Pictavo/Managers/LXRemoteConfigService.h"

namespace pictavo {

class LXFirebaseRemoteManager : public std::enable_shared_from_this<LXFirebaseRemoteManager> {
  public:
    static constexpr const char* kVersionUpdateListKey = "iOS_version_update_list";
    static constexpr double kMinimumFetchInterval = 300;
    static constexpr double kFetchExpiration = 180;

    static LXFirebaseRemoteManager& shareInstance();

    // Starts a fetch; its completions activate the values and run the version check.
    void getRemoteData();

    // The service handle, made on first use with the minimum fetch interval; null when no service
    // is registered.
    std::shared_ptr<LXRemoteConfigService> remoteConfig();

  private:
    void fetchCompleted(LXRemoteConfigFetchStatus status, const std::optional<LXRemoteConfigError>& error);
    void activateCompleted(const std::optional<LXRemoteConfigError>& error);
    void applyValues(bool activated);

    std::shared_ptr<LXRemoteConfigService> remoteConfig_;
};

}  // namespace pictavo
