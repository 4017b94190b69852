#pragma once

// Web content inside the application: a visible web view a screen shows, or a hidden page driven from
// code. Both load an address with a timeout, run scripts in the page, carry named script message
// handlers (page script calls `window.webkit.messageHandlers.<name>.postMessage(text)`) and report
// navigation. Everything runs on the main queue.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

// A message page script posted to a named handler. `origin` is the origin ("scheme://host[:port]") of
// the page that posted it, as the engine knows it, not as the page claims it.
struct ScriptMessage {
    std::string name;
    std::string body;
    std::string origin;
};

// The outcome of running a script: the script's value as JSON, or the engine's error text.
struct ScriptResult {
    nlohmann::json value;
    std::optional<std::string> error;
};

struct WebNavigationError {
    int code = 0;  // -1001 timed out, otherwise the engine's code
    std::string description;
};

class WebViewNavigationDelegate {
  public:
    virtual ~WebViewNavigationDelegate() = default;
    virtual void didStartNavigation(const std::string& url) { (void)url; }
    virtual void didFinishNavigation(const std::string& url) { (void)url; }
    virtual void didFailNavigation(const std::string& url, const WebNavigationError& error) {
        (void)url;
        (void)error;
    }
};

enum class UserScriptTime { documentStart, documentEnd };

class WebView {
  public:
    virtual ~WebView() = default;

    // The number a screen's view state carries so that the front end can show this view (visible
    // views only; hidden pages have one too but are never shown).
    virtual int viewId() const = 0;

    // Loads `url`; a load still running after `timeout` is stopped and fails with -1001.
    virtual void load(const std::string& url, std::chrono::milliseconds timeout) = 0;
    // The address of the page shown (empty before the first load).
    virtual std::string url() const = 0;

    // Runs `script` in the page's main frame; `completion` (may be empty) runs on the main queue.
    virtual void evaluateScript(const std::string& script, std::function<void(ScriptResult)> completion) = 0;

    // Scripts run in the main frame of every page loaded afterwards.
    virtual void addUserScript(const std::string& source, UserScriptTime time) = 0;
    virtual void removeAllUserScripts() = 0;

    // `handler` hears every message page script posts to `name`, from pages loaded afterwards.
    virtual void addScriptMessageHandler(const std::string& name,
                                         std::function<void(const ScriptMessage&)> handler) = 0;
    virtual void removeScriptMessageHandler(const std::string& name) = 0;

    // Back and forward swipes (visible views).
    virtual void setAllowsBackForwardNavigationGestures(bool allowed) = 0;

    // Held weakly; may be null.
    virtual void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) = 0;
};

enum class WebViewKind { visible, hidden };

class WebViewFactory {
  public:
    virtual ~WebViewFactory() = default;
    virtual std::shared_ptr<WebView> makeWebView(WebViewKind kind) = 0;
};

// "scheme://host[:port]" of an absolute address (the port only when the address names one), lower
// case; empty when `url` has no scheme or host.
std::string webOrigin(const std::string& url);

}  // namespace platform
