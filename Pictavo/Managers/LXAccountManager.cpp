/*
 * Works out and caches the identity values the application reports: the device identifier, the
 * first open time, the user type, the language code and the market tier. Each getter fills its
 * optional member on the first call and returns the cached value after that. The identifier is
 * kept in both the keychain and user defaults. The first open time lives in the group defaults,
 * and the tier lives in user defaults.
 */
#include "Pictavo/Managers/LXAccountManager.h"

#include <algorithm>

#include "Pictavo/Managers/LXGroupDefaults.h"
#include "Pictavo/Managers/LXKeychainManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

namespace {

// The key of the device identifier in both stores; kIDFABindKey records that the keychain value
// has already been copied into user defaults.
constexpr const char* kIDFAKey = "IDFA_KeyChain_v1";
constexpr const char* kIDFABindKey = "LXIDFABindKeyUserDefaultKey";
constexpr const char* kFirstOpenTimeKey = "LXFirstOpenTimeKey";
constexpr const char* kT1FlagKey = "LX_T1Flag_UserDefault_Key_2_3_0";
constexpr double kOneDay = 86400;

// Region code of the current locale, or the locale's identifier when it has none.
std::string localeRegionOrIdentifier() {
    const auto& device = platform::services().device;
    if (!device) {
        return {};
    }
    return device->regionCode().value_or(device->localeIdentifier());
}

// Example: "00000000-0000-0000-0000-000000000000" strips to empty and falls through to the vendor
// identifier, then to a new UUID; any other character keeps the advertising identifier unchanged,
// dashes included.
std::string chooseNewIdentifier() {
    const auto& device = *platform::services().device;
    const std::string advertising = device.advertisingIdentifier();
    std::string stripped = advertising;
    std::erase_if(stripped, [](char c) { return c == '-' || c == '0'; });
    if (!stripped.empty()) {
        return advertising;
    }
    // Tracking not authorised: the advertising identifier is all zeros.
    if (auto vendor = device.vendorIdentifier()) {
        return *vendor;
    }
    return device.makeUuid();
}

}  // namespace

LXAccountManager& LXAccountManager::shareInstance() {
    return platform::SharedInstance<LXAccountManager>::get();
}

// Looks in the keychain, then user defaults, then makes a new identifier, leaving both stores
// holding it; once cached, neither store is read again in this process.
const std::string& LXAccountManager::IDFA() {
    if (idfa_) {
        return *idfa_;
    }
    auto& defaults = *platform::services().userDefaults;
    auto& keychain = LXKeychainManager::shareInstance();
    if (auto stored = keychain.stringForKey(kIDFAKey)) {
        // The keychain copy wins and is mirrored into user defaults only once, guarded by the bind
        // flag.
        if (!defaults.boolForKey(kIDFABindKey)) {
            defaults.setString(kIDFAKey, *stored);
            defaults.setBool(kIDFABindKey, true);
            defaults.synchronize();
        }
        idfa_ = std::move(*stored);
        return *idfa_;
    }
    if (auto fromDefaults = defaults.stringForKey(kIDFAKey)) {
        keychain.setString(*fromDefaults, kIDFAKey);  // a failure is ignored
        idfa_ = std::move(*fromDefaults);
        return *idfa_;
    }
    std::string identifier = chooseNewIdentifier();
    if (!keychain.setString(identifier, kIDFAKey)) {
        platform::print("keychain write of the device identifier failed");
    }
    defaults.setString(kIDFAKey, identifier);
    defaults.setBool(kIDFABindKey, true);
    defaults.synchronize();
    idfa_ = std::move(identifier);
    return *idfa_;
}

double LXAccountManager::firstOpenTime() {
    if (firstOpenTime_) {
        return *firstOpenTime_;
    }
    // The first caller that finds no number in the group store writes the current time and logs
    // the first-open event, so the event fires only while that store is empty.
    const auto stored = groupObjectForKey(kFirstOpenTimeKey);
    if (stored && stored->is_number()) {
        firstOpenTime_ = stored->get<double>();
        return *firstOpenTime_;
    }
    const double now = platform::services().clock->secondsSinceReferenceDate();
    firstOpenTime_ = now;
    setGroupDefault(now, kFirstOpenTimeKey);
    LXLogEventManager::logEventWithLogName("LXFirstOpenTime", nlohmann::json{{"type", now}});
    return *firstOpenTime_;
}

const std::string& LXAccountManager::userType() {
    if (!userType_) {
        const double first = firstOpenTime();
        const double now = platform::services().clock->secondsSinceReferenceDate();
        // Example: first open at 1000 and now 80000 gives 79000 < 86400, so "new"; cached, so the
        // label does not flip while the process runs.
        userType_ = now - first < kOneDay ? "new" : "old";
    }
    return *userType_;
}

std::string LXAccountManager::deviceLoaclCode() const {
    return localeRegionOrIdentifier();
}

const std::string& LXAccountManager::displayLanguageCode() {
    if (!displayLanguageCode_) {
        const auto languages = platform::services().userDefaults->objectForKey("AppleLanguages");
        std::string code = "en";
        // An "AppleLanguages" value that is present but malformed keeps "en"; only an absent key
        // falls back to the device's preferred languages.
        if (languages && languages->is_array() && !languages->empty() && (*languages)[0].is_string()) {
            code = (*languages)[0].get<std::string>();
        } else if (!languages) {
            // The platform fills "AppleLanguages" from the device's preferred languages.
            const auto preferred = platform::services().device->preferredLanguages();
            if (!preferred.empty()) {
                code = preferred.front();
            }
        }
        displayLanguageCode_ = std::move(code);
    }
    return *displayLanguageCode_;
}

const std::string& LXAccountManager::marketTier() {
    if (marketTier_) {
        return *marketTier_;
    }
    auto& defaults = *platform::services().userDefaults;
    if (auto stored = defaults.stringForKey(kT1FlagKey)) {
        // Stored "T_CN" and "T_TH" read as "T2" without rewriting the store; any other stored text
        // is returned as it is.
        marketTier_ = *stored == "T_CN" || *stored == "T_TH" ? std::string("T2") : *stored;
        return *marketTier_;
    }
    // The result of this first computation is stored, so a later locale change does not move the
    // device to another tier.
    const bool t1 = localeRegionOrIdentifier() == "US" || displayLanguageCode() == "en-US";
    marketTier_ = t1 ? "T1" : "T2";
    defaults.setString(kT1FlagKey, *marketTier_);
    defaults.synchronize();
    return *marketTier_;
}

}  // namespace pictavo
