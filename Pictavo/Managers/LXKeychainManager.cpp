/*
 * Gives access to the platform keychain, scoping every item by the keychain service named in
 * LXAppSettings.
 */
#include "Pictavo/Managers/LXKeychainManager.h"

#include "Pictavo/Managers/LXAppSettings.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

LXKeychainManager& LXKeychainManager::shareInstance() {
    return platform::SharedInstance<LXKeychainManager>::get();
}

std::optional<std::string> LXKeychainManager::stringForKey(const std::string& key) const {
    const auto& keychain = platform::services().keychain;
    if (!keychain) {
        return std::nullopt;
    }
    return keychain->read(LXAppSettings::shared().keychainService, key);
}

bool LXKeychainManager::setString(const std::string& value, const std::string& key) {
    const auto& keychain = platform::services().keychain;
    // Without a registered keychain nothing is written and false comes back, the same as for a
    // failed write.
    return keychain && keychain->write(LXAppSettings::shared().keychainService, key, value);
}

}  // namespace pictavo
