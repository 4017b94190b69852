#include "Pictavo/Managers/LXLogEventManager.h"

#include "Pictavo/Managers/LXAccountManager.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Outside/AttributionClient.h"
#include "Pictavo/Outside/MeasurementService.h"
#include "Platform/Services.h"

namespace pictavo {

namespace {

LXLogEventManager::StatsSink& statsSink() {
    static LXLogEventManager::StatsSink sink;
    return sink;
}

const char* trackingStatusName(platform::TrackingStatus status) {
    switch (status) {
        case platform::TrackingStatus::NotDetermined: return "notDetermined";
        case platform::TrackingStatus::Restricted: return "restricted";
        case platform::TrackingStatus::Denied: return "denied";
        case platform::TrackingStatus::Authorized: return "authorized";
    }
    return "NULL";
}

}  // namespace

nlohmann::json LXLogEventManager::commonParameters() {
    auto& account = LXAccountManager::shareInstance();
    const auto& device = *platform::services().device;
    const std::string appLanguage = LXDisplayManager::shareInsance().displayLanguage().abb;
    nlohmann::json common = nlohmann::json::object();
    common["isNew"] = account.userType();
    common["client_IDFA"] = account.IDFA();
    common["deviceLocal"] = account.deviceLoaclCode();
    common["deviceLanguage"] = account.displayLanguageCode();
    common["appLanguage"] = appLanguage.empty() ? std::string("en") : appLanguage;
    common["devicePlatform"] = device.idiom() == platform::Idiom::Phone ? "iPhone" : "iPad";
    common["af_id"] = AttributionClient::shared().deviceIdentifier();
    common["attStatus"] = trackingStatusName(device.trackingStatus());
    common["T1Flag"] = account.marketTier();
    return common;
}

void LXLogEventManager::logEventWithLogName(const std::string& name, const nlohmann::json& parameters) {
    nlohmann::json event = parameters.is_object() ? parameters : nlohmann::json::object();
    const nlohmann::json common = commonParameters();
    for (const auto& [key, value] : common.items()) {
        event[key] = value;
    }
    AttributionClient::shared().logEvent(name, event);
    MeasurementService::shared().logEvent(name, event);
    if (const auto& sink = statsSink()) {
        sink(name, event);
    }
}

void LXLogEventManager::setStatsSink(StatsSink sink) { statsSink() = std::move(sink); }

}  // namespace pictavo
