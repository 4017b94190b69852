#pragma once

// Stand-in for the outside remote-configuration service: fetches one JSON object of key to value
// from the configured address (the reference server's "/remote-config"), keeps the fetched and the
// active values in a cache of its own that survives restarts (Library/Outside/remote-config.json),
// and activates fetched values on request. A value given as text is read as JSON text (null when it
// is not JSON); any other value is JSON already. Main queue only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Managers/LXRemoteConfigService.h"
#include "Platform/UrlLoading.h"

namespace pictavo {

class RemoteConfigClient : public LXRemoteConfigService,
                           public std::enable_shared_from_this<RemoteConfigClient> {
  public:
    static RemoteConfigClient& shared();
    // Makes the shared client the service LXRemoteConfigService::sharedInstance() returns, unless
    // another service is registered.
    static void registerAsSharedService();

    void setConfigSettings(const LXRemoteConfigSettings& settings) override;
    void fetchWithExpirationDuration(double expirationSeconds, FetchCompletion completion) override;
    void activateWithCompletion(ActivateCompletion completion) override;
    nlohmann::json configValueJson(const std::string& key) const override;

    const LXRemoteConfigSettings& settings() const { return settings_; }
    // Fetches that went to the network (a fetch answered from the cache does not count).
    int networkFetches() const { return networkFetches_; }
    std::filesystem::path cachePath() const;

  private:
    struct Cache {
        std::optional<nlohmann::json> fetched;
        double fetchTime = 0;  // seconds since 1970 of the fetched values
        nlohmann::json active = nlohmann::json::object();
        std::optional<double> activeFetchTime;
    };
    void loadCacheIfNeeded() const;
    void saveCache() const;
    void finishFetch(std::uint64_t id, const platform::UrlResult& result, const FetchCompletion& completion);

    LXRemoteConfigSettings settings_;
    mutable std::optional<Cache> cache_;  // read from disk on first use
    std::map<std::uint64_t, platform::UrlTaskHandle> loads_;
    std::uint64_t nextLoad_ = 1;
    int networkFetches_ = 0;
};

}  // namespace pictavo
