#pragma once

// Desktop notifications through the freedesktop notification service
// ("org.freedesktop.Notifications" on the session bus, over QtDBus). A notification carries one
// default action; its ActionInvoked signal brings the window to the front and runs the click. Calls
// never wait for the bus. Where the bus or the service is missing, or a call fails, nothing is
// shown and one console line says why (once).

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

#include "Platform/UserNotifications.h"

namespace platform::qt {

class QtUserNotifications final : public QObject, public UserNotifications {
    Q_OBJECT
  public:
    // `bringToFront` raises and activates the application's window before a click runs.
    QtUserNotifications(QDBusConnection bus, std::function<void()> bringToFront);
    ~QtUserNotifications() override;

    void post(const UserNotification& notification, std::function<void()> onClick) override;

    // Notifications shown and not yet clicked or closed.
    std::size_t waitingClicks() const { return clicks_.size(); }

  private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

  private:
    void unavailable(const QString& why);

    QDBusConnection bus_;
    std::function<void()> bringToFront_;
    std::map<uint, std::function<void()>> clicks_;
    bool subscribed_ = false;
    bool toldUnavailable_ = false;
};

}  // namespace platform::qt
