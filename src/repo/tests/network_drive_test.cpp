// A repository on a real sshfs mount of a real sshd on 127.0.0.1, whose
// server goes down and comes back.

#include <gtest/gtest.h>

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

    static inline qm_test::SuiteServer* suite = nullptr;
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

}  // namespace
