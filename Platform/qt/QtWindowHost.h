#pragma once

// Shows the application's window: a phone-sized Qt Quick window whose generic renderer (qml/) mirrors
// the screen model through the `screenModel` bridge.

#include <functional>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRect>
#include <QSizeF>

#include "Platform/Services.h"
#include "Platform/qt/ScreenModelBridge.h"

namespace platform::qt {

// Where a phone-sized window of `phone` points opens on a screen whose free area is `available`: at
// most the phone's size, within the area less room for the window's frame, centred across it.
QRect fittedWindowGeometry(QSizeF phone, QRect available);

class QtWindowHost final : public WindowHost {
  public:
    // An empty `paths.rendererDir` means the renderer built with this library.
    explicit QtWindowHost(RendererPaths paths);
    ~QtWindowHost() override;
    QtWindowHost(const QtWindowHost&) = delete;
    QtWindowHost& operator=(const QtWindowHost&) = delete;

    // Call on the main queue. The first call creates the QML engine and the window; a later call
    // renders the new window's model in the same on-screen window.
    void show(std::shared_ptr<ui::Window> window) override;

    // When set before the first show, the window opens at the phone's size cut to the screen's
    // available area (see fittedWindowGeometry); otherwise at the window model's size exactly.
    void setFitsScreen(bool fits) { fitsScreen_ = fits; }

    // Runs once the on-screen window exists (after the first show).
    void setShownHandler(std::function<void(QQuickWindow&)> handler) { onShown_ = std::move(handler); }

    // Null before show().
    QQuickWindow* quickWindow() const { return quickWindow_; }
    ScreenModelBridge* bridge() const { return bridge_.get(); }
    QQmlApplicationEngine* engine() const { return engine_.get(); }

    // Closes the window and releases the QML engine; must run before the QGuiApplication is destroyed.
    void close();

  private:
    RendererPaths paths_;
    bool fitsScreen_ = false;
    // Declared before the engine so that the engine, which reads it, goes first.
    std::unique_ptr<ScreenModelBridge> bridge_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> quickWindow_;
    std::function<void(QQuickWindow&)> onShown_;
};

}  // namespace platform::qt
