#pragma once

// The item that shows one screen's view: it creates the view's QML file in a context of its own,
// where `screen` is the screen's handle, and hands the view its id and its state, again each time
// the screen publishes a new one.

#include <filesystem>
#include <memory>

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>

#include "Platform/qt/ScreenModelBridge.h"

namespace platform::qt {

// `screen` in a view's context: sends the user's gestures to that screen.
class ScreenHandle final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id CONSTANT)

  public:
    ScreenHandle(QPointer<ScreenModelBridge> bridge, QVariant id, QObject* parent)
        : QObject(parent), bridge_(std::move(bridge)), id_(std::move(id)) {}

    QVariant id() const { return id_; }
    Q_INVOKABLE void gesture(const QString& action, const QJSValue& args = QJSValue());

  private:
    QPointer<ScreenModelBridge> bridge_;
    QVariant id_;
};

class ScreenView : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged)

  public:
    explicit ScreenView(QQuickItem* parent = nullptr);
    ~ScreenView() override;

    QQuickItem* item() const { return item_; }

    // Creates the view at `url` (replacing the one shown) and gives its root item whichever of
    // `screenId`, `state` (a `property var`, the screen's published state) and `viewName` it
    // declares, before its bindings run.
    Q_INVOKABLE void load(const QUrl& url, const QVariant& screenId, const QString& viewName);
    Q_INVOKABLE void clear();

  signals:
    void itemChanged();

  protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    bool declares(const char* name, bool mustBeVar) const;
    void showState();

    QPointer<QQmlComponent> component_;
    QPointer<QQmlContext> context_;
    QPointer<QQuickItem> item_;
    std::shared_ptr<ScreenState> state_;
    QMetaObject::Connection stateConnection_;
};

// Makes ScreenView, and the renderer's `Tappable` control and `Theme` singleton from `rendererDir`,
// available to QML as `import Lumora.Renderer` (once per process).
void registerRendererTypes(const std::filesystem::path& rendererDir);

}  // namespace platform::qt
