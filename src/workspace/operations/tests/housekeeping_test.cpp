/*
 * Checks the background upkeep of workspaces: which screens may be let go, which workspaces lie in
 * git repositories, which screens an agent's notice concerns, and whether terminal agents changed.
 * These are plain functions fed with prepared values, so no window is needed and time is passed in
 * as now. The notices alone use an app, since their queue is one of its globals.
 */
#include "workspace/operations/housekeeping.h"

#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

TEST(Housekeeping, screens_left_long_enough_with_nothing_in_progress_are_idle) {
    const runtime::Instant now = runtime::Instant{} + 10h;
    const std::map<std::int64_t, runtime::Instant> left_at = {
        {1, now - 1800s},  // exactly the limit
        {2, now - 1799s},  // a second short
        {3, now - 1h},     // a chat still running
        {4, now - 1h},     // a question waiting
        {5, now - 1h},     // the screen holds unsaved work
        {6, now - 1h},     // no screen any more
        {7, now + 1h},     // a moment in the future counts as now
        {8, now - 1h},     // only marked chats: they keep nothing
    };
    const std::map<std::int64_t, ActivitySummary> activity = {
        {3, {.running = 1}}, {4, {.waiting = 2}}, {8, {.marked = 3}}};
    // Three answers are possible: true for an idle screen, false for a busy one, and nullopt for
    // no screen at all.
    auto screen_is_idle = [](std::int64_t id) -> std::optional<bool> {
        if (id == 5) return false;
        if (id == 6) return std::nullopt;
        return true;
    };
    // Workspace 1 sits exactly on the limit of 1800 s and counts, while 2 misses it by one second.
    EXPECT_EQ(idle_workspaces(left_at, activity, screen_is_idle, now), (std::vector<std::int64_t>{1, 8}));
}

TEST(Housekeeping, the_git_check_finds_workspaces_inside_repositories_and_sees_folder_changes) {
    qm_test::TempDir dir;
    dir.mkdir("repo/.git");
    // The repository's .git lies two levels above this folder, so the check has to look at the
    // parents too.
    const auto sub = dir.mkdir("repo/src/deep");
    const auto plain = dir.mkdir("plain");
    // One folder inside a repository is enough for workspace 1, whichever place it has in the
    // list; 3 has no folders and is not found.
    const GitCheckInput input = {{1, {plain, sub}}, {2, {plain}}, {3, {}}};
    static_assert(std::is_same_v<GitCheckInput::value_type, WatchedFolders>);
    EXPECT_EQ(find_git_workspaces(input), std::set<std::int64_t>{1});

    // The doubled slash names the same folder, so the input counts as unchanged.
    const GitCheckInput doubled = {{1, {plain, dir.path() / "repo//src/deep"}}, {2, {plain}}, {3, {}}};
    EXPECT_TRUE(same_git_check_input(input, doubled));
    const GitCheckInput added = {{1, {plain, sub}}, {2, {plain, sub}}, {3, {}}};
    EXPECT_FALSE(same_git_check_input(input, added));
    // The same workspaces in another order count as a change.
    const GitCheckInput moved = {{2, {plain}}, {1, {plain, sub}}, {3, {}}};
    EXPECT_FALSE(same_git_check_input(input, moved));
}

TEST(Housekeeping, notices_are_read_once_each_and_a_dropped_one_reloads_every_screen) {
    runtime::TestApp app;
    std::uint64_t seen = 0;
    for (auto id : {7, 3, 7}) post_agent_notice(app, id);
    auto reading = read_agent_notices(app.global<AgentNotices>(), seen);
    EXPECT_FALSE(reading.reload_every_screen);
    EXPECT_EQ(reading.workspaces, (std::vector<std::int64_t>{3, 7}));
    // The position counts notices, not workspaces: three were posted, though 7 is reported once.
    // The next read starts from here and finds nothing.
    EXPECT_EQ(seen, 3u);
    EXPECT_FALSE(read_agent_notices(app.global<AgentNotices>(), seen).any);

    for (int i = 0; i < 300; ++i) post_agent_notice(app, 1);
    const auto& queue = app.global<AgentNotices>();
    // The queue stops at its capacity, so some of the 300 were dropped unread. Which workspaces
    // they named is lost, hence the reload of all screens; the position still moves on to 3 + 300
    // = 303.
    EXPECT_EQ(queue.notices.size(), AgentNotices::capacity);
    reading = read_agent_notices(queue, seen);
    EXPECT_TRUE(reading.reload_every_screen);
    EXPECT_EQ(seen, 303u);
}

TEST(Housekeeping, any_change_of_a_terminal_agent_changes_the_fingerprint) {
    const std::vector<TerminalAgentFacts> base = {{"t1", 0, std::nullopt, "claude"}};
    const auto print = terminal_agents_fingerprint(base);
    EXPECT_EQ(print, terminal_agents_fingerprint(base));
    // Apart from the empty list, these differ from the base in one value or by repeating the
    // agent.
    const std::vector<std::vector<TerminalAgentFacts>> others = {
        {},
        {{"t2", 0, std::nullopt, "claude"}},
        {{"t1", 1, std::nullopt, "claude"}},
        {{"t1", 0, "", "claude"}},
        {{"t1", 0, std::nullopt, std::nullopt}},
        {{"t1", 0, std::nullopt, "claude"}, {"t1", 0, std::nullopt, "claude"}},
    };
    for (const auto& other : others) EXPECT_NE(terminal_agents_fingerprint(other), print);
}

}  // namespace
}  // namespace workspace
