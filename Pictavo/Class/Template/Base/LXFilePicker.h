#pragma once

// The creation server's file store: an upload token through the API client, then each photo's JPEG
// bytes sent raw with the token as the whole "Authorization" value. Upload completions arrive on one
// serial queue of their own, one at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/RunTime.h"
#include "Platform/UrlLoading.h"

namespace pictavo {

namespace LXFilePicker {

inline constexpr auto kUploadTimeout = std::chrono::seconds(120);

// Asks for a token. `done` runs on the main queue with the token, or nullopt for any failure (an
// answer without code 0, a "data" object and a text "data"."token", or a transport failure).
void requestToken(std::function<void(std::optional<std::string> token)> done);

// The raw upload request: POST, the two headers and the bytes as they are.
platform::UrlRequest uploadRequest(const std::string& address, const std::string& token, std::string bytes);

// The address of an upload answer: the body as a JSON object with a text "url" (neither a "code" nor
// the HTTP status is looked at); nullopt otherwise, and for a load that failed.
std::optional<std::string> fileAddress(const platform::UrlResult& result);

// Sends one upload to `address`. `done` runs on completionQueue() with the file address or nullopt.
// Dropping the handle cancels the upload, and `done` then never runs.
platform::UrlTaskHandle upload(const std::string& address, const std::string& token, std::string bytes,
                               std::function<void(std::optional<std::string> fileAddress)> done);

// The serial queue upload completions are delivered on.
std::shared_ptr<platform::Executor> completionQueue();

}  // namespace LXFilePicker

}  // namespace pictavo
