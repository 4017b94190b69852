/*
 * Fetches one JSON object of settings from the server address for the remote configuration, keeps
 * it as the fetched values with its fetch time, and copies it to the active values when activation
 * is asked for. Both sets live in a cache loaded lazily from a file and rewritten after each
 * change, so they survive restarts. A fetch younger than the expiration is answered from the
 * cache; otherwise a URL load runs, tracked by id in loads_, and finishFetch stores the result.
 * Completions always run on the main queue.
 */
#include "Pictavo/Outside/RemoteConfigClient.h"

#include <chrono>

#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Platform/Console.h"
#include "Platform/Json.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"
#include "Platform/Storage.h"

namespace pictavo {

namespace {

double nowSeconds() {
    return platform::services().clock->secondsSince1970();
}

LXRemoteConfigError fetchError(std::string description) {
    return {remote_config_error::kUnknown, std::move(description)};
}

}  // namespace

RemoteConfigClient& RemoteConfigClient::shared() {
    return platform::SharedInstance<RemoteConfigClient>::get();
}

void RemoteConfigClient::registerAsSharedService() {
    LXRemoteConfigService::registerSharedInstanceIfNone(
        [] { return std::static_pointer_cast<LXRemoteConfigService>(shared().shared_from_this()); });
}

std::filesystem::path RemoteConfigClient::cachePath() const {
    return platform::services().directories.library / "Outside" / "remote-config.json";
}

void RemoteConfigClient::setConfigSettings(const LXRemoteConfigSettings& settings) {
    platform::checkMainQueue("RemoteConfigClient::setConfigSettings");
    settings_ = settings;
}

// The cache is set before the file is read, so a missing or unreadable file leaves an empty cache
// that is not read again in this process.
void RemoteConfigClient::loadCacheIfNeeded() const {
    if (cache_) {
        return;
    }
    cache_ = Cache{};  // not emplace(): clang 14 cannot tell that the nested Cache is default-constructible
    const auto text = platform::readFile(cachePath());
    if (!text) {
        return;
    }
    const auto stored = platform::parseJson(*text);
    if (!stored.is_object()) {
        platform::print("remote configuration cache unreadable, starting empty");
        return;
    }
    // Fetched values are taken only together with a numeric fetch time; a file with one but not
    // the other loads with nothing fetched.
    if (stored.contains("fetched") && stored["fetched"].is_object() &&
        stored.value("fetchTime", nlohmann::json()).is_number()) {
        cache_->fetched = stored["fetched"];
        cache_->fetchTime = stored["fetchTime"].get<double>();
    }
    if (stored.contains("active") && stored["active"].is_object()) {
        cache_->active = stored["active"];
    }
    if (stored.contains("activeFetchTime") && stored["activeFetchTime"].is_number()) {
        cache_->activeFetchTime = stored["activeFetchTime"].get<double>();
    }
}

// Needs a loaded cache, and every caller loads it first. Active values are always written, even
// when empty.
void RemoteConfigClient::saveCache() const {
    nlohmann::json stored = {{"active", cache_->active}};
    if (cache_->fetched) {
        stored["fetched"] = *cache_->fetched;
        stored["fetchTime"] = cache_->fetchTime;
    }
    if (cache_->activeFetchTime) {
        stored["activeFetchTime"] = *cache_->activeFetchTime;
    }
    std::error_code ec;
    std::filesystem::create_directories(cachePath().parent_path(), ec);
    if (!platform::writeFileAtomically(cachePath(), stored.dump(), 0600)) {
        platform::print("remote configuration cache not written: " + cachePath().string());
    }
}

void RemoteConfigClient::fetchWithExpirationDuration(double expirationSeconds, FetchCompletion completion) {
    platform::checkMainQueue("RemoteConfigClient::fetchWithExpirationDuration");
    loadCacheIfNeeded();
    const auto& main = platform::services().mainQueue;
    // A clock set back makes the age negative and sends the fetch to the network. Example: fetched
    // at 1000, now 1300, expiration 600 gives age 300, answered from the cache; an expiration of 0
    // always fetches.
    const double age = nowSeconds() - cache_->fetchTime;
    if (cache_->fetched && age >= 0 && age < expirationSeconds) {
        // Values younger than the expiration duration are this fetch's values.
        main->async([completion] { completion(LXRemoteConfigFetchStatus::success, std::nullopt); });
        return;
    }
    const std::string address = LXServerConfiger::shareInstance().getServerUrl(LXApiName::RemoteConfig);
    if (address.empty()) {
        main->async([completion] {
            completion(LXRemoteConfigFetchStatus::failure, fetchError("no remote configuration address"));
        });
        return;
    }
    platform::UrlRequest request;
    request.url = address;
    // fetchTimeout is in seconds: 2.5 becomes 2500 ms.
    request.timeout = std::chrono::milliseconds(static_cast<long long>(settings_.fetchTimeout * 1000));
    // Counted when the request is sent, so fetches that later fail count too.
    ++networkFetches_;
    const auto id = nextLoad_++;
    // Each load is kept under its own id so overlapping fetches keep each other's handles; the
    // weak pointer makes a result arriving after the client is gone do nothing.
    std::weak_ptr<RemoteConfigClient> weak = shared_from_this();
    loads_[id] = platform::services().urlLoader->load(std::move(request), main,
                                                      [weak, id, completion](platform::UrlResult result) {
                                                          if (auto self = weak.lock()) {
                                                              self->finishFetch(id, result, completion);
                                                          }
                                                      });
}

void RemoteConfigClient::finishFetch(std::uint64_t id, const platform::UrlResult& result,
                                     const FetchCompletion& completion) {
    // The handle is dropped first, whatever the outcome.
    loads_.erase(id);
    if (result.error) {
        completion(LXRemoteConfigFetchStatus::failure, fetchError(result.error->description));
        return;
    }
    const int status = result.response ? result.response->statusCode : 0;
    if (status != 200) {
        completion(LXRemoteConfigFetchStatus::failure,
                   fetchError("the configuration server answered HTTP " + std::to_string(status)));
        return;
    }
    auto values = platform::parseJson(result.body);
    if (!values.is_object()) {
        completion(LXRemoteConfigFetchStatus::failure, fetchError("the configuration is not a JSON object"));
        return;
    }
    loadCacheIfNeeded();
    cache_->fetched = std::move(values);
    // The fetch time is when the answer arrived, not when it was requested.
    cache_->fetchTime = nowSeconds();
    saveCache();
    completion(LXRemoteConfigFetchStatus::success, std::nullopt);
}

void RemoteConfigClient::activateWithCompletion(ActivateCompletion completion) {
    platform::checkMainQueue("RemoteConfigClient::activateWithCompletion");
    loadCacheIfNeeded();
    std::optional<LXRemoteConfigError> error;
    // activeFetchTime is empty until the first activation, and an empty optional never equals a
    // number, so the first activation after any fetch succeeds; later, an equal fetch time means
    // these values are already active.
    if (!cache_->fetched || cache_->activeFetchTime == cache_->fetchTime) {
        error = LXRemoteConfigError{remote_config_error::kNothingNewToActivate,
                                    "The most recently fetched values are already active."};
    } else {
        cache_->active = *cache_->fetched;
        cache_->activeFetchTime = cache_->fetchTime;
        saveCache();
    }
    platform::services().mainQueue->async([completion, error] { completion(error); });
}

nlohmann::json RemoteConfigClient::configValueJson(const std::string& key) const {
    loadCacheIfNeeded();
    if (!cache_->active.contains(key)) {
        return nullptr;
    }
    const auto& value = cache_->active[key];
    if (!value.is_string()) {
        return value;
    }
    // For example the text "[1,2]" comes back as an array and "hello" as null, while a stored
    // number is returned unchanged.
    auto parsed = platform::parseJson(value.get<std::string>());
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

}  // namespace pictavo
