/*
 * Wires a platform web view to a JSBridge. `create` builds the view, registers the "default"
 * message handler and makes the bridge with this view as its core. Page messages pass `received`'s
 * origin check and then reach the bridge through the receive handler. `send` turns outgoing text
 * into a script run later on the main queue. `removeFromSuperview` tears all of this down once,
 * and the destructor calls it too.
 */
#include "QVCommon/QVJSBridgeWebView.h"

#include "Platform/Console.h"
#include "Platform/Services.h"

namespace qvcommon {

std::shared_ptr<QVJSBridgeWebView> QVJSBridgeWebView::create(std::shared_ptr<platform::WebView> webView,
                                                             const std::string& allowedOrigin) {
    // Built with `new` because the constructor is private, which `make_shared` cannot reach.
    std::shared_ptr<QVJSBridgeWebView> view(new QVJSBridgeWebView(std::move(webView), allowedOrigin));
    view->webView_->setAllowsBackForwardNavigationGestures(true);
    std::weak_ptr<QVJSBridgeWebView> weak = view;
    // The handler holds the view weakly. The web view, which the view owns, keeps this handler, so
    // a strong capture would keep the view alive through its own web view.
    view->webView_->addScriptMessageHandler(kHandlerName, [weak](const platform::ScriptMessage& message) {
        if (auto self = weak.lock()) {
            self->received(message);
        }
    });
    // The bridge gets the view only as a weak core. Sends after the view is gone do nothing.
    view->bridge_ = std::make_shared<JSBridge>(weak);
    std::weak_ptr<JSBridge> bridge = view->bridge_;
    // The handler holds the bridge weakly because the view already owns it through `bridge_`.
    view->setReceiveHandler([bridge](const std::string& message) {
        if (auto strong = bridge.lock()) {
            strong->receive(message);
        }
    });
    return view;
}

QVJSBridgeWebView::QVJSBridgeWebView(std::shared_ptr<platform::WebView> webView, std::string allowedOrigin)
    : webView_(std::move(webView)), allowedOrigin_(platform::webOrigin(allowedOrigin)) {}

QVJSBridgeWebView::~QVJSBridgeWebView() {
    removeFromSuperview();
}

void QVJSBridgeWebView::removeFromSuperview() {
    // `removed_` makes teardown run once even when called directly and again by the destructor.
    if (removed_) {
        return;
    }
    removed_ = true;
    // Dropping the bridge drops its map of modules, along with any module not held elsewhere.
    bridge_.reset();
    // The handler is replaced with a no-op, so a message already on its way reaches nothing.
    receiveHandler_ = [](const std::string&) {};
    webView_->removeAllUserScripts();
    webView_->removeScriptMessageHandler(kHandlerName);
}

void QVJSBridgeWebView::setReceiveHandler(std::function<void(const std::string& message)> handler) {
    receiveHandler_ = std::move(handler);
}

void QVJSBridgeWebView::received(const platform::ScriptMessage& message) {
    // An empty configured origin matches no page, so then every message is dropped.
    if (allowedOrigin_.empty() || message.origin != allowedOrigin_) {
        platform::print("bridge: dropped a message from " +
                        (message.origin.empty() ? "an unknown origin" : message.origin));
        return;
    }
    if (receiveHandler_) {
        receiveHandler_(message.body);
    }
}

void QVJSBridgeWebView::send(const std::string& text) {
    std::weak_ptr<platform::WebView> weak = webView_;
    // The script is built on the calling thread. The origin check and evaluation wait for the main
    // queue, and the web view is held weakly in case it goes first.
    platform::services().mainQueue->async([weak, origin = allowedOrigin_, script = JSBridgeSendScript(text)] {
        auto view = weak.lock();
        if (!view) {
            return;
        }
        // The page shown when the message leaves, not the one shown when it was asked for: a page that
        // navigated elsewhere meanwhile gets nothing.
        const auto shown = platform::webOrigin(view->url());
        if (origin.empty() || shown != origin) {
            platform::print("bridge: nothing sent to " + (shown.empty() ? "a page of no origin" : shown));
            return;
        }
        view->evaluateScript(script, [](const platform::ScriptResult& result) {
            if (result.error) {
                platform::print("js error: " + *result.error);
            }
        });
    });
}

}  // namespace qvcommon
