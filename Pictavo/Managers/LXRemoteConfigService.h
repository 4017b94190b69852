#pragma once

// What the application needs of a remote-configuration service: settings with a minimum fetch
// interval, a fetch with an expiration duration, activation of the fetched values, and a key's value
// read as JSON. The outside stand-in (Pictavo/Outside/RemoteConfigClient) implements it and is
// registered at launch; managers reach it only through this interface.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

enum class LXRemoteConfigFetchStatus { noFetchYet, success, failure, throttled };

struct LXRemoteConfigError {
    int code = 0;
    std::string localizedDescription;
};

namespace remote_config_error {
inline constexpr int kUnknown = 8001;
inline constexpr int kThrottled = 8002;
// Activation found nothing newer than the values already active.
inline constexpr int kNothingNewToActivate = 8003;
}  // namespace remote_config_error

struct LXRemoteConfigSettings {
    double minimumFetchInterval = 43200;  // seconds
    double fetchTimeout = 60;             // seconds
};

class LXRemoteConfigService {
  public:
    using FetchCompletion =
        std::function<void(LXRemoteConfigFetchStatus, const std::optional<LXRemoteConfigError>&)>;
    using ActivateCompletion = std::function<void(const std::optional<LXRemoteConfigError>&)>;

    virtual ~LXRemoteConfigService() = default;

    virtual void setConfigSettings(const LXRemoteConfigSettings& settings) = 0;
    // Fetches unless the values fetched last are younger than `expirationSeconds`, which then count
    // as this fetch's values. `completion` runs once on the main queue.
    virtual void fetchWithExpirationDuration(double expirationSeconds, FetchCompletion completion) = 0;
    // Makes the fetched values the active ones; code kNothingNewToActivate when they already are.
    // `completion` runs once on the main queue.
    virtual void activateWithCompletion(ActivateCompletion completion) = 0;
    // The active value of `key` as JSON: null when the key has no value or its text is not JSON.
    virtual nlohmann::json configValueJson(const std::string& key) const = 0;

    // The service's shared instance, as registered at launch; null before.
    static std::shared_ptr<LXRemoteConfigService> sharedInstance();
    static void registerSharedInstance(std::function<std::shared_ptr<LXRemoteConfigService>()> provider);
    // Registers `provider` unless one is registered already (a test's own service stays).
    static void registerSharedInstanceIfNone(
        std::function<std::shared_ptr<LXRemoteConfigService>()> provider);
};

}  // namespace pictavo
