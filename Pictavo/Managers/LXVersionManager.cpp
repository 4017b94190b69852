/*
 * Decides whether the running app must update, may be offered an update, or is left alone, using a
 * white list of versions and the store's lookup answer. checkVersion() reads the configuration
 * once (stored defaults first, then a bundled version.json) and sorts the white list. It then
 * places the running version against that list and may call sendLookup(). The lookup completion
 * goes to lookupAnswered(), which stores the store version, notes, page and region. It then either
 * tells the delegate an update is required or schedules offerUpdate() to show the alert built by
 * updateAlert().
 */
#include "Pictavo/Managers/LXVersionManager.h"

#include <algorithm>
#include <cctype>

#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Platform/Console.h"
#include "Platform/Json.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

namespace {

// The decimal value of a version component as digits without leading zeros: the leading digits of
// the text, "" (zero) when it has none.
std::string componentValue(const std::string& text) {
    // Takes the digit run first, then drops its leading zeros: "007b" gives "7", while "abc" and
    // "000" both give "", which compares as zero.
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    std::size_t begin = 0;
    while (begin < end && text[begin] == '0') {
        ++begin;
    }
    return text.substr(begin, end - begin);
}

// Splits at every dot and yields at least one component: "1.04.0" gives "1", "4", "", and an empty
// text gives a single "".
std::vector<std::string> components(const std::string& version) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = version.find('.', start);
        // When no dot is left, npos used as the length takes the rest of the text.
        parts.push_back(componentValue(version.substr(start, dot == std::string::npos ? dot : dot - start)));
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// A white list of version text to Boolean; null when `configuration` has none of that shape.
nlohmann::json whiteList(const nlohmann::json& configuration) {
    // One non-boolean value rejects the whole list, so {"1.2":true,"1.3":"yes"} gives null and
    // checkVersion() does nothing.
    if (!configuration.is_object() || !configuration.contains("white") ||
        !configuration["white"].is_object()) {
        return nullptr;
    }
    const auto& white = configuration["white"];
    for (const auto& [version, invite] : white.items()) {
        if (!invite.is_boolean()) {
            return nullptr;
        }
    }
    return white;
}

void onMain(platform::Task work) {
    platform::services().mainQueue->async(std::move(work));
}

}  // namespace

LXVersionManager& LXVersionManager::shareInstance() {
    return platform::SharedInstance<LXVersionManager>::get();
}

// Missing trailing components count as zero, so "1.4" equals "1.4.0", and "1.10" is greater than
// "1.9" because "10" has more digits than "9". Text after a component's digits is ignored, so
// "1.4b" equals "1.4".
std::strong_ordering LXVersionManager::compareVersion(const std::string& a, const std::string& b) {
    const auto left = components(a);
    const auto right = components(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::string x = i < left.size() ? left[i] : "";
        const std::string y = i < right.size() ? right[i] : "";
        // Without leading zeros the longer digit text is the larger number.
        if (x.size() != y.size()) {
            return x.size() <=> y.size();
        }
        if (const auto order = x.compare(y); order != 0) {
            return order <=> 0;
        }
    }
    return std::strong_ordering::equal;
}

// The flag is set before reading, so the sources are consulted at most once. A stored dictionary
// wins over the bundled version.json, and when neither is a dictionary the result is an empty
// object with no white list.
const nlohmann::json& LXVersionManager::versionConfiguration() {
    if (configurationRead_) {
        return configuration_;
    }
    configurationRead_ = true;
    auto& services = platform::services();
    if (const auto stored = services.userDefaults->objectForKey(LXVersionWhiteLocalKey);
        stored && stored->is_object()) {
        configuration_ = *stored;
        return configuration_;
    }
    if (const auto shipped =
            services.mainBundle ? services.mainBundle->jsonResource("version.json") : std::nullopt;
        shipped && shipped->is_object()) {
        platform::print("--->ad 下发读取json兜底配置");
        configuration_ = *shipped;
        return configuration_;
    }
    configuration_ = nlohmann::json::object();
    return configuration_;
}

// Replaces whatever was read and marks it as read, so later versionConfiguration() calls never go
// back to the defaults or the bundle.
void LXVersionManager::setVersionConfiguration(nlohmann::json configuration) {
    configurationRead_ = true;
    configuration_ = std::move(configuration);
}

void LXVersionManager::checkVersion() {
    platform::checkMainQueue("LXVersionManager::checkVersion");
    auto white = whiteList(versionConfiguration());
    if (white.is_null()) {
        return;
    }
    white_ = white;
    sortedArray_.clear();
    for (const auto& [version, invite] : white.items()) {
        sortedArray_.push_back(version);
    }
    // Sorted highest first; stable_sort keeps equal versions such as "1.4" and "1.4.0" in the
    // object's key order.
    std::stable_sort(sortedArray_.begin(), sortedArray_.end(),
                     [](const std::string& a, const std::string& b) { return compareVersion(a, b) > 0; });
    if (sortedArray_.empty()) {
        // An empty white list has no highest version to compare with: nothing to decide.
        return;
    }
    const std::string current = LXAppVersion();
    const std::string& highest = sortedArray_.front();
    const bool listed = white.contains(current);
    // With white {"1.3":true,"1.5":false}: "1.5" stops here, and "1.6" stops at the next check as
    // a build above the list. "1.3" sends a lookup that is not forced, while the unlisted "1.2"
    // and "1.4" send forced ones.
    if (listed && compareVersion(current, highest) == 0) {
        platform::print("最新版本");
        return;
    }
    if (!listed && compareVersion(current, highest) > 0) {
        platform::print("比whiteList中最高版本还高，可能是开发版本。忽略");
        return;
    }
    if (!listed) {
        // Listing is by exact text: an operator who wrote the running version another way (1.4.0 for
        // 1.4) forces an update on it. Say so, since the configuration alone decides.
        for (const auto& version : sortedArray_) {
            if (compareVersion(version, current) == 0) {
                platform::print("version check: the running version \"" + current +
                                "\" is not listed; the white list holds \"" + version +
                                "\", the same version written differently, so the update is forced");
            }
        }
    }
    // Forced means the running version is absent from the list; a listed but older version only
    // gets an optional offer.
    sendLookup(!listed);
}

void LXVersionManager::sendLookup(bool forced) {
    auto& services = platform::services();
    platform::UrlRequest request;
    // The store id is percent-encoded and appended as the only query parameter.
    request.url = LXServerConfiger::shareInstance().getServerUrl(LXApiName::StoreLookup) +
                  "?id=" + platform::percentEncode(LXAppSettings::shared().attributionAppStoreId);
    // Neither a local nor a remote cache may answer.
    request.headers.set("Cache-Control", "no-cache");
    request.headers.set("Pragma", "no-cache");
    // The seconds constant is converted to whole milliseconds, and any smaller fraction is
    // truncated.
    request.timeout = std::chrono::milliseconds(static_cast<long long>(kLookupTimeoutSeconds * 1000));
    std::weak_ptr<LXVersionManager> weak = weak_from_this();
    // The handle stays in lookup_ until the completion clears it. The completion holds only a weak
    // reference, so a destroyed manager ignores the answer.
    lookup_ = services.urlLoader->load(std::move(request), services.mainQueue,
                                       [weak, forced](platform::UrlResult result) {
                                           if (auto self = weak.lock()) {
                                               self->lookup_.reset();
                                               self->lookupAnswered(result, forced);
                                           }
                                       });
}

// Reads a two-letter region from the first path segment: "/us/app/x" and "/us" give "US", while
// "/usa/app" and "/1a/app" give nothing.
std::optional<std::string> LXVersionManager::storeRegionOfPage(const std::string& pageUrl) {
    const auto parts = platform::parseUrl(pageUrl);
    if (!parts || parts->path.size() < 3 || parts->path[0] != '/' ||
        (parts->path.size() > 3 && parts->path[3] != '/')) {
        return std::nullopt;
    }
    std::string region = parts->path.substr(1, 2);
    for (char& c : region) {
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return region;
}

void LXVersionManager::lookupAnswered(const platform::UrlResult& result, bool forced) {
    // Transport errors and empty bodies are dropped silently; no handler or delegate hears of
    // them.
    if (result.error || result.body.empty()) {
        return;
    }
    const auto answer = platform::parseJson(result.body);
    // The answer must be an object whose "results" array starts with an object; otherwise nothing
    // is stored.
    if (!answer.is_object() || !answer.contains("results") || !answer["results"].is_array() ||
        answer["results"].empty() || !answer["results"][0].is_object()) {
        return;
    }
    const auto& first = answer["results"][0];
    // All three fields must be strings before any is stored, so a partial answer leaves the
    // earlier values as they were.
    for (const char* field : {"version", "releaseNotes", "trackViewUrl"}) {
        if (!first.contains(field) || !first[field].is_string()) {
            return;
        }
    }
    lastVersion_ = first["version"].get<std::string>();
    releaseNotes_ = first["releaseNotes"].get<std::string>();
    storeUrl_ = first["trackViewUrl"].get<std::string>();
    if (const auto region = storeRegionOfPage(storeUrl_)) {
        auto& defaults = *platform::services().userDefaults;
        // Written only when it differs, so a repeated check with the same region does not write
        // the defaults again.
        if (defaults.stringForKey(kLXAppStoreRegionCodeKey) != *region) {
            defaults.setString(kLXAppStoreRegionCodeKey, *region);
            defaults.synchronize();
        }
    }
    if (forced) {
        // The delegate is captured as a weak pointer, so a delegate that is gone by the time the
        // main queue runs this gets nothing.
        onMain([delegate = delegate_, url = storeUrl_] {
            if (const auto shown = delegate.lock()) {
                shown->versionManagerRequiresUpdate(url);
            }
        });
        return;
    }
    // An offer needs the store's version listed as true. A false entry, an unlisted version or a
    // version the user skipped earlier produces no offer.
    const bool invited = white_.contains(lastVersion_) && white_[lastVersion_].get<bool>();
    const auto skipped = platform::services().userDefaults->stringForKey(kLXSkipVersionKey);
    if (invited && skipped != lastVersion_) {
        std::weak_ptr<LXVersionManager> weak = weak_from_this();
        onMain([weak] {
            if (auto self = weak.lock()) {
                self->offerUpdate();
            }
        });
    }
}

// The title is the localised text with the version appended directly. "Update" opens the store
// page, and "Skip" saves the version under the skip key, which lookupAnswered() checks to suppress
// the same offer.
platform::ui::Alert LXVersionManager::updateAlert(const std::string& version, const std::string& releaseNotes,
                                                  const std::string& storeUrl) {
    platform::ui::Alert alert;
    alert.title = LXLocalizedString("New Version") + version;
    alert.message = releaseNotes;
    alert.actions.push_back({LXLocalizedString("Update"), platform::ui::AlertActionStyle::Default,
                             [storeUrl] { platform::services().urlOpener->open(storeUrl, {}); }});
    alert.actions.push_back({LXLocalizedString("Skip"), platform::ui::AlertActionStyle::Cancel, [version] {
                                 auto& defaults = *platform::services().userDefaults;
                                 defaults.setString(kLXSkipVersionKey, version);
                                 defaults.synchronize();
                             }});
    return alert;
}

// Nothing is shown when the delegate is gone; the alert uses the values stored by the last lookup
// answer.
void LXVersionManager::offerUpdate() {
    if (const auto delegate = delegate_.lock()) {
        delegate->versionManagerOffersUpdate(updateAlert(lastVersion_, releaseNotes_, storeUrl_));
    }
}

}  // namespace pictavo
