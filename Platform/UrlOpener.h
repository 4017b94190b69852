#pragma once

// Opening an address outside the application: a web page in the user's browser, a mail address in
// their mail program. Only http, https and mailto addresses are opened; anything else (file:,
// javascript:, custom schemes) is refused without asking the system.

#include <functional>
#include <string>

namespace platform {

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Asks the system to open `url`. Called on the main queue; `completion` (may be empty) runs once
    // on the main queue with whether the system accepted the address. A refused scheme completes
    // with false without asking.
    virtual void open(const std::string& url, std::function<void(bool opened)> completion) = 0;
};

// True for "http://...", "https://..." and "mailto:..." addresses (scheme in any case) without
// control characters or spaces.
bool isExternallyOpenable(const std::string& url);

}  // namespace platform
