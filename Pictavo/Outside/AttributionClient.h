#pragma once

// Stand-in for the install-attribution service's client: configured at launch with the store
// identifier and developer key from the settings, started on every activation, records the events
// it is given, and has a device identifier that persists for the installation.

#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Outside/EventRecorder.h"

namespace pictavo {

struct AttributionConfiguration {
    std::string appStoreId;
    std::string developerKey;
    bool debug = false;
    double waitForTrackingSeconds = 10;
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
    AttributionConfiguration configuration_;
    int starts_ = 0;
    std::string deviceId_;
    EventRecorder recorder_{"attribution-events.jsonl"};
};

}  // namespace pictavo
