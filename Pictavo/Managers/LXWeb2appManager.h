#pragma once

// Web-to-app attribution: recognises an installation that came from one of the maker's web landing
// pages (through the attribution service's deferred deep link), remembers it across launches, and
// reports its registration back to the ad network once: for TikTok with a pixel request, for
// Facebook through a hidden copy of the landing page that fires the event in its own script.
//
// Every input arrives on the main queue; the pixel answer is handled there too.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Managers/LXWeb2appLandingPage.h"
#include "Pictavo/Managers/LXWeb2appSource.h"

namespace pictavo {

class LXSessionManager;

// Keys of the application's settings store.
inline constexpr const char* kLXisWeb2appUserKey = "LXisWeb2appUserKey";
inline constexpr const char* kLXhasLogDownloadEventKey = "LXhasLogDownloadEventKey";
inline constexpr const char* kLXWeb2appTtpKey = "LXWeb2appTtpKey";
inline constexpr const char* kLXWeb2appTtclidKey = "LXWeb2appTtclidKey";
inline constexpr const char* kLXWeb2appInstallTimeKey = "LXWeb2appInstallTimeKey";
inline constexpr const char* kLXWeb2appSourceKey = "LXWeb2appSourceKey";
inline constexpr const char* kLXWeb2appBranchKey = "LXWeb2appBranchKey";
inline constexpr const char* kLXWeb2appHtmlKey = "LXWeb2appHtmlKey";

// Paths of the landing pages under the web-pages address.
inline constexpr const char* kLXWeb2appTikTokPage = "inter-web/Lumora/download-tt.html";
inline constexpr const char* kLXWeb2appFacebookPage = "inter-web/Lumora/download-fb.html";
inline constexpr const char* kLXWeb2appCampaignFolder = "inter-web/singup/";

// The last `count` characters of `text` (whole UTF-8 characters), all of it when shorter.
std::string LXWeb2appSuffix(const std::string& text, std::size_t count);

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC, as the attribution service writes its install times, as seconds
// since 1970; nullopt when the text does not follow the pattern or names no real moment.
std::optional<double> LXWeb2appParseInstallTime(const std::string& text);

// A campaign page identifier is taken only as one plain path segment: 1 to 64 letters, digits,
// '-' or '_'. Anything else could change the host, climb folders or add a query to the page's
// address.
bool LXWeb2appIsCampaignPageId(const std::string& id);

// The pixel request's address: `address` with "keyfrom", "branch" and `commonTexts` (name/value
// pairs) as query items; when `address` cannot be parsed, "?keyfrom=...&branch=..." appended.
std::string LXWeb2appPixelUrl(const std::string& address, const std::string& keyfrom,
                              const std::string& branch, const nlohmann::json& commonParameters);

class LXWeb2appManager {
  public:
    LXWeb2appManager();
    ~LXWeb2appManager();
    LXWeb2appManager(const LXWeb2appManager&) = delete;
    LXWeb2appManager& operator=(const LXWeb2appManager&) = delete;

    static LXWeb2appManager& shareInsance();

    // The attribution service's deep-link result: {"status": "found" | "not_found" | "failure",
    // "deferred": bool, "click_event": {...}, "error": {"code": int, "message": text}}.
    void didResolveDeepLink(const nlohmann::json& result);
    // The attribution service's conversion data (a map holding "install_time").
    void onConversionDataSuccess(const nlohmann::json& data);
    // The end of start-up.
    void coldLaunch();
    // The hidden page finished loading (a page of the landing pages' origin).
    void didFinishNavigation();
    // The hidden page could not be loaded: the registration is recorded as reported without it, as a
    // page that never loads is not loaded for it again.
    void didFailNavigation();

    // What makes the hidden page (the bridge web view by default; an empty factory restores it).
    void setLandingPageFactory(LXWeb2appLandingPageFactory factory);
    static void setDefaultLandingPageFactory(LXWeb2appLandingPageFactory factory);

    // State, named as the stored fields are (stored values load on first use).
    bool isWeb2appUser();
    bool hasLogDownloadEvent();
    const std::string& webidLocal();
    const std::string& adclidLocal();
    double installTime();
    LXWeb2appSource source();
    std::string branch();  // "v1" when none is stored
    const std::string& htmlURL();
    const std::string& adclid() const { return adclid_; }
    const std::string& webid() const { return webid_; }
    bool hasLandingPage() const { return webView_ != nullptr; }

  private:
    void configure(const std::string& clickId, const std::string& visitorId, LXWeb2appSource source,
                   const std::optional<std::string>& branch);
    void sendIdentifiers();
    // `toPage`: the Facebook event goes to the hidden page (false when that page failed to load).
    void logCompleteRegistration(bool toPage = true);
    void sendPixel();
    void onPixelAnswer(const nlohmann::json& event, const std::string& branch,
                       const std::optional<nlohmann::json>& answer);
    std::string landingPageUrl(LXWeb2appSource source) const;
    void loadState();
    nlohmann::json identifierParameters() const;

    std::unique_ptr<LXWeb2appLandingPage> webView_;
    std::string adclid_;
    std::string webid_;
    std::unique_ptr<LXSessionManager> pixelClient_;
    LXWeb2appLandingPageFactory factory_;

    bool loaded_ = false;
    bool isWeb2appUser_ = false;
    bool hasLogDownloadEvent_ = false;
    std::string webidLocal_;
    std::string adclidLocal_;
    double installTime_ = 0;
    LXWeb2appSource source_ = LXWeb2appSource::TikTok;
    std::optional<std::string> branch_;
    std::string htmlURL_;
};

}  // namespace pictavo
