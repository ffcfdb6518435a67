// A repository on a real sshfs mount of a real sshd on 127.0.0.1, whose
// server goes down and comes back, and whose mount goes away, stops
// answering and comes back.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "remote/drives.h"
#include "remote/keys.h"
#include "remote/ssh.h"
#include "repo/changes_panel.h"
#include "repo/tests/repo_fixture.h"
#include "test_support/ssh_server.h"

namespace {

namespace fs = std::filesystem;
using Kind = repo::ChangesState::Kind;

class DriveRepo : public repo_test::RepoTest {
protected:
    static void SetUpTestSuite() {
        suite = new qm_test::SuiteServer();
        remote::set_ssh_folder(suite->folder.path() / "ssh");
    }
    static void TearDownTestSuite() {
        remote::close_shared_connections();
        delete suite;
        suite = nullptr;
    }
    void SetUp() override {
        if (suite->skipped) GTEST_SKIP() << *suite->skipped;
        RepoTest::SetUp();
    }
    void TearDown() override {
        remote::set_drives({});
        if (suite && !suite->skipped) (void)suite->server.restart();
    }
    remote::NetworkDrive drive(const fs::path& local) const {
        return {.local = local.string(),
                .resolved = {},
                .host = suite->server.host(),
                .port = suite->server.port(),
                .remote = repo.string()};
    }
    // Runs everything, the pauses between readings included.
    void settle(runtime::Duration pause) {
        app.run_until_idle();
        app.advance_clock(pause);
        app.run_until_idle();
    }
    // Lets pauses pass until `done` holds: at least three, and for ten
    // seconds of real time, as a killed server's sessions end in their own time.
    bool settle_until(const std::function<bool()>& done, runtime::Duration pause) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        app.run_until_idle();
        for (int i = 0; !done() && (i < 3 || std::chrono::steady_clock::now() < limit); ++i) settle(pause);
        return done();
    }
    // A repository with a commit and a new file, on the server's folder mounted at `at`.
    std::optional<std::string> mount_repository(const fs::path& at) {
        auto keys = remote::scan_host_keys(drive({}));
        if (!keys) return keys.error().with_causes();
        if (!remote::trust_host_keys(*keys)) return "the server's keys could not be trusted";
        write("a.txt", "a\n");
        commit_all("first");
        write("new.txt", "n\n");
        if (auto why = suite->server.mount(repo, at)) {
            skipped = true;
            return why;
        }
        remote::set_drives({drive(at)});
        return std::nullopt;
    }
    static void unmount(const fs::path& at) {
        ASSERT_EQ(qm_test::run_shell("fusermount -u -z '" + at.string() + "'"), 0);
    }

    static inline qm_test::SuiteServer* suite = nullptr;
    bool skipped = false;
};

TEST_F(DriveRepo, a_server_that_goes_away_is_named_and_its_repository_shows_again_when_it_is_back) {
    auto keys = remote::scan_host_keys(drive({}));
    ASSERT_TRUE(keys) << keys.error().with_causes();
    ASSERT_TRUE(remote::trust_host_keys(*keys));
    write("a.txt", "a\n");
    commit_all("first");
    write("new.txt", "n\n");
    const fs::path mounted = suite->folder.path() / "mnt";
    if (auto why = suite->server.mount(repo, mounted)) GTEST_SKIP() << *why;
    remote::set_drives({drive(mounted)});

    auto r = make_repo(mounted);
    auto panel = repo::ChangesPanel::create(app, r);
    settle(std::chrono::seconds(1));
    ASSERT_EQ(panel.read(app).state.kind, Kind::Loaded) << panel.read(app).state.error;
    EXPECT_EQ(panel.read(app).state.changes->untracked, std::vector<std::string>{"new.txt"});

    suite->server.stop();
    panel.update(app, [](repo::ChangesPanel& p, auto& cx) { p.request_refresh(cx); });
    settle(std::chrono::seconds(1));
    const repo::ChangesState& lost = panel.read(app).state;
    EXPECT_EQ(lost.kind, Kind::Failed);
    EXPECT_TRUE(lost.unreachable);
    EXPECT_NE(lost.error.find("Cannot reach " + suite->server.host()), std::string::npos) << lost.error;
    EXPECT_TRUE(r.read(app).unreachable.has_value());

    // Nothing on the mount tells that the server is back: the panel looks again by itself.
    ASSERT_EQ(suite->server.restart(), std::nullopt);
    for (int i = 0; i < 3 && panel.read(app).state.kind != Kind::Loaded; ++i) settle(repo::unreachable_retry);
    ASSERT_EQ(panel.read(app).state.kind, Kind::Loaded) << panel.read(app).state.error;
    EXPECT_EQ(panel.read(app).state.changes->untracked, std::vector<std::string>{"new.txt"});
    EXPECT_FALSE(r.read(app).unreachable.has_value());
    EXPECT_TRUE(r.read(app).status.has_value());
}

// A server reinstalled with a new key answers, but not as the one trusted:
// the tab leads with the key's warning and the way to forget the old key,
// never with a lost server, and reads again once the key is trusted.
TEST_F(DriveRepo, a_changed_server_key_is_told_as_such_with_the_way_to_forget_it) {
    const fs::path mounted = suite->folder.path() / "mnt-rekeyed";
    if (auto why = mount_repository(mounted)) {
        if (skipped) GTEST_SKIP() << *why;
        FAIL() << *why;
    }
    auto r = make_repo(mounted);
    auto panel = repo::ChangesPanel::create(app, r);
    const auto state = [&]() -> const repo::ChangesState& { return panel.read(app).state; };
    ASSERT_TRUE(settle_until([&] { return state().kind == Kind::Loaded; }, repo::unreachable_retry)) << state().error;

    const fs::path own = suite->folder.path() / "ssh" / "known_hosts";
    std::string trusted;
    {
        std::ifstream in(own);
        trusted.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    qm_test::TempDir other;
    ASSERT_EQ(qm_test::run_shell("ssh-keygen -q -t ed25519 -N '' -f '" + (other.path() / "key").string() + "'"), 0);
    std::string type, key;
    {
        std::ifstream in(other.path() / "key.pub");
        in >> type >> key;
    }
    const auto write_known = [&](const std::string& text) {
        std::ofstream out(own, std::ios::trunc);
        out << text;
    };
    write_known("[127.0.0.1]:" + std::to_string(suite->server.port()) + " " + type + " " + key + "\n");
    remote::close_shared_connections();
    panel.update(app, [](repo::ChangesPanel& p, auto& cx) { p.request_refresh(cx); });
    ASSERT_TRUE(settle_until([&] { return state().kind == Kind::Failed; }, repo::unreachable_retry)) << state().error;
    EXPECT_EQ(state().headline, remote::changed_key_warning(suite->server.host(),
                                                            remote::forget_changed_key_command(drive(mounted), "")));
    EXPECT_NE(state().headline.find(" -f "), std::string::npos) << state().headline;
    EXPECT_TRUE(state().waits_for_drive());

    write_known(trusted);
    ASSERT_TRUE(settle_until([&] { return state().kind == Kind::Loaded; }, repo::unreachable_retry)) << state().error;
    EXPECT_EQ(state().changes->untracked, std::vector<std::string>{"new.txt"});
}

TEST_F(DriveRepo, a_drive_that_is_not_mounted_says_so_and_is_read_again_once_mounted) {
    const fs::path mounted = suite->folder.path() / "mnt-unmounted";
    if (auto why = mount_repository(mounted)) {
        if (skipped) GTEST_SKIP() << *why;
        FAIL() << *why;
    }
    auto r = make_repo(mounted);
    auto panel = repo::ChangesPanel::create(app, r);
    const auto state = [&]() -> const repo::ChangesState& { return panel.read(app).state; };
    const auto loaded = [&] { return state().kind == Kind::Loaded; };
    const auto not_mounted = [&] { return state().kind == Kind::NotMounted; };
    ASSERT_TRUE(settle_until(loaded, repo::unreachable_retry)) << state().error;

    // Nothing tells the panel; its own look at the mount finds the folder bare.
    unmount(mounted);
    ASSERT_TRUE(settle_until(not_mounted, repo::drive_look_interval)) << state().error;
    EXPECT_EQ(state().headline, remote::not_mounted_sentence(suite->server.host()));
    EXPECT_TRUE(r.read(app).unreachable.has_value());

    panel.update(app, [](repo::ChangesPanel& p, auto& cx) { p.mount_again(cx); });
    ASSERT_TRUE(settle_until(loaded, repo::unreachable_retry)) << state().error;
    EXPECT_EQ(state().changes->untracked, std::vector<std::string>{"new.txt"});
    EXPECT_FALSE(panel.read(app).mounting);
    EXPECT_FALSE(r.read(app).unreachable.has_value());

    // Mounted again by other means, it is read again all the same.
    unmount(mounted);
    ASSERT_TRUE(settle_until(not_mounted, repo::drive_look_interval)) << state().error;
    ASSERT_EQ(suite->server.mount(repo, mounted), std::nullopt);
    ASSERT_TRUE(settle_until(loaded, repo::unreachable_retry)) << state().error;
    EXPECT_EQ(state().changes->untracked, std::vector<std::string>{"new.txt"});

    // A helper that died leaves a mount that answers nothing; mounting again takes it off first.
    const std::vector<int> helpers = qm_test::sshfs_serving(mounted);
    ASSERT_FALSE(helpers.empty());
    for (int pid : helpers) ::kill(pid, SIGKILL);
    ASSERT_TRUE(settle_until(not_mounted, repo::drive_look_interval)) << state().error;
    panel.update(app, [](repo::ChangesPanel& p, auto& cx) { p.mount_again(cx); });
    ASSERT_TRUE(settle_until(loaded, repo::unreachable_retry)) << state().error;
    EXPECT_EQ(state().changes->untracked, std::vector<std::string>{"new.txt"});
}

TEST_F(DriveRepo, a_server_that_dies_is_told_as_gone_without_a_refresh) {
    const fs::path mounted = suite->folder.path() / "mnt-stopped";
    if (auto why = mount_repository(mounted)) {
        if (skipped) GTEST_SKIP() << *why;
        FAIL() << *why;
    }
    auto r = make_repo(mounted);
    auto panel = repo::ChangesPanel::create(app, r);
    const auto state = [&]() -> const repo::ChangesState& { return panel.read(app).state; };
    ASSERT_TRUE(settle_until([&] { return state().kind == Kind::Loaded; }, repo::unreachable_retry)) << state().error;

    suite->server.stop();
    ASSERT_TRUE(settle_until([&] { return state().unreachable; }, repo::drive_look_interval)) << state().error;
    EXPECT_EQ(state().kind, Kind::Failed);
    EXPECT_EQ(state().headline, remote::lost_server_sentence(suite->server.host()));
    EXPECT_TRUE(r.read(app).unreachable.has_value());

    // Without its server the drive cannot be mounted again, and the tab says why.
    std::vector<repo::Notice> notices;
    auto heard = app.subscribe<repo::Notice>(panel, [&](const repo::Notice& n) { notices.push_back(n); });
    unmount(mounted);
    ASSERT_TRUE(settle_until([&] { return state().kind == Kind::NotMounted; }, repo::unreachable_retry));
    panel.update(app, [](repo::ChangesPanel& p, auto& cx) { p.mount_again(cx); });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Error);
    EXPECT_EQ(notices[0].title, "Could not mount the network drive " + suite->server.host() + ".");
    // ssh's own cause, never sshfs's echo of its ssh's end.
    EXPECT_EQ(notices[0].message, "Cannot reach " + suite->server.host() +
                                      " over SSH: ssh: connect to host 127.0.0.1 port " +
                                      std::to_string(suite->server.port()) + ": Connection refused");
    EXPECT_EQ(state().kind, Kind::NotMounted);
    EXPECT_FALSE(panel.read(app).mounting);
}

TEST_F(DriveRepo, a_mount_that_stops_answering_is_told_as_not_answering_and_read_again_once_it_answers) {
    const fs::path mounted = suite->folder.path() / "mnt-silent";
    if (auto why = mount_repository(mounted)) {
        if (skipped) GTEST_SKIP() << *why;
        FAIL() << *why;
    }
    // Looks that hang need threads of their own.
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 4});
    auto folder_watcher = pooled.new_entity<repo_test::FakeWatcher>();
    auto r = repo::Repo::create<repo_test::FolderChanged>(pooled, folder_watcher, mounted);
    auto panel = repo::ChangesPanel::create(pooled, r);
    const auto state = [&]() -> const repo::ChangesState& { return panel.read(pooled).state; };
    ASSERT_TRUE(pooled.run_until([&] { return state().kind == Kind::Loaded; }, std::chrono::seconds(30)))
        << state().error;

    qm_test::HeldHelper helper(mounted);
    ASSERT_TRUE(helper.held());
    pooled.fake_clock().advance(repo::drive_look_interval);
    ASSERT_TRUE(pooled.run_until([&] { return panel.read(pooled).drive_look_deadline.is_pending(); }));
    // The deadline's timer is set once its task has run.
    pooled.run_foreground_until_idle();
    pooled.fake_clock().advance(repo::drive_look_limit);
    ASSERT_TRUE(pooled.run_until([&] { return state().unreachable; })) << state().error;
    // Only the helper here is held: the server may well answer, so the
    // drive is told as one that does not, never as a lost connection.
    EXPECT_EQ(state().headline,
              "Cannot reach " + suite->server.host() + ": its network drive " + mounted.string() + " does not answer");

    helper.release();
    ASSERT_TRUE(pooled.run_until([&] { return state().kind == Kind::Loaded; }, std::chrono::seconds(30)))
        << state().error;
    EXPECT_EQ(state().changes->untracked, std::vector<std::string>{"new.txt"});
}

// A drive whose mount stops answering holds only its own looks: with one
// shared worker, a folder on no drive still reads its changes meanwhile.
TEST_F(DriveRepo, a_mount_that_stops_answering_leaves_the_shared_workers_to_other_folders) {
    const fs::path mounted = suite->folder.path() / "mnt-held";
    if (auto why = mount_repository(mounted)) {
        if (skipped) GTEST_SKIP() << *why;
        FAIL() << *why;
    }
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
    auto folder_watcher = pooled.new_entity<repo_test::FakeWatcher>();
    auto on_drive = repo::Repo::create<repo_test::FolderChanged>(pooled, folder_watcher, mounted);
    ASSERT_TRUE(pooled.run_until([&] { return on_drive.read(pooled).status.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(on_drive.read(pooled).top, mounted);

    qm_test::HeldHelper helper(mounted);
    ASSERT_TRUE(helper.held());
    on_drive.update(pooled, [](repo::Repo& r, runtime::Context<repo::Repo>& cx) { r.request_refresh(cx); });
    // The server's folder itself, read here as a folder on no drive.
    auto local = repo::Repo::create<repo_test::FolderChanged>(pooled, folder_watcher, repo);
    ASSERT_TRUE(pooled.run_until([&] { return local.read(pooled).status.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(local.read(pooled).status->entries,
              (std::vector<git::StatusEntry>{{.path = "new.txt", .kind = git::StatusKind::Untracked}}));
    EXPECT_TRUE(on_drive.read(pooled).refresh_task.is_pending());

    helper.release();
    EXPECT_TRUE(
        pooled.run_until([&] { return !on_drive.read(pooled).refresh_task.is_pending(); }, std::chrono::seconds(30)));
}

}  // namespace
