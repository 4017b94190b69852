/*
 * Gets an upload token from the API and posts a photo's raw JPEG bytes to the file store.
 * requestToken goes through the session manager with the session's parameters plus a MIME hint,
 * and reduces every outcome to a token or nullopt. upload builds the request with uploadRequest
 * and hands it to the platform URL loader with the shared completion queue. It then reduces the
 * loader's result to an address through fileAddress. A token has to be obtained first, because
 * upload places it in the Authorization header.
 */
#include "Pictavo/Class/Template/Base/LXFilePicker.h"

#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Json.h"
#include "Platform/SerialQueue.h"
#include "Platform/Services.h"

namespace pictavo::LXFilePicker {

void requestToken(std::function<void(std::optional<std::string>)> done) {
    const auto address = LXServerConfiger::shareInstance().getServerUrl(LXApiName::FilePickerToken);
    auto parameters =
        LXMergeParameters(nlohmann::json::object(), LXSessionManager::shareInstance().requestParameters());
    parameters["mimeHint"] = "image/jpeg";
    LXSessionManager::shareInstance().GET(
        address, parameters,
        [done](const LXSessionTask&, const std::optional<nlohmann::json>& answer) {
            const auto envelope = LXReadEnvelope(answer);
            // All three checks must pass. A token sent as a number, or missing from "data", gives
            // nullopt just like a failed request.
            if (envelope.result == LXEnvelopeResult::ok && envelope.data.contains("token") &&
                envelope.data["token"].is_string()) {
                done(envelope.data["token"].get<std::string>());
                return;
            }
            // Every other answer is reported the same way, so the caller cannot tell a server
            // refusal from a malformed answer.
            done(std::nullopt);
        },
        [done](const LXSessionTask&, const LXSessionError&) { done(std::nullopt); });
}

platform::UrlRequest uploadRequest(const std::string& address, const std::string& token, std::string bytes) {
    platform::UrlRequest request;
    request.method = "POST";
    request.url = address;
    request.timeout = kUploadTimeout;
    // The token is the whole header value, with no scheme word in front of it.
    request.headers.set("Authorization", token);
    request.headers.set("Content-Type", "image/jpeg");
    request.body = std::move(bytes);
    return request;
}

std::optional<std::string> fileAddress(const platform::UrlResult& result) {
    // A failed load or an empty body is rejected before any parsing.
    if (result.error || result.body.empty()) {
        return std::nullopt;
    }
    const auto answer = platform::parseJson(result.body);
    // Anything parsed that is not an object, for example a JSON array, or a "url" that is not
    // text, yields no address.
    if (!answer.is_object() || !answer.contains("url") || !answer["url"].is_string()) {
        return std::nullopt;
    }
    return answer["url"].get<std::string>();
}

std::shared_ptr<platform::Executor> completionQueue() {
    // A function-local static: it is built once on the first call, and that first initialisation
    // is thread-safe in C++11. Every upload shares this queue, so completions run one after
    // another.
    static const auto queue = std::make_shared<platform::SerialQueue>("file-upload-completions");
    return queue;
}

platform::UrlTaskHandle upload(const std::string& address, const std::string& token, std::string bytes,
                               std::function<void(std::optional<std::string>)> done) {
    return platform::services().urlLoader->load(
        uploadRequest(address, token, std::move(bytes)), completionQueue(),
        [done = std::move(done)](platform::UrlResult result) { done(fileAddress(result)); });
}

}  // namespace pictavo::LXFilePicker
