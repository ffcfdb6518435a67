#include "workspace/screen/signals.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "git/tests/git_fixture.h"
#include "runtime/test_app.h"
#include "store/handle.h"

namespace workspace::head_watch {
namespace {

using namespace std::chrono_literals;

TEST(SummarizeChecks, counts_by_state_and_links_the_first_failure_else_the_first_pending) {
    const auto summary = summarize_checks({{"build", "success", "u1"},
                                           {"lint", "failure", "u2"},
                                           {"e2e", "pending", "u3"},
                                           {"docs", "skipped", "u4"},
                                           {"deploy", "Failure", "u5"}});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->passed, 2u);
    // States are matched exactly: "Failure" is pending.
    EXPECT_EQ(summary->pending, 2u);
    EXPECT_EQ(summary->failed, (std::vector<FailedCheck>{{"lint", "u2"}}));
    EXPECT_EQ(summary->link, "u2");

    // Only the first pending check's address counts, even when it is empty.
    const auto pending = summarize_checks({{"a", "queued", ""}, {"b", "pending", "u"}});
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->link, std::nullopt);
    EXPECT_EQ(summarize_checks({}), std::nullopt);
}

TEST(WatchState, redraws_only_when_what_it_shows_changes) {
    WatchState state;
    const CheckSummary one{.failed = {}, .link = "u", .passed = 1, .pending = 0};
    EXPECT_TRUE(state.apply(one, std::nullopt));
    EXPECT_FALSE(state.apply(one, std::nullopt));
    EXPECT_FALSE(state.apply(ChecksNotRead{}, false));
    EXPECT_EQ(state.checks, one);
    EXPECT_TRUE(state.apply(ChecksNotRead{}, true));
    EXPECT_TRUE(state.merged);
    EXPECT_TRUE(state.apply(NoChecks{}, std::nullopt));
    EXPECT_EQ(state.checks, std::nullopt);
    EXPECT_FALSE(state.apply(NoChecks{}, std::nullopt));
}

Task task_of(const std::filesystem::path& root, std::string branch, std::string start = {}) {
    Task task;
    task.project = 1;
    task.root = root;
    task.branch = std::move(branch);
    task.base = "main";
    task.start = std::move(start);
    return task;
}

class HeadWatch : public git_test::GitTest {
protected:
    store::StoreHandle store = *store::StoreHandle::open(temp.path() / "data" / "db.sqlite");
    std::vector<std::string> asked;
    CommitChecksSource source{.read = [this](const std::filesystem::path&, const std::string& head,
                                             const store::StoreHandle&) -> std::optional<std::vector<CommitCheck>> {
        asked.push_back(head);
        return std::vector<CommitCheck>{{"build", "success", "u"}};
    }};
    std::string head() { return std::string(base::trim_unicode_space(sh("git rev-parse HEAD"))); }
};

TEST_F(HeadWatch, reads_checks_only_for_a_new_head_or_a_forced_look) {
    // No commit yet: no head, and GitHub is not asked.
    EXPECT_EQ(probe_head(repo, "", store, true, source).head, "");
    EXPECT_TRUE(asked.empty());

    write("a.txt", "a\n");
    commit_all();
    const HeadProbe first = probe_head(repo, "", store, false, source);
    EXPECT_EQ(first.head, head());
    ASSERT_TRUE(std::holds_alternative<CheckSummary>(first.checks));
    EXPECT_EQ(std::get<CheckSummary>(first.checks).passed, 1u);

    EXPECT_TRUE(std::holds_alternative<ChecksNotRead>(probe_head(repo, head(), store, false, source).checks));
    EXPECT_TRUE(std::holds_alternative<CheckSummary>(probe_head(repo, head(), store, true, source).checks));
    EXPECT_EQ(asked.size(), 2u);
    // Without a source of checks the folder has none.
    EXPECT_TRUE(std::holds_alternative<NoChecks>(probe_head(repo, "", store, false, {}).checks));
}

TEST_F(HeadWatch, a_task_is_merged_once_its_own_commits_reach_its_base) {
    write("a.txt", "a\n");
    commit_all("start");
    const Task task = task_of(repo, "task", head());
    sh("git branch task");
    // Still at its start commit, which the base holds: not merged.
    EXPECT_FALSE(probe_merged(task));
    sh("git checkout -q task");
    write("b.txt", "b\n");
    commit_all("task work");
    EXPECT_FALSE(probe_merged(task));
    sh("git checkout -q main && git merge -q --ff-only task");
    EXPECT_TRUE(probe_merged(task));
    EXPECT_FALSE(probe_merged(task_of(repo, "no-such-branch")));
}

// A screen as the loop sees it: what it answers, and what it was handed.
struct FakeScreen {
    bool alive = true;
    bool watched = true;
    std::optional<std::filesystem::path> folder = {};
    std::optional<Task> task = {};
    WatchedValue value = std::string("c1");
    std::vector<bool> asked_forced = {};
    std::vector<ChecksOutcome> outcomes = {};
    std::vector<std::optional<bool>> merges = {};
};

WatchHooks hooks_of(FakeScreen& screen) {
    return {
        .inputs = [&screen](runtime::App&, bool forced) -> std::optional<std::optional<WatchInputs>> {
            if (!screen.alive) return std::nullopt;
            screen.asked_forced.push_back(forced);
            if (!screen.watched) return std::optional<WatchInputs>{};
            return std::optional<WatchInputs>{
                WatchInputs{.folder = screen.folder, .task = screen.task, .watched = screen.value}};
        },
        .apply =
            [&screen](runtime::App&, const ChecksOutcome& outcome, std::optional<bool> merged) {
                if (!screen.alive) return false;
                screen.outcomes.push_back(outcome);
                screen.merges.push_back(merged);
                return true;
            },
    };
}

TEST_F(HeadWatch, the_loop_looks_at_once_then_every_ten_seconds_and_forces_every_sixth_tick) {
    write("a.txt", "a\n");
    commit_all();
    runtime::TestApp app;
    app.set_global(source);
    FakeScreen screen{.folder = repo, .task = task_of(repo, "main")};
    runtime::Task<void> loop = app.spawn(watch_loop(app, hooks_of(screen), store));
    app.run_until_idle();
    // Tick 0 is forced: the head is read with its checks, the merge tested.
    ASSERT_EQ(screen.outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CheckSummary>(screen.outcomes[0]));
    EXPECT_TRUE(screen.merges[0].has_value());

    // Same value on ordinary ticks: no git, no GitHub, no merge test.
    app.advance_clock(50s);
    ASSERT_EQ(screen.outcomes.size(), 6u);
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_TRUE(std::holds_alternative<ChecksNotRead>(screen.outcomes[i])) << i;
        EXPECT_FALSE(screen.merges[i].has_value()) << i;
    }
    EXPECT_EQ(asked.size(), 1u);
    // A new value from the repository model reads the head again.
    screen.value = std::string("c2");
    app.advance_clock(10s);
    EXPECT_EQ(screen.asked_forced.back(), true);  // tick 6 is forced anyway
    EXPECT_EQ(asked.size(), 2u);
    screen.value = std::string("c3");
    app.advance_clock(10s);
    EXPECT_EQ(asked.size(), 2u);  // a new value but the same HEAD: GitHub is not asked
    EXPECT_FALSE(screen.merges.back().has_value());

    // A repository without a commit: no head check, and the summary goes.
    screen.value = WatchAbsent{};
    app.advance_clock(10s);
    EXPECT_TRUE(std::holds_alternative<NoChecks>(screen.outcomes.back()));

    // A screen that is gone ends the loop at its next tick.
    screen.alive = false;
    app.advance_clock(10s);
    EXPECT_TRUE(loop.is_ready());
}

TEST_F(HeadWatch, an_unwatched_screen_is_asked_every_tick_and_handed_nothing) {
    runtime::TestApp app;
    FakeScreen screen{.watched = false};
    runtime::Task<void> loop = app.spawn(watch_loop(app, hooks_of(screen), store));
    app.run_until_idle();
    app.advance_clock(60s);
    EXPECT_EQ(screen.asked_forced, (std::vector<bool>{true, false, false, false, false, false, true}));
    EXPECT_TRUE(screen.outcomes.empty());
}

}  // namespace
}  // namespace workspace::head_watch
