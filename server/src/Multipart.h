#pragma once

// A strict reader of multipart/form-data bodies. Every part must carry a form-data disposition with a
// name; the closing delimiter may be followed by one CRLF and nothing else.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace refserver {

struct MultipartPart {
    std::string name;
    std::optional<std::string> filename;
    std::string contentType;  // empty when the part has none
    std::string body;
};

struct MultipartError {
    std::string message;
};

using MultipartResult = std::variant<std::vector<MultipartPart>, MultipartError>;

// The boundary of a "multipart/form-data" content type; nothing for any other type or a bad boundary.
std::optional<std::string> multipartBoundary(std::string_view contentType);

MultipartResult parseMultipart(std::string_view body, std::string_view boundary);

// The media type of a Content-Type value, lower-cased and without parameters.
std::string mediaType(std::string_view contentType);

}  // namespace refserver
