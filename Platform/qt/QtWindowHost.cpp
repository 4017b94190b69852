/*
 * Owns the application's Qt Quick window. show always hands the window model to the bridge,
 * creating the bridge once. On the first call, show also creates the QML engine, loads Main.qml
 * from the renderer folder, and sizes and shows its root window. Later calls only swap the model
 * and show the existing window again. close, also run by the destructor, closes the window, then
 * releases the engine, clears the bridge's model and releases the bridge.
 */
#include "Platform/qt/QtWindowHost.h"

#include <algorithm>

#include <QGuiApplication>
#include <QQmlContext>
#include <QSGRendererInterface>
#include <QScreen>
#include <QUrl>

#include "LumoraBuildPaths.h"
#include "Platform/Console.h"
#include "Platform/qt/MemoryImageProvider.h"
#include "Platform/qt/QtWebViews.h"
#include "Platform/qt/ScreenView.h"

namespace platform::qt {

// Example: a 390×844 phone on an area at 0,0 of 1920×1040 gives width 390, height min(844, 992) =
// 844, x = (1920 − 390) / 2 = 765 and y = 40; on an 800×600 area, the height becomes 552.
QRect fittedWindowGeometry(QSizeF phone, QRect available) {
    // Room for a title bar above and a border around the window.
    constexpr int kFrameTop = 40;
    constexpr int kFrameSide = 8;
    // The max with 1 keeps the size positive when the area is smaller than the frame room;
    // fractional phone sizes are truncated.
    const int width =
        std::max(1, std::min(static_cast<int>(phone.width()), available.width() - 2 * kFrameSide));
    const int height =
        std::max(1, std::min(static_cast<int>(phone.height()), available.height() - kFrameTop - kFrameSide));
    // Centred across the width only; the top sits just below the title bar room.
    const int x = available.x() + std::max(0, (available.width() - width) / 2);
    const int y = available.y() + kFrameTop;
    return {x, y, width, height};
}

QtWindowHost::QtWindowHost(RendererPaths paths) : paths_(std::move(paths)) {
    if (paths_.rendererDir.empty()) {
        paths_.rendererDir = LUMORA_QT_QML_DIR;
    }
}

QtWindowHost::~QtWindowHost() {
    close();
}

void QtWindowHost::show(std::shared_ptr<ui::Window> window) {
    if (!bridge_) {
        bridge_ = std::make_unique<ScreenModelBridge>(paths_);
    }
    // The snapshot is in place before the renderer first reads it.
    bridge_->setWindow(std::move(window));
    // Reuses the engine. When the first load found no window, engine_ stays set while quickWindow_
    // is null, so later shows only swap the model.
    if (engine_) {
        if (quickWindow_) {
            quickWindow_->show();
        }
        return;
    }

    // Without a display there is no OpenGL: draw with the software scene graph.
    const auto platformName = QGuiApplication::platformName();
    // Changes the graphics API only when the software backend is not already chosen.
    if ((platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal")) &&
        QQuickWindow::sceneGraphBackend() != QLatin1String("software")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // The types are registered before the engine exists, so Main.qml can import them when it
    // loads.
    registerRendererTypes(paths_.rendererDir);
    registerWebViewTypes();
    engine_ = std::make_unique<QQmlApplicationEngine>();
    // Set before load, so QML sees screenModel on its first evaluation; the bridge stays owned by
    // bridge_.
    engine_->rootContext()->setContextProperty(QStringLiteral("screenModel"), bridge_.get());
    // The engine takes ownership of the image provider.
    engine_->addImageProvider(QStringLiteral("memory"), new MemoryImageProvider);
    const auto main = paths_.rendererDir / "Main.qml";
    engine_->load(QUrl::fromLocalFile(QString::fromStdString(main.string())));
    const auto roots = engine_->rootObjects();
    // Only a QQuickWindow as the first root object counts as a loaded renderer.
    quickWindow_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!quickWindow_) {
        platform::print("window host: the renderer " + main.string() + " did not load");
        return;
    }
    const auto size = bridge_->window()->size();
    quickWindow_->setProperty("phoneWidth", size.width);
    // Fitting needs a known screen; otherwise the window takes the model's exact size.
    if (fitsScreen_ && quickWindow_->screen()) {
        quickWindow_->setGeometry(
            fittedWindowGeometry({size.width, size.height}, quickWindow_->screen()->availableGeometry()));
    } else {
        quickWindow_->resize(static_cast<int>(size.width), static_cast<int>(size.height));
    }
    quickWindow_->show();
    // Runs only on the show that creates the window, after it is shown.
    if (onShown_) {
        onShown_(*quickWindow_);
    }
}

// A second call finds the window, engine and bridge gone and does nothing.
void QtWindowHost::close() {
    if (quickWindow_) {
        quickWindow_->close();
    }
    // The engine and its window are released while the bridge they read still exists.
    engine_.reset();
    if (bridge_) {
        bridge_->setWindow(nullptr);
    }
    bridge_.reset();
}

}  // namespace platform::qt
