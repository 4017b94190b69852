#pragma once

// Forwards the desktop application's state to the application as the phone reports it: Qt's active
// state is active, its inactive state inactive, hidden and suspended are the background. Every move
// posts the lifecycle notifications of each step on the way (platform::lifecycleNotifications),
// each preceded by the delegate's hook for it.

#include <functional>
#include <memory>

#include <QGuiApplication>
#include <QObject>

#include "Platform/Lifecycle.h"
#include "Platform/NotificationCenter.h"

namespace platform::qt {

struct LifecycleHandlers {
    std::function<void()> didBecomeActive;
    std::function<void()> willResignActive;
    std::function<void()> didEnterBackground;
    std::function<void()> willEnterForeground;
};

// The application state of a Qt state.
ApplicationState applicationStateOf(Qt::ApplicationState state);

class QtLifecycle {
  public:
    // Observes `app`'s state changes from now on. Starts inactive.
    QtLifecycle(QGuiApplication& app, std::shared_ptr<NotificationCenter> center, LifecycleHandlers handlers);
    ~QtLifecycle();
    QtLifecycle(const QtLifecycle&) = delete;
    QtLifecycle& operator=(const QtLifecycle&) = delete;

    // Moves to `state`, posting each step; nothing when the application already is in it.
    void moveTo(ApplicationState state);
    void becomeActive() { moveTo(ApplicationState::active); }
    void resignActive() { moveTo(ApplicationState::inactive); }
    bool isActive() const { return state_ == ApplicationState::active; }
    ApplicationState state() const { return state_; }

  private:
    std::shared_ptr<NotificationCenter> center_;
    LifecycleHandlers handlers_;
    std::unique_ptr<QObject> context_;
    ApplicationState state_ = ApplicationState::inactive;
};

}  // namespace platform::qt
