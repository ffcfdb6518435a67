#include "gui/portal_file_chooser.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace gui {
namespace {

// Runs events in slices of at most 20 ms until the condition holds or the time is up. The
// condition is tested once more at the end, so one met by the last slice still counts after the
// deadline.
bool wait_until(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The portal's file chooser as a portal serves it: the call is answered
// with the request's object, and the user's choice comes after as that
// object's Response signal.
class FakePortal final : public QDBusVirtualObject {
public:
    struct Asked {
        QString method;
        QString title;
        QVariantMap options;
    };
    // Code and URIs are read when the signal is sent, not when the call arrives, so they are set
    // before the prompt and left alone until its answer. The tests use 0 for a choice, 1 for a
    // cancel and 2 for a picker that could not be shown.
    uint code = 0;
    QStringList uris;
    std::vector<Asked> asked;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.portal.FileChooser") return false;
        const QList<QVariant> arguments = message.arguments();
        // The options are the third argument, after the parent window and the title. A nested map
        // arrives still marshalled, hence the cast.
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(2));
        asked.push_back({message.member(), arguments.value(1).toString(), options});
        // The request path is built from the caller's unique bus name and its token, so the caller
        // can work it out beforehand: ":1.7" with token "t" ends in "request/1_7/t".
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString request =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // Deferred to the next turn of the event loop, so the reply with the request's path goes
        // out before the signal on it.
        QTimer::singleShot(0, [this, connection, request] {
            QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
            response << code << QVariantMap{{"uris", uris}};
            QDBusConnection(connection).send(response);
        });
        // Tells Qt the message is dealt with, since the reply has already been sent by hand.
        return true;
    }
};

// What the program's own picker was asked, standing in for it where no portal answers.
class OwnPicker final : public PathPrompter {
public:
    std::vector<PathPromptOptions> asked;
    // Answers before returning, so a prompt that falls back at once needs no event loop to be
    // answered.
    void prompt(const PathPromptOptions& options, PathAnswer answer) override {
        asked.push_back(options);
        answer(std::vector<QString>{"/from/the/own/picker"});
    }
};

// A session bus of the test's own, with the portal on it or not.
class PortalFileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        // Without forking, the daemon stays the process that TearDown terminates. It prints its
        // address on standard output, which is read below.
        m_daemon.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        own = std::make_shared<OwnPicker>();
        prompter = portal_path_prompter(QDBusConnection::connectToBus(m_address, "program"), own);
    }
    // Called before the first prompt by tests that want a portal. Its own connection makes the
    // calls really cross the bus.
    void serve_portal() {
        QDBusConnection server = QDBusConnection::connectToBus(m_address, "portal");
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(server.registerService("org.freedesktop.portal.Desktop"));
        ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
    }
    void TearDown() override {
        // The prompter goes before its connection, and both connections before the daemon they
        // talk to. This also runs after a skipped SetUp, when none of them exist.
        prompter.reset();
        QDBusConnection::disconnectFromBus("program");
        QDBusConnection::disconnectFromBus("portal");
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    // The answer to one prompt, once it has come.
    std::optional<std::vector<QString>> picked(const PathPromptOptions& options) {
        // Kept apart from the paths, because an empty optional is itself an answer: nothing was
        // chosen.
        bool answered = false;
        std::optional<std::vector<QString>> paths;
        prompter->prompt(options, [&](std::optional<std::vector<QString>> chosen) {
            answered = true;
            paths = std::move(chosen);
        });
        EXPECT_TRUE(wait_until([&] { return answered; }));
        return paths;
    }

    QProcess m_daemon;
    QString m_address;
    FakePortal portal;
    std::shared_ptr<OwnPicker> own;
    std::shared_ptr<PathPrompter> prompter;
};

TEST_F(PortalFileChooserTest, the_portal_is_asked_with_the_start_folder_and_its_choice_is_the_answer) {
    serve_portal();
    portal.uris = {"file:///srv/project", "file:///srv/other%20one"};
    auto folders = picked(
        {.files = false, .folders = true, .multiple = true, .confirm_label = "Add", .start_folder = "/home/me/work"});
    ASSERT_TRUE(folders);
    EXPECT_EQ(*folders, (std::vector<QString>{"/srv/project", "/srv/other one"}));
    ASSERT_EQ(portal.asked.size(), 1u);
    const FakePortal::Asked& open = portal.asked.front();
    EXPECT_EQ(open.method, "OpenFile");
    EXPECT_TRUE(open.options.value("directory").toBool());
    EXPECT_TRUE(open.options.value("multiple").toBool());
    EXPECT_EQ(open.options.value("accept_label").toString(), "Add");
    // The length 14 takes in the terminating null after the 13 characters of the path, which the
    // option has to carry.
    EXPECT_EQ(open.options.value("current_folder").toByteArray(), QByteArray("/home/me/work", 14));

    // A save offers its name whole; a cancel, and an answer of no local file, are no choice.
    portal.uris = {"file:///tmp/frame.png"};
    auto saved = picked({.files = true,
                         .folders = false,
                         .multiple = false,
                         .confirm_label = {},
                         .start_folder = {},
                         .save_name = "frame.png",
                         .default_suffix = "png"});
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, std::vector<QString>{"/tmp/frame.png"});
    EXPECT_EQ(portal.asked.back().method, "SaveFile");
    EXPECT_EQ(portal.asked.back().options.value("current_name").toString(), "frame.png");
    EXPECT_FALSE(portal.asked.back().options.contains("current_folder"));

    // The kinds a page's input accepts are offered first, then every file.
    portal.uris = {"file:///tmp/a.csv"};
    ASSERT_TRUE(picked({.files = true,
                        .folders = false,
                        .multiple = false,
                        .confirm_label = {},
                        .start_folder = {},
                        .save_name = {},
                        .default_suffix = {},
                        .name_patterns = {"*.csv", "*.tsv"}}));
    const QDBusArgument filters = portal.asked.back().options.value("filters").value<QDBusArgument>();
    EXPECT_EQ(filters.currentSignature(), "a(sa(us))");
    QStringList offered;
    // Reading follows the signature: an array of filters, each a name and an array of kind and
    // pattern pairs. Each pattern becomes one string, so a filter with two patterns yields two
    // entries.
    filters.beginArray();
    while (!filters.atEnd()) {
        QString name;
        filters.beginStructure();
        filters >> name;
        filters.beginArray();
        while (!filters.atEnd()) {
            // Starts at a value no expected entry has, so a kind that was not read would show in
            // the comparison.
            uint kind = 9;
            QString pattern;
            filters.beginStructure();
            filters >> kind >> pattern;
            filters.endStructure();
            offered << QStringLiteral("%1 %2 %3").arg(name).arg(kind).arg(pattern);
        }
        filters.endArray();
        filters.endStructure();
    }
    filters.endArray();
    EXPECT_EQ(offered, (QStringList{"Accepted files 0 *.csv", "Accepted files 0 *.tsv", "All files 0 *"}));

    // Code 0 with only a web address still gives no paths, while code 1 gives none even though a
    // local file comes with it.
    portal.uris = {"https://example.com/x"};
    EXPECT_FALSE(picked({}));
    portal.code = 1;
    portal.uris = {"file:///tmp/a"};
    EXPECT_FALSE(picked({}));
    // Neither outcome counts as a failed portal, so the fallback stayed unasked.
    EXPECT_TRUE(own->asked.empty());

    // A portal that could not show its picker leaves it to the program's own.
    portal.code = 2;
    auto fallen_back =
        picked({.files = true, .folders = false, .multiple = false, .confirm_label = {}, .start_folder = "/home/me"});
    ASSERT_TRUE(fallen_back);
    EXPECT_EQ(*fallen_back, std::vector<QString>{"/from/the/own/picker"});
    ASSERT_EQ(own->asked.size(), 1u);
    EXPECT_EQ(own->asked.front().start_folder, "/home/me");
}

// First the bus runs but nobody owns the portal's name; then the connection was never opened at
// all.
TEST_F(PortalFileChooserTest, with_no_portal_on_the_bus_or_no_bus_the_programs_own_picker_is_shown) {
    auto chosen =
        picked({.files = true, .folders = false, .multiple = false, .confirm_label = {}, .start_folder = "/home/me"});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<QString>{"/from/the/own/picker"});
    ASSERT_EQ(own->asked.size(), 1u);
    EXPECT_EQ(own->asked.front().start_folder, "/home/me");

    auto no_bus = portal_path_prompter(QDBusConnection("never-connected"), own);
    bool answered = false;
    no_bus->prompt({}, [&](std::optional<std::vector<QString>>) { answered = true; });
    // Checked without running events: with no bus the fallback is asked within the call itself.
    EXPECT_TRUE(answered);
    EXPECT_EQ(own->asked.size(), 2u);
}

}  // namespace
}  // namespace gui
