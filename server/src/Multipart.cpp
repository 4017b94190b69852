/*
 * Reads multipart/form-data bodies held wholly in memory. mediaType and multipartBoundary take the
 * media type and the boundary out of a Content-Type value, and parseMultipart splits a body at
 * that boundary into named parts with their content type, file name and bytes. The Content-Type
 * and each part's Content-Disposition both go through parseHeaderValue, which handles quoted and
 * unquoted parameters. The parser moves one position forward through the body and stops at the
 * first broken delimiter, header or limit, returning a MultipartError with the reason instead of
 * any parts.
 */
#include "Multipart.h"

#include <algorithm>
#include <cctype>

namespace refserver {

namespace {

// Parts, headers per part and boundary length are capped, which bounds the work one body can
// cause.
constexpr std::size_t kMaxParts = 64;
constexpr std::size_t kMaxHeadersPerPart = 16;
constexpr std::size_t kMaxBoundary = 70;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct HeaderValue {
    std::string main;  // the part before the first ";", lower-cased
    std::vector<std::pair<std::string, std::string>> parameters;  // names lower-cased
};

// Reads `type; name=value; name="quoted value"`. Nothing when the syntax is broken.
std::optional<HeaderValue> parseHeaderValue(std::string_view text) {
    // Example: `form-data; name="a\"b"; filename=x.jpg` gives main "form-data" and the parameters
    // name=a"b and filename=x.jpg; text without ";" sets only main.
    HeaderValue value;
    std::size_t i = text.find(';');
    value.main = lower(trim(text.substr(0, i)));
    while (i != std::string_view::npos && i < text.size()) {
        ++i;  // the ";"
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        if (i == text.size()) {
            break;  // a trailing ";"
        }
        const std::size_t equals = text.find('=', i);
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::string name = lower(trim(text.substr(i, equals - i)));
        if (name.empty()) {
            return std::nullopt;
        }
        i = equals + 1;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        std::string parameter;
        if (i < text.size() && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                if (c == '\\' && i < text.size()) {
                    parameter.push_back(text[i++]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    parameter.push_back(c);
                }
            }
            if (!closed) {
                return std::nullopt;
            }
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
                ++i;
            }
            // After the closing quote, only spaces or tabs may come before the next ";" or the
            // end, so `name="a"b` is refused. i is left on the ";" so the loop's ++i skips it.
            if (i < text.size() && text[i] != ';') {
                return std::nullopt;
            }
        } else {
            const std::size_t end = text.find(';', i);
            // With no further ";" the value runs to the end; an unquoted value may be empty, as in
            // `name=`.
            parameter = std::string(trim(text.substr(i, end == std::string_view::npos ? end : end - i)));
            i = end;
        }
        value.parameters.emplace_back(std::move(name), std::move(parameter));
        if (i == std::string_view::npos) {
            break;
        }
    }
    return value;
}

}  // namespace

std::string mediaType(std::string_view contentType) {
    return lower(trim(contentType.substr(0, contentType.find(';'))));
}

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    const auto value = parseHeaderValue(contentType);
    if (!value || value->main != "multipart/form-data") {
        return std::nullopt;
    }
    for (const auto& [name, parameter] : value->parameters) {
        if (name == "boundary") {
            // The boundary must be 1 to 70 characters with no CR or LF; when several boundary
            // parameters appear, the first decides.
            if (parameter.empty() || parameter.size() > kMaxBoundary ||
                parameter.find_first_of("\r\n") != std::string::npos) {
                return std::nullopt;
            }
            return parameter;
        }
    }
    return std::nullopt;
}

MultipartResult parseMultipart(std::string_view body, std::string_view boundary) {
    if (boundary.empty()) {
        return MultipartError{"no boundary"};
    }
    const std::string delimiter = "--" + std::string(boundary);
    const std::string nextDelimiter = "\r\n" + delimiter;
    // No preamble is accepted: the body's first bytes must be the delimiter itself.
    if (body.substr(0, delimiter.size()) != delimiter) {
        return MultipartError{"the body does not start with the boundary"};
    }
    std::size_t pos = delimiter.size();
    std::vector<MultipartPart> parts;
    for (;;) {
        // "--" right after a delimiter closes the body; at most one CRLF may follow it.
        if (body.substr(pos, 2) == "--") {
            const std::string_view rest = body.substr(pos + 2);
            if (!rest.empty() && rest != "\r\n") {
                return MultipartError{"data after the closing boundary"};
            }
            break;
        }
        // Past the end of the body substr yields an empty view, so a body that stops right after a
        // delimiter is reported as missing its closing boundary.
        if (body.substr(pos, 2) != "\r\n") {
            return MultipartError{pos >= body.size() ? "the closing boundary is missing"
                                                     : "a boundary line does not end with CRLF"};
        }
        pos += 2;

        MultipartPart part;
        bool hasDisposition = false;
        for (std::size_t headers = 0;; ++headers) {
            const std::size_t end = body.find("\r\n", pos);
            if (end == std::string_view::npos) {
                return MultipartError{"truncated part headers"};
            }
            const std::string_view line = body.substr(pos, end - pos);
            pos = end + 2;
            // A blank line ends the headers. The check comes before the limit, so a part may carry
            // exactly 16 headers and a 17th is refused.
            if (line.empty()) {
                break;
            }
            if (headers >= kMaxHeadersPerPart) {
                return MultipartError{"too many part headers"};
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                return MultipartError{"a part header has no colon"};
            }
            const std::string name = lower(trim(line.substr(0, colon)));
            const std::string_view value = trim(line.substr(colon + 1));
            // Header names compare lower-cased. A repeated Content-Disposition overwrites the name
            // and filename set by an earlier one, and headers other than these two are ignored.
            if (name == "content-disposition") {
                const auto disposition = parseHeaderValue(value);
                if (!disposition || disposition->main != "form-data") {
                    return MultipartError{"a part is not form-data"};
                }
                for (const auto& [key, parameter] : disposition->parameters) {
                    if (key == "name") {
                        part.name = parameter;
                        hasDisposition = true;
                    } else if (key == "filename") {
                        part.filename = parameter;
                    }
                }
            } else if (name == "content-type") {
                part.contentType = std::string(value);
            }
        }
        if (!hasDisposition || part.name.empty()) {
            return MultipartError{"a part has no name"};
        }
        // A delimiter counts only where a boundary line can start: followed by "--" or CRLF.
        std::size_t end = body.find(nextDelimiter, pos);
        while (end != std::string_view::npos) {
            const std::string_view after = body.substr(end + nextDelimiter.size(), 2);
            if (after == "--" || after == "\r\n") {
                break;
            }
            end = body.find(nextDelimiter, end + 1);
        }
        if (end == std::string_view::npos) {
            return MultipartError{"a part is not closed by the boundary"};
        }
        part.body = std::string(body.substr(pos, end - pos));
        // pos now sits right after the boundary, where the loop head expects "--" or CRLF.
        pos = end + nextDelimiter.size();
        parts.push_back(std::move(part));
        // Checked after adding, so 64 parts are accepted and a 65th is refused.
        if (parts.size() > kMaxParts) {
            return MultipartError{"too many parts"};
        }
    }
    return parts;
}

}  // namespace refserver
