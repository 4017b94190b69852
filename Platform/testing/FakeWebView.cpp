/*
 * Records web-view calls in public fields and answers scripts from a queue. Navigation callbacks
 * reach the delegate through a weak pointer, so a delegate that is already gone receives nothing.
 * A load reports only its start; finishLoad or failLoad decides how it ends, for whichever URL was
 * loaded last.
 */
#include "Platform/testing/FakeWebView.h"

namespace platform::testing {

void FakeWebView::load(const std::string& url, std::chrono::milliseconds timeout) {
    loads.emplace_back(url, timeout);
    currentUrl = url;
    if (auto delegate = navigationDelegate.lock()) {
        delegate->didStartNavigation(url);
    }
}

void FakeWebView::evaluateScript(const std::string& script, std::function<void(ScriptResult)> completion) {
    evaluatedScripts.push_back(script);
    ScriptResult result;
    // Results are used in order, one per evaluation; once the queue is empty, each evaluation gets
    // a default ScriptResult.
    if (!scriptResults.empty()) {
        result = scriptResults.front();
        scriptResults.erase(scriptResults.begin());
    }
    if (completion) {
        completion(std::move(result));
    }
}

void FakeWebView::addUserScript(const std::string& source, UserScriptTime time) {
    userScripts.emplace_back(source, time);
}

void FakeWebView::addScriptMessageHandler(const std::string& name,
                                          std::function<void(const ScriptMessage&)> handler) {
    handlers[name] = std::move(handler);
}

bool FakeWebView::postMessage(const std::string& name, const std::string& body, const std::string& origin) {
    const auto found = handlers.find(name);
    if (found == handlers.end()) {
        return false;
    }
    // A copy: the handler may remove itself.
    auto handler = found->second;
    // An empty origin is derived from the current URL with webOrigin.
    handler(ScriptMessage{name, body, origin.empty() ? webOrigin(currentUrl) : origin});
    return true;
}

void FakeWebView::finishLoad() {
    if (auto delegate = navigationDelegate.lock()) {
        delegate->didFinishNavigation(currentUrl);
    }
}

void FakeWebView::failLoad(WebNavigationError error) {
    if (auto delegate = navigationDelegate.lock()) {
        delegate->didFailNavigation(currentUrl, error);
    }
}

std::shared_ptr<WebView> FakeWebViewFactory::makeWebView(WebViewKind kind) {
    // Ids count from 1 in creation order: the third view made gets 3.
    auto view = std::make_shared<FakeWebView>(static_cast<int>(made.size()) + 1, kind);
    made.push_back(view);
    return view;
}

}  // namespace platform::testing
