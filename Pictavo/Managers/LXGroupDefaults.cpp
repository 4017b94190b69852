/*
 * Reads and writes JSON values in the app-group suite, opening the suite afresh for each call from
 * the group name in LXAppSettings.
 */
#include "Pictavo/Managers/LXGroupDefaults.h"

#include "Pictavo/Managers/LXAppSettings.h"
#include "Platform/Services.h"

namespace pictavo {

namespace {
std::shared_ptr<platform::UserDefaults> suite() {
    const auto& open = platform::services().openSuite;
    // Without a registered opener the suite counts as unopenable.
    return open ? open(LXAppSettings::shared().appGroup) : nullptr;
}
}  // namespace

void setGroupDefault(const nlohmann::json& value, const std::string& key) {
    auto defaults = suite();
    if (!defaults) {
        return;
    }
    if (value.is_null()) {
        defaults->removeObject(key);
    } else {
        defaults->setObject(key, value);
    }
    defaults->synchronize();
}

std::optional<nlohmann::json> groupObjectForKey(const std::string& key) {
    auto defaults = suite();
    return defaults ? defaults->objectForKey(key) : std::nullopt;
}

// The default is returned both for a missing key and for a suite that cannot be opened.
nlohmann::json groupObjectForKey(const std::string& key, const nlohmann::json& defaultValue) {
    return groupObjectForKey(key).value_or(defaultValue);
}

}  // namespace pictavo
