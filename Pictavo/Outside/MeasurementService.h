#pragma once

// Stand-in for the outside analytics, crash-reporting and remote-configuration service: it is
// configured at launch and records the analytics events it is given.

#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Outside/EventRecorder.h"

namespace pictavo {

class MeasurementService {
  public:
    static MeasurementService& shared();

    void configure();
    bool isConfigured() const { return configured_; }
    // Fire-and-forget.
    void logEvent(const std::string& name, const nlohmann::json& parameters);

    EventRecorder& recorder() { return recorder_; }

  private:
    bool configured_ = false;
    EventRecorder recorder_{"analytics-events.jsonl"};
};

}  // namespace pictavo
