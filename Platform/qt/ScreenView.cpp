/*
 * Hosts one screen's QML view inside a ScreenView item. load finds the bridge through the
 * `screenModel` context property and compiles the view synchronously. It creates the view in a
 * child context that exposes a ScreenHandle as `screen`, and sets the declared properties between
 * beginCreate and completeCreate. The screen's ScreenState is connected so that each change is
 * pushed into the view again. clear tears all of it down with deleteLater.
 */
#include "Platform/qt/ScreenView.h"

#include <QQmlEngine>
#include <QQmlError>
#include <QQmlProperty>

namespace platform::qt {

void ScreenHandle::gesture(const QString& action, const QJSValue& args) {
    // Once the bridge is destroyed the QPointer is null and the gesture is dropped.
    if (bridge_) {
        bridge_->gesture(id_, action, args);
    }
}

ScreenView::ScreenView(QQuickItem* parent) : QQuickItem(parent) {}

ScreenView::~ScreenView() = default;

bool ScreenView::declares(const char* name, bool mustBeVar) const {
    if (!item_) {
        return false;
    }
    const auto* meta = item_->metaObject();
    // Looked up by name on the created item's meta-object, so only properties the view's root
    // declares count.
    const int index = meta->indexOfProperty(name);
    if (index < 0) {
        return false;
    }
    if (!mustBeVar) {
        return true;
    }
    // Item's own `state` is a text; only a view's `property var state` takes the screen's state.
    const auto type = meta->property(index).metaType();
    return type == QMetaType::fromType<QVariant>() || type == QMetaType::fromType<QJSValue>();
}

void ScreenView::load(const QUrl& url, const QVariant& screenId, const QString& viewName) {
    clear();
    auto* engine = qmlEngine(this);
    // With no engine or an empty URL the view stays empty after the clear above.
    if (!engine || url.isEmpty()) {
        return;
    }
    QPointer<ScreenModelBridge> bridge = qobject_cast<ScreenModelBridge*>(
        engine->rootContext()->contextProperty(QStringLiteral("screenModel")).value<QObject*>());

    component_ = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, this);
    if (component_->isError()) {
        for (const auto& error : component_->errors()) {
            qWarning().noquote() << error.toString();
        }
        return;
    }
    bool ok = false;
    const auto id = screenId.toULongLong(&ok);
    // The state is fetched before creation so that the first showState can hand it over; without a
    // bridge or a numeric id the view still loads, with no state.
    if (bridge && ok) {
        state_ = bridge->screenState(id);
        stateConnection_ = connect(state_.get(), &ScreenState::changed, this, &ScreenView::showState);
    }
    // A child of this item's own context: the view still sees outer names, while `screen` is
    // visible to this view only, and the handle is deleted with the context.
    context_ = new QQmlContext(qmlContext(this), this);
    context_->setContextProperty(QStringLiteral("screen"), new ScreenHandle(bridge, screenId, context_));

    // beginCreate leaves bindings unfinished, so the properties set below are already in place
    // when the bindings first evaluate.
    QObject* created = component_->beginCreate(context_);
    item_ = qobject_cast<QQuickItem*>(created);
    if (!item_) {
        if (created) {
            qWarning().noquote() << url.toString() << "is not an Item";
            // A created root that is not an Item is completed before it is deleted, so the
            // component is not left mid-creation.
            component_->completeCreate();
            delete created;
        }
        return;
    }
    // setParent makes this item own the view; setParentItem puts the view in the scene under this
    // item.
    item_->setParent(this);
    item_->setParentItem(this);
    if (declares("screenId", false)) {
        item_->setProperty("screenId", screenId);
    }
    showState();
    if (declares("viewName", false)) {
        item_->setProperty("viewName", viewName);
    }
    component_->completeCreate();
    // Again: the view's own initial value (`property var state: ({})`) is set while it completes.
    showState();
    item_->setSize(size());
    emit itemChanged();
}

void ScreenView::showState() {
    if (state_ && declares("state", true)) {
        // Each call replaces the whole state variant, but the keyed lists inside it are the same
        // model objects from one apply to the next.
        item_->setProperty("state", state_->state());
    }
}

void ScreenView::clear() {
    // Disconnected first so the old state's changes no longer reach a view that is being removed.
    disconnect(stateConnection_);
    if (item_) {
        // Deleted later: the item may be the one whose handler is running.
        item_->setVisible(false);
        // Hidden and unparented now, so it disappears at once even though its deletion waits.
        item_->setParentItem(nullptr);
        item_->deleteLater();
        item_.clear();
        emit itemChanged();
    }
    if (context_) {
        context_->deleteLater();
        context_.clear();
    }
    if (component_) {
        component_->deleteLater();
        component_.clear();
    }
    // After the item: its bindings may read the state's lists until it goes.
    state_.reset();
}

void ScreenView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (item_) {
        // Keeps the view filling this item whenever this item is resized.
        item_->setSize(newGeometry.size());
    }
}

void registerRendererTypes(const std::filesystem::path& rendererDir) {
    // A function-local static runs the registration once; later calls, even with another
    // directory, change nothing.
    static const bool registered = [&] {
        qmlRegisterType<ScreenView>("Lumora.Renderer", 1, 0, "ScreenView");
        // The renderer's control type, for the application's views as much as for the renderer.
        const auto tappable = rendererDir / "Tappable.qml";
        qmlRegisterType(QUrl::fromLocalFile(QString::fromStdString(tappable.string())), "Lumora.Renderer", 1,
                        0, "Tappable");
        // The look every view and renderer part shares.
        const auto theme = rendererDir / "Theme.qml";
        qmlRegisterSingletonType(QUrl::fromLocalFile(QString::fromStdString(theme.string())),
                                 "Lumora.Renderer", 1, 0, "Theme");
        return true;
    }();
    (void)registered;
}

}  // namespace platform::qt
