/*
 * Records what the attribution client is given and, on its first start in a process, fetches
 * conversion data and then, if this installation has not resolved one yet, the deferred deep link
 * from the configured service address. Both requests go through fetch, which turns each URL result
 * into an Answer and calls back on the main queue, and their handles are kept in members. The
 * device identifier used in both addresses is made once, stored in the user defaults and cached in
 * the client.
 */
#include "Pictavo/Outside/AttributionClient.h"

#include <functional>
#include <optional>
#include <random>

#include "Platform/Console.h"
#include "Platform/Json.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"
#include "Platform/UrlLoading.h"

namespace pictavo {

namespace {
constexpr const char* kDeviceIdKey = "LXAttributionDeviceIdentifier";
constexpr std::chrono::seconds kRequestTimeout{30};

// The JSON object a finished request answered, or the reason there is none.
struct Answer {
    std::optional<nlohmann::json> object;
    std::string error;
    int errorCode = 0;
};

// Checks in order: a transport error keeps its own description and code; a missing response or any
// status other than 200 becomes kBadServerResponse, reporting status 0 when there is no response;
// a body that does not parse to a JSON object becomes kCannotDecodeContentData. Only a 200 with an
// object body gives an object and code 0.
Answer answerOf(const platform::UrlResult& result) {
    if (result.error) {
        return {std::nullopt, result.error->description, result.error->code};
    }
    if (!result.response || result.response->statusCode != 200) {
        const int status = result.response ? result.response->statusCode : 0;
        return {std::nullopt, "the attribution service answered " + std::to_string(status),
                platform::url_error::kBadServerResponse};
    }
    auto object = platform::parseJson(result.body);
    if (!object.is_object()) {
        return {std::nullopt, "the attribution service's answer is not a JSON object",
                platform::url_error::kCannotDecodeContentData};
    }
    return {std::move(object), "", 0};
}

// The loader delivers the result on the main queue, so done, the delegate calls and the follow-up
// step all run there.
platform::UrlTaskHandle fetch(const std::string& url, std::function<void(Answer)> done) {
    platform::UrlRequest request;
    request.url = url;
    request.timeout = kRequestTimeout;
    auto& services = platform::services();
    return services.urlLoader->load(
        std::move(request), services.mainQueue,
        [done = std::move(done)](platform::UrlResult result) { done(answerOf(result)); });
}
}  // namespace

AttributionClient& AttributionClient::shared() {
    return platform::SharedInstance<AttributionClient>::get();
}

void AttributionClient::configure(AttributionConfiguration configuration) {
    configuration_ = std::move(configuration);
    // The developer key is a secret: it is never written out.
    recorder_.record("configure", {{"appStoreId", configuration_.appStoreId},
                                   {"debug", configuration_.debug},
                                   {"waitForTrackingSeconds", configuration_.waitForTrackingSeconds},
                                   {"hasDeveloperKey", !configuration_.developerKey.empty()}});
}

void AttributionClient::start() {
    ++starts_;
    recorder_.record("start", {{"deviceIdentifier", deviceIdentifier()}});
    // Every call is counted and recorded, but only the first in this process, and only with a
    // service address configured, sends requests.
    if (starts_ != 1 || configuration_.serviceAddress.empty()) {
        return;
    }
    // The deep link is resolved once the conversion data has been delivered, so the install time it
    // carries is known when a deep link reports the registration.
    fetchConversionData([this] {
        // The flag is kept in user defaults, so it outlasts the process: the deep link is asked
        // for once per installation, while conversion data is asked for on each process's first
        // start.
        if (!platform::services().userDefaults->boolForKey(kAttributionDeepLinkResolvedKey)) {
            resolveDeepLink();
        }
    });
}

void AttributionClient::fetchConversionData(std::function<void()> then) {
    // The delegate is copied as a weak pointer when the request is made; if it is gone when the
    // answer arrives, no callback is made, but then still runs.
    const auto delegate = configuration_.delegate;
    conversionTask_ = fetch(
        configuration_.serviceAddress + "/conversion?device=" + platform::percentEncode(deviceIdentifier()),
        [this, delegate, then = std::move(then)](Answer answer) {
            recorder_.record("conversionData",
                             {{"data", answer.object.value_or(nullptr)}, {"error", answer.error}});
            if (const auto target = delegate.lock()) {
                if (answer.object) {
                    target->onConversionDataSuccess(*answer.object);
                } else {
                    target->onConversionDataFail(answer.error);
                }
            }
            then();
        });
}

void AttributionClient::resolveDeepLink() {
    const auto delegate = configuration_.delegate;
    deepLinkTask_ = fetch(
        configuration_.serviceAddress + "/deeplink?device=" + platform::percentEncode(deviceIdentifier()),
        [this, delegate](Answer answer) {
            // A result that could not be fetched reaches the delegate as a failure, as the
            // service's own would; the resolution is not repeated either way.
            nlohmann::json result =
                answer.object
                    ? *answer.object
                    : nlohmann::json{{"status", "failure"},
                                     {"error", {{"code", answer.errorCode}, {"message", answer.error}}}};
            auto& defaults = *platform::services().userDefaults;
            // The flag is set and synchronized before the delegate is called, so it is already
            // stored when the delegate runs.
            defaults.setBool(kAttributionDeepLinkResolvedKey, true);
            defaults.synchronize();
            recorder_.record("deepLink", {{"result", result}});
            if (const auto target = delegate.lock()) {
                target->didResolveDeepLink(result);
            }
        });
}

void AttributionClient::logEvent(const std::string& name, const nlohmann::json& values) {
    recorder_.record("event", {{"name", name}, {"values", values}});
}

void AttributionClient::continueUserActivity(const nlohmann::json& activity) {
    recorder_.record("universalLink", {{"activity", activity}});
}

// Looks in three places: the identifier this client already holds, then the one in user defaults
// (an empty stored string counts as none), and only then makes and stores a new one, so later
// processes of the installation read the same value.
const std::string& AttributionClient::deviceIdentifier() {
    if (!deviceId_.empty()) {
        return deviceId_;
    }
    auto& defaults = *platform::services().userDefaults;
    if (auto stored = defaults.stringForKey(kDeviceIdKey); stored && !stored->empty()) {
        deviceId_ = *stored;
        return deviceId_;
    }
    std::random_device rd;
    // The range always gives 19 digits; a clock of 1000 ms and a draw of 1000000000000000000 make
    // "1000-1000000000000000000".
    std::uniform_int_distribution<unsigned long long> digits(1000000000000000000ULL, 9999999999999999999ULL);
    deviceId_ = std::to_string(platform::services().clock->millisecondsSince1970()) + "-" +
                std::to_string(digits(rd));
    defaults.setString(kDeviceIdKey, deviceId_);
    defaults.synchronize();
    return deviceId_;
}

}  // namespace pictavo
