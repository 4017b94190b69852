/*
 * Answers the application's service requests: the store look-up, remote configuration, attribution
 * (conversion and deep link) and fixed web pages read from the www directory.
 * `registerServiceRoutes` makes one shared `ServiceApi` over the server context, and every route's
 * lambda keeps it alive by holding its shared pointer. Look-up and remote configuration return the
 * operator's stored setting when one exists, or a built-in default otherwise. Attribution answers
 * come from the store's per-device entry. The `validate*` functions check the shapes the operator
 * may store before they are saved.
 */
#include "Services.h"

#include <array>
#include <ctime>
#include <fstream>

#include "HttpUtil.h"
#include "Ids.h"
#include "ReferenceServer.h"

namespace refserver {

using nlohmann::json;

namespace {

struct Page {
    const char* path;
    const char* file;
};

// Each entry maps a URL path to a file under `wwwDir`; the route lambdas capture entries by
// reference, which works because the array is static.
constexpr std::array<Page, 4> kPages = {{
    {"/inter-web/Lumora/privacy.html", "inter-web/Lumora/privacy.html"},
    {"/inter-web/Lumora/terms.html", "inter-web/Lumora/terms.html"},
    {"/inter-web/Lumora/download-tt.html", "inter-web/Lumora/download-tt.html"},
    {"/inter-web/Lumora/download-fb.html", "inter-web/Lumora/download-fb.html"},
}};
// Every campaign identifier is served this same file; the identifier is only checked, never used
// to pick a file.
constexpr const char* kCampaignPage = "inter-web/singup/campaign.html";
// The page side of the application's script bridge, which the landing pages load.
constexpr const char* kBridgeScriptPath = "/inter-web/js/jsbridge.js";
constexpr const char* kBridgeScriptFile = "inter-web/js/jsbridge.js";

// The default answer's `trackViewUrl` is built from the request's own base URL, so it points back
// at this server wherever it is reached.
json defaultLookup(const std::string& base) {
    return {{"resultCount", 1},
            {"results",
             {{{"version", "1.0.0"},
               {"releaseNotes", "Bug fixes and performance improvements."},
               {"trackViewUrl", base + "/inter-web/Lumora/download-tt.html"}}}}};
}

// Returns true for an empty object, so an empty `click_event` passes validation.
bool allTexts(const json& object) {
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string()) {
            return false;
        }
    }
    return true;
}

class ServiceApi {
  public:
    explicit ServiceApi(ServerContext& context) : c_(context) {}

    void lookup(const httplib::Request& req, httplib::Response& res) {
        const auto id = queryFields(req).get("id");
        // The identifier must be 1 to 20 ASCII digits: "123" passes, while "", "12a" or a 21-digit
        // string is refused with 400.
        if (!id || id->empty() || id->size() > 20 ||
            id->find_first_not_of("0123456789") != std::string::npos) {
            sendError(res, 400, "\"id\" must be the application's numeric store identifier");
            return;
        }
        const auto stored = c_.store.setting(kLookupSetting);
        // A stored setting takes precedence over the default; the default is built only when
        // nothing is stored.
        sendJson(res, 200, stored ? parseStored(*stored) : defaultLookup(baseUrl(req)));
    }

    void remoteConfig(const httplib::Request&, httplib::Response& res) {
        const auto stored = c_.store.setting(kRemoteConfigSetting);
        sendJson(res, 200, stored ? parseStored(*stored) : defaultRemoteConfig());
    }

    void conversion(const httplib::Request& req, httplib::Response& res) {
        const auto device = deviceOf(req, res);
        if (!device) {
            return;
        }
        // The store's attribution call also gives the device's first-seen time, which the organic
        // answer below reports.
        const auto entry = c_.store.attribution(*device, c_.clock.nowMs());
        if (entry.conversion) {
            sendJson(res, 200, *entry.conversion);
            return;
        }
        // Without an operator-set conversion the device is reported as organic, installed when it
        // was first seen.
        sendJson(res, 200,
                 {{"af_status", "Organic"}, {"install_time", formatInstallTime(entry.firstSeenMs)}});
    }

    void deeplink(const httplib::Request& req, httplib::Response& res) {
        const auto device = deviceOf(req, res);
        if (!device) {
            return;
        }
        const auto entry = c_.store.attribution(*device, c_.clock.nowMs());
        sendJson(res, 200, entry.deeplink ? *entry.deeplink : json{{"status", "not_found"}});
    }

    // Reads the whole file in binary mode and sends it as one body; a missing or unreadable file
    // answers 404 rather than 500.
    void page(const char* file, httplib::Response& res, const char* type = "text/html; charset=utf-8") {
        std::ifstream in(c_.options.wwwDir / file, std::ios::binary);
        if (!in) {
            sendError(res, 404, "no such page");
            return;
        }
        std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        res.set_content(std::move(html), type);
    }

    void campaignPage(const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        // A dot is refused on top of the token check (here with a length bound of 64), so an
        // identifier such as "a.b" answers 404.
        if (!isSafeToken(id, 64) || id.find('.') != std::string::npos) {
            sendError(res, 404, "no such campaign page");
            return;
        }
        page(kCampaignPage, res);
    }

  private:
    // Sends the 400 itself, so callers only return when it gives nothing.
    std::optional<std::string> deviceOf(const httplib::Request& req, httplib::Response& res) {
        const auto device = queryFields(req).get("device");
        if (!device || !isSafeToken(*device)) {
            sendError(res, 400,
                      "\"device\" must be the device identifier (1 to 128 letters, digits or -_.:)");
            return std::nullopt;
        }
        return device;
    }

    ServerContext& c_;
};

}  // namespace

// Checks only that "results" is a list; the entries inside it are not examined.
std::optional<std::string> validateLookupAnswer(const json& answer) {
    if (!answer.is_object() || !answer.contains("results") || !answer["results"].is_array()) {
        return "the look-up answer must be an object with the list \"results\"";
    }
    return std::nullopt;
}

std::optional<std::string> validateRemoteConfig(const json& values) {
    if (!values.is_object()) {
        return "remote configuration must be an object of key to value";
    }
    return std::nullopt;
}

std::optional<std::string> validateConversion(const json& conversion) {
    if (!conversion.is_object()) {
        return "\"conversion\" must be an object";
    }
    return std::nullopt;
}

// Checks run in order, so a "found" status without `click_event` is refused only once
// `click_event`'s own shape has been checked. A "failure" status may carry an `error`, which must
// then have an integer code and a text message.
std::optional<std::string> validateDeeplink(const json& deeplink) {
    if (!deeplink.is_object() || !deeplink.contains("status") || !deeplink["status"].is_string()) {
        return "\"deeplink\" must be an object with the text \"status\"";
    }
    const std::string status = deeplink["status"].get<std::string>();
    if (status != "found" && status != "not_found" && status != "failure") {
        return "\"deeplink\".\"status\" must be found, not_found or failure";
    }
    if (deeplink.contains("deferred") && !deeplink["deferred"].is_boolean()) {
        return "\"deeplink\".\"deferred\" must be true or false";
    }
    if (deeplink.contains("click_event") &&
        (!deeplink["click_event"].is_object() || !allTexts(deeplink["click_event"]))) {
        return "\"deeplink\".\"click_event\" must be an object of texts";
    }
    if (status == "found" && !deeplink.contains("click_event")) {
        return "a found deep link needs \"click_event\"";
    }
    if (deeplink.contains("error")) {
        const json& error = deeplink["error"];
        if (!error.is_object() || !error.contains("code") || !error["code"].is_number_integer() ||
            !error.contains("message") || !error["message"].is_string()) {
            return "\"deeplink\".\"error\" must be an object with the integer \"code\" and the text "
                   "\"message\"";
        }
    }
    return std::nullopt;
}

json defaultRemoteConfig() {
    return {{"iOS_version_update_list", {{"white", {{"1.0.0", true}}}}}};
}

// Splits the milliseconds into whole seconds for `gmtime_r` and a remainder for the fraction: 1500
// gives "1970-01-01 00:00:01.500".
std::string formatInstallTime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

void registerServiceRoutes(Router& router, ServerContext& context) {
    auto api = std::make_shared<ServiceApi>(context);
    router.get("/lookup", [api](const auto& req, auto& res) { api->lookup(req, res); });
    router.get("/remote-config", [api](const auto& req, auto& res) { api->remoteConfig(req, res); });
    router.get("/attribution/conversion", [api](const auto& req, auto& res) { api->conversion(req, res); });
    router.get("/attribution/deeplink", [api](const auto& req, auto& res) { api->deeplink(req, res); });
    for (const auto& page : kPages) {
        // Capturing `page` by reference is valid because it refers to an element of the static
        // `kPages` array, which outlives the server.
        router.get(page.path, [api, &page](const auto&, auto& res) { api->page(page.file, res); });
    }
    router.get(kBridgeScriptPath, [api](const auto&, auto& res) {
        api->page(kBridgeScriptFile, res, "text/javascript; charset=utf-8");
    });
    // The capture group takes one path segment, which `campaignPage` reads as `req.matches[1]`.
    router.get(R"(/inter-web/singup/([^/]+))",
               [api](const auto& req, auto& res) { api->campaignPage(req, res); });
}

}  // namespace refserver
