#include "Platform/qt/QtWindowHost.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QSGRendererInterface>
#include <QUrl>

#include "LumoraBuildPaths.h"
#include "Platform/Console.h"
#include "Platform/qt/MemoryImageProvider.h"
#include "Platform/qt/QtWebViews.h"
#include "Platform/qt/ScreenView.h"

namespace platform::qt {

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
    if (engine_) {
        if (quickWindow_) {
            quickWindow_->show();
        }
        return;
    }

    // Without a display there is no OpenGL: draw with the software scene graph.
    const auto platformName = QGuiApplication::platformName();
    if ((platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal")) &&
        QQuickWindow::sceneGraphBackend() != QLatin1String("software")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    registerRendererTypes();
    registerWebViewTypes();
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->rootContext()->setContextProperty(QStringLiteral("screenModel"), bridge_.get());
    engine_->addImageProvider(QStringLiteral("memory"), new MemoryImageProvider);
    const auto main = paths_.rendererDir / "Main.qml";
    engine_->load(QUrl::fromLocalFile(QString::fromStdString(main.string())));
    const auto roots = engine_->rootObjects();
    quickWindow_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!quickWindow_) {
        platform::print("window host: the renderer " + main.string() + " did not load");
        return;
    }
    quickWindow_->show();
    if (onShown_) {
        onShown_(*quickWindow_);
    }
}

void QtWindowHost::close() {
    if (quickWindow_) {
        quickWindow_->close();
    }
    engine_.reset();
    if (bridge_) {
        bridge_->setWindow(nullptr);
    }
    bridge_.reset();
}

}  // namespace platform::qt
