/*
 * Builds the settings from the bundle's JSON on the first call to shared() and keeps them in a
 * static slot until resetForTesting clears it; the next call then reads the bundle again. A text
 * field falls back to its built-in value when its key is missing or not a string. A missing bundle
 * or file gives an empty object, so every default applies.
 */
#include "Pictavo/Managers/LXAppSettings.h"

#include <memory>
#include <mutex>

#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

namespace {

std::unique_ptr<LXAppSettings>& slot() {
    static std::unique_ptr<LXAppSettings> settings;
    return settings;
}

std::string text(const nlohmann::json& object, const char* key, const char* fallback) {
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return fallback;
}

}  // namespace

LXAppSettings LXAppSettings::fromJson(const nlohmann::json& settings) {
    LXAppSettings s;
    s.keychainService = text(settings, "keychainService", "com.lumora.pictavo.keychain");
    s.appGroup = text(settings, "appGroup", "group.com.lumora.shared");
    s.analyticsAppKey = text(settings, "analyticsAppKey", "Pictavo_ios");
    // value() is called only on an object, because nlohmann throws for other types; an attribution
    // that is present but not an object leaves its fields at their fallbacks.
    const auto attribution = settings.is_object() ? settings.value("attribution", nlohmann::json::object())
                                                  : nlohmann::json::object();
    s.attributionAppStoreId = text(attribution, "appStoreId", "");
    s.attributionDeveloperKey = text(attribution, "developerKey", "");
    // A missing or non-numeric wait keeps the member's default of 10 seconds.
    if (attribution.is_object() && attribution.contains("waitForTrackingSeconds") &&
        attribution["waitForTrackingSeconds"].is_number()) {
        s.attributionWaitForTrackingSeconds = attribution["waitForTrackingSeconds"].get<double>();
    }
    const auto monitor =
        settings.is_object() ? settings.value("monitor", nlohmann::json::object()) : nlohmann::json::object();
    s.monitorProduct = text(monitor, "product", "Pictavo-iOS");
    s.supportEmail = text(settings, "supportEmail", "support@lumora.app");
    return s;
}

const LXAppSettings& LXAppSettings::shared() {
    auto& s = slot();
    if (!s) {
        static std::once_flag registered;
        // The reset hook is registered once per process, so reloads do not add it again; a
        // reference returned before a reset must not be used after it.
        std::call_once(registered,
                       [] { platform::SharedInstances::registerReset([] { resetForTesting(); }); });
        const auto& bundle = platform::services().mainBundle;
        const auto json = bundle ? bundle->jsonResource("AppSettings.json") : std::nullopt;
        s = std::make_unique<LXAppSettings>(fromJson(json.value_or(nlohmann::json::object())));
    }
    return *s;
}

void LXAppSettings::resetForTesting() {
    slot().reset();
}

std::string LXAppVersion() {
    const auto& bundle = platform::services().mainBundle;
    if (!bundle) {
        return "0.0.0";
    }
    return bundle->shortVersionString().value_or("0.0.0");
}

}  // namespace pictavo
