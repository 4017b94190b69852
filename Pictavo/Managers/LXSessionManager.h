#pragma once

// The API client of the creation server: one shared client with fixed settings (30-second timeout,
// query / form / multipart encodings, accepted answer types, JSON answers, handlers on the main
// queue) on top of the platform's URL-loading service, plus the common request parameters.
//
// Building a request is separate from sending it: requestWithMethod() and multipartFormRequest()
// are pure and give the exact bytes that go on the wire.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/UrlLoading.h"

namespace pictavo {

// A failed request: a URL-loading code (-1001 timed out, -1011 bad status, -1016 unacceptable
// content type, ...) or 3840 for an answer that is not JSON.
struct LXSessionError {
    int code = 0;
    std::string description;
    std::string domain;
};

inline constexpr int kLXJsonReadingErrorCode = 3840;
inline constexpr const char* kLXJsonReadingErrorDomain = "NSCocoaErrorDomain";

// One request of the client as its handlers see it.
struct LXSessionTask {
    std::uint64_t taskIdentifier = 0;
    platform::UrlRequest originalRequest;
    std::optional<platform::UrlResponse> response;  // absent when no response arrived
};

// `responseObject` is absent when the answer's body was empty.
using LXSessionSuccess =
    std::function<void(const LXSessionTask& task, const std::optional<nlohmann::json>& responseObject)>;
using LXSessionFailure = std::function<void(const LXSessionTask& task, const LXSessionError& error)>;

// One part of a multipart body. A part without a file name is a plain form part; a part without a
// mime type carries no Content-Type header.
struct LXMultipartPart {
    std::string name;
    std::string fileName;
    std::string mimeType;
    std::string data;
};

enum class LXBodyEncoding {
    Form,  // application/x-www-form-urlencoded
    Json,  // application/json (the parameters are the body, any JSON value)
};

// Per-request settings. The defaults are the shared client's; the presets are the own clients some
// endpoints use.
struct LXRequestOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    LXBodyEncoding bodyEncoding = LXBodyEncoding::Form;

    // Baby and baby-batch generation: the shared settings with an 1800-second timeout.
    static LXRequestOptions babyGenerate() { return {std::chrono::seconds(1800), LXBodyEncoding::Form}; }
    // TikTok pixel event: JSON body, 10-second timeout.
    static LXRequestOptions tiktokPixel() { return {std::chrono::seconds(10), LXBodyEncoding::Json}; }
};

// The answer content types the client accepts ("image/*" stands for every image type).
inline constexpr std::string_view kLXAcceptableContentTypes[] = {
    "application/json", "text/html", "text/json", "text/plain", "text/javascript", "text/xml", "image/*"};
bool LXIsAcceptableContentType(const std::string& mimeType);

// The parameters as ordered name/value pairs: names in ascending order, texts as they are,
// numbers in decimal, booleans "true"/"false", null as "", lists as "name[]" and dictionaries as
// "name[key]" pairs. Anything but a dictionary gives no pairs.
std::vector<std::pair<std::string, std::string>> LXParameterPairs(const nlohmann::json& parameters);

// `own` with every request parameter it does not already have; the request's own value stays.
nlohmann::json LXMergeParameters(nlohmann::json own, const nlohmann::json& requestParameters);

// What a finished load means to the client's handlers: an error, or success with an optional answer.
struct LXResponseOutcome {
    std::optional<LXSessionError> error;
    std::optional<nlohmann::json> responseObject;
};

class LXSessionManager {
  public:
    LXSessionManager();
    ~LXSessionManager();  // drops (cancels) what is still in flight
    LXSessionManager(const LXSessionManager&) = delete;
    LXSessionManager& operator=(const LXSessionManager&) = delete;

    static LXSessionManager& shareInstance();

    // The operations of the client. Each returns the task identifier its handlers will see. The
    // handlers run on the main queue; a request runs to its end even when its caller has gone.
    std::uint64_t GET(const std::string& url, const nlohmann::json& parameters, LXSessionSuccess success,
                      LXSessionFailure failure, const LXRequestOptions& options = {});
    std::uint64_t POST(const std::string& url, const nlohmann::json& parameters, LXSessionSuccess success,
                       LXSessionFailure failure, const LXRequestOptions& options = {});
    // Multipart POST: the parameters as form fields, then `parts` in order.
    std::uint64_t POST(const std::string& url, const nlohmann::json& parameters,
                       std::vector<LXMultipartPart> parts, LXSessionSuccess success, LXSessionFailure failure,
                       const LXRequestOptions& options = {});
    // DELETE (named Delete: system resolver headers define DELETE as a macro).
    std::uint64_t Delete(const std::string& url, const nlohmann::json& parameters, LXSessionSuccess success,
                         LXSessionFailure failure, const LXRequestOptions& options = {});

    // The common parameters, computed on first use and kept for the life of this client.
    const nlohmann::json& defaultParameters();
    // A copy of the common parameters for one request.
    nlohmann::json requestParameters() { return defaultParameters(); }
    // `own` merged with the request parameters (the request's own value stays).
    nlohmann::json mergedParameters(nlohmann::json own) {
        return LXMergeParameters(std::move(own), defaultParameters());
    }

    // Requests started and not yet finished.
    std::size_t tasksInFlight() const;

    // Builds a GET / DELETE (parameters in the query) or POST (parameters in the body) request.
    static platform::UrlRequest requestWithMethod(const std::string& method, const std::string& url,
                                                  const nlohmann::json& parameters,
                                                  const LXRequestOptions& options = {});
    // Builds a multipart POST with the given boundary.
    static platform::UrlRequest multipartFormRequest(const std::string& url, const nlohmann::json& parameters,
                                                     const std::vector<LXMultipartPart>& parts,
                                                     const std::string& boundary,
                                                     const LXRequestOptions& options = {});
    // A fresh random boundary ("Boundary+" and 16 hexadecimal digits).
    static std::string makeBoundary();
    // Applies the answer rules: status 200-299, an accepted content type, a JSON body (or none).
    static LXResponseOutcome serializeResponse(const platform::UrlResult& result);

  private:
    struct State;
    std::uint64_t send(platform::UrlRequest request, LXSessionSuccess success, LXSessionFailure failure);

    std::shared_ptr<State> state_;
    std::optional<nlohmann::json> defaultParameters_;
};

}  // namespace pictavo
