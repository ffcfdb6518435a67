/*
 * Checks how a `Repo` refreshes: when a pass starts, how requests made meanwhile are folded
 * together, and which results notify observers. The tests change files on disk, ask for a refresh
 * with `watcher_event`, and move it along by draining the application or advancing its fake clock.
 * `refresh_task` is pending during a pass and during the pause before a further one, and
 * `refresh_again` notes that one was asked for. `SetUp` makes no repo, so that a test can follow
 * the very first pass.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using repo::Repo;
using repo_test::RepoTest;

class RepoRefresh : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        write("a.txt", "a\n");
        commit_all("first");
    }
    // Dereferences `status`, so it may be called only after a refresh has found a repository.
    std::vector<std::string> paths(const runtime::Entity<Repo>& r) {
        std::vector<std::string> out;
        for (const auto& entry : r.read(app).status->entries) out.push_back(entry.path);
        return out;
    }
};

TEST_F(RepoRefresh, a_new_repo_reads_its_state_at_once) {
    write("new.txt", "n\n");
    auto r = make_repo(repo);
    // Creating the repo has started the refresh, but no result is applied until the application is
    // drained.
    EXPECT_TRUE(r.read(app).refresh_task.is_pending());
    EXPECT_FALSE(r.read(app).loaded);
    EXPECT_FALSE(r.read(app).status);
    app.run_until_idle();
    const Repo& state = r.read(app);
    EXPECT_TRUE(state.loaded);
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->head, "main");
    EXPECT_EQ(paths(r), std::vector<std::string>{"new.txt"});
    EXPECT_FALSE(state.in_progress);
    EXPECT_TRUE(state.refresh_task.is_empty());
    // Several fields changed at once, yet observers are told a single time.
    EXPECT_EQ(notifications, 1);
}

TEST_F(RepoRefresh, requests_during_a_pass_fold_into_one_pass_after_the_pause) {
    auto r = make_repo(repo);
    // The first pass is still pending, so all ten events end up in the one `refresh_again` flag.
    for (int i = 0; i < 10; ++i) watcher_event(std::to_string(i));
    EXPECT_TRUE(r.read(app).refresh_again);
    app.run_until_idle();
    EXPECT_TRUE(r.read(app).refresh_task.is_pending()) << "waiting for the pause";
    EXPECT_FALSE(r.read(app).refresh_again);
    EXPECT_TRUE(paths(r).empty());

    // Written during the pause and still seen, because the second pass reads the folder only after
    // the pause is over.
    write("later.txt", "l\n");
    app.advance_clock(repo::refresh_pause - 1ms);
    EXPECT_TRUE(paths(r).empty()) << "the second pass waits the whole pause";
    app.advance_clock(1ms);
    EXPECT_EQ(paths(r), std::vector<std::string>{"later.txt"});
    EXPECT_TRUE(r.read(app).refresh_task.is_empty());

    // No event follows this write. Ten seconds without a new path show that the repo does not look
    // again by itself.
    write("unseen.txt", "u\n");
    app.advance_clock(10s);
    EXPECT_EQ(paths(r), std::vector<std::string>{"later.txt"}) << "exactly one more pass";

    watcher_event();
    EXPECT_TRUE(r.read(app).refresh_task.is_pending()) << "an idle repo starts at once, with no pause";
    app.run_until_idle();
    EXPECT_EQ(paths(r), (std::vector<std::string>{"later.txt", "unseen.txt"}));
}

TEST_F(RepoRefresh, a_folder_that_stops_being_a_repository_loses_its_status_once) {
    auto outside = make_repo(temp.mkdir("plain"));
    app.run_until_idle();
    // `loaded` without a `status` means that the folder was read and is no repository, unlike a
    // repo still waiting for its first result.
    EXPECT_TRUE(outside.read(app).loaded);
    EXPECT_FALSE(outside.read(app).status);
    EXPECT_EQ(notifications, 0) << "nothing changed: no redraw";

    auto r = make_repo(repo);
    app.run_until_idle();
    ASSERT_TRUE(r.read(app).status);
    notifications = 0;
    fs::remove_all(repo / ".git");
    watcher_event();
    app.run_until_idle();
    EXPECT_FALSE(r.read(app).status);
    EXPECT_FALSE(r.read(app).in_progress);
    EXPECT_EQ(notifications, 1);
}

TEST_F(RepoRefresh, a_rebase_whose_status_fails_keeps_its_in_progress_text) {
    // git keeps this folder while a rebase is under way. The broken index makes the status fail,
    // so the text has to be found without it.
    fs::create_directories(repo / ".git/rebase-merge");
    write(".git/index", "not an index");
    auto r = make_repo(repo);
    app.run_until_idle();
    EXPECT_FALSE(r.read(app).status);
    EXPECT_EQ(r.read(app).in_progress, "rebase");
}

TEST_F(RepoRefresh, an_equal_result_notifies_nothing_but_takes_the_request) {
    auto r = make_repo(repo);
    app.run_until_idle();
    notifications = 0;
    // Copies the current state, so that applying it changes nothing. `apply_refresh` must still
    // return the waiting request and clear the flag, or that request would be lost.
    repo::RefreshResult same{r.read(app).status, r.read(app).in_progress, std::nullopt, r.read(app).top};
    bool again = false;
    on_repo(r, [&](Repo& state, auto& cx) {
        state.refresh_again = true;
        again = state.apply_refresh(cx, same);
    });
    app.run_until_idle();
    EXPECT_TRUE(again);
    EXPECT_FALSE(r.read(app).refresh_again);
    EXPECT_EQ(notifications, 0);

    // Three separate calls: the first takes the status away, the second brings the same result
    // again, the third adds the text. Only the first and third notify, which makes 2.
    on_repo(r, [&](Repo& state, auto& cx) { (void)state.apply_refresh(cx, {std::nullopt, std::nullopt}); });
    on_repo(r, [&](Repo& state, auto& cx) { (void)state.apply_refresh(cx, {std::nullopt, std::nullopt}); });
    on_repo(r, [&](Repo& state, auto& cx) { (void)state.apply_refresh(cx, {std::nullopt, "merge"}); });
    app.run_until_idle();
    EXPECT_EQ(notifications, 2) << "the first loss of the status, then the new in-progress text";
}

TEST_F(RepoRefresh, a_repo_dropped_during_its_refresh_applies_nothing) {
    // Counted after `SetUp`, so the watcher is already included.
    std::size_t before = app.entity_count();
    {
        auto r = make_repo(repo);
        // Lets the refresh get under way but not finish; the handle then goes out of scope before
        // a result is applied.
        app.run_foreground_until_idle();
    }
    app.run_until_idle();
    EXPECT_EQ(app.entity_count(), before);
    EXPECT_EQ(notifications, 0);
    // The watcher outlives the repo, so an event after the drop must find nothing to refresh.
    watcher_event();
    app.run_until_idle();
    EXPECT_EQ(app.entity_count(), before);
}

}  // namespace
