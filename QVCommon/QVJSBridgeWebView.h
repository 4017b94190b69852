#pragma once

// A web view with the script bridge: page script posts JSON text to the message handler "default" and
// receives messages through `window.sendMsg`. Only pages of the configured origin reach the modules,
// and only they are sent messages: a message from any other origin (a page the view navigated to, a
// frame of another site) is logged and dropped, and nothing goes to such a page.

#include <memory>
#include <string>

#include "Platform/WebView.h"
#include "QVCommon/JSBridge.h"

namespace qvcommon {

class QVJSBridgeWebView final : public JSBridgeCore, public std::enable_shared_from_this<QVJSBridgeWebView> {
  public:
    static constexpr const char* kHandlerName = "default";

    // `webView` from the platform; `allowedOrigin` an address whose origin may use the bridge.
    static std::shared_ptr<QVJSBridgeWebView> create(std::shared_ptr<platform::WebView> webView,
                                                     const std::string& allowedOrigin);
    ~QVJSBridgeWebView() override;
    QVJSBridgeWebView(const QVJSBridgeWebView&) = delete;
    QVJSBridgeWebView& operator=(const QVJSBridgeWebView&) = delete;

    // Null once removed.
    const std::shared_ptr<JSBridge>& bridge() const { return bridge_; }
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::string& allowedOrigin() const { return allowedOrigin_; }

    // The view leaves the screen: the bridge and its modules go, the page can no longer post.
    void removeFromSuperview();

    void setReceiveHandler(std::function<void(const std::string& message)> handler) override;
    // Runs window.sendMsg with `text` in the page, asynchronously on the main queue, when the page shown
    // then is of the configured origin (otherwise nothing is sent and a console line says so); an
    // evaluation error is only logged.
    void send(const std::string& text) override;

  private:
    QVJSBridgeWebView(std::shared_ptr<platform::WebView> webView, std::string allowedOrigin);
    void received(const platform::ScriptMessage& message);

    std::shared_ptr<platform::WebView> webView_;
    std::string allowedOrigin_;
    std::shared_ptr<JSBridge> bridge_;
    std::function<void(const std::string&)> receiveHandler_;
    bool removed_ = false;
};

}  // namespace qvcommon
