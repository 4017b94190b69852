#pragma once

// The hidden Facebook landing page the web-to-app manager drives: a page loaded in a web view that is
// never shown, with the bridge module "app" registered, to which the manager sends bridge events.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

class LXWeb2appLandingPage {
  public:
    virtual ~LXWeb2appLandingPage() = default;
    // Loads `url`; a load that has not finished within `timeout` is given up.
    virtual void load(const std::string& url, std::chrono::seconds timeout) = 0;
    // Sends the bridge event `name` with `arguments` to the page through the module "app", when the
    // page shown is of the landing pages' origin.
    virtual void sendEvent(const std::string& name, const nlohmann::json& arguments) = 0;
};

// What the hidden page reports, on the main queue.
struct LXWeb2appPageEvents {
    // A page of the landing pages' origin finished loading. A page of any other origin (the landing
    // page navigated elsewhere) is not reported: nothing is sent to it.
    std::function<void()> didFinishNavigation;
    // The page could not be loaded, or not within its timeout.
    std::function<void()> didFailNavigation;
};

// Makes the hidden page.
using LXWeb2appLandingPageFactory = std::function<std::unique_ptr<LXWeb2appLandingPage>(LXWeb2appPageEvents)>;

}  // namespace pictavo
