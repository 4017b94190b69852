#pragma once

// The tour: from a fresh installation, walks the first-run guide (its three pages and the rating
// dialog), then drives the running application through one creation of each kind (catalogue
// template, guide, photo slots, Continue, progress, result, Download), then goes to the Board (the
// four tasks, one result opened from it, one task deleted through the dialog and checked gone from
// the server's list), then the More tab's screens. It acts as a user would: mouse clicks, a long
// press, the wheel and keys sent to the window at the controls' positions, found by their names,
// so what it shows is what a user's clicks do. It saves a picture of every screen it passes (and
// one of the window on a 1366x768 laptop screen), prints each step, and ends the application with
// 0 when all of it worked, or 1 with the step and the reason.

#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/qt/QtWindowHost.h"

class CreationTour : public QObject {
  public:
    CreationTour(platform::qt::QtWindowHost& host, std::filesystem::path outDir);
    // Starts once the window is shown.
    void start();

  private:
    struct Step {
        std::string name;
        std::function<bool()> ready;  // the screen the step acts on is there
        std::function<void()> act;    // the user's gesture; empty for a step that only waits
        std::chrono::seconds deadline{30};
        bool picture = true;
    };
    void addKind(const std::string& kind);
    void addBoard();
    // The More tab after the creations: settings, help center, ticket form, About, legal pages.
    void addMoreTab();
    void tick();

    // The user's input. Each finds the visible control named `name` (inside `under` when given)
    // and fails the tour when there is none or it lies outside the window.
    QQuickItem* findControl(const QString& name, QQuickItem* under = nullptr) const;
    void click(const QString& name, QQuickItem* under = nullptr);
    // Presses, and releases after the long-press time.
    void pressAndHold(const QString& name, QQuickItem* under = nullptr);
    void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Turns the wheel over `name` until `target` lies whole inside the window; false while it
    // still moves (call again on a later tick).
    bool scrollIntoView(const QString& target, const QString& scroller);
    bool insideWindow(const QQuickItem& item) const;
    QPointF centreOf(const QQuickItem& item) const;
    void sendMouse(QEvent::Type type, QPointF at, Qt::MouseButton button);
    // The window's size as it opens on a 1366x768 laptop screen; the picture of it drawn on that
    // screen, after which the window takes the phone's size again.
    QSize laptopWindowSize() const;
    void saveLaptopPicture();
    void fail(const std::string& reason);
    void savePicture(const std::string& name);

    platform::qt::QtWindowHost& host_;
    std::filesystem::path outDir_;
    std::vector<Step> steps_;
    std::size_t current_ = 0;
    std::chrono::steady_clock::time_point stepStarted_;
    std::chrono::steady_clock::time_point readySince_{};
    int pictures_ = 0;
    int saved_ = 0;
    std::string deletedTask_;
    int deletedStillListed_ = -1;  // the server's list after the deletion: -1 not read yet, 0 or 1
    bool boardChecked_ = false;
    QString templateCell_;
    QSize phoneSize_;
    QSize laptopSize_;  // the catalogue's template the current kind's creation starts from
    QTimer timer_;
};
