/*
 * Marks the service configured and records the configuration and each analytics event, name and
 * parameters together, in its recorder's file.
 */
#include "Pictavo/Outside/MeasurementService.h"

#include "Platform/SharedInstance.h"

namespace pictavo {

MeasurementService& MeasurementService::shared() {
    return platform::SharedInstance<MeasurementService>::get();
}

void MeasurementService::configure() {
    configured_ = true;
    recorder_.record("configure");
}

void MeasurementService::logEvent(const std::string& name, const nlohmann::json& parameters) {
    recorder_.record("event", {{"name", name}, {"parameters", parameters}});
}

}  // namespace pictavo
