/*
 * Posts desktop notifications over the session bus with asynchronous Notify calls, and maps each
 * id the service returns to its click callback. The first post subscribes to the service's
 * ActionInvoked and NotificationClosed signals, and the destructor drops that subscription. A
 * default-action click removes the callback, raises the window through bringToFront and runs the
 * callback. A close removes the callback one event-loop turn later. Bus, subscription and call
 * failures go through unavailable, which prints only the first reason.
 */
#include "Platform/qt/QtUserNotifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "Platform/Console.h"

namespace platform::qt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The single action key sent with every notification; actionInvoked ignores any other key.
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

QtUserNotifications::QtUserNotifications(QDBusConnection bus, std::function<void()> bringToFront)
    : bus_(std::move(bus)), bringToFront_(std::move(bringToFront)) {}

// Disconnects only when subscribed_ shows that both connects in post succeeded.
QtUserNotifications::~QtUserNotifications() {
    if (subscribed_) {
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(actionInvoked(uint, QString)));
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(notificationClosed(uint, uint)));
    }
}

// Latches after the first call, so later failures of any kind print nothing.
void QtUserNotifications::unavailable(const QString& why) {
    if (!toldUnavailable_) {
        toldUnavailable_ = true;
        print("desktop notifications are not shown: " + why.toStdString());
    }
}

void QtUserNotifications::post(const UserNotification& notification, std::function<void()> onClick) {
    if (!bus_.isConnected()) {
        unavailable(QStringLiteral("no session bus"));
        return;
    }
    // Tried again on each post until both connects succeed in the same call; when the first fails,
    // the && skips the second.
    if (!subscribed_) {
        subscribed_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                   SLOT(actionInvoked(uint, QString))) &&
                      bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                   SLOT(notificationClosed(uint, uint)));
    }
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QString appName = QCoreApplication::applicationName();
    // app_name, replaces_id, app_icon, summary, body, actions (key, label), hints, expire_timeout
    call << appName << uint(0) << QString() << QString::fromStdString(notification.title)
         << QString::fromStdString(notification.body) << QStringList{kDefaultAction, appName} << QVariantMap()
         << int(-1);
    // Parented to this, so the watcher goes with this object if no reply comes; otherwise the
    // finished handler deletes it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onClick = std::move(onClick)](QDBusPendingCallWatcher* finished) mutable {
                // The reply's value is the id the service assigned, which its later signals carry.
                const QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                if (reply.isError()) {
                    unavailable(reply.error().message());
                    return;
                }
                // A click reported before this reply arrives finds no entry and is dropped.
                clicks_[reply.value()] = std::move(onClick);
            });
}

void QtUserNotifications::actionInvoked(uint id, const QString& actionKey) {
    const auto it = clicks_.find(id);
    if (it == clicks_.end() || actionKey != kDefaultAction) {
        return;
    }
    // Taken out of the map before either callback runs, so each click runs at most once and a
    // callback that posts again can change the map freely.
    auto onClick = std::move(it->second);
    clicks_.erase(it);
    if (bringToFront_) {
        bringToFront_();
    }
    if (onClick) {
        onClick();
    }
}

// The close reason is not used; erasing an id that a click already removed does nothing.
void QtUserNotifications::notificationClosed(uint id, uint) {
    // A service may close a notification just before it reports its action: keep the click until
    // the event loop has delivered what came with it.
    QMetaObject::invokeMethod(
        this, [this, id] { clicks_.erase(id); }, Qt::QueuedConnection);
}

}  // namespace platform::qt
