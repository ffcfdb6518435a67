/*
 * Runs the portal's hot key client against a fake portal over a private D-Bus daemon, both in one
 * process but on separate connections. The client's calls reach FakePortal, which opens sessions
 * at once but holds each bind until the test answers it. Results and key presses travel back as
 * signals and arrive only while the event loop runs, so the tests poll with wait_until. A last
 * test checks the trigger names alone, without a bus.
 */
#include "app/hot_keys_portal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace app {
namespace {

// Runs the event loop until the condition holds or 5 s pass. Without it neither side would see a
// D-Bus message, as both live on this thread. The condition is asked once more at the end, so a
// success in the last round still counts.
bool wait_until(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A portal of the test's own: it answers each request only when the test
// lets it, as the desktop does once the user has chosen.
class FakePortal final : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QString introspect(const QString&) const override { return {}; }
    // Replies to a call at once with the path of a request object; the real result follows later
    // as a Response signal on that path. Returning false leaves messages of other interfaces
    // unhandled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != portal_shortcuts) return false;
        // Both calls handled here carry their options map as the last argument.
        const QList<QVariant> args = message.arguments();
        QVariantMap options;
        args.back().value<QDBusArgument>() >> options;
        // The path holds the caller's unique bus name without its colon and with dots turned to
        // underscores: ":1.42" becomes "1_42". With the token "abc" the request path ends in
        // "1_42/abc".
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value("handle_token").toString());
        // Sent before any Response, so the caller gets the reply to its call first.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (message.member() == "CreateSession") {
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value("session_handle_token").toString());
            // Opening a session asks nothing of the user, so success, code 0, follows straight
            // away.
            respond(request, 0, {{"session_handle", session}});
        } else if (message.member() == "BindShortcuts") {
            QList<PortalShortcut> asked;
            // The shortcuts are the second argument, each an id with its own options.
            args[1].value<QDBusArgument>() >> asked;
            for (const auto& s : asked) preferred.push_back(s.options.value("preferred_trigger").toString());
            // The bind is left open here; bound() answers it when the test chooses.
            pending = request;
        }
        return true;
    }

    void respond(const QString& request, uint response, const QVariantMap& results) {
        QDBusMessage signal = QDBusMessage::createSignal(request, portal_request, "Response");
        signal << response << results;
        m_bus.send(signal);
    }
    // The desktop's answer to the last bind.
    void bound(uint response, const QString& trigger) {
        // Only an accepted bind carries shortcuts. With any other code the map stays empty.
        QVariantMap results;
        if (response == 0) {
            QList<PortalShortcut> shortcuts = {{portal_shortcut_id, {{"trigger_description", trigger}}}};
            results.insert("shortcuts", QVariant::fromValue(shortcuts));
        }
        respond(pending, response, results);
        // Emptied so that a test waiting for a pending request sees the next bind, not this one.
        pending.clear();
    }
    // Sends Activated or Deactivated for the session made last. The id is free, so a test can also
    // send one the program never asked for.
    void press(const char* signal_name, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(portal_path, portal_shortcuts, signal_name);
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
        m_bus.send(signal);
    }

    QString session;
    QString pending;
    // Grows with every bind and is never cleared, so its size tells how many shortcuts have been
    // asked for.
    QStringList preferred;

private:
    QDBusConnection m_bus;
};

// A session bus of the test's own, ended with the test.
class PortalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves the members unset, and TearDown still runs, so it has to cope with null
        // pointers and a daemon that never started.
        if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        // The shortcut types must be known to Qt's D-Bus layer before either side packs or unpacks
        // them.
        register_portal_types();
        // The daemon prints its address on standard output, which is read below. Without forking
        // it stays this process's child, so TearDown can end it.
        m_daemon.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QDBusConnection portal_bus = QDBusConnection::connectToBus(address, "fake-portal");
        ASSERT_TRUE(portal_bus.isConnected()) << address.toStdString();
        portal = std::make_unique<FakePortal>(portal_bus);
        // The object and the service name are in place before the client opens, so it finds a
        // portal on the bus.
        ASSERT_TRUE(portal_bus.registerVirtualObject(portal_path, portal.get()));
        ASSERT_TRUE(portal_bus.registerService(portal_service));
        keys = open_portal_hot_keys(QDBusConnection::connectToBus(address, "portal-client"));
        ASSERT_TRUE(keys);
        keys->set_listener([this](bool pressed) { (pressed ? presses : releases) += 1; });
    }
    void TearDown() override {
        // The client goes first, while its connection still exists. The fake portal is freed only
        // after its connection is closed, and the daemon ends last.
        keys.reset();
        QDBusConnection::disconnectFromBus("portal-client");
        QDBusConnection::disconnectFromBus("fake-portal");
        portal.reset();
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    // Two layers: an empty optional means the callback has not run, while the result inside holds
    // either the id or an error.
    std::optional<base::Result<workspace::HotKeyId>> answer;
    void register_key(const char* text) {
        // Clears the last answer, or a later wait would be satisfied by it at once.
        answer.reset();
        keys->register_key(*workspace::parse_key_combination(text),
                           [this](base::Result<workspace::HotKeyId> id) { answer = std::move(id); });
    }

    QProcess m_daemon;
    std::unique_ptr<FakePortal> portal;
    std::shared_ptr<workspace::HotKeyService> keys;
    int presses = 0;
    int releases = 0;
};

TEST_F(PortalHotKeysTest, the_desktop_answers_later_with_its_trigger_and_presses_reach_the_listener) {
    register_key("Alt+Shift+Space");
    EXPECT_FALSE(answer) << "the call returns before the desktop answers";
    ASSERT_TRUE(wait_until([&] { return !portal->pending.isEmpty(); }));
    // The trigger asked for is only a preference: modifiers in capitals, the key by its lower case
    // name.
    EXPECT_EQ(portal->preferred, QStringList{"ALT+SHIFT+space"});
    EXPECT_FALSE(answer);
    portal->bound(0, "Meta+Q");
    ASSERT_TRUE(wait_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer) << answer->error().with_causes();
    // The desktop chose another combination than the one asked for, and the text shown must be the
    // desktop's.
    EXPECT_EQ(keys->trigger_text(**answer), "Meta+Q");

    portal->press("Activated", portal_shortcut_id);
    portal->press("Activated", "another-id");
    portal->press("Deactivated", portal_shortcut_id);
    // The release was sent last, and the bus keeps the order of one sender's signals. Once it is
    // counted, both presses have been dealt with, so a single press shows that the foreign id was
    // ignored.
    ASSERT_TRUE(wait_until([&] { return releases == 1; }));
    EXPECT_EQ(presses, 1);

    // Let go, the desktop's presses are no longer the program's.
    keys->unregister_key(**answer);
    // The shortcut id is the same as before, so the id alone cannot decide whether a press counts.
    portal->press("Activated", portal_shortcut_id);
    register_key("Ctrl+Alt+;");
    // Two entries, because the first test key's trigger is still in the list.
    ASSERT_TRUE(wait_until([&] { return portal->preferred.size() == 2; }));
    EXPECT_EQ(portal->preferred.back(), "CTRL+ALT+semicolon");
    EXPECT_EQ(presses, 1);

    // The user dismissed the desktop's dialog.
    portal->bound(1, {});
    // Code 1 becomes an error in the result, so the caller still hears back when the user
    // declines.
    ASSERT_TRUE(wait_until([&] { return answer.has_value(); }));
    ASSERT_FALSE(*answer);
    EXPECT_TRUE(answer->error().is(workspace::HotKeyErrorKind::Taken));
    EXPECT_EQ(answer->error().message(), "the desktop's dialog was dismissed");
}

// Modifiers turn to capitals, with Super as LOGO. Letters go lower case, digits and function keys
// stay as they are, and Enter and the slash get names of their own, Return and slash.
TEST(PortalTrigger, names_the_keys_as_the_portal_does) {
    struct Case {
        const char* text;
        const char* trigger;
    } cases[] = {{"Super+K", "LOGO+k"},
                 {"Ctrl+Shift+F5", "CTRL+SHIFT+F5"},
                 {"Alt+Enter", "ALT+Return"},
                 {"Ctrl+/", "CTRL+slash"},
                 {"Alt+7", "ALT+7"}};
    for (const Case& c : cases)
        EXPECT_EQ(portal_trigger(*workspace::parse_key_combination(c.text)), c.trigger) << c.text;
}

}  // namespace
}  // namespace app
