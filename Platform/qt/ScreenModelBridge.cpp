/*
 * Connects one ui::Window to QML. Each refresh pulls the window's publication, drops the states of
 * removed screens and updates a per-screen ScreenState for every screen whose state changed. It
 * replaces the snapshot variant only when the tree itself changed. setWindow installs a change
 * handler that calls refresh, and the destructor removes it. Gestures, alert choices and
 * navigation requests from QML go straight to the window. View and image names resolve to file
 * URLs, which are cached per name whether or not a file was found.
 */
#include "Platform/qt/ScreenModelBridge.h"

#include <cmath>
#include <exception>

#include <QPointer>
#include <QUrl>

#include "Platform/Console.h"
#include "Platform/qt/JsonVariant.h"

namespace platform::qt {

namespace fs = std::filesystem;

ScreenModelBridge::ScreenModelBridge(RendererPaths paths, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), snapshot_(QVariant::fromValue(nullptr)) {}

ScreenModelBridge::~ScreenModelBridge() {
    if (window_) {
        // The handler is cleared even though the lambda checks its QPointer, so the window keeps
        // nothing that refers to this bridge.
        window_->setChangeHandler(nullptr);
    }
}

void ScreenModelBridge::setWindow(std::shared_ptr<ui::Window> window) {
    // Re-attaching the same window keeps its handler and its screen states, and only pulls any
    // pending publication.
    if (window_ == window) {
        refresh();
        return;
    }
    if (window_) {
        window_->setChangeHandler(nullptr);
    }
    window_ = std::move(window);
    // The old window's screen states leave the map; views still showing them keep their own
    // references.
    states_.clear();
    if (window_) {
        window_->forgetPublished();
        // The window calls back on the main queue, once per turn after a change.
        QPointer<ScreenModelBridge> self(this);
        window_->setChangeHandler([self] {
            if (self) {
                self->refresh();
            }
        });
    }
    refresh();
}

namespace {

std::shared_ptr<ScreenState> makeScreenState() {
    // Deleted later: a view's bindings may be reading it while it goes.
    return std::shared_ptr<ScreenState>(new ScreenState, [](ScreenState* state) { state->deleteLater(); });
}

}  // namespace

std::shared_ptr<ScreenState> ScreenModelBridge::screenState(std::uint64_t screenId) {
    // operator[] inserts an empty entry for an unknown id, so a view that asks before its screen
    // publishes gets the same object that the later publish fills.
    auto& state = states_[screenId];
    if (!state) {
        state = makeScreenState();
    }
    return state;
}

void ScreenModelBridge::refresh() {
    // With no window the bridge empties itself and tells QML the snapshot is now null.
    if (!window_) {
        states_.clear();
        snapshot_ = QVariant::fromValue(nullptr);
        emit snapshotChanged();
        return;
    }
    auto publication = window_->publish();
    // A publication with nothing in it leaves the count and the time untouched.
    if (!publication.structure && publication.states.empty() && publication.removedScreens.empty()) {
        return;
    }
    // Removal runs before the states are applied, so a screen removed and republished in one
    // publication starts from a fresh ScreenState; views holding the old one keep it alive.
    for (const auto id : publication.removedScreens) {
        states_.erase(id);
    }
    // States first: views the new tree creates find their screen's state ready.
    for (const auto& published : publication.states) {
        screenState(published.screenId)->apply(published);
    }
    // Counted for any change, whether of the tree or only of states, while snapshotChanged fires
    // only for the tree.
    ++snapshotCount_;
    lastSnapshot_ = std::chrono::steady_clock::now();
    if (publication.structure) {
        snapshot_ = toVariant(*publication.structure);
        emit snapshotChanged();
    }
}

void ScreenModelBridge::gesture(const QVariant& screenId, const QString& action, const QJSValue& args) {
    if (!window_) {
        return;
    }
    bool ok = false;
    // The id arrives from QML as a number or a string; anything that does not convert to an
    // unsigned 64-bit integer is logged and dropped.
    const auto id = screenId.toULongLong(&ok);
    if (!ok) {
        platform::print("screen model: gesture \"" + action.toStdString() + "\" without a screen id");
        return;
    }
    auto json =
        args.isUndefined() || args.isNull() ? nlohmann::json::object() : fromVariant(args.toVariant());
    // Arguments that are not an object, such as a bare 3 or a list, reach the screen as {}.
    if (!json.is_object()) {
        json = nlohmann::json::object();
    }
    // Screen code does not throw; if it does, the event loop is no place for the exception.
    try {
        window_->dispatchGesture(id, action.toStdString(), json);
    } catch (const std::exception& e) {
        platform::print("screen model: gesture \"" + action.toStdString() + "\" failed: " + e.what());
    }
}

void ScreenModelBridge::chooseAlertAction(const QVariant& alertId, int index) {
    bool ok = false;
    const auto id = alertId.toULongLong(&ok);
    // A negative index would wrap on the size_t cast, so it is dropped, as are calls with no
    // window or an unreadable id.
    if (!window_ || !ok || index < 0) {
        return;
    }
    window_->chooseAlertAction(id, static_cast<std::size_t>(index));
}

bool ScreenModelBridge::goBack() {
    return window_ && window_->goBack();
}

bool ScreenModelBridge::escape() {
    return window_ && window_->escape();
}

void ScreenModelBridge::setViewportSize(double width, double height) {
    // NaN, infinite, zero and negative sizes never reach the window.
    if (window_ && std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0) {
        window_->setSize({width, height});
    }
}

bool ScreenModelBridge::isPlainName(const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        // Only ASCII letters, digits, '_' and '-' pass, so names like "../x" or "a/b" can never
        // form a path outside the searched directories.
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-') || c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

QString ScreenModelBridge::viewUrl(const QString& viewName) {
    if (const auto it = viewUrls_.find(viewName); it != viewUrls_.end()) {
        return it->second;
    }
    QString url;
    // A view name never leaves its directories.
    if (isPlainName(viewName)) {
        // The renderer directory is searched last, after every view directory, so an application
        // view with the same name wins.
        auto dirs = paths_.viewDirs;
        dirs.push_back(paths_.rendererDir);
        for (const auto& dir : dirs) {
            const fs::path file = dir / (viewName.toStdString() + ".qml");
            std::error_code ec;
            if (fs::is_regular_file(file, ec)) {
                url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
                break;
            }
        }
    }
    // An empty result is cached too, so a missing view is looked up and reported only once per
    // bridge.
    if (url.isEmpty() && reportedMissing_.insert(viewName).second) {
        platform::print("screen model: no view \"" + viewName.toStdString() + "\"; showing a placeholder");
    }
    viewUrls_[viewName] = url;
    return url;
}

QString ScreenModelBridge::imageUrl(const QString& name) {
    if (const auto it = imageUrls_.find(name); it != imageUrls_.end()) {
        return it->second;
    }
    QString url;
    if (isPlainName(name)) {
        for (const char* suffix : {".png", ".svg", "@2x.png", "@3x.png"}) {
            const fs::path file = paths_.imagesDir / (name.toStdString() + suffix);
            std::error_code ec;
            if (fs::is_regular_file(file, ec)) {
                url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
                break;
            }
        }
    }
    // Misses are cached as empty strings, so a file added to the directory later is not seen for
    // that name.
    imageUrls_[name] = url;
    return url;
}

}  // namespace platform::qt
