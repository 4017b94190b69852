/*
 * Maps Qt's application states onto the platform's ApplicationState and replays each move as the
 * lifecycle notifications between the old and the new state. For each step, moveTo runs the
 * matching handler first, then posts the step's name to the notification center.
 */
#include "Platform/qt/QtLifecycle.h"

#include <cstring>

namespace platform::qt {

ApplicationState applicationStateOf(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive:
            return ApplicationState::active;
        case Qt::ApplicationInactive:
            return ApplicationState::inactive;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            return ApplicationState::background;
    }
    // Reached only for a value outside the four listed, which counts as the background.
    return ApplicationState::background;
}

QtLifecycle::QtLifecycle(QGuiApplication& app, std::shared_ptr<NotificationCenter> center,
                         LifecycleHandlers handlers)
    : center_(std::move(center)), handlers_(std::move(handlers)), context_(std::make_unique<QObject>()) {
    // Using context_ as the receiver ties the connection to this object: it ends when context_ is
    // destroyed along with it.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, context_.get(),
                     [this](Qt::ApplicationState state) { moveTo(applicationStateOf(state)); });
}

QtLifecycle::~QtLifecycle() = default;

void QtLifecycle::moveTo(ApplicationState state) {
    const auto steps = lifecycleNotifications(state_, state);
    // The state is stored before any hook runs, so a hook that calls state() or isActive() sees
    // the new state.
    state_ = state;
    for (const char* name : steps) {
        const std::function<void()>* hook = nullptr;
        if (std::strcmp(name, notifications::kDidBecomeActive) == 0) {
            hook = &handlers_.didBecomeActive;
        } else if (std::strcmp(name, notifications::kWillResignActive) == 0) {
            hook = &handlers_.willResignActive;
        } else if (std::strcmp(name, notifications::kDidEnterBackground) == 0) {
            hook = &handlers_.didEnterBackground;
        } else {
            hook = &handlers_.willEnterForeground;
        }
        // Empty handlers are skipped, but the notification is still posted.
        if (*hook) {
            (*hook)();
        }
        if (center_) {
            center_->post(name);
        }
    }
}

}  // namespace platform::qt
