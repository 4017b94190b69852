/*
 * Reduces an absolute address to its lower-cased scheme and host, keeping the port only when it is
 * not the scheme's default.
 */
#include "Platform/WebView.h"

#include <algorithm>
#include <cctype>

namespace platform {

std::string webOrigin(const std::string& url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) {
        return {};
    }
    std::string scheme = url.substr(0, schemeEnd);
    // When no '/', '?' or '#' follows, find_first_of gives npos and the subtraction wraps to a
    // huge count, so substr takes the rest of the address.
    std::string authority =
        url.substr(schemeEnd + 3, url.find_first_of("/?#", schemeEnd + 3) - (schemeEnd + 3));
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    if (authority.empty() || authority.front() == ':') {
        return {};
    }
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    scheme = lower(scheme);
    authority = lower(authority);
    const auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443")) {
            authority.erase(colon);
        }
    }
    return scheme + "://" + authority;
}

}  // namespace platform
