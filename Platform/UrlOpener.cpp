/*
 * Decides, by scheme and by the bytes of the address, whether it may be handed to the system to
 * open.
 */
#include "Platform/UrlOpener.h"

#include <algorithm>
#include <cctype>

namespace platform {

bool isExternallyOpenable(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string rest = url.substr(colon + 1);
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) {
        return false;
    }
    if (scheme == "http" || scheme == "https") {
        return rest.size() > 2 && rest.compare(0, 2, "//") == 0;
    }
    return scheme == "mailto";
}

}  // namespace platform
