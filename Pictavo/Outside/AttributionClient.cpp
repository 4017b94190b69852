#include "Pictavo/Outside/AttributionClient.h"

#include <random>

#include "Pictavo/Core/SharedInstance.h"
#include "Platform/Services.h"

namespace pictavo {

namespace {
constexpr const char* kDeviceIdKey = "LXAttributionDeviceIdentifier";
}

AttributionClient& AttributionClient::shared() {
    return SharedInstance<AttributionClient>::get();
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
}

void AttributionClient::logEvent(const std::string& name, const nlohmann::json& values) {
    recorder_.record("event", {{"name", name}, {"values", values}});
}

void AttributionClient::continueUserActivity(const nlohmann::json& activity) {
    recorder_.record("universalLink", {{"activity", activity}});
}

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
    std::uniform_int_distribution<unsigned long long> digits(1000000000000000000ULL, 9999999999999999999ULL);
    deviceId_ = std::to_string(platform::services().clock->millisecondsSince1970()) + "-" +
                std::to_string(digits(rd));
    defaults.setString(kDeviceIdKey, deviceId_);
    defaults.synchronize();
    return deviceId_;
}

}  // namespace pictavo
