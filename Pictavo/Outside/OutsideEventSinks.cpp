/*
 * Connects the event entry point to the attribution and analytics clients. Each sink and the
 * identifier provider look up the shared instance when called, not when registered, so they reach
 * whichever instance is current then; the remote-configuration client is registered only if no
 * other service is.
 */
#include "Pictavo/Outside/OutsideEventSinks.h"

#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Outside/AttributionClient.h"
#include "Pictavo/Outside/MeasurementService.h"
#include "Pictavo/Outside/RemoteConfigClient.h"

namespace pictavo {

void registerOutsideEventSinks() {
    LXLogEventManager::setSink("attribution", [](const std::string& name, const nlohmann::json& parameters) {
        AttributionClient::shared().logEvent(name, parameters);
    });
    LXLogEventManager::setSink("measurement", [](const std::string& name, const nlohmann::json& parameters) {
        MeasurementService::shared().logEvent(name, parameters);
    });
    LXLogEventManager::setAttributionIdentifier(
        [] { return AttributionClient::shared().deviceIdentifier(); });
    RemoteConfigClient::registerAsSharedService();
}

}  // namespace pictavo
