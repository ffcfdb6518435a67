#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include "gui/services.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "runtime/test_app.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

QFileDialog* open_picker() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The picker runs its own looks at its start folder, and at the sidebar's
// bookmarks it keeps in the user's Qt settings, on the UI thread; one on a
// drive that stopped answering would hold the window for minutes, so it
// opens at the home folder instead and shows no bookmark on the drive, which
// the settings keep all the same. A local start folder is taken as it is.
TEST(PathPrompter, a_start_folder_or_a_bookmark_on_a_held_drive_never_holds_the_window) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    qm_test::TempDir there;
    const fs::path mounted = server.dir().path() / "mnt";
    if (auto why = server.mount(there.path(), mounted)) GTEST_SKIP() << *why;
    remote::set_drives({remote::NetworkDrive{.local = mounted.string(),
                                             .resolved = {},
                                             .host = server.host(),
                                             .port = server.port(),
                                             .remote = there.path().string()}});
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    auto threads = remote::drive_look_threads(app);
    const auto prompter = gui::system_services().paths;
    auto picked_at = [&](const QString& start) {
        bool answered = false;
        prompter->prompt(
            gui::PathPromptOptions{
                .files = false, .folders = true, .multiple = false, .confirm_label = {}, .start_folder = start},
            [&](std::optional<std::vector<QString>>) { answered = true; });
        QFileDialog* dialog = nullptr;
        // The drive's look or the deadline opens it; the loop never waits on the mount.
        while (!(dialog = open_picker())) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const QString at = dialog->directory().absolutePath();
        dialog->reject();
        QApplication::processEvents();
        EXPECT_TRUE(answered);
        return at;
    };
    const QString local = QString::fromStdString(there.path().string());
    EXPECT_EQ(picked_at(local), local);

    // The dialog's own state, read from the user's Qt settings as it is
    // made: a bookmark and a folder of its history on the drive, which it
    // would look at on the UI thread.
    qm_test::TempDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.path().string()));
    struct DefaultSettings {
        ~DefaultSettings() {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        }
    } default_settings;
    // A folder the kernel has not looked at yet, so that nothing it kept answers for the drive.
    std::filesystem::create_directory(there.path() / "bookmarked");
    const QString on_drive = QUrl::fromLocalFile(QString::fromStdString((mounted / "bookmarked").string())).toString();
    const QString home = QUrl::fromLocalFile(QDir::homePath()).toString();
    auto saved = [](const char* key) {
        return QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
            .value(QStringLiteral("FileDialog/") + key)
            .toStringList();
    };
    {
        QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        settings.setValue("FileDialog/shortcuts", QStringList{home, on_drive});
        settings.setValue("FileDialog/history", QStringList{on_drive, local});
        settings.setValue("FileDialog/lastVisited", on_drive);
        // The dialog restores none of it without the width it saves beside.
        settings.setValue("FileDialog/sidebarWidth", 120);
    }
    {
        qm_test::HeldHelper helper(mounted, std::chrono::seconds(60));
        ASSERT_TRUE(helper.held());
        EXPECT_EQ(picked_at(QString::fromStdString(mounted.string())), QDir::homePath());
        EXPECT_FALSE(helper.timed_out()) << "the window waited on the held drive";
        helper.release();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(saved("shortcuts").contains(on_drive)) << "the user's bookmark outlives the dialog";
    EXPECT_FALSE(saved("history").contains(on_drive));
    remote::set_drives({});
}

}  // namespace
