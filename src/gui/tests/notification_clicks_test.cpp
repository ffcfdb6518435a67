/*
 * Runs NotificationClicks against a private D-Bus session bus, with one connection owning the
 * notification service name and another for the object under test. Signals pass through the daemon
 * and arrive only while Qt's event loop runs, so the test sends, then pumps events until the
 * effect shows.
 */
#include "gui/notification_clicks.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace gui {
namespace {

bool wait_until(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met in the last round of events still counts.
    return done();
}

// A session bus of the test's own with a notification server on it that
// only sends what the user's clicks and closes would make it send.
class NotificationClicksTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        m_daemon.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        // The daemon prints its address as one line; the newline has to go before the address can
        // be used.
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QDBusConnection server = QDBusConnection::connectToBus(address, "notification-server");
        ASSERT_TRUE(server.isConnected()) << address.toStdString();
        ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
        clicks = std::make_unique<NotificationClicks>(QDBusConnection::connectToBus(address, "program"));
        clicks->set_handler([this](const QString& tag) { clicked.push_back(tag.toStdString()); });
    }
    void TearDown() override {
        clicks.reset();
        QDBusConnection::disconnectFromBus("program");
        QDBusConnection::disconnectFromBus("notification-server");
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    void send(const char* name, uint id, const QVariant& second) {
        QDBusMessage signal =
            QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name);
        signal << id << second;
        QDBusConnection("notification-server").send(signal);
    }

    QProcess m_daemon;
    std::unique_ptr<NotificationClicks> clicks;
    std::vector<std::string> clicked;
};

TEST_F(NotificationClicksTest, a_click_reaches_the_handler_by_tag_until_the_notice_closes) {
    clicks->shown(7, "todo-4");
    clicks->shown(8, "schedule-12");
    send("ActionInvoked", 99, QString("default"));  // another program's
    send("ActionInvoked", 8, QString("other"));
    send("ActionInvoked", 7, QString("default"));
    ASSERT_TRUE(wait_until([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<std::string>{"todo-4"});

    send("NotificationClosed", 7, uint(2));
    ASSERT_TRUE(wait_until([&] { return !clicks->tag_of(7); }));
    send("ActionInvoked", 7, QString("default"));
    send("ActionInvoked", 8, QString("default"));
    ASSERT_TRUE(wait_until([&] { return clicked.size() == 2; }));
    EXPECT_EQ(clicked.back(), "schedule-12");
}

}  // namespace
}  // namespace gui
