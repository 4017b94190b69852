/*
 * Chooses the display language, keeps the localized-string bundle for it, and gives an attached
 * window the layout direction and the localized names of controls that show no text. The language
 * list is loaded once from the bundle. User defaults hold the chosen code and the device language
 * seen at the last check, so a change of device language can be detected. ensureBundle resolves
 * the bundle lazily on the first lookup, and changeDisplayLanguage switches it and posts a
 * notification.
 */
#include "Pictavo/Managers/LXDisplayManager.h"

#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

namespace {

constexpr const char* kDisplayLanguageResource = "DisplayLanguage.json";

// The names of the controls that show no text, in the current language (see Window::setControlNames).
nlohmann::json controlNames() {
    return {{"back", LXLocalizedString("Back")},
            {"close", LXLocalizedString("Close")},
            {"share", LXLocalizedString("Share")},
            {"delete", LXLocalizedString("Delete")},
            {"removePhoto", LXLocalizedString("Remove Photo")},
            {"takePhoto", LXLocalizedString("Take Photo")},
            {"upFolder", LXLocalizedString("Up One Folder")}};
}

bool isRightToLeftLanguage(const std::string& abb) {
    return abb == "ar" || abb == "ur";
}

std::optional<std::string> storedString(const char* key) {
    const auto& defaults = platform::services().userDefaults;
    return defaults ? defaults->stringForKey(key) : std::nullopt;
}

// Stores `value` under `key` (an empty value removes the key) and writes the store to disk.
void storeString(const char* key, const std::string& value) {
    const auto& defaults = platform::services().userDefaults;
    if (!defaults) {
        return;
    }
    if (value.empty()) {
        defaults->removeObject(key);
    } else {
        defaults->setString(key, value);
    }
    defaults->synchronize();
}

}  // namespace

LXDisplayManager& LXDisplayManager::shareInsance() {
    return platform::SharedInstance<LXDisplayManager>::get();
}

// Example: "zh-Hans-CN" gives "zh-CN" and "pt-BR" gives "pt"; "fr" has no dash, so find returns
// npos and the whole code is kept.
std::string LXDisplayManager::deviceLanguageCode(const std::string& preferredLanguage) {
    if (preferredLanguage.starts_with("zh-Hans")) {
        return "zh-CN";
    }
    if (preferredLanguage.starts_with("zh-Hant")) {
        return "zh-TW";
    }
    return preferredLanguage.substr(0, preferredLanguage.find('-'));
}

// Maps a code to its folder in the main bundle; every code other than these three names its own
// folder.
std::string LXDisplayManager::languageFolderName(const std::string& abb) {
    if (abb == "zh-CN") {
        return "zh-Hans";
    }
    if (abb == "zh-TW") {
        return "zh-Hant";
    }
    if (abb == "vi") {
        return "vi-VN";
    }
    return abb;
}

const std::vector<LXLanguageBaseModel>& LXDisplayManager::languages() {
    if (!languages_) {
        // The list is created before loading. A missing or malformed table, or entries that
        // fromJson rejects, therefore leave a cached list that is not read again.
        languages_.emplace();
        const auto& mainBundle = platform::services().mainBundle;
        const auto table = mainBundle ? mainBundle->jsonResource(kDisplayLanguageResource) : std::nullopt;
        if (table && table->is_object()) {
            // The table's keys are held in ascending order, which is the order of the list.
            for (const auto& entry : table->items()) {
                if (auto language = LXLanguageBaseModel::fromJson(entry.value())) {
                    languages_->push_back(std::move(*language));
                }
            }
        }
    }
    return *languages_;
}

// The pointer refers into the cached list, which is filled only once, so it stays valid for the
// manager's life.
const LXLanguageBaseModel* LXDisplayManager::listedLanguage(const std::string& abb) {
    for (const auto& language : languages()) {
        if (language.abb == abb) {
            return &language;
        }
    }
    return nullptr;
}

LXLanguageBaseModel LXDisplayManager::displayLanguage() {
    if (!displayLanguage_) {
        if (const auto stored = storedString(kMZDisplayLanguageKey)) {
            const auto* language = listedLanguage(*stored);
            // A stored code that is no longer listed falls back to the "en" entry, and to the
            // default language when that is missing too.
            if (!language) {
                language = listedLanguage("en");
            }
            displayLanguage_ = language ? *language : LXLanguageBaseModel::defaultLanguage();
        } else {
            // The check may itself read the current language while changing it; it stores the
            // device language first, so that inner read ends without coming back here.
            auto language = updateUserDisplayLanguage();
            displayLanguage_ = std::move(language);
        }
    }
    return *displayLanguage_;
}

void LXDisplayManager::setDisplayLanguage(LXLanguageBaseModel language) {
    storeString(kMZDisplayLanguageKey, language.abb);
    displayLanguage_ = std::move(language);
}

// Returns the language to show and may switch to it; with no preferred languages it returns the
// default and stores nothing.
LXLanguageBaseModel LXDisplayManager::updateUserDisplayLanguage() {
    const auto& device = platform::services().device;
    const auto preferred = device ? device->preferredLanguages() : std::vector<std::string>{};
    if (preferred.empty()) {
        return LXLanguageBaseModel::defaultLanguage();
    }
    const auto deviceCode = deviceLanguageCode(preferred.front());
    const auto previousCode = storedString(kMZUserPhoneDisplayLanguageKey);

    if (!previousCode) {
        // First check on this installation: remember the device language and choose without
        // switching anything.
        storeString(kMZUserPhoneDisplayLanguageKey, deviceCode);
        std::string chosen = deviceCode;
        // Example: device "ar-SA" gives "ar", which wins over a stored "fr"; device "de" with a
        // stored "fr" keeps "fr".
        if (!isRightToLeftLanguage(deviceCode)) {
            const auto stored = storedString(kMZDisplayLanguageKey);
            if (stored && !isRightToLeftLanguage(*stored)) {
                chosen = *stored;
            }
        }
        if (const auto* language = listedLanguage(chosen)) {
            storeString(kMZDisplayLanguageKey, chosen);
            return *language;
        }
        // An unlisted choice is replaced by English in the store.
        storeString(kMZDisplayLanguageKey, "en");
        return LXLanguageBaseModel::defaultLanguage();
    }

    // An unchanged device language switches nothing.
    if (*previousCode == deviceCode) {
        return LXLanguageBaseModel::defaultLanguage();
    }

    // The device language changed since the last check.
    storeString(kMZUserPhoneDisplayLanguageKey, deviceCode);
    if (const auto* listed = listedLanguage(deviceCode)) {
        const LXLanguageBaseModel language = *listed;
        changeDisplayLanguage(language);
        return language;
    }
    // An unlisted new device language switches only when leaving Arabic: to English, or to an
    // empty model if English is not listed.
    if (*previousCode == "ar") {
        const auto* english = listedLanguage("en");
        const LXLanguageBaseModel language = english ? *english : LXLanguageBaseModel{};
        changeDisplayLanguage(language);
        return language;
    }
    return LXLanguageBaseModel::defaultLanguage();
}

// Returns false and changes nothing unless the code is listed and its folder exists in the main
// bundle.
bool LXDisplayManager::chooseDisplayLanguage(const std::string& abb) {
    const auto* listed = listedLanguage(abb);
    const auto& mainBundle = platform::services().mainBundle;
    if (!listed || !mainBundle || !mainBundle->languageBundle(languageFolderName(abb))) {
        return false;
    }
    const LXLanguageBaseModel language = *listed;
    changeDisplayLanguage(language);
    return true;
}

// Languages are compared by the eng field. The choice is stored before the folder is looked up, so
// a missing folder changes the stored language but leaves the bundle, layout direction, control
// names and notification as they were.
void LXDisplayManager::changeDisplayLanguage(const LXLanguageBaseModel& language) {
    if (language.eng == displayLanguage().eng) {
        return;
    }
    setDisplayLanguage(language);
    const auto& mainBundle = platform::services().mainBundle;
    auto folder = mainBundle ? mainBundle->languageBundle(languageFolderName(language.abb)) : std::nullopt;
    if (!folder) {
        return;
    }
    setRightToLeft(isRightToLeftLanguage(language.abb));
    bundle_ = std::move(*folder);
    bundleResolved_ = true;
    publishControlNames();
    if (const auto& center = platform::services().notificationCenter) {
        center->post(kLXDisplayLanguageChageNotification);
    }
}

// Resolves the bundle once, on first use. The flag is set before the lookup, so a missing main
// bundle is not retried. A language without a folder gets the main bundle itself, and the layout
// direction stays unchanged.
void LXDisplayManager::ensureBundle() {
    if (bundleResolved_) {
        return;
    }
    const auto abb = displayLanguage().abb;
    if (bundleResolved_) {
        // Reading the language switched the bundle already.
        return;
    }
    bundleResolved_ = true;
    const auto& mainBundle = platform::services().mainBundle;
    if (!mainBundle) {
        return;
    }
    if (auto folder = mainBundle->languageBundle(languageFolderName(abb))) {
        bundle_ = std::move(*folder);
        setRightToLeft(isRightToLeftLanguage(abb));
    } else {
        bundle_ = *mainBundle;
    }
    publishControlNames();
}

void LXDisplayManager::publishControlNames() {
    // Only once the bundle is known: attaching a window looks nothing up.
    const auto window = window_.lock();
    // controlNames() localizes through LXLocalizedString, which calls ensureBundle; with the flag
    // already set, that call returns at once.
    if (window && bundleResolved_) {
        window->setControlNames(controlNames());
    }
}

std::optional<platform::Bundle> LXDisplayManager::bundle() {
    ensureBundle();
    return bundle_;
}

// Replaces the bundle outright without touching the stored language or the layout direction.
void LXDisplayManager::setBundle(platform::Bundle bundle) {
    bundle_ = std::move(bundle);
    bundleResolved_ = true;
    publishControlNames();
}

// A text missing from the bundle, or no bundle at all, is shown in English as given.
std::string LXDisplayManager::localizedString(const std::string& english) {
    ensureBundle();
    if (bundle_) {
        if (auto text = bundle_->localizedString(english)) {
            return std::move(*text);
        }
    }
    return english;
}

void LXDisplayManager::setRightToLeft(bool rtl) {
    // Kept so that a window attached later gets the same direction.
    rightToLeft_ = rtl;
    if (const auto window = window_.lock()) {
        window->setRightToLeft(rtl);
    }
}

void LXDisplayManager::attachWindow(std::shared_ptr<platform::ui::Window> window) {
    // The window is held weakly, so the manager does not keep it alive; passing null detaches it.
    window_ = window;
    if (window) {
        window->setRightToLeft(rightToLeft_);
    }
    publishControlNames();
}

std::string LXLocalizedString(const std::string& english) {
    return LXDisplayManager::shareInsance().localizedString(english);
}

}  // namespace pictavo
