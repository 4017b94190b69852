// The creation server's endpoints: home catalogue, upload token and upload, stored files, the four
// generation kinds with their status, and the board.

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

#include "HttpUtil.h"
#include "Ids.h"
#include "ReferenceServer.h"
#include "pipeline/JpegCodec.h"

namespace refserver {

using nlohmann::json;

namespace {

// Upload tokens live ten minutes: 10 × 60 × 1000 = 600000 ms. token() stores this as an absolute
// expiry from the server clock and reports it as 600 seconds in "expiresIn".
constexpr std::int64_t kTokenLifetimeMs = 10LL * 60 * 1000;
constexpr int kDefaultCatalogueLength = 198;
constexpr int kDefaultBoardLength = 100;
// The board's "length" parameter is accepted from 1 up to this cap; when it is absent the page
// uses kDefaultBoardLength.
constexpr int kMaxBoardLength = 500;

// One row per generation kind: the two paths it is registered at, and the name of the identifier
// field used both in its answers and in its status queries.
struct KindRoute {
    GenerationKind kind;
    const char* generatePath;
    const char* statusPath;
    const char* idField;
};

// registerCreationRoutes iterates this array and its lambdas capture the elements by reference,
// which holds because the array has static storage. Only the batch kind names its identifier
// "batchProcessId".
constexpr std::array<KindRoute, 4> kKindRoutes = {{
    {GenerationKind::Sticker, "/interaiimg/api/sticker/generate", "/interaiimg/api/sticker/status",
     "processId"},
    {GenerationKind::Baby, "/interaiimg/api/baby/generate", "/interaiimg/api/baby/status", "processId"},
    {GenerationKind::BabyBatch, "/interaiimg/api/baby/batch-generate-age",
     "/interaiimg/api/baby/batch-status", "batchProcessId"},
    {GenerationKind::Hug, "/interaiimg/api/hug/generate", "/interaiimg/api/hug/status", "processId"},
}};

// The exact, case-sensitive values readBaby accepts for "race", passed on as the submission's
// ethnicity.
constexpr std::array<std::string_view, 6> kRaces = {"caucasian", "asian",   "afro-descendant",
                                                    "hispanic",  "arabian", "other"};

// The device identifier every creation request carries as "imei".
std::optional<std::string> requireDevice(const Fields& fields, httplib::Response& res) {
    // An absent value and one failing isSafeToken get the same 400 answer. On nullopt the response
    // is already written, so every caller returns at once.
    const auto device = fields.get("imei");
    if (!device || !isSafeToken(*device)) {
        sendError(res, 400, "\"imei\" must be the device identifier (1 to 128 letters, digits or -_.:)");
        return std::nullopt;
    }
    return device;
}

// A present but empty value counts as missing. The length and character rules are the ones
// isPlainText applies.
std::optional<std::string> requireText(const Fields& fields, const char* name, std::size_t maxLength,
                                       httplib::Response& res) {
    const auto value = fields.get(name);
    if (!value || value->empty() || !isPlainText(*value, maxLength)) {
        sendError(res, 400,
                  "\"" + std::string(name) + "\" is required (a text of at most " +
                      std::to_string(maxLength) + " characters)");
        return std::nullopt;
    }
    return value;
}

// An optional text field: nothing when absent; false when present but unusable (the answer is sent).
bool optionalText(const Fields& fields, const char* name, std::size_t maxLength, std::string& out,
                  httplib::Response& res) {
    // When the field is absent, `out` is left untouched, so the caller's default (an empty string
    // in Submission) survives.
    const auto value = fields.get(name);
    if (!value) {
        return true;
    }
    if (!isPlainText(*value, maxLength)) {
        sendError(res, 400,
                  "\"" + std::string(name) + "\" must be a text of at most " + std::to_string(maxLength) +
                      " characters");
        return false;
    }
    out = *value;
    return true;
}

// Reads an optional integer parameter within bounds; false (answer sent) when it is malformed.
bool optionalInt(const Fields& fields, const char* name, int low, int high, int& out,
                 httplib::Response& res) {
    // from_chars accepts no leading whitespace or '+', and the end check refuses trailing
    // characters, so "5 ", " 5" and "12abc" all fail. An overflowing value sets ec. For example,
    // length=0 against a low of 1 gets a 400, and an absent length keeps the caller's default.
    const auto value = fields.get(name);
    if (!value) {
        return true;
    }
    int parsed = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), parsed);
    if (ec != std::errc() || end != value->data() + value->size() || parsed < low || parsed > high) {
        sendError(res, 400,
                  "\"" + std::string(name) + "\" must be an integer from " + std::to_string(low) + " to " +
                      std::to_string(high));
        return false;
    }
    out = parsed;
    return true;
}

// Refuses (answering) a photo that is not a JPEG, or whose header or scans are beyond what the server
// decodes; `what` names the photo in the message.
bool acceptablePhoto(const std::string& bytes, const std::string& what, httplib::Response& res) {
    // Each JpegRefusal maps to its own status: 415 for a non-JPEG or for too many progressive
    // scans, and 413 for too many pixels. Only a photo that inspectJpeg does not refuse passes.
    const auto inspected = inspectJpeg(bytes);
    if (const auto* refusal = std::get_if<JpegRefusal>(&inspected)) {
        switch (*refusal) {
            case JpegRefusal::NotJpeg:
                sendError(res, 415, what + " is not a JPEG picture");
                break;
            case JpegRefusal::TooManyPixels:
                sendError(res, 413,
                          what + " has more than " + std::to_string(kMaxPhotoPixels) +
                              " pixels (4096 x 4096); send a smaller picture");
                break;
            case JpegRefusal::TooManyScans:
                sendError(res, 415,
                          what + " is a progressive JPEG of more than " + std::to_string(kMaxPhotoScans) +
                              " scans; send a baseline JPEG");
                break;
        }
        return false;
    }
    return true;
}

// The upload a file address names, when it is an upload of this device.
std::optional<FileRecord> uploadAt(Store& store, const std::string& url, const std::string& device) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        return std::nullopt;
    }
    // The scheme check above guarantees the first "//" is the scheme's. compare() also fails when
    // fewer than seven characters follow pathStart.
    const std::size_t hostStart = url.find("//") + 2;
    const std::size_t pathStart = url.find('/', hostStart);
    if (pathStart == std::string::npos || url.compare(pathStart, 7, "/files/") != 0) {
        return std::nullopt;
    }
    std::string name = url.substr(pathStart + 7);
    // Any query or fragment is cut off before the name check. When neither '?' nor '#' occurs,
    // find_first_of gives npos and the whole rest is kept.
    name = name.substr(0, name.find_first_of("?#"));
    if (!isFileName(name)) {
        return std::nullopt;
    }
    auto file = store.findFile(name);
    if (!file || file->role != "upload" || file->device != device) {
        return std::nullopt;
    }
    return file;
}

// base comes from baseUrl(req), so file addresses follow whichever host the client used.
std::string fileUrl(const std::string& base, const std::string& name) {
    return base + "/files/" + name;
}

// Builds the status payload. failReason is added only for FAILED or TIMEOUT. Result addresses are
// added only when `detail` was asked for and the task has SUCCEEDED, in a shape that depends on
// the kind.
json statusData(const TaskRecord& task, std::string_view status, bool detail, const KindRoute& route,
                const std::string& base) {
    json data = {{route.idField, task.id}, {"processStatus", status}, {"category", wireName(task.kind)}};
    if (status == "FAILED" || status == "TIMEOUT") {
        data["failReason"] = task.failReason;
    }
    if (!detail || status != "SUCCEEDED") {
        return data;
    }
    switch (task.kind) {
        case GenerationKind::Sticker:
        case GenerationKind::Hug: {
            json map = json::object();
            for (std::size_t i = 0; i < task.results.size(); ++i) {
                // Results without a label get the key "picture", and a key already taken gets "_"
                // plus its 1-based position. For example, two unlabelled results become "picture"
                // and "picture_2".
                std::string key = task.results[i].label.empty() ? "picture" : task.results[i].label;
                if (map.contains(key)) {
                    key += "_" + std::to_string(i + 1);
                }
                map[key] = {{"destUrl", fileUrl(base, task.results[i].file)}};
            }
            data["processDestMap"] = map;
            break;
        }
        // A single child picture: only the first result is reported, under "original".
        case GenerationKind::Baby:
            if (!task.results.empty()) {
                data["processDestMap"] = {
                    {"original", {{"destUrl", fileUrl(base, task.results.front().file)}}}};
            }
            break;
        // One entry per result, with its label as the age. Each entry is marked SUCCEEDED because
        // this branch runs only for a succeeded task.
        case GenerationKind::BabyBatch: {
            json list = json::array();
            for (const auto& result : task.results) {
                list.push_back(
                    {{"age", result.label},
                     {"processStatus", "SUCCEEDED"},
                     {"processDestMap", {{"original", {{"destUrl", fileUrl(base, result.file)}}}}}});
            }
            data["babyGenerationList"] = list;
            break;
        }
    }
    return data;
}

// All entries of a page are judged at the same `now`. The cover is the first result once the task
// has succeeded, otherwise the task's coverFile, and the key is left out when neither exists.
json boardEntry(const TaskRecord& task, std::int64_t now, const std::string& base) {
    const std::string_view status = taskStatus(task, now);
    json entry = {{"processId", task.id},    {"tagId", task.tagId}, {"category", wireName(task.kind)},
                  {"processStatus", status}, {"title", task.title}, {"createTime", task.createdMs}};
    if (status == "SUCCEEDED" && !task.results.empty()) {
        entry["defaultCover"] = fileUrl(base, task.results.front().file);
    } else if (!task.coverFile.empty()) {
        entry["defaultCover"] = fileUrl(base, task.coverFile);
    }
    return entry;
}

// The submission's fields for inspection: text fields, and a description of each file part.
json describeRequest(const PostBody& body) {
    // Only metadata is kept for each file part (name, filename, type, size), never its bytes. A
    // part without a filename is recorded as "".
    json request = body.fields.toJson();
    if (!body.files.empty()) {
        json files = json::array();
        for (const auto& part : body.files) {
            files.push_back({{"name", part.name},
                             {"filename", part.filename.value_or("")},
                             {"contentType", part.contentType},
                             {"size", part.body.size()}});
        }
        request["files"] = files;
    }
    return request;
}

// A single instance is shared by every route lambda through a shared_ptr and holds only a
// reference to ServerContext, which must outlive it. Each helper that returns failure has already
// written the error answer, so handlers just return.
class CreationApi {
  public:
    explicit CreationApi(ServerContext& context) : c_(context) {}

    void catalogue(const httplib::Request& req, httplib::Response& res) {
        const Fields fields = queryFields(req);
        int length = kDefaultCatalogueLength;
        if (!optionalInt(fields, "length", 1, 1000, length, res)) {
            return;
        }
        // The titles in the language the application asks for (`lang`), else the browser's.
        const auto languages =
            requestedLanguages(fields.get("lang").value_or(""), req.get_header_value("Accept-Language"));
        sendData(res, c_.catalogue.answer(baseUrl(req), length, languages));
    }

    void token(const httplib::Request& req, httplib::Response& res) {
        const Fields fields = queryFields(req);
        const auto device = requireDevice(fields, res);
        if (!device) {
            return;
        }
        const auto mime = fields.get("mimeHint");
        if (!mime || *mime != "image/jpeg") {
            sendError(res, 400, "\"mimeHint\" must be \"image/jpeg\"");
            return;
        }
        // Only the token's SHA-256 is stored. The plain value leaves the server once, in this
        // answer, and uploader() hashes the Authorization header the same way before looking it
        // up.
        const std::string token = randomHex(16);
        if (!c_.store.addToken(sha256Hex(token), *device, c_.clock.nowMs() + kTokenLifetimeMs)) {
            sendError(res, 500, "the token could not be stored");
            return;
        }
        sendData(res, {{"token", token}, {"expiresIn", kTokenLifetimeMs / 1000}});
    }

    // The uploader's device, from the token the request carries; nothing (answered) when there is none.
    std::optional<std::string> uploader(const httplib::Request& req, httplib::Response& res) {
        // The whole header value is taken as the token, with no scheme prefix stripped.
        const std::string token = req.get_header_value("Authorization");
        if (token.empty()) {
            sendError(res, 401, "the upload token is missing (header \"Authorization\")");
            return std::nullopt;
        }
        // The current time is passed so that an expired token is refused like an unknown one. Both
        // cases answer 401.
        auto device = c_.store.tokenDevice(sha256Hex(token), c_.clock.nowMs());
        if (!device) {
            sendError(res, 401, "the upload token is unknown or has expired");
        }
        return device;
    }

    // Runs before the upload's body is read: a request without a valid token is refused unread.
    bool uploadAllowed(const httplib::Request& req, httplib::Response& res) {
        // Called from the upload's BodyRule before the body is read. upload() looks the token up
        // again afterwards because it needs the device.
        if (!uploader(req, res)) {
            return false;
        }
        if (mediaType(requestContentType(req)) != "image/jpeg") {
            sendError(res, 415, "the upload must be sent as \"image/jpeg\"");
            return false;
        }
        return true;
    }

    void upload(const httplib::Request& req, httplib::Response& res) {
        const auto device = uploader(req, res);
        if (!device || !acceptablePhoto(req.body, "the photo", res)) {
            return;
        }
        // The bytes are saved before the record is added. If the record cannot be added, the saved
        // file is removed again so no file is left without a record.
        const auto name = c_.files.save(req.body);
        if (!name || !c_.store.addFile({*name, *device, "upload", "",
                                        static_cast<std::int64_t>(req.body.size()), c_.clock.nowMs()})) {
            if (name) {
                c_.files.remove(*name);
            }
            sendError(res, 500, "the photo could not be stored");
            return;
        }
        // This answer is written directly with sendJson and code 0 rather than through sendData.
        sendJson(res, 200, {{"code", 0}, {"url", fileUrl(baseUrl(req), *name)}, {"size", req.body.size()}});
    }

    void file(const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        // The name passes isFileName before any lookup. A missing record and missing bytes give
        // the same 404, and a file that exists is served to any requester regardless of device.
        if (!isFileName(name) || !c_.store.findFile(name)) {
            sendError(res, 404, "no such file");
            return;
        }
        auto bytes = c_.files.read(name);
        if (!bytes) {
            sendError(res, 404, "no such file");
            return;
        }
        // Users' photos and their pictures: never kept by a shared cache.
        res.set_header("Cache-Control", "private, no-store");
        res.set_content(std::move(*bytes), "image/jpeg");
    }

    // Steps in order: parse the body, check its encoding (stickers take urlencoded, the other
    // kinds multipart), require the device, read the common optional fields, run the kind's own
    // reader, then submit. The request description is taken before the kind's checks.
    void generate(const KindRoute& route, const httplib::Request& req, httplib::Response& res) {
        auto read = readPostBody(req);
        if (const auto* error = std::get_if<std::string>(&read)) {
            sendError(res, 400, *error);
            return;
        }
        const PostBody& body = std::get<PostBody>(read);
        const bool wantsMultipart = route.kind != GenerationKind::Sticker;
        if (body.multipart != wantsMultipart) {
            sendError(res, 415,
                      wantsMultipart ? "this endpoint takes a multipart/form-data body"
                                     : "this endpoint takes an application/x-www-form-urlencoded body");
            return;
        }
        const auto device = requireDevice(body.fields, res);
        if (!device) {
            return;
        }
        Submission submission;
        submission.kind = route.kind;
        submission.device = *device;
        submission.request = describeRequest(body);
        if (!optionalText(body.fields, "modelId", 128, submission.modelId, res) ||
            !optionalText(body.fields, "style", 200, submission.style, res)) {
            return;
        }
        // Both Baby and BabyBatch go through readBaby.
        const bool ready = route.kind == GenerationKind::Sticker ? readSticker(body, *device, submission, res)
                           : route.kind == GenerationKind::Hug   ? readHug(body, *device, submission, res)
                                                                 : readBaby(body, submission, res);
        if (!ready) {
            return;
        }
        const auto id = c_.generation.submit(submission);
        if (!id) {
            sendError(res, 500, "the task could not be stored");
            return;
        }
        sendData(res, {{route.idField, *id}});
    }

    void status(const KindRoute& route, const httplib::Request& req, httplib::Response& res) {
        const Fields fields = queryFields(req);
        const auto device = requireDevice(fields, res);
        if (!device) {
            return;
        }
        // The identifier comes from the path segment when the route captured one, then from the
        // route's own field, then from "processId". The batch status therefore also accepts
        // "processId".
        std::string id;
        if (req.matches.size() > 1) {
            id = req.matches[1];
        } else if (const auto named = fields.get(route.idField)) {
            id = *named;
        } else if (const auto process = fields.get("processId")) {
            id = *process;
        } else {
            sendError(res, 400, "the task identifier is missing (\"" + std::string(route.idField) + "\")");
            return;
        }
        // Only "true", "1", "false" and "0" are accepted; an absent flag means no detail.
        bool detail = false;
        if (const auto flag = fields.get("detail")) {
            if (*flag == "true" || *flag == "1") {
                detail = true;
            } else if (*flag != "false" && *flag != "0") {
                sendError(res, 400, "\"detail\" must be true, false, 1 or 0");
                return;
            }
        }
        // A malformed identifier skips the lookup. A missing task, one of another kind, and one of
        // another device all get the same 404, so the answer does not reveal another device's
        // tasks.
        const auto task = isTaskId(id) ? c_.generation.find(id, detail) : std::nullopt;
        if (!task || task->kind != route.kind || task->device != *device) {
            sendError(res, 404,
                      "no such task of kind " + std::string(wireName(route.kind)) + " for this device");
            return;
        }
        sendData(res, statusData(*task, taskStatus(*task, c_.clock.nowMs()), detail, route, baseUrl(req)));
    }

    void board(const httplib::Request& req, httplib::Response& res) {
        const Fields fields = queryFields(req);
        const auto device = requireDevice(fields, res);
        if (!device) {
            return;
        }
        int length = kDefaultBoardLength;
        if (!optionalInt(fields, "length", 1, kMaxBoardLength, length, res)) {
            return;
        }
        // An empty cursor asks for the first page.
        const std::string cursor = fields.get("cursor").value_or("");
        if (!cursor.empty() && !isTaskId(cursor)) {
            sendError(res, 400, "\"cursor\" must be a task identifier from an earlier page");
            return;
        }
        const std::int64_t now = c_.clock.nowMs();
        const std::string base = baseUrl(req);
        json list = json::array();
        const auto page =
            c_.generation.boardPage(*device, cursor.empty() ? std::nullopt : std::optional(cursor), length);
        for (const auto& task : page) {
            list.push_back(boardEntry(task, now, base));
        }
        sendData(res, list);
    }

    void remove(const httplib::Request& req, httplib::Response& res) {
        const Fields fields = queryFields(req);
        const auto device = requireDevice(fields, res);
        if (!device) {
            return;
        }
        // The task identifier comes from the path, and removal is limited to the requesting
        // device.
        const std::string id = req.matches[1];
        if (!isTaskId(id) || !c_.generation.remove(id, *device)) {
            sendError(res, 404, "no such task for this device");
            return;
        }
        sendData(res, json::object());
    }

  private:
    // The prompt and srcUrl are both required, and srcUrl must name an upload of this device that
    // is still on disk. Its bytes go into the submission and its name into `uploads`. When no
    // style was sent, the prompt is used as the style.
    bool readSticker(const PostBody& body, const std::string& device, Submission& submission,
                     httplib::Response& res) {
        const auto prompt = requireText(body.fields, "prompt", 500, res);
        if (!prompt) {
            return false;
        }
        const auto source = requireText(body.fields, "srcUrl", 2048, res);
        if (!source) {
            return false;
        }
        const auto file = uploadAt(c_.store, *source, device);
        if (!file) {
            sendError(res, 400, "\"srcUrl\" must be the address of a photo this device uploaded");
            return false;
        }
        auto bytes = c_.files.read(file->name);
        if (!bytes) {
            sendError(res, 400, "the photo named by \"srcUrl\" is no longer stored");
            return false;
        }
        submission.photos.push_back(std::move(*bytes));
        submission.uploads.push_back(file->name);
        if (submission.style.empty()) {
            submission.style = *prompt;
        }
        return true;
    }

    bool readHug(const PostBody& body, const std::string& device, Submission& submission,
                 httplib::Response& res) {
        // The faces are read as text fields, and there must be exactly two. The same address given
        // twice passes.
        const auto faces = body.fields.all("faces");
        if (faces.size() != 2) {
            sendError(res, 400,
                      "a hug takes exactly two \"faces\" parts, got " + std::to_string(faces.size()));
            return false;
        }
        for (const auto& face : faces) {
            // Text that is not plain, an address that is not this device's upload, and bytes that
            // are gone all give one message.
            const auto file = isPlainText(face, 2048) ? uploadAt(c_.store, face, device) : std::nullopt;
            auto bytes = file ? c_.files.read(file->name) : std::nullopt;
            if (!bytes) {
                sendError(res, 400,
                          "each \"faces\" part must be the address of a photo this device uploaded");
                return false;
            }
            submission.photos.push_back(std::move(*bytes));
            submission.uploads.push_back(file->name);
        }
        return true;
    }

    // Both photos arrive as file parts rather than addresses, and are pushed father first, then
    // mother. Each name must occur exactly once and pass the content-type, size and JPEG checks.
    // Nothing is added to `uploads`, since these photos are not stored files.
    bool readBaby(const PostBody& body, Submission& submission, httplib::Response& res) {
        const auto gender = body.fields.get("gender");
        if (!gender || (*gender != "MALE" && *gender != "FEMALE")) {
            sendError(res, 400, "\"gender\" must be \"MALE\" or \"FEMALE\"");
            return false;
        }
        const auto race = body.fields.get("race");
        if (!race || std::find(kRaces.begin(), kRaces.end(), *race) == kRaces.end()) {
            sendError(res, 400,
                      "\"race\" must be one of caucasian, asian, afro-descendant, hispanic, arabian, other");
            return false;
        }
        for (const char* name : {"fatherImage", "motherImage"}) {
            const MultipartPart* found = nullptr;
            int count = 0;
            for (const auto& part : body.files) {
                if (part.name == name) {
                    found = &part;
                    ++count;
                }
            }
            // With count 0, `found` is null. Because count != 1 is tested first, it is never
            // dereferenced.
            if (count != 1 || found->body.empty()) {
                sendError(res, 400,
                          "exactly one non-empty file part \"" + std::string(name) + "\" is required");
                return false;
            }
            if (mediaType(found->contentType) != "image/jpeg") {
                sendError(res, 415, "the part \"" + std::string(name) + "\" must be \"image/jpeg\"");
                return false;
            }
            // Each part is held to uploadLimit on its own, although the route's body limit allows
            // twice that plus 64 KiB.
            if (found->body.size() > c_.options.uploadLimit) {
                sendError(res, 413, "the part \"" + std::string(name) + "\" is too large");
                return false;
            }
            if (!acceptablePhoto(found->body, "the part \"" + std::string(name) + "\"", res)) {
                return false;
            }
            submission.photos.push_back(found->body);
        }
        submission.gender = *gender;
        submission.ethnicity = *race;
        return true;
    }

    ServerContext& c_;
};

}  // namespace

void registerCreationRoutes(Router& router, ServerContext& context) {
    // One shared instance serves every route. Each lambda holds a copy of the shared_ptr, so the
    // instance lives as long as the router keeps the handlers.
    auto api = std::make_shared<CreationApi>(context);
    router.get("/interaiimg/api/homepage/img/tags",
               [api](const auto& req, auto& res) { api->catalogue(req, res); });
    router.get("/interaiimg/api/filepicker/token",
               [api](const auto& req, auto& res) { api->token(req, res); });
    // The upload body is limited to uploadLimit, and uploadAllowed runs before the body is read.
    BodyRule upload{context.options.uploadLimit, {}, [api](const auto& req, auto& res) {
                        return api->uploadAllowed(req, res);
                    }};
    router.post("/ai-home/file/new", std::move(upload),
                [api](const auto& req, auto& res) { api->upload(req, res); });
    router.get(R"(/files/([^/]+))", [api](const auto& req, auto& res) { api->file(req, res); });
    for (const auto& route : kKindRoutes) {
        // Stickers and hugs name their photos by address; the baby kinds carry two photos.
        const bool carriesPhotos =
            route.kind == GenerationKind::Baby || route.kind == GenerationKind::BabyBatch;
        // The baby kinds carry two photos inline, so their limit is 2 × uploadLimit + 65536 (64u
        // << 10). For example, an 8 MiB uploadLimit gives 16 MiB plus 64 KiB. The other kinds send
        // only addresses and text, so 64 KiB is enough.
        const BodyRule rule{
            carriesPhotos ? 2 * context.options.uploadLimit + (64u << 10) : 64u << 10, {}, {}};
        router.post(route.generatePath, rule,
                    [api, &route](const auto& req, auto& res) { api->generate(route, req, res); });
        router.get(route.statusPath,
                   [api, &route](const auto& req, auto& res) { api->status(route, req, res); });
        // A second status route takes the identifier as a path segment, which status() reads as
        // matches[1].
        router.get(std::string(route.statusPath) + "/([^/]+)",
                   [api, &route](const auto& req, auto& res) { api->status(route, req, res); });
    }
    router.get("/interaiimg/api/homepage/img/boards",
               [api](const auto& req, auto& res) { api->board(req, res); });
    router.del(R"(/interaiimg/api/homepage/img/boards/([^/]+))",
               [api](const auto& req, auto& res) { api->remove(req, res); });
}

}  // namespace refserver
