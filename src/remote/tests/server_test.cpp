// Against a real sshd on 127.0.0.1 and, where FUSE allows, a real sshfs
// mount of one of its folders.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/replace_file.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "remote/keys.h"
#include "remote/ssh.h"
#include "test_support/ssh_server.h"

namespace {

namespace fs = std::filesystem;
using Kind = remote::ConnectionState::Kind;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::ranges::count(text, '\n')); }

// The tests of this suite share one sshd and one known_hosts file. A test that needs the server
// trusted therefore calls trust() itself, and one that alters the file puts it back before it
// ends.
class Server : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite = new qm_test::SuiteServer();
        remote::set_ssh_folder(suite->folder.path() / "ssh");
    }
    static void TearDownTestSuite() {
        // A shared connection outlives the command that opened it (ControlPersist), so it is
        // closed while the server and its folder still exist.
        remote::close_shared_connections();
        delete suite;
    }
    void SetUp() override {
        if (suite->skipped) GTEST_SKIP() << *suite->skipped;
    }
    remote::NetworkDrive drive(std::string local = {}, std::string remote_folder = "/") const {
        return {.local = std::move(local),
                .resolved = {},
                .host = suite->server.host(),
                .port = suite->server.port(),
                .remote = std::move(remote_folder)};
    }
    // Stores the keys that the running server offers. A failed ASSERT leaves this function alone,
    // not the test that called it, so the test's own checks still run after it.
    void trust() const {
        auto keys = remote::scan_host_keys(drive());
        ASSERT_TRUE(keys) << keys.error().with_causes();
        ASSERT_TRUE(remote::trust_host_keys(*keys));
    }

    static inline qm_test::SuiteServer* suite = nullptr;
};

// The runs make the shared connection; a terminal only rides it, so that
// it never races them to make it.
TEST_F(Server, a_terminal_rides_the_shared_connection_and_never_makes_it) {
    // The second argument of ssh_options asks for a terminal, the third for a connection that is
    // not shared.
    const auto run = remote::ssh_options(drive(), false, false);
    EXPECT_NE(std::ranges::find(run, "ControlMaster=auto"), run.end());
    EXPECT_NE(std::ranges::find(run, "ControlPersist=60"), run.end());
    const auto terminal = remote::ssh_options(drive(), true, false);
    EXPECT_NE(std::ranges::find(terminal, "ControlMaster=no"), terminal.end());
    EXPECT_EQ(std::ranges::find(terminal, "ControlMaster=auto"), terminal.end());
    EXPECT_EQ(std::ranges::find(terminal, "ControlPersist=60"), terminal.end());
    // The quotation mark belongs to the value: ssh parses it by the rules of its config file,
    // where a path with a space must be quoted.
    EXPECT_NE(std::ranges::find_if(terminal, [](const std::string& o) { return o.starts_with("ControlPath=\""); }),
              terminal.end());
}

TEST_F(Server, a_new_server_is_trusted_once_and_forgotten_again) {
    // Holds only while known_hosts has no key for this server. Tests run in the order they are
    // written unless told otherwise, and the one above does not trust the server, so a test that
    // does must not be put before this one.
    EXPECT_EQ(remote::test_connection(drive()).kind, Kind::NotTrusted);
    trust();
    const fs::path own = suite->folder.path() / "ssh" / "known_hosts";
    // Each key has a line and an sshd can offer several types, so the count is kept and compared
    // instead of being expected as 1.
    const std::size_t trusted = lines(read(own));
    EXPECT_GE(trusted, 1u);
    EXPECT_EQ(remote::test_connection(drive()).kind, Kind::Connected);
    trust();
    EXPECT_EQ(lines(read(own)), trusted);
    ASSERT_TRUE(remote::forget_host_key(drive()));
    // A check that rode a connection opened while the key was trusted would still report Connected
    // here.
    EXPECT_EQ(remote::test_connection(drive()).kind, Kind::NotTrusted);
    // ssh-keygen -R saves the former file as known_hosts.old, which must not stay behind either.
    EXPECT_FALSE(fs::exists(own.string() + ".old"));
    for (const auto& entry : fs::directory_iterator(suite->folder.path() / "ssh"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("scan-")) << entry.path();
    trust();
}

// A server reinstalled with a new key: the check says so with the way to
// forget the old key, and that command, pasted into a shell, forgets it.
TEST_F(Server, a_changed_key_is_told_with_a_forget_command_that_works) {
    trust();
    const fs::path own = suite->folder.path() / "ssh" / "known_hosts";
    const std::string trusted = read(own);
    qm_test::TempDir other;
    ASSERT_EQ(qm_test::run_shell("ssh-keygen -q -t ed25519 -N '' -f '" + (other.path() / "key").string() + "'"), 0);
    std::istringstream public_key(read(other.path() / "key.pub"));
    std::string type, key;
    public_key >> type >> key;
    // known_hosts writes a server at another port than 22 as [address]:port; without the brackets
    // ssh would not match the line.
    const std::string name = "[127.0.0.1]:" + std::to_string(suite->server.port());
    other.write("known_hosts", name + " " + type + " " + key + "\n");
    // The server keeps its key and the stored one is swapped, which to ssh looks the same as a
    // reinstalled server: the key sent differs from the one on file.
    ASSERT_TRUE(platform::replace_file(platform::Unconfined{own}, read(other.path() / "known_hosts"), 0600));
    EXPECT_EQ(remote::test_connection(drive()).kind, Kind::KeyChanged);

    const std::string command = remote::forget_changed_key_command(drive(), "");
    // Without -f ssh-keygen would edit known_hosts in the user's home and leave this file as it
    // was.
    EXPECT_EQ(command, "ssh-keygen -R '" + name + "' -f " + remote::shell_quote(own.string()));
    auto changed = remote::key_error(drive());
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->is(remote::RemoteErrorKind::KeyChanged));
    EXPECT_EQ(changed->message(),
              suite->server.host() +
                  "'s key is not the one trusted before. This can mean someone is intercepting the connection: "
                  "check with whoever runs the server before trusting it again. Only if it was reinstalled, forget "
                  "the old key (" +
                  command + ") and connect again.");
    // As the user would: in a shell of their own, with no known_hosts in their home.
    ASSERT_EQ(qm_test::run_shell("HOME='" + other.path().string() + "' sh -c " + remote::shell_quote(command) +
                                 " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(remote::test_connection(drive()).kind, Kind::NotTrusted);
    // Forgotten as advised, the key is not trusted yet: never a lost server.
    auto untrusted = remote::key_error(drive());
    ASSERT_TRUE(untrusted);
    EXPECT_TRUE(untrusted->is(remote::RemoteErrorKind::NotTrusted));
    EXPECT_EQ(untrusted->message(),
              suite->server.host() + " is not trusted yet. Check it in Settings \u2192 Network drives.");
    // The saved text goes back for the tests that follow, and Connected shows that the server's
    // real key was in it.
    ASSERT_TRUE(platform::replace_file(platform::Unconfined{own}, trusted, 0600));
    EXPECT_EQ(remote::test_connection(drive()).kind, Kind::Connected);
}

TEST_F(Server, a_scan_of_a_closed_port_says_what_ssh_said) {
    remote::NetworkDrive closed = drive();
    closed.port = qm_test::free_tcp_port();
    auto keys = remote::scan_host_keys(closed);
    ASSERT_FALSE(keys);
    EXPECT_TRUE(keys.error().message().starts_with(closed.host + " sent no host key: ")) << keys.error().message();
    EXPECT_NE(keys.error().message().find("refused"), std::string::npos);
}

TEST_F(Server, commands_run_in_the_matching_server_folder) {
    trust();
    qm_test::TempDir there;
    ASSERT_EQ(qm_test::run_shell("git init -q '" + there.path().string() + "'"), 0);
    there.write("sub/new.txt", "x");
    // The mapping alone decides: any folder stands for the local side.
    remote::set_drives({drive("/mnt/quillmarch-test-drive", there.path().string())});
    // working_dir need not exist on this computer: server_command puts the server's folder in
    // place of the drive's local part, so git runs in sub below it.
    platform::ProcessSpec git{.program = "/usr/bin/git",
                              .arguments = {"status", "--porcelain"},
                              .working_dir = "/mnt/quillmarch-test-drive/sub",
                              .environment = platform::current_environment()};
    git.environment["GIT_OPTIONAL_LOCKS"] = "0";
    auto command = remote::server_command(git);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, "ssh");
    // The text leaves no room between env and git, so of the whole environment only the variable
    // set above stands there. The program is sent as plain git, for the server to find in its own
    // PATH.
    EXPECT_NE(command->arguments.back().find("exec env GIT_OPTIONAL_LOCKS=0 git status"), std::string::npos)
        << command->arguments.back();
    auto run = remote::run_collected(*command);
    // Cleared before the ASSERT below, which would otherwise leave the test with the mapping still
    // in force.
    remote::set_drives({});
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->status.success()) << run->error_output;
    // Porcelain output names paths from the top of the repository, not from sub, and git folds an
    // untracked folder into one line, so new.txt itself is not named.
    EXPECT_EQ(run->output, "?? sub/\n");
}

TEST_F(Server, the_check_proves_the_mounted_folder_is_the_server_folder) {
    trust();
    qm_test::TempDir there;
    const fs::path mounted = suite->folder.path() / "mnt";
    if (auto why = suite->server.mount(there.path(), mounted)) GTEST_SKIP() << *why;
    auto check = remote::check_drive(drive(mounted.string(), there.path().string()));
    ASSERT_TRUE(check) << check.error().with_causes();
    EXPECT_TRUE(check->git_version && check->git_version->starts_with("git version"))
        << check->git_version.value_or("");
    EXPECT_EQ(check->folder, mounted.string());
    // The file need not exist. No drive is declared in this test, so the share is learned from the
    // mount itself.
    auto share = remote::share_of(mounted / "a");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->share, there.path().string());

    qm_test::TempDir elsewhere;
    // The mount still shows the first folder while the drive claims another. A file written
    // through the mount lands in the first, and the server finds none in the other.
    auto wrong = remote::check_drive(drive(mounted.string(), elsewhere.path().string()));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), elsewhere.path().string() + " on the server is not the same folder as " +
                                           mounted.string() + " here: a file written here did not appear there");
    // Covers both checks above, the failed one too: neither may leave its file behind.
    EXPECT_TRUE(fs::is_empty(there.path()));

    // A folder with nothing mounted on it is told as such.
    qm_test::TempDir bare;
    auto unmounted = remote::check_drive(drive(bare.path().string(), there.path().string()));
    ASSERT_FALSE(unmounted);
    EXPECT_TRUE(unmounted.error().is(remote::RemoteErrorKind::NotMounted));
    EXPECT_EQ(unmounted.error().message(), remote::not_mounted_sentence(suite->server.host()) +
                                               " Nothing is mounted at " + bare.path().string() + " on this computer.");
    EXPECT_TRUE(fs::is_empty(bare.path()));
}

// A mount no drive declares is a drive from the moment it is mounted, and a
// path reached through a link into it is made canonical without a look
// there, while its helper is stopped.
TEST_F(Server, an_undeclared_mount_is_a_drive_that_is_never_looked_at_to_match_a_path) {
    qm_test::TempDir there;
    const fs::path mounted = suite->folder.path() / "undeclared";
    EXPECT_FALSE(remote::drive_of(mounted / "a"));
    if (auto why = suite->server.mount(there.path(), mounted)) GTEST_SKIP() << *why;
    EXPECT_EQ(remote::drive_of(mounted / "a"), mounted.string());
    qm_test::TempDir here;
    fs::create_directory_symlink(mounted, here.path() / "link");

    qm_test::HeldHelper held(mounted);
    ASSERT_TRUE(held.held());
    // The thread shares ownership of the promise, since it may still be running when the test has
    // ended. A future from std::async would not do: its destructor waits for the thread.
    auto answered = std::make_shared<std::promise<base::Result<fs::path>>>();
    std::future<base::Result<fs::path>> answer = answered->get_future();
    // Left to end alone should it wait on the mount after all.
    std::thread([answered, path = here.path() / "link/src/../a.cpp"] {
        answered->set_value(remote::canonical_unless_on_drive(path));
    }).detach();
    // A bounded wait turns a look into the held mount into a failed test instead of one that
    // hangs.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the canonical form waited on the held mount";
    const base::Result<fs::path> canonical = answer.get();
    ASSERT_TRUE(canonical) << canonical.error().with_causes();
    // The link is replaced by its target and src/.. cancels out, although the mount holds neither
    // src nor a.cpp.
    EXPECT_EQ(*canonical, mounted / "a.cpp");
}

TEST(KeyInstall, installing_a_key_twice_leaves_one_line) {
    qm_test::TempDir home;
    const std::string key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm me@box";
    // Needs no server: the line meant for one runs in a local shell, with HOME set to a temporary
    // folder so that the real authorized_keys stays as it is. The second round must find the key
    // there and add nothing.
    const std::string line = remote::install_key_line(key);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(qm_test::run_shell("HOME='" + home.path().string() + "' sh -c " + remote::shell_quote(line) +
                                     " >/dev/null"),
                  0);
    EXPECT_EQ(read(home.path() / ".ssh/authorized_keys"), key + "\n");
    EXPECT_EQ(fs::status(home.path() / ".ssh").permissions() & fs::perms::group_all, fs::perms::none);
}

}  // namespace
