#pragma once

// Forwards the desktop application's activation to the application: the delegate's hooks first, then
// the lifecycle notifications, as the phone does.

#include <functional>
#include <memory>

#include <QGuiApplication>
#include <QObject>

#include "Platform/NotificationCenter.h"

namespace platform::qt {

struct LifecycleHandlers {
    std::function<void()> didBecomeActive;
    std::function<void()> willResignActive;
};

class QtLifecycle {
  public:
    // Observes `app`'s state changes from now on. Starts inactive.
    QtLifecycle(QGuiApplication& app, std::shared_ptr<NotificationCenter> center, LifecycleHandlers handlers);
    ~QtLifecycle();
    QtLifecycle(const QtLifecycle&) = delete;
    QtLifecycle& operator=(const QtLifecycle&) = delete;

    // Each does nothing when the application already is in that state.
    void becomeActive();
    void resignActive();
    bool isActive() const { return active_; }

  private:
    std::shared_ptr<NotificationCenter> center_;
    LifecycleHandlers handlers_;
    std::unique_ptr<QObject> context_;
    bool active_ = false;
};

}  // namespace platform::qt
