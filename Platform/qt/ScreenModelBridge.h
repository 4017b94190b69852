#pragma once

// The object QML sees as `screenModel`: the window's tree (which screens, how stacked and
// presented; republished only when it changes), each screen's state (republished only when that
// screen's state changes, its keyed lists as list models), the user's gestures back to the screens,
// and the lookup of view files and images by name.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariant>

#include "Platform/qt/ScreenState.h"
#include "Platform/ui/Window.h"

namespace platform::qt {

struct RendererPaths {
    // Searched in order for "<view>.qml"; the application's views come first.
    std::vector<std::filesystem::path> viewDirs;
    // The generic renderer (Main.qml, ScreenHost.qml, ..., Placeholder.qml).
    std::filesystem::path rendererDir;
    // The bundle's images: "<name>.png", "<name>.svg", "<name>@2x.png" or "<name>@3x.png".
    std::filesystem::path imagesDir;
};

class ScreenModelBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant snapshot READ snapshot NOTIFY snapshotChanged)

  public:
    explicit ScreenModelBridge(RendererPaths paths, QObject* parent = nullptr);
    ~ScreenModelBridge() override;

    // Observes `window` (replacing any window observed before) and takes its snapshot now.
    void setWindow(std::shared_ptr<ui::Window> window);
    const std::shared_ptr<ui::Window>& window() const { return window_; }

    // The tree without the screens' states.
    QVariant snapshot() const { return snapshot_; }
    // How many times the renderer has been given a change (of the tree or of any screen's state),
    // and when the last one came.
    int snapshotCount() const { return snapshotCount_; }
    std::chrono::steady_clock::time_point lastSnapshotTime() const { return lastSnapshot_; }
    // The state of the screen `screenId` (an empty one until the screen publishes). A view keeps
    // its screen's state alive while it shows it, also after the screen has left the window.
    std::shared_ptr<ScreenState> screenState(std::uint64_t screenId);

    // A gesture on the screen `screenId` ("select" with {index} on a tab container, "back", or a
    // screen's own actions). `args` is a JavaScript object, or absent.
    Q_INVOKABLE void gesture(const QVariant& screenId, const QString& action,
                             const QJSValue& args = QJSValue());
    Q_INVOKABLE void chooseAlertAction(const QVariant& alertId, int index);
    // The keyboard's and the mouse's ways back (see ui::Window::goBack and escape).
    Q_INVOKABLE bool goBack();
    Q_INVOKABLE bool escape();
    // The size the screens lay out in, in points (the window's size over its scale).
    Q_INVOKABLE void setViewportSize(double width, double height);
    // The file URL of the view's QML file, or empty when no view directory has one.
    Q_INVOKABLE QString viewUrl(const QString& viewName);
    // The file URL of the bundle image `name`, or empty when the bundle has none.
    Q_INVOKABLE QString imageUrl(const QString& name);

  signals:
    void snapshotChanged();

  private:
    void refresh();
    static bool isPlainName(const QString& name);

    RendererPaths paths_;
    std::shared_ptr<ui::Window> window_;
    QVariant snapshot_;
    std::map<std::uint64_t, std::shared_ptr<ScreenState>> states_;
    int snapshotCount_ = 0;
    std::chrono::steady_clock::time_point lastSnapshot_;
    std::map<QString, QString> viewUrls_;
    std::map<QString, QString> imageUrls_;
    std::set<QString> reportedMissing_;
};

}  // namespace platform::qt
