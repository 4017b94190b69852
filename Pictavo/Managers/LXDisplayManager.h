#pragma once

// The display language: chosen from the device's preferred language with a remembered choice,
// providing the bundle every visible text is looked up in and the layout direction of the views.
//
// Confined to the main queue: every read and change happens there (toasts asked for on other
// threads look their texts up once they reach the main queue), so its lazily computed values need
// no lock.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/Managers/LXLanguageBaseModel.h"
#include "Platform/Storage.h"
#include "Platform/ui/Window.h"

namespace pictavo {

// Posted (no object) after the device-language check has changed the display language.
inline constexpr const char* kLXDisplayLanguageChageNotification = "LXDisplayLanguageChageNotification";
// `abb` of the chosen display language.
inline constexpr const char* kMZDisplayLanguageKey = "MZDisplayLanguageKey";
// The device language code seen at the last check.
inline constexpr const char* kMZUserPhoneDisplayLanguageKey = "MZUserPhoneDisplayLanguageKey";

class LXDisplayManager {
  public:
    static LXDisplayManager& shareInsance();

    // The current language, computed on first read: the stored choice when there is one (or the
    // listed "en", or the default language), otherwise the result of updateUserDisplayLanguage().
    LXLanguageBaseModel displayLanguage();
    // Replaces the current language and stores its `abb` (an empty `abb` removes the stored choice);
    // neither switches the bundle nor posts.
    void setDisplayLanguage(LXLanguageBaseModel language);

    // The bundle texts are looked up in. Resolved on first use from the current language's folder
    // (which also sets the layout direction), else the application's main bundle. nullopt only
    // when the platform has no main bundle installed.
    std::optional<platform::Bundle> bundle();
    void setBundle(platform::Bundle bundle);

    // The user's choice of display language (the More tab): makes the listed language `abb` current,
    // stores it, switches the bundle and the layout direction and posts the change notification.
    // False for a language that is not listed or has no string table; true (nothing posted) for the
    // current one.
    bool chooseDisplayLanguage(const std::string& abb);

    // Re-checks the device's preferred language (called once at every launch) and returns a
    // language; switches the display language when the device language has changed since the
    // last check.
    LXLanguageBaseModel updateUserDisplayLanguage();

    // The listed languages, ordered by their table keys; empty without a readable table.
    const std::vector<LXLanguageBaseModel>& languages();

    // `english` translated in the current bundle; `english` itself when untranslated.
    std::string localizedString(const std::string& english);

    // The layout direction of the views: right-to-left for "ar" and "ur" once their folder was
    // taken as the bundle.
    bool isRightToLeft() const { return rightToLeft_; }
    // The window whose layout direction follows the display language. The current direction is
    // applied at once and every later change is applied too. The window is not kept alive.
    void attachWindow(std::shared_ptr<platform::ui::Window> window);

    // The device language code of a preferred-language entry: "zh-Hans..." gives "zh-CN",
    // "zh-Hant..." gives "zh-TW", anything else its part before the first "-".
    static std::string deviceLanguageCode(const std::string& preferredLanguage);
    // The per-language folder of a language code ("zh-CN" -> "zh-Hans", "zh-TW" -> "zh-Hant",
    // "vi" -> "vi-VN", others unchanged).
    static std::string languageFolderName(const std::string& abb);

  private:
    const LXLanguageBaseModel* listedLanguage(const std::string& abb);
    // Makes `language` current, switching the bundle and direction when its folder exists.
    void changeDisplayLanguage(const LXLanguageBaseModel& language);
    void ensureBundle();
    void setRightToLeft(bool rtl);
    // Gives the attached window the names of the controls without text, in the current bundle.
    void publishControlNames();

    std::optional<std::vector<LXLanguageBaseModel>> languages_;
    std::optional<LXLanguageBaseModel> displayLanguage_;
    std::optional<platform::Bundle> bundle_;
    bool bundleResolved_ = false;
    bool rightToLeft_ = false;
    std::weak_ptr<platform::ui::Window> window_;
};

// Looks an English text up in the current display language; the text itself when untranslated.
std::string LXLocalizedString(const std::string& english);

// Tips shared by several screens.
inline constexpr const char* kLXCopiedText = "Copied";
inline constexpr const char* kLXNoViewerText = "No app could open the photo.";

}  // namespace pictavo
