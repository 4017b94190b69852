#pragma once

// Decides after each remote-configuration fetch whether the running version must be replaced (the
// forced-update screen), may be replaced (an optional prompt the user can skip) or needs nothing,
// from the version configuration's white list and the store's latest version. Main queue only.
//
// Version configuration: {"white": {"<dotted version>": <invite to move to it>, ...}}, from the
// defaults ("LXVersionWhiteLocalKey"), else the shipped "version.json", else empty.
//
// The manager decides; its delegate (the application delegate) shows what it decided.

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/UrlLoading.h"
#include "Platform/ui/Window.h"

namespace pictavo {

// Told on the main queue what a check decided.
class LXVersionManagerDelegate {
  public:
    virtual ~LXVersionManagerDelegate() = default;
    // The running version may no longer be used: the forced-update screen, with the store page
    // `storeUrl`, replaces whatever is shown.
    virtual void versionManagerRequiresUpdate(const std::string& storeUrl) = 0;
    // A newer version is offered: `prompt` (updateAlert's) lets the user update or skip it.
    virtual void versionManagerOffersUpdate(platform::ui::Alert prompt) = 0;
};

class LXVersionManager : public std::enable_shared_from_this<LXVersionManager> {
  public:
    static constexpr const char* LXVersionWhiteLocalKey = "LXVersionWhiteLocalKey";
    static constexpr const char* kLXSkipVersionKey = "kLXSkipVersionKey";
    // User defaults: the store's region code ("TH"), learnt from the look-up's store page address.
    static constexpr const char* kLXAppStoreRegionCodeKey = "LXAppStoreRegionCode";
    static constexpr double kLookupTimeoutSeconds = 10;

    static LXVersionManager& shareInstance();

    // The held configuration, read on first use.
    const nlohmann::json& versionConfiguration();
    void setVersionConfiguration(nlohmann::json configuration);

    // Who shows the check's outcome; held weakly. Without one, a check decides and shows nothing.
    void setDelegate(std::weak_ptr<LXVersionManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The check: may ask the store and then tell the delegate to show the forced screen or the
    // optional prompt.
    void checkVersion();

    // Compares dotted decimal versions component by component; a missing or unparseable component
    // counts as 0, so "1.4" equals "1.4.0" and "1.10" is newer than "1.9". Components of any length
    // compare by value.
    static std::strong_ordering compareVersion(const std::string& a, const std::string& b);

    // The region of a store page address: its first path segment when that is two letters, upper
    // case ("https://apps.apple.com/th/app/lumora/id1" gives "TH"); nullopt otherwise.
    static std::optional<std::string> storeRegionOfPage(const std::string& pageUrl);

    // The optional update prompt: "Update" opens `storeUrl`, "Skip" remembers `version`.
    static platform::ui::Alert updateAlert(const std::string& version, const std::string& releaseNotes,
                                           const std::string& storeUrl);

    const std::vector<std::string>& sortedArray() const { return sortedArray_; }
    const std::string& lastVersion() const { return lastVersion_; }
    const std::string& releaseNotes() const { return releaseNotes_; }
    const std::string& storeUrl() const { return storeUrl_; }
    // True while a store look-up is on its way.
    bool lookupInFlight() const { return lookup_ != nullptr; }

  private:
    void sendLookup(bool forced);
    void lookupAnswered(const platform::UrlResult& result, bool forced);
    void offerUpdate();

    bool configurationRead_ = false;
    nlohmann::json configuration_ = nlohmann::json::object();
    nlohmann::json white_ = nlohmann::json::object();  // of the last check
    std::vector<std::string> sortedArray_;
    std::string lastVersion_;
    std::string releaseNotes_;
    std::string storeUrl_;
    platform::UrlTaskHandle lookup_;
    std::weak_ptr<LXVersionManagerDelegate> delegate_;
};

}  // namespace pictavo
