/*
 * Runs the parallel start against real Git repositories in a temporary folder and a real store,
 * then follows the lanes through measuring, keeping and removing. The fixture opens the store and
 * registers the repository as a project; most tests start a run for the same two agents and check
 * both the files on disk and the rows. The tests without the fixture check wording alone: the
 * copies' sizes and a lane's status line.
 */
#include "workspace/screen/parallel/parallel_start.h"

#include <gtest/gtest.h>

#include "git/checkpoint.h"
#include "git/tests/git_fixture.h"
#include "platform/folders.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/parallel.h"
#include "store/paths.h"
#include "store/projects.h"
#include "workspace/root/agent_folders.h"
#include "workspace/screen/parallel/parallel_lanes.h"

namespace workspace::parallel {
namespace {

namespace fs = std::filesystem;

// The base's SetUp has to run first, because `temp` and `repo` come from it. A failed ASSERT in
// SetUp makes gtest skip the test's body, so the tests can use `*db` and `project_id` without
// checking them.
class ParallelStart : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        auto opened =
            store::StoreHandle::open(temp.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        ASSERT_TRUE(opened) << opened.error().with_causes();
        db.emplace(std::move(*opened));
        auto made = store::open_project(*db, repo);
        ASSERT_TRUE(made);
        project_id = made->id;
        copies = temp.mkdir("copies");
    }
    // The order matters: the tests expect Claude's lane at index 0 and Codex's at index 1.
    std::vector<const agent::SupportedAgent*> two() const {
        return {agent::supported_agent("claude"), agent::supported_agent("codex")};
    }

    // Declared ahead of `db`, so it is destroyed after the store that was opened with its clock.
    runtime::TestApp app;
    std::optional<store::StoreHandle> db;
    std::int64_t project_id = 0;
    fs::path copies;
};

TEST_F(ParallelStart, each_agent_gets_a_detached_copy_of_the_projects_state_and_a_lane) {
    write("a.txt", "one\n");
    commit_all();
    // From here the project differs from its last commit in both ways that matter: a changed
    // tracked file and a file Git does not know yet.
    write("a.txt", "one\ntwo, not committed\n");
    write("new.txt", "untracked\n");
    // There are two layers of result: `.value()` unwraps what `block_on` returns, and `started` is
    // the start's own success or error.
    auto started = app.block_on(start_run(app, *db, project_id, repo, "Port the parser", two(), copies)).value();
    ASSERT_TRUE(started) << started.error().with_causes();
    ASSERT_EQ(started->lanes.size(), 2u);
    // The repository is expected to take the local branch of `worktrees_dir_for`, hence
    // "worktrees" inside `copies`.
    const fs::path first = copies / "worktrees" / fmt::format("{}-run{}-claude", project_id, started->run_id);
    EXPECT_EQ(started->lanes[0].second, first);
    EXPECT_EQ(started->lanes[1].second.filename(), fmt::format("{}-run{}-codex", project_id, started->run_id));
    // The copy holds the uncommitted work and the untracked file, with no branch.
    EXPECT_EQ(sh("cat a.txt new.txt", first), "one\ntwo, not committed\nuntracked\n");
    // Git prints the word HEAD here when no branch is checked out.
    EXPECT_EQ(sh("git rev-parse --abbrev-ref HEAD", first), "HEAD\n");

    auto runs = store::parallel_runs_of_project(*db, project_id);
    ASSERT_TRUE(runs && runs->size() == 1u);
    const store::ParallelRun& run = runs->front();
    EXPECT_EQ(run.prompt, "Port the parser");
    // The copy's HEAD is the checkpoint itself. The command's output ends in a newline, so it is
    // cut to the length of the stored id before comparing.
    EXPECT_EQ(run.base, sh("git rev-parse HEAD", first).substr(0, run.base.size()));
    ASSERT_EQ(run.lanes.size(), 2u);
    EXPECT_EQ(run.lanes[0].id, started->lanes[0].first);
    EXPECT_EQ(run.lanes[0].agent_id, "claude");
    EXPECT_EQ(run.lanes[0].worktree, store::path_text(first));
    EXPECT_EQ(run.lanes[1].state, "open");
}

TEST_F(ParallelStart, a_folder_outside_git_and_a_copy_that_cannot_be_made_fail_with_what_went_wrong) {
    const fs::path plain = temp.mkdir("plain");
    auto outside = app.block_on(start_run(app, *db, project_id, plain, "Port", two(), copies)).value();
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().with_causes(), "parallel runs need a Git repository");
    // The checkpoint comes before the run row, so the refused start must leave the store empty.
    auto runs = store::parallel_runs_of_project(*db, project_id);
    ASSERT_TRUE(runs);
    EXPECT_TRUE(runs->empty());

    // The second agent's copy is in the way: the first lane stays.
    write("a.txt", "one\n");
    commit_all();
    // The refused start used up no id, so the next run in this fresh store is run 1 and the name
    // can be foretold. The file inside matters: Git accepts an existing folder for a worktree if
    // it is empty.
    write_file(copies / "worktrees" / fmt::format("{}-run1-codex", project_id) / "taken", "x");
    auto blocked = app.block_on(start_run(app, *db, project_id, repo, "Port", two(), copies)).value();
    ASSERT_FALSE(blocked);
    // The context names the agent by its display name, "Codex", while the folder's name uses the
    // id, "codex".
    EXPECT_TRUE(blocked.error().with_causes().starts_with("making a worktree for Codex: "))
        << blocked.error().with_causes();
    runs = store::parallel_runs_of_project(*db, project_id);
    ASSERT_TRUE(runs && runs->size() == 1u);
    // Claude's lane row was written before Codex's copy was tried, so it is the one that remains.
    EXPECT_EQ(runs->front().lanes.size(), 1u);
}

// The 1 byte case shows that the total is worked out from bytes: 2 bytes still round up to 1 KB.
// In the last case 1.5 GB times three agents gives 4.5 GB.
TEST(ParallelCopies, sizes_read_in_kilobytes_megabytes_and_gigabytes) {
    struct Case {
        std::uint64_t bytes;
        std::size_t agents;
        const char* said;
    } cases[] = {
        {0, 2, "(0 KB each, 0 KB in all)"},
        {1, 2, "(1 KB each, 1 KB in all)"},
        {1048576, 2, "(1.0 MB each, 2.0 MB in all)"},
        {1610612736, 3, "(1.5 GB each, 4.5 GB in all)"},
    };
    for (const auto& c : cases)
        EXPECT_NE(copies_description(c.bytes, c.agents).find(c.said), std::string::npos) << c.bytes;
    EXPECT_EQ(copies_description(std::nullopt, 2),
              "Each agent works on its own copy of the project, made from its current state.");
}

TEST_F(ParallelStart, the_programs_starter_measures_a_copy_and_starts_only_the_ticked_agents) {
    write("a.txt", std::string(2048, 'x'));
    commit_all();
    const RunStarter starter = program_run_starter(*db, [this] { return two(); });
    EXPECT_EQ(starter.offered(), two());
    auto measured = app.block_on(starter.measure(repo, app));
    ASSERT_TRUE(measured);
    EXPECT_EQ(*measured, std::optional<std::uint64_t>(2048));
    // The task itself succeeds and its value is empty: a folder outside Git has no size, which is
    // not reported as a failure.
    auto unmeasured = app.block_on(starter.measure(temp.mkdir("plain"), app));
    ASSERT_TRUE(unmeasured);
    EXPECT_EQ(*unmeasured, std::nullopt);

    // Both starts below are refused before `start_run`, so nothing is made in the folder from
    // `store::copies_location()`, which the starter uses instead of the fixture's `copies`.
    const std::vector<std::string> ids = {"claude", "codex"};
    auto blank = app.block_on(
        starter.start(StartRequest{.workspace_id = project_id, .folder = repo, .prompt = " \n", .agents = ids}, app));
    ASSERT_TRUE(blank && !*blank);
    EXPECT_EQ(blank->error().with_causes(), nothing_to_do);
    // An agent that is not offered any more does not count.
    auto alone = app.block_on(starter.start(
        StartRequest{.workspace_id = project_id, .folder = repo, .prompt = "Port", .agents = {"claude", "gone"}}, app));
    ASSERT_TRUE(alone && !*alone);
    EXPECT_EQ(alone->error().with_causes(), nothing_to_do);
}

// Lanes settled with real git: a kept lane's new file comes into the project
// after the project's checkpoint; a copy deleted by hand counts as removed.
TEST_F(ParallelStart, a_kept_lane_brings_its_work_and_a_removed_one_goes) {
    write("a.txt", "one\n");
    commit_all();
    auto started = app.block_on(start_run(app, *db, project_id, repo, "Port", two(), copies)).value();
    ASSERT_TRUE(started) << started.error().with_causes();
    auto runs = store::parallel_runs_of_project(*db, project_id);
    ASSERT_TRUE(runs && runs->size() == 1u);
    const std::string base = runs->front().base;
    const fs::path first = started->lanes[0].second;
    const fs::path second = started->lanes[1].second;

    // A fresh copy equals its base, so the uncommitted start of a lane counts as no change.
    EXPECT_EQ(measure_lane(first, base).value(), git::DiffStat{});
    write_file(first / "made.txt", "new\nlines\n");
    // One file, two lines added, none removed: a new file counts although nobody added it to Git.
    EXPECT_EQ(measure_lane(first, base).value(), (git::DiffStat{1, 2, 0}));
    // Both lanes are still open, so both are listed, each with its run's base to compare against.
    const auto measures = lanes_to_measure(*runs);
    ASSERT_EQ(measures.size(), 2u);
    EXPECT_EQ(measures[1].lane, started->lanes[1].first);
    EXPECT_EQ(measures[1].base, base);

    // An uncommitted edit in the project after the start, in a file the lane did not touch.
    // Keeping the lane must leave it as it is.
    write("a.txt", "one\nmine\n");
    auto kept = keep_lane(repo, first, base);
    ASSERT_TRUE(kept) << kept.error().with_causes();
    EXPECT_FALSE(*kept);
    EXPECT_EQ(read("made.txt"), "new\nlines\n");
    EXPECT_EQ(read("a.txt"), "one\nmine\n");
    auto checkpoints = git::list_checkpoints(repo);
    ASSERT_TRUE(checkpoints);
    // `%b` prints a commit's body without its subject, so the text is looked for in the body of
    // the project's checkpoints.
    EXPECT_TRUE(std::ranges::any_of(*checkpoints, [&](const std::string& id) {
        return sh("git log -1 --format=%b " + id).starts_with("Before keeping a parallel run's work");
    }));

    fs::remove_all(second);
    EXPECT_TRUE(remove_lane_worktree(repo, second));
    // A plain file of the repository is no worktree, so Git refuses and the path still exists.
    // That differs from the copy above, whose folder was already gone and which counted as
    // removed.
    const auto refused = remove_lane_worktree(repo, repo / "a.txt");
    ASSERT_FALSE(refused) << "git refuses and the file is there";
    EXPECT_EQ(refused.error().message(), "Could not remove this agent's copy of the project (" +
                                             (repo / "a.txt").string() +
                                             "); it is still there. Try again, or remove the folder yourself.");
    EXPECT_TRUE(remove_lane_worktree(repo, first));
    EXPECT_FALSE(fs::exists(first));
}

// A lane's copy is held from when it is made until it is removed, so that a
// call in it reaches it by its path and one after the discard is refused; a
// start holds again each lane that was not discarded.
TEST_F(ParallelStart, a_lanes_copy_is_reached_while_it_lasts_and_refused_once_removed) {
    write("a.txt", "one\n");
    commit_all();
    auto started = app.block_on(start_run(app, *db, project_id, repo, "Port", two(), copies)).value();
    ASSERT_TRUE(started) << started.error().with_causes();
    const fs::path first = started->lanes[0].second;
    const fs::path second = started->lanes[1].second;
    // Asks for the held folder by path, not whether the folder exists on disk; the discarded lane
    // below depends on that difference.
    const auto reached = [](const fs::path& copy) { return platform::Root::held_folder(copy).has_value(); };
    EXPECT_TRUE(reached(first) && reached(second));
    EXPECT_EQ(platform::Root::held_folder(first).value().path(), first);

    // A removal that fails leaves the copy, and it is still reached.
    EXPECT_FALSE(remove_agent_folder(first, []() -> base::Result<void> { return base::fail("it stays"); }));
    EXPECT_TRUE(reached(first));

    // As a new run of the program finds them: nothing held yet.
    ASSERT_TRUE(store::set_lane_state(*db, started->lanes[1].first, "discarded"));
    // Holds belong to the process, so letting go of both stands in for a restart; the next call
    // has to rebuild them from the store's rows.
    for (const fs::path& copy : {first, second}) platform::Root::let_go(copy);
    hold_lane_folders_of(*db, project_id);
    EXPECT_TRUE(reached(first));
    EXPECT_FALSE(reached(second)) << "a discarded lane's copy left on disk";

    ASSERT_TRUE(remove_lane_worktree(repo, first));
    // The error must be of the kind Refused, which tells a path that is no longer held from other
    // failures.
    auto refused = platform::Root::held_folder(first);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(platform::PlatformErrorKind::Refused)) << refused.error().message();
}

TEST(ParallelLanes, a_lanes_line_says_its_state_or_its_measurement) {
    // The figures are files, lines added and lines removed; a string is a measurement that failed,
    // shown as it stands. Lane 5 has no entry on purpose, which reads as still measuring.
    const std::map<std::int64_t, LaneMeasurement> measured = {
        {1, git::DiffStat{1, 3, 0}}, {2, git::DiffStat{4, 10, 2}}, {3, git::DiffStat{}}, {4, std::string("gone")}};
    // Lane 1 comes back as applied and discarded with its measurement still in the map: the
    // figures are shown for an open lane, and a settled state goes before them. The minus is the
    // sign U+2212, not a hyphen.
    const std::pair<store::ParallelLane, std::string_view> cases[] = {
        {{.id = 1, .state = "open"}, "1 file \u00b7 +3 \u22120"},
        {{.id = 2, .state = "open"}, "4 files \u00b7 +10 \u22122"},
        {{.id = 3, .state = "open"}, "No changes yet"},
        {{.id = 4, .state = "open"}, "gone"},
        {{.id = 5, .state = "open"}, "Measuring\u2026"},
        {{.id = 1, .state = "applied"}, "Kept: its changes are in the project"},
        {{.id = 1, .state = "discarded"}, "Discarded"},
    };
    for (const auto& [lane, said] : cases) EXPECT_EQ(lane_status(lane, measured), said) << lane.id << lane.state;
}

}  // namespace
}  // namespace workspace::parallel
