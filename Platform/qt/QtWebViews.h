#pragma once

// Web content with Qt WebEngine. A hidden page is a QWebEnginePage driven from code; a visible web
// view is the WebEngineView a screen's view declares, attached to its controller by id:
//
//     import QtWebEngine
//     import Lumora.Web
//     WebEngineView { id: web; Component.onCompleted: WebViews.attach(root.state.webViewId, web) }
//
// Loads, scripts, user scripts and message handlers asked for before the view is attached are kept and
// applied when it attaches. Script message handlers ride on a web channel: a script injected at
// document creation (main frame only) defines `window.webkit.messageHandlers.<name>.postMessage`,
// and the origin of a message is the one of the page the engine shows, never what the page says.
//
// The entry point calls QtWebEngineQuick::initialize() before creating the QGuiApplication.

#include <memory>

#include <QObject>
#include <QPointer>

#include "Platform/RunTime.h"
#include "Platform/WebView.h"

namespace platform::qt {

class QtWebViewFactory final : public WebViewFactory {
  public:
    std::shared_ptr<WebView> makeWebView(WebViewKind kind) override;
};

// Registers the `Lumora.Web` QML module (the `WebViews` singleton); the window host calls it.
void registerWebViewTypes();

// Sets what the web engine needs before the QGuiApplication exists: shared OpenGL contexts and the
// engine's start; without a display or as root, Chromium's sandbox is turned off
// (QTWEBENGINE_DISABLE_SANDBOX) because it cannot start there.
void initializeWebEngine();

}  // namespace platform::qt
