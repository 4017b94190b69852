/*
 * Builds the hidden landing page from a hidden web view made by the platform's web-view factory,
 * wrapped in the script bridge view created for the web-pages address, with a BaseJSBridgeModule
 * registered under "app". Navigation filters finished loads by origin before passing them on to
 * the manager's events. BridgePage forwards loads to the bridge view's web view and events to the
 * module.
 */
#include "Pictavo/Managers/LXWeb2appBridgePage.h"

#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/WebView.h"
#include "QVCommon/BaseJSBridgeModule.h"
#include "QVCommon/QVJSBridgeWebView.h"

namespace pictavo {

namespace {

// The origin to match is fixed at construction from the web-pages address; every finished load is
// compared with it.
class Navigation final : public platform::WebViewNavigationDelegate {
  public:
    Navigation(LXWeb2appPageEvents events, std::string origin)
        : events_(std::move(events)), origin_(std::move(origin)) {}
    void didFinishNavigation(const std::string& url) override {
        const auto origin = platform::webOrigin(url);
        // An empty origin (an address with no readable origin) never matches, so such a load only
        // prints a log line and is not reported.
        if (origin.empty() || origin != origin_) {
            platform::print("[web2app] the hidden page went to another site, nothing is sent to it: " +
                            (origin.empty() ? url : origin));
            return;
        }
        if (events_.didFinishNavigation) {
            events_.didFinishNavigation();
        }
    }
    // Failures are passed on whatever the address's origin, unlike finished loads.
    void didFailNavigation(const std::string& url, const platform::WebNavigationError& error) override {
        platform::print("[web2app] landing page failed to load (" + std::to_string(error.code) + " " +
                        error.description + "): " + url);
        if (events_.didFailNavigation) {
            events_.didFailNavigation();
        }
    }

  private:
    LXWeb2appPageEvents events_;
    std::string origin_;
};

class BridgePage final : public LXWeb2appLandingPage {
  public:
    // Members are built in declaration order, so the navigation origin and the bridge view both
    // come from the same `pages` address.
    BridgePage(std::shared_ptr<platform::WebView> view, LXWeb2appPageEvents events, const std::string& pages)
        : navigation_(std::make_shared<Navigation>(std::move(events), platform::webOrigin(pages))),
          bridgeView_(qvcommon::QVJSBridgeWebView::create(view, pages)),
          jsBridgeModule_(std::make_shared<qvcommon::BaseJSBridgeModule>()) {
        view->setNavigationDelegate(navigation_);
        // When the bridge view has no bridge, the module is not registered.
        if (const auto& bridge = bridgeView_->bridge()) {
            bridge->registerModule(jsBridgeModule_, "app");
        }
    }
    // Takes the bridge view out of its superview when the page is destroyed, which happens when
    // the manager replaces or drops it.
    ~BridgePage() override { bridgeView_->removeFromSuperview(); }

    void load(const std::string& url, std::chrono::seconds timeout) override {
        bridgeView_->webView()->load(url, timeout);
    }
    void sendEvent(const std::string& name, const nlohmann::json& arguments) override {
        jsBridgeModule_->sendEvent(name, arguments);
    }

  private:
    std::shared_ptr<Navigation> navigation_;
    std::shared_ptr<qvcommon::QVJSBridgeWebView> bridgeView_;
    std::shared_ptr<qvcommon::BaseJSBridgeModule> jsBridgeModule_;
};

}  // namespace

// Returns null when the platform has no web-view factory or the factory makes no hidden view.
std::unique_ptr<LXWeb2appLandingPage> LXWeb2appMakeBridgePage(LXWeb2appPageEvents events) {
    const auto& factory = platform::services().webViews;
    auto view = factory ? factory->makeWebView(platform::WebViewKind::hidden) : nullptr;
    if (!view) {
        return nullptr;
    }
    return std::make_unique<BridgePage>(std::move(view), std::move(events),
                                        LXServerConfiger::shareInstance().getServerUrl(LXApiName::WebPages));
}

}  // namespace pictavo
