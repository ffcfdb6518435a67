/*
 * Checks the form parser directly, and the page through a test window, two of the page tests
 * against an SSH server they start themselves. A page test fills the inputs, clicks, waits in
 * settle until the page is neither busy nor showing a terminal, and draws again before asking the
 * window what it shows. Outcomes are compared in the page's own fields, the process-wide
 * remote::drives() list and the settings store. The ssh folder and that list outlive a single
 * test, so the fixture sets the folder on entry and clears the list on exit.
 */
#include "drive_views/drives_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "remote/ssh.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/ssh_server.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace drive_views {
namespace {

namespace fs = std::filesystem;
using Kind = workspace::DriveStatus::Kind;

TEST(DriveForm, the_form_reads_its_port_and_folders) {
    struct Case {
        std::string port;
        std::string remote;
        std::optional<std::uint16_t> read_port;
        std::string read_remote;
        std::string message;
    };
    // An accepted port may be empty or carry a plus sign: "+22" reads as 22. "65536" is one past
    // the largest 16-bit port and is refused. Trailing slashes go, so "/srv/code//" becomes
    // "/srv/code", but the root "/" must not shrink to nothing.
    const Case cases[] = {
        {"", "/srv/code//", std::nullopt, "/srv/code", ""},
        {"+22", "/", 22, "/", ""},
        {"0", "/srv", std::nullopt, "", "The port must be a number between 1 and 65535."},
        {"65536", "/srv", std::nullopt, "", "The port must be a number between 1 and 65535."},
        {"22a", "/srv", std::nullopt, "", "The port must be a number between 1 and 65535."},
        {"-1", "/srv", std::nullopt, "", "The port must be a number between 1 and 65535."},
    };
    for (const auto& c : cases) {
        // The padding around the folder and host is deliberate: the folder must come back as
        // "/mnt/a", without its spaces.
        FormRead read = read_drive_form(" /mnt/a ", " box ", c.port, c.remote);
        EXPECT_EQ(read.message, c.message) << c.port;
        // A refused form holds no drive, so its expected port and folder are placeholders that are
        // not compared.
        if (!read.drive) continue;
        EXPECT_EQ(read.drive->port, c.read_port);
        EXPECT_EQ(read.drive->remote, c.read_remote);
        EXPECT_EQ(read.drive->local, "/mnt/a");
    }
    // The server folder is empty in both calls, yet the message speaks of the local folder or the
    // host.
    EXPECT_EQ(read_drive_form("", "box", "", "").message, "Choose the folder on this computer.");
    EXPECT_EQ(read_drive_form("/a", "a b", "", "").message,
              "Give the server as user@host, or a host from your SSH config.");
}

// The program names its ssh folder once, at start-up; so do these tests, for
// the whole process.
const fs::path& program_ssh_folder() {
    // Created on the first call and kept until the process ends, so the path stays valid across
    // fixtures. Files a test leaves in it are still there for the next one.
    static const qm_test::TempDir folder;
    return folder.path();
}

class DrivesPage : public ::testing::Test {
protected:
    DrivesPage() {
        remote::set_ssh_folder(program_ssh_folder());
        kit::use_builtin_icons();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        auto opened = store::StoreHandle::open(dir.path() / "q.db", {.clock = app.shared_clock(), .migrations = {}});
        // A constructor can't use ASSERT_TRUE, which returns from the function it stands in, hence
        // EXPECT_TRUE.
        EXPECT_TRUE(opened);
        store.emplace(std::move(*opened));
    }
    // This body runs before the members are destroyed, so shared connections close while the app
    // and the temporary folder still exist. HOME is put back only if a test stored its old value.
    ~DrivesPage() override {
        if (!old_home.empty()) ::setenv("HOME", old_home.c_str(), 1);
        remote::close_shared_connections();
        remote::set_drives({});
    }
    // Both conditions matter: a key step runs in the page's terminal, and its end starts further
    // work. The result is false if the page has not come to rest within 30 seconds, so callers
    // assert it.
    bool settle(const runtime::Entity<NetworkDrivesView>& page) {
        return app.run_until([&] { return !page.read(app).status.is_busy() && !page.read(app).terminal; },
                             std::chrono::seconds(30));
    }
    // Does nothing unless QM_SCREENSHOTS names a folder, so ordinary runs write no images.
    void screenshot(gui::testing::TestWindow& window, const char* name) {
        if (const char* out = std::getenv("QM_SCREENSHOTS"))
            window.screenshot().save(QString::fromStdString((fs::path(out) / name).string()));
    }

    // Declared first and so destroyed last: the store and the app are gone before the folder
    // holding q.db is.
    qm_test::TempDir dir;
    runtime::TestApp app{{.background_threads = 2}};
    std::optional<store::StoreHandle> store;
    std::string old_home;
};

// Walks one drive through NewHost, KeyNeeded and Saved, then removes it. The check button is
// clicked once; trusting the server and installing the key each carry the check on by themselves.
TEST_F(DrivesPage, a_new_server_is_trusted_its_key_installed_and_the_drive_saved) {
    qm_test::SshServer server;
    // A machine that can't run the server or make the mount skips the test with the reason instead
    // of failing it.
    if (auto why = server.start()) GTEST_SKIP() << *why;
    qm_test::TempDir there;
    const fs::path mounted = dir.path() / "mnt";
    if (auto why = server.mount(there.path(), mounted)) GTEST_SKIP() << *why;
    // Copied into a string before setenv, which may invalidate the pointer getenv returned. The
    // null check is needed because a std::string can't be built from a null pointer.
    old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const fs::path home = dir.mkdir("home");
    fs::create_directories(home / ".ssh");
    // Only the public half goes into the new home, which gives the page a key to install but no
    // private key there to load.
    fs::copy_file(server.client_key() + ".pub", home / ".ssh/id_ed25519.pub");
    ::setenv("HOME", home.c_str(), 1);

    auto page = NetworkDrivesView::create(app, *store);
    gui::testing::TestWindow window(app, page, {640, 820});
    EXPECT_EQ(window.text("drives-empty"), "No network drives yet.");
    // The server folder is left empty on purpose: the saved drive must still name it, worked out
    // from the mount.
    page.update(app, [&](NetworkDrivesView& p) {
        p.local_input.model().set_text(mounted.string());
        p.host_input.model().set_text(server.host());
        p.port_input.model().set_text(std::to_string(server.port()));
    });
    window.click("check-drive");
    ASSERT_TRUE(settle(page));
    window.draw();
    ASSERT_EQ(page.read(app).status.kind, Kind::NewHost) << page.read(app).status.text;
    EXPECT_TRUE(window.exists("host-key-0"));
    screenshot(window, "network-drives-new-host-dark.png");

    // The server refuses the key until it is installed.
    const fs::path authorized = server.dir().path() / "authorized_keys";
    // Moved aside rather than deleted, so the same file can return. With the host now trusted, the
    // check gets as far as the login and stops there.
    fs::rename(authorized, authorized.string() + ".away");
    window.click("trust-server");
    ASSERT_TRUE(settle(page));
    window.draw();
    ASSERT_EQ(page.read(app).status.kind, Kind::KeyNeeded) << page.read(app).status.text;
    ASSERT_TRUE(window.exists("install-key"));
    EXPECT_FALSE(window.exists("agent-key"));

    // Back before the click, so the server accepts the key again. What the install writes is
    // looked for in a different file, under the server's own home folder.
    fs::rename(authorized.string() + ".away", authorized);
    // The install would otherwise be over before the window is looked at
    // whenever the loop runs long enough for it, as it can on a busy machine.
    server.pause();
    window.click("install-key");
    EXPECT_TRUE(page.read(app).terminal.has_value());
    window.draw();
    EXPECT_TRUE(window.exists("drive-terminal"));
    // A second check must not start while the terminal step is running.
    EXPECT_FALSE(window.enabled("check-drive"));
    // Must come before settle, or the paused server would hold the terminal open until the wait
    // runs out.
    server.resume();
    ASSERT_TRUE(settle(page));
    window.draw();
    const auto& status = page.read(app).status;
    ASSERT_EQ(status.kind, Kind::Saved) << status.text;
    EXPECT_TRUE(page.read(app).key_installed);
    // Only the start is compared, since the git version that follows depends on the machine.
    EXPECT_TRUE(status.text.starts_with("Saved. Git, terminals and runs in " + mounted.string() + " now work on " +
                                        server.host() + ":" + std::to_string(server.port()) + " (git version"))
        << status.text;
    std::ifstream installed(server.dir().path() / "home/.ssh/authorized_keys");
    EXPECT_TRUE(installed.good());
    EXPECT_EQ(window.text("drive-server-0"),
              server.host() + ":" + std::to_string(server.port()) + ":" + there.path().string());
    // The row shows the page's copy; these checks show that the save also reached the process-wide
    // list and the store.
    ASSERT_EQ(remote::drives().size(), 1u);
    EXPECT_EQ(remote::drives()[0].remote, there.path().string());
    EXPECT_TRUE(store::get_setting(*store, workspace::network_drives_key));
    screenshot(window, "network-drives-saved-dark.png");
    theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
    window.draw();
    screenshot(window, "network-drives-saved-light.png");

    window.click("remove-drive-0");
    ASSERT_TRUE(settle(page));
    EXPECT_TRUE(remote::drives().empty());
}

TEST_F(DrivesPage, a_list_the_store_refuses_stays_as_it_was_and_the_page_says_why) {
    const remote::NetworkDrive drive{.local = "/mnt/a", .resolved = "", .host = "a", .port = 22, .remote = "/srv"};
    // Stored before the trigger exists, which would refuse this write too. The process-wide list
    // gets the same drive, so both start out equal.
    ASSERT_TRUE(store::set_setting(*store, workspace::network_drives_key, remote::drives_json({drive})));
    remote::set_drives({drive});
    {
        // The braces release the connection before the page needs it. A TEMP trigger belongs to
        // the connection that made it, so it is created on the store's own.
        auto conn = store->lock_conn();
        ASSERT_TRUE(
            conn->execute_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings "
                                "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;"));
    }
    auto page = NetworkDrivesView::create(app, *store);
    gui::testing::TestWindow window(app, page, {640, 820});
    window.click("remove-drive-0");
    ASSERT_TRUE(settle(page));
    window.draw();
    // The new list is taken only once stored, so after a failed write the page and the
    // process-wide list must both still hold the drive.
    EXPECT_EQ(page.read(app).drives, std::vector<remote::NetworkDrive>{drive});
    EXPECT_EQ(remote::drives(), std::vector<remote::NetworkDrive>{drive});
    EXPECT_TRUE(window.exists("remove-drive-0"));
    EXPECT_EQ(page.read(app).status.kind, Kind::Failed);
    EXPECT_TRUE(page.read(app).status.text.starts_with("Could not save: ")) << page.read(app).status.text;
}

TEST_F(DrivesPage, a_changed_key_is_forgotten_in_the_programs_file_and_named_in_the_users) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    // OpenSSH writes a host on a port other than 22 as "[host]:port", and an entry under another
    // form would not match.
    const std::string name = "[127.0.0.1]:" + std::to_string(server.port());
    const std::string other_key =
        name + " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
    // The temporary stream truncates the file, dropping what earlier tests left, and closes at the
    // semicolon, so the entry is on disk before the check.
    std::ofstream(program_ssh_folder() / "known_hosts") << other_key;

    auto page = NetworkDrivesView::create(app, *store);
    gui::testing::TestWindow window(app, page, {640, 600});
    page.update(app, [&](NetworkDrivesView& p) {
        // An ordinary folder is enough here, since each expected outcome is settled by the
        // server's key.
        p.local_input.model().set_text(dir.path().string());
        p.host_input.model().set_text(server.host());
        p.port_input.model().set_text(std::to_string(server.port()));
    });
    window.click("check-drive");
    ASSERT_TRUE(settle(page));
    window.draw();
    ASSERT_EQ(page.read(app).status.kind, Kind::KeyChanged) << page.read(app).status.text;
    ASSERT_TRUE(window.exists("forget-key"));
    // Forgotten here, the server is new again.
    window.click("forget-key");
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(page.read(app).status.kind, Kind::NewHost) << page.read(app).status.text;

    // The same wrong key in the user's own file stays there: the page names the command.
    std::ofstream(server.dir().path() / "user_known_hosts") << other_key;
    window.click("check-drive");
    ASSERT_TRUE(settle(page));
    ASSERT_EQ(page.read(app).status.kind, Kind::KeyChanged);
    window.click("forget-key");
    ASSERT_TRUE(settle(page));
    window.draw();
    // The program leaves the user's file alone, so the button goes and the status text is the
    // command to run. Its quotes keep a shell from reading the brackets as a pattern.
    EXPECT_TRUE(page.read(app).status.in_user_files);
    EXPECT_FALSE(window.exists("forget-key"));
    EXPECT_EQ(page.read(app).status.text, "ssh-keygen -R '" + name + "'");
}

}  // namespace
}  // namespace drive_views
