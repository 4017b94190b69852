/*
 * Turns request parameters into query, form, JSON or multipart bodies, sends them through the
 * platform URL loader and routes each finished load to a success or failure handler. Each public
 * operation builds a platform::UrlRequest with requestWithMethod() or multipartFormRequest() and
 * hands it to send(). send() numbers the request, starts the load and keeps its task handle in the
 * shared State until the completion removes it. The completion runs serializeResponse() to choose
 * between the handlers, and it reaches State only through a weak reference, so destroying the
 * client silences its pending completions.
 */
#include "Pictavo/Managers/LXSessionManager.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "Pictavo/Managers/LXAccountManager.h"
#include "Platform/Json.h"
#include "Platform/MultipartWriter.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

using nlohmann::json;

namespace {

// Renders one leaf value as form text: strings without quotes, booleans as words, null as empty,
// and numbers through dump(), so 3 gives "3" and 1.5 gives "1.5".
std::string scalarText(const json& value) {
    switch (value.type()) {
        case json::value_t::string:
            return value.get<std::string>();
        case json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case json::value_t::null:
            return "";
        default:
            return value.dump();
    }
}

// Flattens a value under `name` in bracket notation, so top-level {"a":{"b":1},"c":[1,2]} gives
// a[b]=1, c[]=1, c[]=2. Arrays lose their indices, so only the order of repeated "name[]" pairs
// keeps their position.
void appendPairs(const std::string& name, const json& value,
                 std::vector<std::pair<std::string, std::string>>& out) {
    if (value.is_object()) {
        for (const auto& [key, nested] : value.items()) {
            appendPairs(name + "[" + key + "]", nested, out);
        }
    } else if (value.is_array()) {
        for (const auto& nested : value) {
            appendPairs(name + "[]", nested, out);
        }
    } else {
        out.emplace_back(name, scalarText(value));
    }
}

std::string query(const json& parameters) {
    return platform::formEncode(LXParameterPairs(parameters));
}

std::string withQuery(const std::string& url, const std::string& query) {
    if (query.empty()) {
        return url;
    }
    const auto fragment = url.find('#');
    const auto base = url.substr(0, fragment);
    const auto rest = fragment == std::string::npos ? std::string() : url.substr(fragment);
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query + rest;
}

LXSessionError urlError(int code, std::string description) {
    return LXSessionError{code, std::move(description), platform::url_error::kDomain};
}

bool isWebAddress(const std::string& url) {
    const auto parts = platform::parseUrl(url);
    return parts && !parts->host.empty() && (parts->scheme == "http" || parts->scheme == "https");
}

}  // namespace

// Exact matches against the accepted list are tried first. Any other type that starts with
// "image/" and has at least one more character also passes, so "image/png" is accepted and a bare
// "image/" is not.
bool LXIsAcceptableContentType(const std::string& mimeType) {
    for (const auto type : kLXAcceptableContentTypes) {
        if (type == mimeType) {
            return true;
        }
    }
    constexpr std::string_view image = "image/";
    return mimeType.size() > image.size() && mimeType.compare(0, image.size(), image) == 0;
}

std::vector<std::pair<std::string, std::string>> LXParameterPairs(const json& parameters) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // A non-object (array, number or null) yields an empty list, which leaves both the query and
    // the form body empty.
    if (parameters.is_object()) {
        for (const auto& [key, value] : parameters.items()) {
            appendPairs(key, value, pairs);
        }
    }
    return pairs;
}

// Only keys missing from `own` are copied, so own {"a":1} with request {"a":2,"b":3} gives
// {"a":1,"b":3}. A non-object `own` is discarded and replaced by an empty object before the merge.
json LXMergeParameters(json own, const json& requestParameters) {
    if (!own.is_object()) {
        own = json::object();
    }
    if (requestParameters.is_object()) {
        for (const auto& [key, value] : requestParameters.items()) {
            if (!own.contains(key)) {
                own[key] = value;
            }
        }
    }
    return own;
}

// In-flight loads, shared with their completions through a weak reference so that a completion
// arriving after the client has gone does nothing.
struct LXSessionManager::State {
    // Guards the counter and both containers, since send() and the completions both touch them.
    std::mutex mutex;
    std::uint64_t nextIdentifier = 0;
    std::map<std::uint64_t, platform::UrlTaskHandle> inFlight;
    // Loads that finished before their handle was stored (a request sent off the main queue).
    std::set<std::uint64_t> finishedEarly;
};

LXSessionManager::LXSessionManager() : state_(std::make_shared<State>()) {}

// Moves the handles out under the lock and lets `dropped` release them when it goes out of scope,
// after the mutex is unlocked, so their release never runs while the mutex is held.
LXSessionManager::~LXSessionManager() {
    std::map<std::uint64_t, platform::UrlTaskHandle> dropped;
    {
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->inFlight);
    }
}

LXSessionManager& LXSessionManager::shareInstance() {
    return platform::SharedInstance<LXSessionManager>::get();
}

std::uint64_t LXSessionManager::GET(const std::string& url, const json& parameters, LXSessionSuccess success,
                                    LXSessionFailure failure, const LXRequestOptions& options) {
    return send(requestWithMethod("GET", url, parameters, options), std::move(success), std::move(failure));
}

std::uint64_t LXSessionManager::POST(const std::string& url, const json& parameters, LXSessionSuccess success,
                                     LXSessionFailure failure, const LXRequestOptions& options) {
    return send(requestWithMethod("POST", url, parameters, options), std::move(success), std::move(failure));
}

std::uint64_t LXSessionManager::POST(const std::string& url, const json& parameters,
                                     std::vector<LXMultipartPart> parts, LXSessionSuccess success,
                                     LXSessionFailure failure, const LXRequestOptions& options) {
    return send(multipartFormRequest(url, parameters, parts, makeBoundary(), options), std::move(success),
                std::move(failure));
}

std::uint64_t LXSessionManager::Delete(const std::string& url, const json& parameters,
                                       LXSessionSuccess success, LXSessionFailure failure,
                                       const LXRequestOptions& options) {
    return send(requestWithMethod("DELETE", url, parameters, options), std::move(success),
                std::move(failure));
}

// The first call fills the cache and later calls return the same object, so the imei taken from
// the account manager is never refreshed. Without a main bundle or version text, keyfrom falls
// back to "pictavo.0.0.0.iOS"; with version "2.1.0" it reads "pictavo.2.1.0.iOS".
const json& LXSessionManager::defaultParameters() {
    if (!defaultParameters_) {
        std::optional<std::string> version;
        if (const auto& bundle = platform::services().mainBundle) {
            version = bundle->shortVersionString();
        }
        defaultParameters_ = json{
            {"client", "mobile"},
            {"vendor", "AppStore"},
            {"clear", "false"},
            {"apiversion", "3.0"},
            {"keyfrom", "pictavo." + version.value_or("0.0.0") + ".iOS"},
            {"duplicate", "true"},
            {"product", "pictavo"},
            {"imei", LXAccountManager::shareInstance().IDFA()},
        };
    }
    return *defaultParameters_;
}

std::size_t LXSessionManager::tasksInFlight() const {
    std::lock_guard lock(state_->mutex);
    return state_->inFlight.size();
}

platform::UrlRequest LXSessionManager::requestWithMethod(const std::string& method, const std::string& url,
                                                         const json& parameters,
                                                         const LXRequestOptions& options) {
    platform::UrlRequest request;
    request.method = method;
    request.timeout = options.timeout;
    // GET, HEAD and DELETE carry no body: the parameters go into the query, and a non-object
    // parameter value leaves the address unchanged.
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        request.url = withQuery(url, query(parameters));
        return request;
    }
    request.url = url;
    if (options.bodyEncoding == LXBodyEncoding::Json) {
        request.headers.set("Content-Type", "application/json");
        // In JSON mode any value is sent as it is, arrays included; only null becomes an empty
        // body.
        request.body = parameters.is_null() ? std::string() : parameters.dump();
    } else {
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = query(parameters);
    }
    return request;
}

platform::UrlRequest LXSessionManager::multipartFormRequest(const std::string& url, const json& parameters,
                                                            const std::vector<LXMultipartPart>& parts,
                                                            const std::string& boundary,
                                                            const LXRequestOptions& options) {
    platform::UrlRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = options.timeout;
    // The Content-Type header comes from the same writer that frames the body. Parameter fields
    // are written before the file parts, and each group keeps its own order.
    platform::MultipartWriter writer(boundary);
    request.headers.set("Content-Type", writer.contentType());
    for (const auto& [name, value] : LXParameterPairs(parameters)) {
        writer.addField(name, value);
    }
    for (const auto& part : parts) {
        writer.addFile(part.name, part.fileName, part.mimeType, part.data);
    }
    request.body = writer.finish();
    return request;
}

// The engine is seeded once per process and shared by all callers, so the mutex serialises the
// draws. The value is printed as 16 upper-case hexadecimal digits with leading zeros, so 0x2A
// gives "Boundary+000000000000002A".
std::string LXSessionManager::makeBoundary() {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t value;
    {
        std::lock_guard lock(mutex);
        value = engine();
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return std::string("Boundary+") + text;
}

// The checks run in a fixed order: transport error, missing response, status, content type, then
// body. A 500 is reported as a bad status before its type is looked at, and a 204 with no type and
// no body succeeds with no answer object.
LXResponseOutcome LXSessionManager::serializeResponse(const platform::UrlResult& result) {
    if (result.error) {
        return {LXSessionError{result.error->code, result.error->description, result.error->domain},
                std::nullopt};
    }
    if (!result.response) {
        return {urlError(platform::url_error::kBadServerResponse, "Request failed: no response"),
                std::nullopt};
    }
    const auto& response = *result.response;
    const auto mimeType = response.mimeType();
    if (response.statusCode < 200 || response.statusCode > 299) {
        return {urlError(platform::url_error::kBadServerResponse,
                         "Request failed: status code " + std::to_string(response.statusCode)),
                std::nullopt};
    }
    // An empty answer without a content type passes; any other answer needs an accepted type.
    if (!LXIsAcceptableContentType(mimeType) && !(mimeType.empty() && result.body.empty())) {
        return {
            urlError(platform::url_error::kCannotDecodeContentData,
                     "Request failed: unacceptable content-type: " + (mimeType.empty() ? "none" : mimeType)),
            std::nullopt};
    }
    // An empty body that passed the type check, such as application/json with no bytes, is a
    // success with no answer object rather than a reading error.
    if (result.body.empty()) {
        return {std::nullopt, std::nullopt};
    }
    // Any body that is not JSON, such as "OK" sent as text/plain with status 200, becomes the 3840
    // reading error.
    auto parsed = platform::parseJson(result.body);
    if (parsed.is_discarded()) {
        return {LXSessionError{kLXJsonReadingErrorCode,
                               "The data couldn't be read because it isn't in the correct format.",
                               kLXJsonReadingErrorDomain},
                std::nullopt};
    }
    return {std::nullopt, std::move(parsed)};
}

std::uint64_t LXSessionManager::send(platform::UrlRequest request, LXSessionSuccess success,
                                     LXSessionFailure failure) {
    const auto& services = platform::services();
    std::uint64_t identifier;
    {
        std::lock_guard lock(state_->mutex);
        identifier = ++state_->nextIdentifier;
    }
    // The task keeps its own copy of the request because `request` is moved into the loader below.
    auto task = std::make_shared<LXSessionTask>(LXSessionTask{identifier, request, std::nullopt});

    if (!isWebAddress(request.url) || !services.urlLoader) {
        // Nothing can be loaded from this address; report it as the URL-loading service would.
        services.mainQueue->async([task, failure = std::move(failure)] {
            if (failure) {
                failure(*task, urlError(platform::url_error::kUnsupportedURL, "unsupported URL"));
            }
        });
        return identifier;
    }

    std::weak_ptr<State> weakState = state_;
    auto handle = services.urlLoader->load(
        std::move(request), services.mainQueue,
        [weakState, task, success = std::move(success),
         failure = std::move(failure)](platform::UrlResult result) {
            auto state = weakState.lock();
            if (!state) {
                return;
            }
            platform::UrlTaskHandle finished;  // released after the handlers have run
            {
                // Takes the handle out of the table if send() has already stored it. Otherwise it
                // marks the identifier, so that send() will not store a handle for a load that is
                // already over.
                std::lock_guard lock(state->mutex);
                const auto it = state->inFlight.find(task->taskIdentifier);
                if (it != state->inFlight.end()) {
                    finished = std::move(it->second);
                    state->inFlight.erase(it);
                } else {
                    state->finishedEarly.insert(task->taskIdentifier);
                }
            }
            // Set before the outcome is computed, so both handlers can read the status and
            // headers, even when the failure is a bad status.
            task->response = result.response;
            auto outcome = serializeResponse(result);
            if (outcome.error) {
                if (failure) {
                    failure(*task, *outcome.error);
                }
            } else if (success) {
                success(*task, outcome.responseObject);
            }
        });
    // Locks only after load() returns. If the completion already ran, it left a marker in
    // finishedEarly; erasing that marker here keeps the handle out of the table, so
    // tasksInFlight() never counts a load that has finished.
    std::lock_guard lock(state_->mutex);
    if (state_->finishedEarly.erase(identifier) == 0) {
        state_->inFlight.emplace(identifier, std::move(handle));
    }
    return identifier;  // a handle of a load that already finished is released after the lock
}

}  // namespace pictavo
