// The operator's endpoints (loopback callers only): inspection of what arrived, failure switches, and
// the answers the operator sets.

#include <charconv>

#include "HttpUtil.h"
#include "Ids.h"
#include "ReferenceServer.h"
#include "Services.h"
#include "Telemetry.h"

namespace refserver {

using nlohmann::json;

namespace {

// On a parse failure the 400 answer is already sent and nullopt is returned, so each caller simply
// returns.
std::optional<json> jsonBody(const httplib::Request& req, httplib::Response& res) {
    auto body = parseJson(req.body);
    if (!body) {
        sendError(res, 400, "the body must be JSON (nested at most 64 deep)");
    }
    return body;
}

// Reads a non-negative integer query item; false (answer sent) when malformed.
bool queryNumber(const Fields& fields, const char* name, std::int64_t& out, httplib::Response& res) {
    const auto value = fields.get(name);
    // An absent item leaves out unchanged and counts as success, so the ListQuery default stays.
    if (!value) {
        return true;
    }
    std::int64_t parsed = 0;
    // The end check rejects trailing text such as "12x"; "-3" parses but fails the sign test. A
    // value too large for int64 gives result_out_of_range and is rejected.
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), parsed);
    if (ec != std::errc() || end != value->data() + value->size() || parsed < 0) {
        sendError(res, 400, "\"" + std::string(name) + "\" must be a non-negative integer");
        return false;
    }
    out = parsed;
    return true;
}

// Reads the cursor named afterName and "limit". The first malformed item sends its 400 and stops,
// so a request gets at most one error answer.
std::optional<ListQuery> listQuery(const Fields& fields, const char* afterName, httplib::Response& res) {
    ListQuery query;
    if (!queryNumber(fields, afterName, query.after, res) ||
        !queryNumber(fields, "limit", query.limit, res)) {
        return std::nullopt;
    }
    return query;
}

class AdminApi {
  public:
    explicit AdminApi(ServerContext& context) : c_(context) {}

    void analytics(const httplib::Request& req, httplib::Response& res) {
        const Fields fields = queryFields(req);
        const auto batches = listQuery(fields, "afterBatch", res);
        // The second page is parsed only when the first succeeded, so its error answer cannot
        // follow another. The same "limit" item applies to both levels.
        const auto records = batches ? listQuery(fields, "afterRecord", res) : std::nullopt;
        if (!records) {
            return;
        }
        // Log batches, filtered by the "event" item; the filter is an empty string when the item
        // is absent.
        sendData(res, batchListing(c_.store, BatchKind::Log, *batches, *records,
                                   fields.get("event").value_or("")));
    }

    void monitor(const httplib::Request& req, httplib::Response& res) {
        const Fields fields = queryFields(req);
        const auto batches = listQuery(fields, "afterBatch", res);
        const auto events = batches ? listQuery(fields, "afterEvent", res) : std::nullopt;
        if (!events) {
            return;
        }
        // Monitor batches, filtered by the "api" item in the same way.
        sendData(res, batchListing(c_.store, BatchKind::Monitor, *batches, *events,
                                   fields.get("api").value_or("")));
    }

    void pixel(const httplib::Request& req, httplib::Response& res) {
        const auto page = listQuery(queryFields(req), "after", res);
        if (page) {
            sendData(res, {{"events", pixelEventsToJson(c_.store.listPixelEvents(*page))}});
        }
    }

    void deviceReports(const httplib::Request& req, httplib::Response& res) {
        const auto page = listQuery(queryFields(req), "after", res);
        if (page) {
            sendData(res, {{"reports", deviceReportsToJson(c_.store.listDeviceReports(*page))}});
        }
    }

    void tasks(const httplib::Request& req, httplib::Response& res) {
        const Fields fields = queryFields(req);
        const auto page = listQuery(fields, "after", res);
        if (!page) {
            return;
        }
        // An empty string when no "device" item is given.
        const std::string device = fields.get("device").value_or("");
        const auto tasks = c_.store.listTasks(device, *page);
        json rows = tasksToJson(tasks);
        // One instant is captured so that every row's status is judged against the same time.
        // rows[i] is taken to be the row for tasks[i].
        const std::int64_t now = c_.clock.nowMs();
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            rows[i]["processStatus"] = taskStatus(tasks[i], now);
        }
        // The task and file counts are store totals, taken without the device filter or the page.
        sendData(res, {{"tasks", rows}, {"count", c_.store.taskCount()}, {"files", c_.store.fileCount()}});
    }

    void faults(const httplib::Request&, httplib::Response& res) {
        sendData(res, {{"faults", c_.faults.list()}});
    }

    void setFault(const httplib::Request& req, httplib::Response& res) {
        const auto body = jsonBody(req, res);
        if (!body) {
            return;
        }
        // Yields either an error message or a FaultChange. On an error nothing is applied.
        const auto change = parseFaultChange(*body);
        if (const auto* error = std::get_if<std::string>(&change)) {
            sendError(res, 400, *error);
            return;
        }
        c_.faults.apply(std::get<FaultChange>(change));
        // Answers with the full list after the change, not just the change.
        sendData(res, {{"faults", c_.faults.list()}});
    }

    void clearFaults(const httplib::Request&, httplib::Response& res) {
        c_.faults.clear();
        // Answers with a literal empty array rather than reading the list back.
        sendData(res, {{"faults", json::array()}});
    }

    void attribution(const httplib::Request& req, httplib::Response& res) {
        const auto body = jsonBody(req, res);
        if (!body) {
            return;
        }
        // is_object is checked first, so the lookups run only on an object. The device must be a
        // string that passes isSafeToken.
        if (!body->is_object() || !body->contains("device") || !(*body)["device"].is_string() ||
            !isSafeToken((*body)["device"].get<std::string>())) {
            sendError(res, 400,
                      "\"device\" must be the device identifier (1 to 128 letters, digits or -_.:)");
            return;
        }
        std::optional<json> conversion;
        std::optional<json> deeplink;
        // Each optional part is validated only when present, and the first invalid part ends the
        // request before anything is stored.
        if (body->contains("conversion")) {
            if (auto error = validateConversion((*body)["conversion"])) {
                sendError(res, 400, *error);
                return;
            }
            conversion = (*body)["conversion"];
        }
        if (body->contains("deeplink")) {
            if (auto error = validateDeeplink((*body)["deeplink"])) {
                sendError(res, 400, *error);
                return;
            }
            deeplink = (*body)["deeplink"];
        }
        // A body with neither part is refused rather than stored as an empty change.
        if (!conversion && !deeplink) {
            sendError(res, 400, "give \"conversion\", \"deeplink\" or both");
            return;
        }
        const std::string device = (*body)["device"].get<std::string>();
        if (!c_.store.setAttribution(device, conversion, deeplink, c_.clock.nowMs())) {
            sendError(res, 500, "the attribution could not be stored");
            return;
        }
        // The answer is read back from the store rather than echoed from the request. A part the
        // entry lacks is sent as JSON null.
        const auto entry = c_.store.attribution(device, c_.clock.nowMs());
        sendData(res, {{"device", device},
                       {"conversion", entry.conversion.value_or(json())},
                       {"deeplink", entry.deeplink.value_or(json())}});
    }

    void setLookup(const httplib::Request& req, httplib::Response& res) {
        setJsonSetting(req, res, kLookupSetting, validateLookupAnswer);
    }

    void setRemoteConfig(const httplib::Request& req, httplib::Response& res) {
        setJsonSetting(req, res, kRemoteConfigSetting, validateRemoteConfig);
    }

    void setCatalogue(const httplib::Request& req, httplib::Response& res) {
        const auto body = jsonBody(req, res);
        if (!body) {
            return;
        }
        // replace returns an error message when the body is refused. Otherwise the answer shows
        // the catalogue as it now stands, built for this request's base URL.
        if (auto error = c_.catalogue.replace(*body)) {
            sendError(res, 400, *error);
            return;
        }
        sendData(res, c_.catalogue.answer(baseUrl(req), 1000));
    }

    void purge(const httplib::Request&, httplib::Response& res) {
        const PurgeReport report = c_.generation.purge();
        sendData(res, {{"tasks", report.tasks}, {"files", report.files}, {"telemetry", report.telemetry}});
    }

    void stageSeconds(const httplib::Request& req, httplib::Response& res) {
        const auto body = jsonBody(req, res);
        if (!body) {
            return;
        }
        // The bounds 0 and 3600 are inclusive.
        if (!body->is_object() || !body->contains("seconds") || !(*body)["seconds"].is_number() ||
            (*body)["seconds"].get<double>() < 0 || (*body)["seconds"].get<double>() > 3600) {
            sendError(res, 400, "\"seconds\" must be a number from 0 to 3600");
            return;
        }
        const double seconds = (*body)["seconds"].get<double>();
        // Converted to milliseconds with truncation: 1.5 becomes 1500 and 0.0004 becomes 0.
        c_.generation.setStageMs(static_cast<std::int64_t>(seconds * 1000.0));
        sendData(res, {{"seconds", seconds}});
    }

    void worker(const httplib::Request& req, httplib::Response& res) {
        const auto body = jsonBody(req, res);
        if (!body) {
            return;
        }
        if (!body->is_object() || !body->contains("paused") || !(*body)["paused"].is_boolean()) {
            sendError(res, 400, "\"paused\" must be true or false");
            return;
        }
        c_.generation.setPaused((*body)["paused"].get<bool>());
        // Echoes the boolean as sent.
        sendData(res, {{"paused", (*body)["paused"]}});
    }

  private:
    // The common flow for stored JSON settings: parse, validate (an optional error message, where
    // empty means valid), store the serialized body under key, then echo the body. A body that
    // fails validation is never stored.
    template <class Validate>
    void setJsonSetting(const httplib::Request& req, httplib::Response& res, const char* key,
                        Validate validate) {
        const auto body = jsonBody(req, res);
        if (!body) {
            return;
        }
        if (auto error = validate(*body)) {
            sendError(res, 400, *error);
            return;
        }
        // Stored as dumped JSON text; a store failure answers 500.
        if (!c_.store.setSetting(key, dumpJson(*body))) {
            sendError(res, 500, "the value could not be stored");
            return;
        }
        sendData(res, *body);
    }

    // A reference only, so the context must outlive every registered handler.
    ServerContext& c_;
};

}  // namespace

void registerAdminRoutes(Router& router, ServerContext& context) {
    // One AdminApi owned by a shared_ptr that every handler captures. It lives as long as the
    // router keeps any of them.
    auto api = std::make_shared<AdminApi>(context);
    router.adminGet("/admin/analytics", [api](const auto& req, auto& res) { api->analytics(req, res); });
    router.adminGet("/admin/monitor", [api](const auto& req, auto& res) { api->monitor(req, res); });
    router.adminGet("/admin/pixel", [api](const auto& req, auto& res) { api->pixel(req, res); });
    router.adminGet("/admin/device-reports",
                    [api](const auto& req, auto& res) { api->deviceReports(req, res); });
    router.adminGet("/admin/tasks", [api](const auto& req, auto& res) { api->tasks(req, res); });
    router.adminGet("/admin/faults", [api](const auto& req, auto& res) { api->faults(req, res); });
    // /admin/faults answers GET with the list, POST with a change and DELETE with a clear.
    router.adminPost("/admin/faults", [api](const auto& req, auto& res) { api->setFault(req, res); });
    router.adminDel("/admin/faults", [api](const auto& req, auto& res) { api->clearFaults(req, res); });
    router.adminPost("/admin/attribution", [api](const auto& req, auto& res) { api->attribution(req, res); });
    router.adminPost("/admin/lookup", [api](const auto& req, auto& res) { api->setLookup(req, res); });
    router.adminPost("/admin/remote-config",
                     [api](const auto& req, auto& res) { api->setRemoteConfig(req, res); });
    router.adminPost("/admin/catalogue", [api](const auto& req, auto& res) { api->setCatalogue(req, res); });
    router.adminPost("/admin/purge", [api](const auto& req, auto& res) { api->purge(req, res); });
    router.adminPost("/admin/stage-seconds",
                     [api](const auto& req, auto& res) { api->stageSeconds(req, res); });
    router.adminPost("/admin/worker", [api](const auto& req, auto& res) { api->worker(req, res); });
}

}  // namespace refserver
