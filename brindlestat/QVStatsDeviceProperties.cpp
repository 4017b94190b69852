/*
 * Gathers the device and application facts that each upload's "sdk" entry carries, and keeps a
 * device identifier in the keychain. collected() builds the map once under mutex_, calling
 * deviceIdentifier() along the way, and then returns copies of the cached map, so the arguments of
 * later calls have no effect. deviceIdentifier() reads the keychain group formed from the bundle's
 * identifier prefix. If nothing usable is stored there, it falls back to the vendor identifier or
 * a new UUID and tries to write that back.
 */
#include "brindlestat/QVStatsDeviceProperties.h"

#include "Platform/Console.h"
#include "brindlestat/QVStatsValues.h"

namespace brindlestat {

namespace {

constexpr const char* kSdkVersion = "1.1.0";

}  // namespace

QVStatsDeviceProperties::QVStatsDeviceProperties(platform::Services services)
    : services_(std::move(services)) {}

std::string QVStatsDeviceProperties::deviceIdentifier() const {
    // No main bundle, a missing resource or a non-object document all leave the prefix empty.
    const auto info = services_.mainBundle ? services_.mainBundle->jsonResource("Info.json") : std::nullopt;
    std::string prefix;
    if (info && info->is_object() && info->contains("AppIdentifierPrefix") &&
        (*info)["AppIdentifierPrefix"].is_string()) {
        prefix = (*info)["AppIdentifierPrefix"].get<std::string>();
    }
    // With no prefix the group is just kKeychainGroupSuffix, so every such app reads and writes
    // the same group name.
    const std::string group = prefix + kKeychainGroupSuffix;
    if (services_.keychain) {
        // An empty stored string counts as absent, so a replacement is chosen and written over it.
        if (auto stored = services_.keychain->read(group, kDeviceIdKeychainItem);
            stored && !stored->empty()) {
            return *stored;
        }
    }
    const auto vendor = services_.device->vendorIdentifier();
    // A vendor identifier that is present but empty is treated like a missing one, and a UUID is
    // used.
    const std::string identifier = vendor && !vendor->empty() ? *vendor : services_.device->makeUuid();
    // A failed write is only printed: the identifier is still returned this time, but it is not
    // kept for the next call.
    if (services_.keychain && !services_.keychain->write(group, kDeviceIdKeychainItem, identifier)) {
        platform::print("brindlestat: the device identifier could not be written to the keychain");
    }
    return identifier;
}

nlohmann::json QVStatsDeviceProperties::collected(const std::optional<std::string>& appKey,
                                                  const std::string& sysVersion) {
    // The lock makes the first collection happen once even when several threads call at the same
    // time; later callers get the cached map.
    std::lock_guard lock(mutex_);
    if (!collected_) {
        const auto& device = *services_.device;
        nlohmann::json props = nlohmann::json::object();
        // The advertising identifier is included only while tracking is authorized; otherwise the
        // key is absent, not empty.
        if (device.trackingStatus() == platform::TrackingStatus::Authorized) {
            props["idfa"] = device.advertisingIdentifier();
        }
        if (const auto vendor = device.vendorIdentifier()) {
            props["idfv"] = *vendor;
        }
        if (appKey) {
            props["appKey"] = *appKey;
        }
        const auto info =
            services_.mainBundle ? services_.mainBundle->jsonResource("Info.json") : std::nullopt;
        if (info && info->is_object() && info->contains("CFBundleIdentifier")) {
            // The value is copied as it stands in the document, so it may not be a string.
            props["pkn"] = (*info)["CFBundleIdentifier"];
        }
        // This is "" when there is no main bundle or no short version string.
        props["app_version"] =
            services_.mainBundle ? services_.mainBundle->shortVersionString().value_or("") : "";
        props["device_id"] = deviceIdentifier();
        const auto screen = device.screenSize();
        props["screen"] =
            std::to_string(truncated(screen.width)) + "," + std::to_string(truncated(screen.height));
        props["dn"] = device.marketingName();
        props["nsv"] = kSdkVersion;
        props["mid"] = sysVersion;
        collected_ = std::move(props);
    }
    // Returns a copy, so callers may change their map without touching the cache.
    return *collected_;
}

}  // namespace brindlestat
