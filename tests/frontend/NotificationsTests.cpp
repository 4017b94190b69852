// Desktop notifications over a private session bus (a dbus-daemon of the test's own): without a
// notification service nothing is shown and one console line says so; with a stand-in service the
// notification carries the title, the text and a default action, and the service's ActionInvoked
// brings the window forward and runs the click once; NotificationClosed forgets the click.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "FrontendTesting.h"
#include "Platform/Console.h"
#include "Platform/qt/QtUserNotifications.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The notification service: records Notify calls and answers each with a new identifier.
class StandInNotificationService final : public QDBusVirtualObject {
  public:
    // One recorded Notify call: its summary, body and action list.
    struct Notified {
        QString summary;
        QString body;
        QStringList actions;
    };

    // Answers only Notify with its eight arguments; anything else returns false as unhandled.
    // Arguments 3, 4 and 5 are the summary, body and actions. The reply identifier is the count
    // after recording, so the first call gets 1 and the second gets 2, the identifiers the test's
    // signals use.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8) {
            return false;
        }
        const auto args = message.arguments();
        notified.push_back({args[3].toString(), args[4].toString(), args[5].toStringList()});
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(notified.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<Notified> notified;
};

class NotificationsTest : public ::testing::Test {
  protected:
    // Starts a dbus-daemon of the test's own and reads the bus address it prints as its first
    // output line; the client connection is named so TearDown can disconnect it by name.
    void SetUp() override {
        frontend_testing::recordedWarnings().clear();
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted(5000))
            << "dbus-daemon is needed (scripts/bootstrap.sh installs it)";
        // The address is printed only once the daemon is up, so reading before a whole line is
        // there could give a partial address.
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kClient));
        ASSERT_TRUE(client->isConnected());
    }
    // Notifications are dropped before the client connection they were built over, and both named
    // connections are closed before the daemon is killed.
    void TearDown() override {
        notifications.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(kClient);
        QDBusConnection::disconnectFromBus(kServer);
        daemon.kill();
        daemon.waitForFinished(5000);
        EXPECT_TRUE(frontend_testing::recordedWarnings().isEmpty())
            << frontend_testing::recordedWarnings().join(QLatin1Char('\n')).toStdString();
    }

    void makeNotifications() {
        // raised counts calls of the callback that brings the window forward.
        notifications = std::make_unique<platform::qt::QtUserNotifications>(*client, [this] { ++raised; });
    }
    // Emits one of the service's signals from the service's own connection.
    void emitSignal(const QDBusConnection& service, const char* name, const QVariantList& args) {
        // Sent from the service's own connection, so the signal comes from the bus name the
        // service holds, with its path and interface.
        auto signal = QDBusMessage::createSignal(kPath, kService, QString::fromLatin1(name));
        signal.setArguments(args);
        ASSERT_TRUE(service.send(signal));
    }

    const QString kClient = QStringLiteral("lumora-notifications-client");
    const QString kServer = QStringLiteral("lumora-notifications-service");
    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<platform::qt::QtUserNotifications> notifications;
    int raised = 0;
};

TEST_F(NotificationsTest, WithoutAServiceNothingIsShownAndOneLineSaysSo) {
    platform::Console::shared().clear();
    makeNotifications();
    int clicked = 0;
    notifications->post({"Your AI photo is ready!", "Pixel Hero"}, [&] { ++clicked; });
    notifications->post({"Your AI photo is ready!", "Hug"}, [&] { ++clicked; });
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return platform::Console::shared().contains("desktop notifications are not shown"); }, 5000));
    // A short extra wait gives a late click or raise time to show up before the counts are
    // checked.
    QTest::qWait(100);
    EXPECT_EQ(notifications->waitingClicks(), 0u);
    EXPECT_EQ(clicked, 0);
    EXPECT_EQ(raised, 0);
}

TEST_F(NotificationsTest, AClickBringsTheWindowAndRunsOnce) {
    auto service = QDBusConnection::connectToBus(address, kServer);
    StandInNotificationService standIn;
    // The object is registered before the name is taken, so a Notify reaching the name already
    // finds a handler.
    ASSERT_TRUE(service.registerVirtualObject(kPath, &standIn));
    ASSERT_TRUE(service.registerService(kService));
    makeNotifications();

    int clicked = 0;
    notifications->post({"Your AI photo is ready!", "Pixel Hero"}, [&] {
        // Checked inside the click: the raise has already run by the time the click does.
        EXPECT_EQ(raised, 1);  // the window comes first
        ++clicked;
    });
    // One waiting click means the reply identifier arrived and the click is kept under it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications->waitingClicks() == 1; }, 5000));
    ASSERT_EQ(standIn.notified.size(), 1u);
    EXPECT_EQ(standIn.notified[0].summary, QStringLiteral("Your AI photo is ready!"));
    EXPECT_EQ(standIn.notified[0].body, QStringLiteral("Pixel Hero"));
    ASSERT_GE(standIn.notified[0].actions.size(), 2);
    EXPECT_EQ(standIn.notified[0].actions[0], QStringLiteral("default"));

    emitSignal(service, "ActionInvoked", {QVariant::fromValue(uint(1)), QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked == 1; }, 5000));
    // A second ActionInvoked for identifier 1 must do nothing, because the click was removed when
    // it ran.
    emitSignal(service, "ActionInvoked", {QVariant::fromValue(uint(1)), QStringLiteral("default")});
    QTest::qWait(200);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(raised, 1);

    // A notification closed without a click forgets its click.
    notifications->post({"Failed to generate, please resubmit.", "Hug"}, [&] { ++clicked; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications->waitingClicks() == 1; }, 5000));
    emitSignal(service, "NotificationClosed", {QVariant::fromValue(uint(2)), QVariant::fromValue(uint(2))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications->waitingClicks() == 0; }, 5000));
    // The closed notification's click was forgotten, so this action runs nothing.
    emitSignal(service, "ActionInvoked", {QVariant::fromValue(uint(2)), QStringLiteral("default")});
    QTest::qWait(200);
    EXPECT_EQ(clicked, 1);
    // Unregisters before standIn leaves scope, so the connection keeps no pointer to it.
    service.unregisterObject(kPath);
}

}  // namespace
