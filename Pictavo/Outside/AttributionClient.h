#pragma once

// Stand-in for the install-attribution service's client: configured at launch with the store
// identifier and developer key from the settings, started on every activation, records the events
// it is given, and has a device identifier that persists for the installation.
//
// Like the real service it reports back: on the first start of each process it fetches the
// conversion data, and on the first start of a fresh installation it resolves the deferred deep
// link, both from the reference server's attribution addresses ("<Attribution>/conversion" and
// "<Attribution>/deeplink", by device identifier). The delegate is called on the main queue.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Outside/EventRecorder.h"
#include "Platform/UrlLoading.h"

namespace pictavo {

// The service's callbacks. A deep-link result is {"status": "found" | "not_found" | "failure",
// "deferred": bool, "click_event": {text: text}, "error": {"code": int, "message": text}}.
class AttributionDelegate {
  public:
    virtual ~AttributionDelegate() = default;
    virtual void onConversionDataSuccess(const nlohmann::json& data) = 0;
    virtual void onConversionDataFail(const std::string& error) = 0;
    virtual void didResolveDeepLink(const nlohmann::json& result) = 0;
};

// Set once the deferred deep link of this installation has been resolved.
inline constexpr const char* kAttributionDeepLinkResolvedKey = "LXAttributionDeepLinkResolved";

struct AttributionConfiguration {
    std::string appStoreId;
    std::string developerKey;
    bool debug = false;
    double waitForTrackingSeconds = 10;
    std::weak_ptr<AttributionDelegate> delegate;
    // "<scheme>://<host>/attribution": where conversion data and deep links come from; "" for none.
    std::string serviceAddress;
};

class AttributionClient {
  public:
    static AttributionClient& shared();

    void configure(AttributionConfiguration configuration);
    const AttributionConfiguration& configuration() const { return configuration_; }
    // Reports the launch.
    void start();
    int starts() const { return starts_; }
    void logEvent(const std::string& name, const nlohmann::json& values);
    // Resolves an opened universal link.
    void continueUserActivity(const nlohmann::json& activity);
    // "<first start in milliseconds>-<random digits>", kept in the application's defaults.
    const std::string& deviceIdentifier();

    EventRecorder& recorder() { return recorder_; }

  private:
    void fetchConversionData(std::function<void()> then);
    void resolveDeepLink();

    AttributionConfiguration configuration_;
    int starts_ = 0;
    std::string deviceId_;
    EventRecorder recorder_{"attribution-events.jsonl"};
    // Requests in flight; dropping them (with this client) cancels them.
    platform::UrlTaskHandle conversionTask_;
    platform::UrlTaskHandle deepLinkTask_;
};

}  // namespace pictavo
