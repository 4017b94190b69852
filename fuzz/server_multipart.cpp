// The reference server's multipart reading: the Content-Type's boundary and the body, through the
// reader every upload endpoint uses (readPostBody), and the strict part reader directly.
// Input: the Content-Type value, a newline, then the body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <httplib.h>

#include "HttpUtil.h"
#include "Multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string contentType = newline == std::string::npos ? input : input.substr(0, newline);
    const std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    (void)refserver::mediaType(contentType);
    if (const auto boundary = refserver::multipartBoundary(contentType)) {
        const auto parsed = refserver::parseMultipart(body, *boundary);
        if (const auto* parts = std::get_if<std::vector<refserver::MultipartPart>>(&parsed)) {
            for (const auto& part : *parts) {
                if (part.name.empty()) {
                    __builtin_trap();  // every part must be named
                }
            }
        }
    }

    httplib::Request request;
    request.set_header(refserver::kOriginalContentType, contentType);
    request.body = body;
    (void)refserver::readPostBody(request);
    return 0;
}
