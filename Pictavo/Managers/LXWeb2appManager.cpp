/*
 * Implements web-to-app attribution and its free helpers. State lives in the settings store and is
 * mirrored in members that loadState reads once; every public entry calls it first. A found deep
 * link naming a network, and a cold launch of an already marked user, both end in configure.
 * configure stores the identifiers, then either loads the hidden Facebook page, whose finished
 * load sends the identifiers and then reports, or reports TikTok registration at once with a pixel
 * request. logCompleteRegistration reports only while the stored hasLogDownloadEvent flag is unset
 * and then sets it.
 */
#include "Pictavo/Managers/LXWeb2appManager.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "Pictavo/Managers/LXAccountManager.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Pictavo/Managers/LXWeb2appBridgePage.h"
#include "Platform/Console.h"
#include "Platform/Device.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"
#include "Platform/UrlLoading.h"

namespace pictavo {

using nlohmann::json;

namespace {

constexpr double kReferenceDateOffset = 978307200;  // 2001-01-01 in seconds since 1970
constexpr std::chrono::seconds kLandingPageTimeout{60};
// Identifiers and error messages in log events are cut to their last 30 characters; the pixel
// event text logged after an answer is cut to its last 200.
constexpr std::size_t kIdentifierCut = 30;
constexpr std::size_t kEventTextCut = 200;

// A function-local static, made on first use. The constructor copies it, so
// setDefaultLandingPageFactory affects only managers constructed afterwards.
LXWeb2appLandingPageFactory& defaultFactory() {
    static LXWeb2appLandingPageFactory factory = LXWeb2appMakeBridgePage;
    return factory;
}

// Assumes the services hold a settings store: the pointer is dereferenced without a check.
platform::UserDefaults& defaults() {
    return *platform::services().userDefaults;
}

// A missing value and a non-text value both give an empty string, so they cannot be told apart
// from a stored empty text.
std::string storedText(const char* key) {
    const auto value = defaults().objectForKey(key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Only a stored boolean true counts; a missing value or any other type reads as false.
bool storedBool(const char* key) {
    const auto value = defaults().objectForKey(key);
    return value && value->is_boolean() && value->get<bool>();
}

// Every write is synchronised at once, so the value survives even if the app ends right after.
void store(const char* key, json value) {
    defaults().setObject(key, std::move(value));
    defaults().synchronize();
}

// A click-event value, only when it is a text.
std::optional<std::string> clickText(const json& clickEvent, const char* key) {
    if (!clickEvent.contains(key) || !clickEvent[key].is_string()) {
        return std::nullopt;
    }
    return clickEvent[key].get<std::string>();
}

// Appends a trailing slash so that page paths join as path segments, e.g. ".../web" becomes
// ".../web/". An empty base stays empty.
std::string webPagesBase() {
    std::string base = LXServerConfiger::shareInstance().getServerUrl(LXApiName::WebPages);
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    return base;
}

// A random UUID without its hyphens, e.g. 36 characters become 32. It serves as the pixel event's
// identifier.
std::string eventIdentifier() {
    std::string id = platform::randomUuid();
    std::erase(id, '-');
    return id;
}

}  // namespace

// Example: "héllo" with count 3 gives "llo"; with count 4, the continuation byte of "é" is passed
// without counting, then its lead byte counts, giving "éllo". A count of 0 gives "", and a count
// of at least the character total gives the whole text.
std::string LXWeb2appSuffix(const std::string& text, std::size_t count) {
    // Walk back over `count` characters; continuation bytes (10xxxxxx) belong to the one before.
    std::size_t start = text.size();
    std::size_t characters = 0;
    while (start > 0 && characters < count) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    return text.substr(start);
}

std::optional<double> LXWeb2appParseInstallTime(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    int consumed = 0;
    // Both the total length and the consumed count must be exactly 23. "%2d" would also accept a
    // sign or leading whitespace inside a field, which the later checks rule out.
    if (text.size() != 23 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%n", &year, &month, &day, &hour, &minute,
                    &second, &millis, &consumed) != 7 ||
        consumed != 23) {
        return std::nullopt;
    }
    // The dashes at positions 4 and 7 are checked here; the remaining separator positions are
    // matched by the format's literals.
    for (std::size_t i : {4u, 7u}) {
        if (text[i] != '-') {
            return std::nullopt;
        }
    }
    // Every position except the six separators must be a digit. This rejects "+1" or " 1" in a
    // two-digit field, which sscanf would have read as 1.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16 || i == 19;
        if (!separator && (text[i] < '0' || text[i] > '9')) {
            return std::nullopt;
        }
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // A copy taken before timegm, which normalises the struct in place, so the fields can be
    // compared afterwards.
    const std::tm asGiven = utc;
    const std::time_t seconds = timegm(&utc);
    // timegm moves impossible dates (February 30th, 25 o'clock) to real ones: such a text names no
    // moment.
    if (seconds == static_cast<std::time_t>(-1) || utc.tm_year != asGiven.tm_year ||
        utc.tm_mon != asGiven.tm_mon || utc.tm_mday != asGiven.tm_mday || utc.tm_hour != asGiven.tm_hour ||
        utc.tm_min != asGiven.tm_min || utc.tm_sec != asGiven.tm_sec) {
        return std::nullopt;
    }
    // The milliseconds become a fraction, e.g. a millisecond field of 456 adds 0.456 seconds.
    return static_cast<double>(seconds) + millis / 1000.0;
}

// Example: "spring_24" passes; "../x", "a/b" and "a?b" fail on '.', '/' and '?'; a 65-character
// identifier fails on length.
bool LXWeb2appIsCampaignPageId(const std::string& id) {
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (const char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// The items are keyfrom and branch first, then each string-valued common parameter except those
// two names; non-string values are dropped. They are form-encoded and placed before any fragment,
// after '?' or '&' depending on whether a query exists. For example, ".../t?a=1#f" becomes
// ".../t?a=1&keyfrom=...&branch=...#f". An unparseable address gets the two values appended
// without encoding.
std::string LXWeb2appPixelUrl(const std::string& address, const std::string& keyfrom,
                              const std::string& branch, const json& commonParameters) {
    const auto parts = platform::parseUrl(address);
    if (!parts) {
        return address + "?keyfrom=" + keyfrom + "&branch=" + branch;
    }
    std::vector<std::pair<std::string, std::string>> items{{"keyfrom", keyfrom}, {"branch", branch}};
    if (commonParameters.is_object()) {
        for (const auto& [name, value] : commonParameters.items()) {
            // The common parameters hold "keyfrom" too, with the same value: it is sent once.
            if (value.is_string() && name != "keyfrom" && name != "branch") {
                items.emplace_back(name, value.get<std::string>());
            }
        }
    }
    const auto fragment = address.find('#');
    std::string base = address.substr(0, fragment);
    base += parts->query.empty() ? "?" : "&";
    base += platform::formEncode(items);
    if (fragment != std::string::npos) {
        base += address.substr(fragment);
    }
    return base;
}

LXWeb2appManager::LXWeb2appManager() : factory_(defaultFactory()) {}

LXWeb2appManager::~LXWeb2appManager() = default;

LXWeb2appManager& LXWeb2appManager::shareInsance() {
    return platform::SharedInstance<LXWeb2appManager>::get();
}

void LXWeb2appManager::setLandingPageFactory(LXWeb2appLandingPageFactory factory) {
    factory_ = std::move(factory);
}

void LXWeb2appManager::setDefaultLandingPageFactory(LXWeb2appLandingPageFactory factory) {
    // An empty factory puts the bridge page factory back.
    defaultFactory() = factory ? std::move(factory) : LXWeb2appLandingPageFactory(LXWeb2appMakeBridgePage);
}

// Runs only once per manager; later changes to the store are not reread, so the members are the
// truth afterwards.
void LXWeb2appManager::loadState() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    isWeb2appUser_ = storedBool(kLXisWeb2appUserKey);
    hasLogDownloadEvent_ = storedBool(kLXhasLogDownloadEventKey);
    webidLocal_ = storedText(kLXWeb2appTtpKey);
    adclidLocal_ = storedText(kLXWeb2appTtclidKey);
    const auto installTime = defaults().objectForKey(kLXWeb2appInstallTimeKey);
    // Without a stored install time, the account's first-open time is used, shifted by the offset
    // into seconds since 1970; e.g. a first-open time of 0 gives 978307200.
    installTime_ = installTime && installTime->is_number()
                       ? installTime->get<double>()
                       : LXAccountManager::shareInstance().firstOpenTime() + kReferenceDateOffset;
    const auto source = defaults().objectForKey(kLXWeb2appSourceKey);
    // Only a stored integer 1 reads as Facebook; a missing value or any other value reads as
    // TikTok.
    source_ = source && source->is_number_integer() && source->get<long long>() == 1
                  ? LXWeb2appSource::Facebook
                  : LXWeb2appSource::TikTok;
    const std::string branch = storedText(kLXWeb2appBranchKey);
    // An empty stored branch counts as none, which branch() then reports as "v1".
    branch_ = branch.empty() ? std::nullopt : std::optional<std::string>(branch);
    htmlURL_ = storedText(kLXWeb2appHtmlKey);
}

bool LXWeb2appManager::isWeb2appUser() {
    loadState();
    return isWeb2appUser_;
}

bool LXWeb2appManager::hasLogDownloadEvent() {
    loadState();
    return hasLogDownloadEvent_;
}

const std::string& LXWeb2appManager::webidLocal() {
    loadState();
    return webidLocal_;
}

const std::string& LXWeb2appManager::adclidLocal() {
    loadState();
    return adclidLocal_;
}

double LXWeb2appManager::installTime() {
    loadState();
    return installTime_;
}

LXWeb2appSource LXWeb2appManager::source() {
    loadState();
    return source_;
}

std::string LXWeb2appManager::branch() {
    loadState();
    return branch_.value_or("v1");
}

const std::string& LXWeb2appManager::htmlURL() {
    loadState();
    return htmlURL_;
}

void LXWeb2appManager::didResolveDeepLink(const json& result) {
    loadState();
    // A result that is not an object, or whose status is missing or not a text, is handled as a
    // failure.
    const std::string status = result.is_object() && result.contains("status") && result["status"].is_string()
                                   ? result["status"].get<std::string>()
                                   : std::string("failure");
    // Every status other than "found" and "not_found" takes this failure path too. The error's
    // message is cut to its last 30 characters, and a missing code logs as 0.
    if (status == "failure" || (status != "found" && status != "not_found")) {
        const json error = result.is_object() && result.contains("error") && result["error"].is_object()
                               ? result["error"]
                               : json::object();
        const std::string message = error.contains("message") && error["message"].is_string()
                                        ? error["message"].get<std::string>()
                                        : "";
        const long long code =
            error.contains("code") && error["code"].is_number_integer() ? error["code"].get<long long>() : 0;
        LXLogEventManager::logEventWithLogName(
            "AF_defer_deeplink",
            {{"type", "failure"}, {"value", LXWeb2appSuffix(message, kIdentifierCut)}, {"error_code", code}});
        return;
    }
    if (status == "not_found") {
        platform::print("[AFSDK] Deep link not found");
        LXLogEventManager::logEventWithLogName("AF_defer_deeplink", {{"type", "not found"}});
        return;
    }
    platform::print("[AFSDK] Deep link found");
    LXLogEventManager::logEventWithLogName("AF_defer_deeplink", {{"type", "found"}});
    // "found" is logged before the click event is checked, so a found link without a usable click
    // event is still counted as found.
    if (!result.contains("click_event") || !result["click_event"].is_object()) {
        platform::print("[AFSDK] Could not extract deep link object");
        return;
    }
    const json& clickEvent = result["click_event"];
    const bool deferred =
        result.contains("deferred") && result["deferred"].is_boolean() && result["deferred"].get<bool>();
    platform::print("[AFSDK] DeepLink data is: " +
                    json{{"clickEvent", clickEvent}, {"isDeferred", deferred}}.dump());
    platform::print(deferred ? "[AFSDK] This is a deferred deep link" : "[AFSDK] This is a direct deep link");

    // The sub values map to the click id (sub1), visitor id (sub2), network (sub3), branch (sub4)
    // and campaign page (sub5); non-text values count as missing.
    const std::string clickId = clickText(clickEvent, "deep_link_sub1").value_or("");
    const std::string visitorId = clickText(clickEvent, "deep_link_sub2").value_or("");
    // The "v1" default is used only on the TikTok path; Facebook passes no branch, so configure
    // removes any stored one.
    const std::string branch = clickText(clickEvent, "deep_link_sub4").value_or("v1");
    const auto campaignPage = clickText(clickEvent, "deep_link_sub5");
    const auto network = clickText(clickEvent, "deep_link_sub3");
    // Without a network nothing is configured. A network other than "tiktok" or "facebook" is
    // ignored in the same way.
    if (!network) {
        return;
    }
    if (*network == "tiktok") {
        isWeb2appUser_ = true;
        store(kLXisWeb2appUserKey, true);
        configure(clickId, visitorId, LXWeb2appSource::TikTok, branch);
    } else if (*network == "facebook") {
        // A valid campaign page replaces the fixed Facebook page in configure and is stored for
        // later launches. A refused one leaves htmlURL_ as it was, which may be an earlier stored
        // campaign address.
        if (campaignPage) {
            if (LXWeb2appIsCampaignPageId(*campaignPage)) {
                htmlURL_ = webPagesBase() + kLXWeb2appCampaignFolder + *campaignPage;
                store(kLXWeb2appHtmlKey, htmlURL_);
            } else {
                // The identifier becomes part of an address the page loads: a crafted one could point
                // the page elsewhere, so the fixed landing page is used instead.
                platform::print(
                    "[web2app] campaign page identifier refused, the fixed landing page is used: " +
                    json(*campaignPage).dump(-1, ' ', false, json::error_handler_t::replace));
            }
        }
        // The user is marked and stored before configure, so coldLaunch reconfigures the user on
        // later launches.
        isWeb2appUser_ = true;
        store(kLXisWeb2appUserKey, true);
        configure(clickId, visitorId, LXWeb2appSource::Facebook, std::nullopt);
    }
}

void LXWeb2appManager::onConversionDataSuccess(const json& data) {
    loadState();
    std::optional<double> parsed;
    // A missing, non-text or unparseable install time falls back to the clock's current time. The
    // result is always stored, replacing the first-open fallback from loadState.
    if (data.is_object() && data.contains("install_time") && data["install_time"].is_string()) {
        parsed = LXWeb2appParseInstallTime(data["install_time"].get<std::string>());
    }
    installTime_ = parsed.value_or(platform::services().clock->secondsSince1970());
    store(kLXWeb2appInstallTimeKey, installTime_);
}

void LXWeb2appManager::coldLaunch() {
    loadState();
    // Only a marked user is reconfigured: from the stored identifiers, source and branch. For
    // Facebook this loads the hidden page again on each launch, though registration is reported
    // only once.
    if (!isWeb2appUser_) {
        return;
    }
    configure(adclidLocal_, webidLocal_, source_, branch_);
    platform::print("from web2app configue webview");
    LXLogEventManager::logEventWithLogName("web2app_coollaunch",
                                           {{"type", LXWeb2appSuffix(adclidLocal_, kIdentifierCut)},
                                            {"value", LXWeb2appSuffix(webidLocal_, kIdentifierCut)},
                                            {"value2", LXWeb2appSourceWireName(source_)}});
}

// Writes the identifiers twice: to adclid_/webid_, which the page's "update" event uses and which
// are not stored, and to the stored Local copies, which the pixel and coldLaunch use.
void LXWeb2appManager::configure(const std::string& clickId, const std::string& visitorId,
                                 LXWeb2appSource source, const std::optional<std::string>& branch) {
    loadState();
    source_ = source;
    store(kLXWeb2appSourceKey, static_cast<int>(source));
    adclid_ = clickId;
    webid_ = visitorId;
    // An empty branch counts as none and is removed from the store.
    branch_ = branch && !branch->empty() ? branch : std::nullopt;
    if (branch_) {
        store(kLXWeb2appBranchKey, *branch_);
    } else {
        defaults().removeObject(kLXWeb2appBranchKey);
        defaults().synchronize();
    }
    webidLocal_ = visitorId;
    store(kLXWeb2appTtpKey, visitorId);
    adclidLocal_ = clickId;
    store(kLXWeb2appTtclidKey, clickId);

    if (source == LXWeb2appSource::Facebook) {
        if (factory_) {
            // A new page replaces and destroys any earlier one. The callbacks capture this, which
            // holds because the manager owns the page.
            webView_ = factory_({[this] { didFinishNavigation(); }, [this] { didFailNavigation(); }});
        }
        if (webView_) {
            // The campaign address when one is stored, else the fixed Facebook page, with source 1
            // and the percent-encoded visitor id as its query.
            const std::string page = htmlURL_.empty() ? landingPageUrl(LXWeb2appSource::Facebook) : htmlURL_;
            webView_->load(page + "?source=1&external_id=" + platform::percentEncode(visitorId),
                           kLandingPageTimeout);
        } else {
            platform::print("[web2app] no web view to load the landing page in");
        }
    } else {
        // TikTok has no page to wait for, so registration is reported straight away.
        logCompleteRegistration();
    }
    // "type2" logs the source's fixed landing page, even when a campaign page was loaded.
    LXLogEventManager::logEventWithLogName("web2app_config",
                                           {{"type", visitorId},
                                            {"value", LXWeb2appSuffix(clickId, kIdentifierCut)},
                                            {"value2", LXWeb2appSourceWireName(source)},
                                            {"type2", landingPageUrl(source)}});
}

// The identifiers go first, so the page holds them before it receives the CompleteRegistration
// event.
void LXWeb2appManager::didFinishNavigation() {
    sendIdentifiers();
    logCompleteRegistration();
}

// Marks the registration as reported without sending anything to the page, so a page that never
// loads is not waited on.
void LXWeb2appManager::didFailNavigation() {
    logCompleteRegistration(false);
}

void LXWeb2appManager::sendIdentifiers() {
    if (webView_) {
        // webid_ goes out as fbp or ttp and adclid_ as fbc or ttclid, according to the current
        // source.
        const json arguments = source_ == LXWeb2appSource::Facebook
                                   ? json{{"fbp", webid_}, {"fbc", adclid_}}
                                   : json{{"ttp", webid_}, {"ttclid", adclid_}};
        webView_->sendEvent("update", arguments);
    }
    // Logged even when there is no page to send the event to.
    LXLogEventManager::logEventWithLogName("web2app_update", identifierParameters());
}

json LXWeb2appManager::identifierParameters() const {
    return {{"type", webid_},
            {"value", LXWeb2appSuffix(adclid_, kIdentifierCut)},
            {"value2", LXWeb2appSourceWireName(source_)}};
}

void LXWeb2appManager::logCompleteRegistration(bool toPage) {
    platform::print("🔥 web2app logCompleteRegistrationEvent");
    // The stored flag makes the reporting below run at most once per installation.
    if (hasLogDownloadEvent_) {
        return;
    }
    if (source_ == LXWeb2appSource::Facebook) {
        // With no page, or after a failed load, Facebook sends nothing but is still marked as
        // reported below.
        if (webView_ && toPage) {
            webView_->sendEvent("logEvent", {{"event", "CompleteRegistration"}});
        }
    } else {
        sendPixel();
        LXLogEventManager::logEventWithLogName("web2app_complete_registration_server",
                                               identifierParameters());
    }
    // The flag is set before any pixel answer arrives, so a failed pixel request is not retried.
    hasLogDownloadEvent_ = true;
    store(kLXhasLogDownloadEventKey, true);
    platform::print("====web2app logDownloadEvent");
    LXLogEventManager::logEventWithLogName("web2app_complete_registration", identifierParameters());
}

void LXWeb2appManager::sendPixel() {
    const double now = platform::services().clock->secondsSince1970();
    // Whole days between now and the install time, taken as an absolute value and truncated; e.g.
    // 129600 seconds give 1.
    const auto days = static_cast<long long>(std::fabs(now - installTime_) / 86400);
    const json event = {{"event", "CompleteRegistration"},
                        {"event_time", static_cast<long long>(now)},
                        {"event_id", eventIdentifier()},
                        {"user", {{"ttclid", adclidLocal_}, {"ttp", webidLocal_}}},
                        {"properties", {{"registered_days", days}}}};
    const std::string branch = branch_.value_or("v1");
    const std::string keyfrom = "pictavo." + LXAppVersion() + ".iOS";
    const std::string url =
        LXWeb2appPixelUrl(LXServerConfiger::shareInstance().getServerUrl(LXApiName::EventManagerTT), keyfrom,
                          branch, LXSessionManager::shareInstance().defaultParameters());
    // The pixel has its own client: the shared API client's settings are not the pixel's.
    pixelClient_ = std::make_unique<LXSessionManager>();
    // The body is an array holding the one event. The callbacks capture this and copies of the
    // event and branch, which are needed when the answer is logged.
    pixelClient_->POST(
        url, json::array({event}),
        [this, event, branch](const LXSessionTask&, const std::optional<json>& answer) {
            onPixelAnswer(event, branch, answer);
        },
        [this, event, branch](const LXSessionTask&, const LXSessionError& error) {
            // An answer that arrived but is not JSON is "anything else": nothing is sent for it.
            if (error.code == kLXJsonReadingErrorCode) {
                return;
            }
            LXLogEventManager::logEventWithLogName("log_upload_failure2",
                                                   {{"type", error.description}, {"value", branch}});
        },
        LXRequestOptions::tiktokPixel());
}

void LXWeb2appManager::onPixelAnswer(const json& event, const std::string& branch,
                                     const std::optional<json>& answer) {
    // An answer without a numeric "code" is not logged at all.
    if (!answer || !answer->is_object() || !answer->contains("code") || !(*answer)["code"].is_number()) {
        return;
    }
    // The event is dumped with invalid UTF-8 replaced, then cut to its last 200 characters.
    const json parameters = {
        {"type", LXWeb2appSuffix(event.dump(-1, ' ', false, json::error_handler_t::replace), kEventTextCut)},
        {"value", branch}};
    // Code 0 logs success; any other number logs failure.
    const bool accepted = (*answer)["code"] == 0;
    LXLogEventManager::logEventWithLogName(accepted ? "log_upload_success" : "log_upload_failure",
                                           parameters);
}

// The fixed page path of the source, joined to the slash-terminated web-pages base.
std::string LXWeb2appManager::landingPageUrl(LXWeb2appSource source) const {
    return webPagesBase() +
           (source == LXWeb2appSource::Facebook ? kLXWeb2appFacebookPage : kLXWeb2appTikTokPage);
}

}  // namespace pictavo
