/*
 * Merges the common parameters into each usage event and fans it out to named sinks. The sinks
 * live in one process-wide, mutex-guarded registry that also holds the attribution identifier
 * callback. Registration and logging may come from any thread: the lock is held only to copy
 * callbacks, which then run unlocked. A shared-instance reset empties the registry.
 */
#include "Pictavo/Managers/LXLogEventManager.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "Pictavo/Managers/LXAccountManager.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

namespace {

struct Sinks {
    std::mutex mutex;
    std::vector<std::pair<std::string, LXLogEventManager::Sink>> named;
    std::function<std::string()> attributionIdentifier;
};

// The reset hook is registered once, on the first use of the registry by any of the functions
// below.
Sinks& sinks() {
    static Sinks s;
    static std::once_flag registered;
    std::call_once(registered, [] {
        platform::SharedInstances::registerReset([] {
            std::lock_guard lock(s.mutex);
            s.named.clear();
            s.attributionIdentifier = nullptr;
        });
    });
    return s;
}

const char* trackingStatusName(platform::TrackingStatus status) {
    switch (status) {
        case platform::TrackingStatus::NotDetermined:
            return "notDetermined";
        case platform::TrackingStatus::Restricted:
            return "restricted";
        case platform::TrackingStatus::Denied:
            return "denied";
        case platform::TrackingStatus::Authorized:
            return "authorized";
    }
    // Reached only for a status value outside the four named cases.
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
    std::function<std::string()> attributionIdentifier;
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        // The callback is copied under the lock and called after the lock is released, so it may
        // itself register or log without deadlocking.
        attributionIdentifier = s.attributionIdentifier;
    }
    common["af_id"] = attributionIdentifier ? attributionIdentifier() : std::string();
    common["attStatus"] = trackingStatusName(device.trackingStatus());
    common["T1Flag"] = account.marketTier();
    return common;
}

void LXLogEventManager::logEventWithLogName(const std::string& name, const nlohmann::json& parameters) {
    // Anything other than an object, null included, starts the event empty.
    nlohmann::json event = parameters.is_object() ? parameters : nlohmann::json::object();
    const nlohmann::json common = commonParameters();
    // Common parameters are written after the caller's, so a caller key such as "isNew" is
    // overwritten.
    for (const auto& [key, value] : common.items()) {
        event[key] = value;
    }
    std::vector<Sink> receivers;
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        // Sinks receive the event in registration order; their names are not passed on.
        for (const auto& [sinkName, sink] : s.named) {
            receivers.push_back(sink);
        }
    }
    // Sinks run outside the lock: one may log an event of its own.
    for (const auto& sink : receivers) {
        sink(name, event);
    }
}

void LXLogEventManager::setSink(const std::string& name, Sink sink) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    auto it =
        std::find_if(s.named.begin(), s.named.end(), [&](const auto& entry) { return entry.first == name; });
    // An empty sink deletes the entry, and a replaced sink keeps its position: after setting "a",
    // then "b", then "a" again, "a" is still called first.
    if (!sink) {
        if (it != s.named.end()) {
            s.named.erase(it);
        }
    } else if (it != s.named.end()) {
        it->second = std::move(sink);
    } else {
        s.named.emplace_back(name, std::move(sink));
    }
}

void LXLogEventManager::setAttributionIdentifier(std::function<std::string()> identifier) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.attributionIdentifier = std::move(identifier);
}

}  // namespace pictavo
