#pragma once

// A web view without an engine: it records loads, scripts and handlers, and the test plays the page
// (posts messages, finishes or fails loads, answers scripts).

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/WebView.h"

namespace platform::testing {

class FakeWebView final : public WebView {
  public:
    explicit FakeWebView(int id, WebViewKind kind) : kind(kind), id_(id) {}

    int viewId() const override { return id_; }
    void load(const std::string& url, std::chrono::milliseconds timeout) override;
    std::string url() const override { return currentUrl; }
    void evaluateScript(const std::string& script, std::function<void(ScriptResult)> completion) override;
    void addUserScript(const std::string& source, UserScriptTime time) override;
    void removeAllUserScripts() override { userScripts.clear(); }
    void addScriptMessageHandler(const std::string& name,
                                 std::function<void(const ScriptMessage&)> handler) override;
    void removeScriptMessageHandler(const std::string& name) override { handlers.erase(name); }
    void setAllowsBackForwardNavigationGestures(bool allowed) override { backForwardGestures = allowed; }
    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) override {
        navigationDelegate = std::move(delegate);
    }

    // The page posts `body` to the handler `name` from a page of `origin` (the loaded page's origin
    // when empty). Returns false when no handler of that name is registered.
    bool postMessage(const std::string& name, const std::string& body, const std::string& origin = {});
    // Ends the last load as the engine would.
    void finishLoad();
    void failLoad(WebNavigationError error);

    WebViewKind kind;
    std::string currentUrl;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> loads;  // address, timeout
    std::vector<std::string> evaluatedScripts;
    std::vector<std::pair<std::string, UserScriptTime>> userScripts;
    std::map<std::string, std::function<void(const ScriptMessage&)>> handlers;
    bool backForwardGestures = false;
    std::weak_ptr<WebViewNavigationDelegate> navigationDelegate;
    // What the next scripts answer (one each, in order); an empty list answers null without error.
    std::vector<ScriptResult> scriptResults;

  private:
    int id_;
};

class FakeWebViewFactory final : public WebViewFactory {
  public:
    std::shared_ptr<WebView> makeWebView(WebViewKind kind) override;

    std::vector<std::weak_ptr<FakeWebView>> made;
    // The last view made, null when none is alive.
    std::shared_ptr<FakeWebView> last() const { return made.empty() ? nullptr : made.back().lock(); }
};

}  // namespace platform::testing
