/*
 * Decodes and checks the telemetry that clients send: form-encoded log batches (normal or legacy),
 * multipart monitor batches, JSON pixel events and form-encoded device reports. Each handler
 * checks the content type, decodes, stores through the Store and replies. Batches are stored once,
 * as the raw body, with a name, detail and position per item. Listings decode that stored body
 * again with the same decoders, so the upload checks and the listing stay in step.
 */
#include "Telemetry.h"

#include <algorithm>
#include <map>
#include <set>

#include "HttpUtil.h"
#include "Ids.h"
#include "ReferenceServer.h"

namespace refserver {

using nlohmann::json;

namespace {

// Caps on item counts, checked before any item is examined, so an oversized list is refused
// without per-item work.
constexpr std::size_t kMaxRecords = 10000;
constexpr std::size_t kMaxMonitorEvents = 1000;
constexpr std::size_t kMaxPixelEvents = 100;

// Checks length only, not value. For example, with a limit of 9 any count up to 999999999 passes,
// and "" or "12a" fail.
bool isDigits(const std::string& text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A single leading minus is allowed: "-12" passes, while "-" (empty after the sign) and "--1"
// fail. Digits are limited to 20.
bool isSignedDigits(const std::string& text) {
    return !text.empty() && isDigits(text[0] == '-' ? text.substr(1) : text, 20);
}

// "yyyy-MM-dd HH:mm:ss"
bool isLegacyDate(const std::string& text) {
    // Only the shape is checked: each 'd' must be a digit and every other character must match
    // exactly. Digit values are not range-checked.
    static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

// Returns the first name that repeats. This works because entries() yields every occurrence, not
// one per name.
std::optional<std::string> duplicateField(const Fields& form) {
    std::set<std::string> seen;
    for (const auto& [name, value] : form.entries()) {
        if (!seen.insert(name).second) {
            return name;
        }
    }
    return std::nullopt;
}

// `index` only labels the error messages. "event_value", "network" and "ex" are optional but typed
// when present. Legacy records must carry "date", and normal ones may carry "ex".
std::optional<std::string> checkLogRecord(const json& record, bool legacy, std::size_t index) {
    const std::string at = "record " + std::to_string(index);
    if (!record.is_object()) {
        return at + " is not an object";
    }
    if (!record.contains("event_id") || !record["event_id"].is_string() ||
        record["event_id"].get_ref<const std::string&>().empty()) {
        return at + ": \"event_id\" must be a non-empty text";
    }
    if (!record.contains("uts") || !record["uts"].is_string() ||
        !isDigits(record["uts"].get_ref<const std::string&>(), 20)) {
        return at + ": \"uts\" must be milliseconds as decimal text";
    }
    if (record.contains("event_value") &&
        (!record["event_value"].is_string() || !isSignedDigits(record["event_value"].get<std::string>()))) {
        return at + ": \"event_value\" must be an integer as decimal text";
    }
    if (record.contains("network") && !record["network"].is_string()) {
        return at + ": \"network\" must be a text";
    }
    if (legacy) {
        if (!record.contains("date") || !record["date"].is_string() ||
            !isLegacyDate(record["date"].get<std::string>())) {
            return at + ": \"date\" must be a local time \"yyyy-MM-dd HH:mm:ss\"";
        }
    } else if (record.contains("ex") && !record["ex"].is_object()) {
        return at + ": \"ex\" must be an object";
    }
    return std::nullopt;
}

// The first bad record rejects the whole batch. An empty list is accepted and gives zero records,
// unlike monitor uploads. Each record keeps its event_id as name, uts as detail and its JSON text
// as content.
std::variant<DecodedLogBatch, std::string> decodeRecords(const json& list, bool legacy) {
    if (!list.is_array()) {
        return std::string("\"batchLog\" must be a list");
    }
    if (list.size() > kMaxRecords) {
        return "at most " + std::to_string(kMaxRecords) + " records per batch";
    }
    DecodedLogBatch batch;
    batch.format = legacy ? "legacy" : "normal";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (auto error = checkLogRecord(list[i], legacy, i)) {
            return *error;
        }
        batch.records.push_back(
            {list[i]["event_id"].get<std::string>(), list[i]["uts"].get<std::string>(), dumpJson(list[i])});
    }
    return batch;
}

// is_number_unsigned accepts parsed non-negative integers only, so -5 or 1.5 fails for the two
// times.
std::optional<std::string> checkMonitorEvent(const json& event, std::size_t index) {
    const std::string at = "event " + std::to_string(index);
    if (!event.is_object()) {
        return at + " is not an object";
    }
    if (!event.contains("api") || !event["api"].is_string() ||
        event["api"].get_ref<const std::string&>().empty()) {
        return at + ": \"api\" must be a non-empty text";
    }
    for (const char* key : {"responseTime", "startTime"}) {
        if (!event.contains(key) || !event[key].is_number_unsigned()) {
            return at + ": \"" + key + "\" must be an unsigned integer";
        }
    }
    if (!event.contains("result") || !event["result"].is_string()) {
        return at + ": \"result\" must be a text";
    }
    const auto& result = event["result"].get_ref<const std::string&>();
    if (result != "Succeed" && result != "Failed" && result != "Timeout") {
        return at + ": \"result\" must be Succeed, Failed or Timeout";
    }
    if (!event.contains("network") || !event["network"].is_string()) {
        return at + ": \"network\" must be a text";
    }
    for (const char* key : {"httpCode", "failMessage", "userInfo"}) {
        if (event.contains(key) && !event[key].is_string()) {
            return at + ": \"" + key + "\" must be a text";
        }
    }
    if (event.contains("trace") && !event["trace"].is_object()) {
        return at + ": \"trace\" must be an object";
    }
    return std::nullopt;
}

}  // namespace

// Checks duplicates first, so every later form.get sees a single value.
std::variant<DecodedLogBatch, std::string> decodeLogUpload(const Fields& form) {
    if (const auto duplicate = duplicateField(form)) {
        return "the field \"" + *duplicate + "\" appears more than once";
    }
    // Any one of the three fields makes the upload normal. A form with only "s" is therefore
    // normal and fails on "sfv". The legacy rules are never tried on it.
    const bool normal = form.has("sfv") || form.has("s") || form.has("encode");
    if (normal) {
        for (const auto& [name, value] : form.entries()) {
            if (name != "sfv" && name != "s" && name != "encode") {
                return "unexpected field \"" + name +
                       "\": the upload carries exactly \"sfv\", \"s\" and \"encode\"";
            }
        }
        // A missing field compares unequal too, so absence gives the same error as a wrong value.
        if (form.get("sfv") != "1.1") {
            return std::string("\"sfv\" must be \"1.1\"");
        }
        if (form.get("encode") != "1") {
            return std::string("\"encode\" must be \"1\"");
        }
        const auto text = form.get("s");
        if (!text) {
            return std::string("the field \"s\" is missing");
        }
        const auto parsed = parseJson(*text);
        if (!parsed || !parsed->is_object()) {
            return std::string("\"s\" must be a JSON object (nested at most 64 deep)");
        }
        const json& document = *parsed;
        if (!document.contains("sdk") || !document["sdk"].is_object()) {
            return std::string("\"s\".\"sdk\" must be an object");
        }
        if (!document["sdk"].contains("userid") || !document["sdk"]["userid"].is_string()) {
            return std::string("\"s\".\"sdk\".\"userid\" must be a text");
        }
        if (!document.contains("batchLog")) {
            return std::string("\"s\".\"batchLog\" is missing");
        }
        return decodeRecords(document["batchLog"], false);
    }

    // Legacy uploads allow extra fields; only the normal form is held to exactly three.
    if (form.get("method") != "batchLog") {
        return std::string(
            "neither a normal upload (\"sfv\", \"s\", \"encode\") nor a legacy one (\"method\" = "
            "\"batchLog\")");
    }
    const auto text = form.get("batchLog");
    // Checks the brackets before parsing, so a JSON object or scalar is refused with this message
    // rather than "not a list".
    if (!text || text->empty() || text->front() != '[' || text->back() != ']') {
        return std::string("\"batchLog\" must be a list text \"[...]\"");
    }
    const auto parsed = parseJson(*text);
    if (!parsed) {
        return std::string("\"batchLog\" is not JSON (nested at most 64 deep)");
    }
    const json& list = *parsed;
    const auto count = form.get("count");
    // At most 9 digits keeps std::stoul within range.
    if (!count || !isDigits(*count, 9)) {
        return std::string("\"count\" must be the number of records as decimal text");
    }
    // Compares only when the text parsed to a list. Otherwise decodeRecords reports the "must be a
    // list" error.
    if (list.is_array() && std::stoul(*count) != list.size()) {
        return "\"count\" is " + *count + " but \"batchLog\" holds " + std::to_string(list.size()) +
               " records";
    }
    return decodeRecords(list, true);
}

// Every part must be a plain field. Fields other than batchLog are collected as texts into a JSON
// object, and that object is what listings show as a monitor batch's fields.
std::variant<DecodedMonitorBatch, std::string> decodeMonitorUpload(const std::vector<MultipartPart>& parts) {
    DecodedMonitorBatch batch;
    batch.fields = json::object();
    std::optional<std::string> batchLog;
    for (const auto& part : parts) {
        if (part.filename) {
            return "unexpected file part \"" + part.name + "\"";
        }
        // batchLog and the other fields are tracked apart, so a repeated part is refused whichever
        // it is.
        if (part.name == "batchLog" ? batchLog.has_value() : batch.fields.contains(part.name)) {
            return "the field \"" + part.name + "\" appears more than once";
        }
        if (part.name == "batchLog") {
            batchLog = part.body;
        } else {
            batch.fields[part.name] = part.body;
        }
    }
    for (const char* name : {"vendor", "deviceid", "idfa", "product", "mid", "keyfrom", "model"}) {
        if (!batch.fields.contains(name)) {
            return "the field \"" + std::string(name) + "\" is missing";
        }
    }
    // Compares the stored JSON text against "Appstore" exactly.
    if (batch.fields["vendor"] != "Appstore") {
        return std::string("\"vendor\" must be \"Appstore\"");
    }
    if (!batchLog) {
        return std::string("the field \"batchLog\" is missing");
    }
    const auto parsed = parseJson(*batchLog);
    // An empty list is refused, unlike log batches.
    if (!parsed || !parsed->is_array() || parsed->empty()) {
        return std::string("\"batchLog\" must be a JSON list of events");
    }
    const json& list = *parsed;
    if (list.size() > kMaxMonitorEvents) {
        return "at most " + std::to_string(kMaxMonitorEvents) + " events per upload";
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (auto error = checkMonitorEvent(list[i], i)) {
            return *error;
        }
        batch.events.push_back(
            {list[i]["api"].get<std::string>(), list[i]["result"].get<std::string>(), dumpJson(list[i])});
    }
    return batch;
}

// Each event is kept as its own JSON text and stored on its own row. The query is stored beside
// them, and the body itself is not kept.
std::variant<std::vector<std::string>, std::string> decodePixelEvents(const std::string& body) {
    const auto parsed = parseJson(body);
    // The count rule is checked with the parse, so a list of 101 events fails before any event is
    // looked at.
    if (!parsed || !parsed->is_array() || parsed->empty() || parsed->size() > kMaxPixelEvents) {
        return std::string("the body must be a JSON list of 1 to 100 events");
    }
    const json& list = *parsed;
    std::vector<std::string> events;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& event = list[i];
        const std::string at = "event " + std::to_string(i);
        if (!event.is_object()) {
            return at + " is not an object";
        }
        if (!event.contains("event") || !event["event"].is_string() ||
            event["event"].get_ref<const std::string&>().empty()) {
            return at + ": \"event\" must be a non-empty text";
        }
        if (!event.contains("event_time") || !event["event_time"].is_number_integer()) {
            return at + ": \"event_time\" must be an integer (seconds since 1970)";
        }
        if (!event.contains("event_id") || !event["event_id"].is_string() ||
            event["event_id"].get_ref<const std::string&>().empty()) {
            return at + ": \"event_id\" must be a non-empty text";
        }
        if (!event.contains("user") || !event["user"].is_object() || !event["user"].contains("ttclid") ||
            !event["user"]["ttclid"].is_string() || !event["user"].contains("ttp") ||
            !event["user"]["ttp"].is_string()) {
            return at + ": \"user\" must be an object with the texts \"ttclid\" and \"ttp\"";
        }
        if (!event.contains("properties") || !event["properties"].is_object()) {
            return at + ": \"properties\" must be an object";
        }
        // registered_days is optional but must be an integer when present.
        if (event["properties"].contains("registered_days") &&
            !event["properties"]["registered_days"].is_number_integer()) {
            return at + ": \"properties\".\"registered_days\" must be an integer";
        }
        events.push_back(dumpJson(event));
    }
    return events;
}

namespace {

// What a stored batch's body decodes to: its records or events, and (monitor batches) its fields. Empty
// when it no longer decodes.
struct DecodedBody {
    // Empty when the stored body no longer passes the decoders.
    std::vector<BatchItem> items;
    // Stays an empty object for log batches and for bodies that fail to decode.
    json fields = json::object();
};

// Runs the upload decoders again on the stored raw body. Monitor bodies are split with
// kMonitorBoundary because monitorUpload accepts no other boundary.
DecodedBody decodeStored(BatchKind kind, const std::string& raw) {
    DecodedBody decoded;
    if (kind == BatchKind::Log) {
        auto batch = decodeLogUpload(parseUrlEncoded(raw));
        if (auto* log = std::get_if<DecodedLogBatch>(&batch)) {
            decoded.items = std::move(log->records);
        }
        return decoded;
    }
    const auto parts = parseMultipart(raw, kMonitorBoundary);
    if (const auto* list = std::get_if<std::vector<MultipartPart>>(&parts)) {
        auto batch = decodeMonitorUpload(*list);
        if (auto* monitor = std::get_if<DecodedMonitorBatch>(&batch)) {
            decoded.items = std::move(monitor->events);
            decoded.fields = std::move(monitor->fields);
        }
    }
    return decoded;
}

}  // namespace

// Lists batches with their raw bodies, then lists items with their content rebuilt from each
// item's position in its batch's body. Each batch body is decoded at most once per call.
json batchListing(Store& store, BatchKind kind, const ListQuery& batchPage, const ListQuery& itemPage,
                  const std::string& name) {
    const bool log = kind == BatchKind::Log;
    json batches = json::array();
    for (const auto& batch : store.listBatches(kind, batchPage)) {
        json row = {{"id", batch.id}, {"receivedMs", batch.receivedMs}};
        if (log) {
            row["format"] = batch.format;
        } else {
            // Monitor fields are not stored separately; they come from decoding the body.
            row["fields"] = decodeStored(kind, batch.raw).fields;
        }
        row["raw"] = batch.raw;
        row[log ? "recordCount" : "eventCount"] = batch.count;
        batches.push_back(std::move(row));
    }

    json items = json::array();
    // Caches decoded bodies per batch id, so items that share a batch decode it once.
    std::map<std::int64_t, std::vector<BatchItem>> decoded;
    std::int64_t decodedBytes = 0;
    for (const auto& item : store.listBatchItems(kind, itemPage, name)) {
        auto found = decoded.find(item.batchId);
        if (found == decoded.end()) {
            // The budget is checked only before a new batch is decoded. Items of batches already
            // decoded keep coming, and the first batch is always decoded. For example, with 3 MiB
            // bodies, after three batches the total is 9 MiB, which is at or above 8 MiB, so the
            // first item from a fourth batch ends the list.
            if (decodedBytes >= kListingBytes) {
                break;
            }
            const auto batch = store.findBatch(kind, item.batchId);
            // A batch that is no longer found adds no bytes. It is cached as empty, so its items
            // get null content.
            decodedBytes += batch ? static_cast<std::int64_t>(batch->raw.size()) : 0;
            found = decoded
                        .emplace(item.batchId,
                                 batch ? decodeStored(kind, batch->raw).items : std::vector<BatchItem>())
                        .first;
        }
        const auto& contents = found->second;
        // A position past the decoded list, including one in a body that no longer decodes, gives
        // null content instead of failing.
        const auto position = static_cast<std::size_t>(item.position);
        items.push_back(
            {{"id", item.id},
             {"batchId", item.batchId},
             {log ? "eventId" : "api", item.name},
             {log ? "uts" : "result", item.detail},
             {"content", position < contents.size() ? parseStored(contents[position].content) : json()}});
    }
    return {{"batches", std::move(batches)}, {log ? "records" : "events", std::move(items)}};
}

namespace {

// Route handlers that share one ServerContext for their store and clock.
class TelemetryApi {
  public:
    explicit TelemetryApi(ServerContext& context) : c_(context) {}

    // Stores req.body exactly as received, so decodeStored can decode it again for listings.
    void logUpload(const httplib::Request& req, httplib::Response& res) {
        // The library sets no content type of its own, so whatever its HTTP stack adds for text is taken.
        const std::string type = mediaType(requestContentType(req));
        // An empty content type is also accepted.
        if (!type.empty() && type != "application/x-www-form-urlencoded" && type != "text/plain") {
            sendError(res, 415, "log uploads are form-encoded text");
            return;
        }
        const auto decoded = decodeLogUpload(parseUrlEncoded(req.body));
        if (const auto* error = std::get_if<std::string>(&decoded)) {
            sendError(res, 400, *error);
            return;
        }
        const auto& batch = std::get<DecodedLogBatch>(decoded);
        // Passes the whole decoded record list. Each record's content is not stored, only its
        // name, detail and position.
        const auto id =
            c_.store.addBatch(BatchKind::Log, batch.format, req.body, batch.records, c_.clock.nowMs());
        if (!id) {
            sendError(res, 500, "the batch could not be stored");
            return;
        }
        sendData(res, {{"batchId", *id}, {"format", batch.format}, {"records", batch.records.size()}});
    }

    // Requires multipart/form-data with exactly kMonitorBoundary, which is also the boundary
    // decodeStored uses later to split stored bodies.
    void monitorUpload(const httplib::Request& req, httplib::Response& res) {
        const std::string contentType = requestContentType(req);
        if (mediaType(contentType) != "multipart/form-data") {
            sendError(res, 415, "monitor uploads are multipart/form-data");
            return;
        }
        const auto boundary = multipartBoundary(contentType);
        if (!boundary || *boundary != kMonitorBoundary) {
            sendError(res, 400, "monitor uploads use the boundary \"" + std::string(kMonitorBoundary) + "\"");
            return;
        }
        const auto parts = parseMultipart(req.body, *boundary);
        if (const auto* error = std::get_if<MultipartError>(&parts)) {
            sendError(res, 400, "broken multipart body: " + error->message);
            return;
        }
        const auto decoded = decodeMonitorUpload(std::get<std::vector<MultipartPart>>(parts));
        if (const auto* error = std::get_if<std::string>(&decoded)) {
            sendError(res, 400, *error);
            return;
        }
        const auto& batch = std::get<DecodedMonitorBatch>(decoded);
        // Monitor batches keep no format, so an empty text is passed.
        const auto id = c_.store.addBatch(BatchKind::Monitor, "", req.body, batch.events, c_.clock.nowMs());
        if (!id) {
            sendError(res, 500, "the batch could not be stored");
            return;
        }
        sendData(res, {{"batchId", *id}, {"events", batch.events.size()}});
    }

    void tiktokPixel(const httplib::Request& req, httplib::Response& res) {
        if (mediaType(requestContentType(req)) != "application/json") {
            sendError(res, 415, "pixel events are sent as \"application/json\"");
            return;
        }
        // Both query items are required, non-empty and must pass isPlainText with a limit of 200.
        // The whole query is stored as JSON text alongside the events.
        const Fields query = queryFields(req);
        for (const char* name : {"keyfrom", "branch"}) {
            const auto value = query.get(name);
            if (!value || value->empty() || !isPlainText(*value, 200)) {
                sendError(res, 400, "the query item \"" + std::string(name) + "\" is required");
                return;
            }
        }
        const auto decoded = decodePixelEvents(req.body);
        if (const auto* error = std::get_if<std::string>(&decoded)) {
            sendError(res, 400, *error);
            return;
        }
        const auto& events = std::get<std::vector<std::string>>(decoded);
        if (!c_.store.addPixelRequest("tiktok", dumpJson(query.toJson()), events, c_.clock.nowMs())) {
            sendError(res, 500, "the events could not be stored");
            return;
        }
        // Replies with sendJson rather than sendData, giving this endpoint's own shape with code 0
        // and the event count.
        sendJson(res, 200, {{"code", 0}, {"message", "success"}, {"data", {{"events", events.size()}}}});
    }

    // The Facebook landing page reports the registration its page fired.
    void facebookPixel(const httplib::Request& req, httplib::Response& res) {
        // A body that is not JSON becomes null, which the object test then refuses with a 400.
        const json event = parseJson(req.body).value_or(json());
        if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) {
            sendError(res, 400, "the body must be a JSON object with the text \"event\"");
            return;
        }
        for (const char* key : {"fbp", "fbc", "external_id", "source"}) {
            if (event.contains(key) && !event[key].is_string()) {
                sendError(res, 400, "\"" + std::string(key) + "\" must be a text");
                return;
            }
        }
        // A single event per request, stored with the query fields.
        if (!c_.store.addPixelRequest("facebook", dumpJson(queryFields(req).toJson()), {dumpJson(event)},
                                      c_.clock.nowMs())) {
            sendError(res, 500, "the event could not be stored");
            return;
        }
        sendJson(res, 200, {{"code", 0}, {"message", "success"}});
    }

    void deviceReport(const httplib::Request& req, httplib::Response& res) {
        const std::string type = mediaType(requestContentType(req));
        if (type != "application/x-www-form-urlencoded") {
            sendError(res, 415, "the device report is form-encoded");
            return;
        }
        const Fields form = parseUrlEncoded(req.body);
        const auto eventId = form.get("emailEventId");
        // Accepts 11 to 40 digits: isDigits caps the length at 40 and the size test sets the
        // minimum.
        if (!eventId || !isDigits(*eventId, 40) || eventId->size() < 11) {
            sendError(res, 400,
                      "\"emailEventId\" must be the date, the milliseconds and the region code, in digits");
            return;
        }
        const auto eventData = form.get("eventData");
        // A missing or unparsable eventData becomes null, so every such case gets the same 400.
        const json data = eventData ? parseJson(*eventData).value_or(json()) : json();
        if (!data.is_object()) {
            sendError(res, 400, "\"eventData\" must be the JSON text of an object");
            return;
        }
        for (const char* key : {"localCode", "userType", "attStatus"}) {
            if (!data.contains(key) || !data[key].is_string()) {
                sendError(res, 400, "\"eventData\".\"" + std::string(key) + "\" must be a text");
                return;
            }
        }
        // Compares the JSON values against the texts "new" and "old".
        if (data["userType"] != "new" && data["userType"] != "old") {
            sendError(res, 400, "\"eventData\".\"userType\" must be \"new\" or \"old\"");
            return;
        }
        // Keeps the checked eventData and the whole form, each as JSON text.
        if (!c_.store.addDeviceReport(*eventId, dumpJson(data), dumpJson(form.toJson()), c_.clock.nowMs())) {
            sendError(res, 500, "the report could not be stored");
            return;
        }
        sendData(res, json::object());
    }

  private:
    ServerContext& c_;
};

}  // namespace

void registerTelemetryRoutes(Router& router, ServerContext& context) {
    // A shared_ptr captured by every route lambda, so the handlers live as long as the routes.
    auto api = std::make_shared<TelemetryApi>(context);
    // A batch of the analytics library or the request monitor is at most a few hundred records; a pixel
    // event or a device report is a few KiB.
    constexpr std::size_t kBatchLimit = 4u << 20;
    // 64 KiB for single events and reports, against 4 MiB for batches.
    constexpr std::size_t kEventLimit = 64u << 10;
    // The first value of each route's options is the body size limit; the pixel routes also name
    // the only content type they accept.
    router.post("/sdk-log", {kBatchLimit, {}, {}},
                [api](const auto& req, auto& res) { api->logUpload(req, res); });
    router.post("/monitor/api-monitor", {kBatchLimit, {}, {}},
                [api](const auto& req, auto& res) { api->monitorUpload(req, res); });
    // Only their JSON content type: a form or text post from any web page is not a pixel event.
    router.post("/intermarket/api/tiktok-pixel/event-track", {kEventLimit, {"application/json"}, {}},
                [api](const auto& req, auto& res) { api->tiktokPixel(req, res); });
    router.post("/intermarket/api/fb-pixel/event-track", {kEventLimit, {"application/json"}, {}},
                [api](const auto& req, auto& res) { api->facebookPixel(req, res); });
    router.post("/api/user/email-event-info", {kEventLimit, {}, {}},
                [api](const auto& req, auto& res) { api->deviceReport(req, res); });
}

}  // namespace refserver
