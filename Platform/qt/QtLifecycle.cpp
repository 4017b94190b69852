#include "Platform/qt/QtLifecycle.h"

namespace platform::qt {

QtLifecycle::QtLifecycle(QGuiApplication& app, std::shared_ptr<NotificationCenter> center,
                         LifecycleHandlers handlers)
    : center_(std::move(center)), handlers_(std::move(handlers)), context_(std::make_unique<QObject>()) {
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, context_.get(),
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             becomeActive();
                         } else {
                             resignActive();
                         }
                     });
}

QtLifecycle::~QtLifecycle() = default;

void QtLifecycle::becomeActive() {
    if (active_) {
        return;
    }
    active_ = true;
    if (handlers_.didBecomeActive) {
        handlers_.didBecomeActive();
    }
    if (center_) {
        center_->post(notifications::kDidBecomeActive);
    }
}

void QtLifecycle::resignActive() {
    if (!active_) {
        return;
    }
    active_ = false;
    if (handlers_.willResignActive) {
        handlers_.willResignActive();
    }
    if (center_) {
        center_->post(notifications::kWillResignActive);
    }
}

}  // namespace platform::qt
