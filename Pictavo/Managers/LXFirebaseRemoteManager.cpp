/*
 * Runs one remote-configuration round. getRemoteData fetches through the lazily made service,
 * fetchCompleted activates on success, activateCompleted decides whether the values count as
 * activated, and applyValues stores the version update list and hands it to the shared
 * LXVersionManager before its version check. The callbacks hold the manager only weakly and do
 * nothing once it is gone. A failed fetch or activation still ends in a version check with the
 * configuration the version manager already has.
 */
#include "Pictavo/Managers/LXFirebaseRemoteManager.h"

#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXVersionManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

LXFirebaseRemoteManager& LXFirebaseRemoteManager::shareInstance() {
    return platform::SharedInstance<LXFirebaseRemoteManager>::get();
}

std::shared_ptr<LXRemoteConfigService> LXFirebaseRemoteManager::remoteConfig() {
    // The service and its settings are set up only once a service is found; a null result is
    // retried on the next call, so a provider registered later is still picked up.
    if (!remoteConfig_) {
        remoteConfig_ = LXRemoteConfigService::sharedInstance();
        if (remoteConfig_) {
            LXRemoteConfigSettings settings;
            settings.minimumFetchInterval = kMinimumFetchInterval;
            remoteConfig_->setConfigSettings(settings);
        }
    }
    return remoteConfig_;
}

void LXFirebaseRemoteManager::getRemoteData() {
    const auto config = remoteConfig();
    std::weak_ptr<LXFirebaseRemoteManager> weak = weak_from_this();
    auto completion = [weak](LXRemoteConfigFetchStatus status,
                             const std::optional<LXRemoteConfigError>& error) {
        if (auto self = weak.lock()) {
            self->fetchCompleted(status, error);
        }
    };
    if (config) {
        config->fetchWithExpirationDuration(kFetchExpiration, std::move(completion));
    } else {
        // Without a service the fetch fails like one without network.
        platform::services().mainQueue->async([completion] {
            completion(LXRemoteConfigFetchStatus::failure,
                       LXRemoteConfigError{remote_config_error::kUnknown, "no remote configuration service"});
        });
    }
    LXLogEventManager::logEventWithLogName("firebase_request");
}

void LXFirebaseRemoteManager::fetchCompleted(LXRemoteConfigFetchStatus status,
                                             const std::optional<LXRemoteConfigError>& error) {
    // Any other status, including throttled or noFetchYet, takes the failure path below.
    if (status == LXRemoteConfigFetchStatus::success && remoteConfig_) {
        platform::print("Config fetched!");
        std::weak_ptr<LXFirebaseRemoteManager> weak = weak_from_this();
        remoteConfig_->activateWithCompletion(
            [weak](const std::optional<LXRemoteConfigError>& activationError) {
                if (auto self = weak.lock()) {
                    self->activateCompleted(activationError);
                }
            });
        return;
    }
    platform::print("Config not fetched");
    platform::print("Error: " + (error ? error->localizedDescription : std::string("No error available.")));
    // The version check still runs, with whatever configuration the version manager held before.
    LXVersionManager::shareInstance().checkVersion();
    LXLogEventManager::logEventWithLogName("firebase_fail");
}

void LXFirebaseRemoteManager::activateCompleted(const std::optional<LXRemoteConfigError>& error) {
    if (error && error->code == remote_config_error::kNothingNewToActivate) {
        // Nothing newer than the active values: they count as activated.
        applyValues(true);
        LXLogEventManager::logEventWithLogName("firebase_default");
        return;
    }
    applyValues(!error.has_value());
}

void LXFirebaseRemoteManager::applyValues(bool activated) {
    auto& versions = LXVersionManager::shareInstance();
    if (!activated) {
        versions.checkVersion();
        return;
    }
    // A missing key or text that is not JSON reads as null and, like any non-object, leaves the
    // stored list untouched.
    auto list = remoteConfig_ ? remoteConfig_->configValueJson(kVersionUpdateListKey) : nlohmann::json();
    if (!list.is_object()) {
        return;
    }
    auto& defaults = *platform::services().userDefaults;
    defaults.setObject(LXVersionManager::LXVersionWhiteLocalKey, list);
    defaults.synchronize();
    versions.setVersionConfiguration(std::move(list));
    versions.checkVersion();
}

}  // namespace pictavo
