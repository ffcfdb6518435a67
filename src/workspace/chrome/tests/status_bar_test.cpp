/*
 * Checks the words the status bar and the agent limits show, by passing plain values to the
 * functions that build them; no window or app is needed. Most tests walk a table of inputs and
 * expected texts, with SCOPED_TRACE or a message naming the row that fails where the values alone
 * would not tell. The limit tests share the window() helper for their reports, and supported()
 * finds the agents whose silence is to be noted.
 */
#include "workspace/chrome/status_bar.h"

#include <gtest/gtest.h>

#include "workspace/chrome/agent_limits.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// Builds one reported limit. A share of nullopt means the agent gave a level but no number, which
// the texts must put into words; the reset time is left out unless a test is about it.
agent::RateWindow window(std::string label, std::optional<float> used, agent::RateLevel level,
                         std::optional<std::int64_t> resets = std::nullopt) {
    return {.label = std::move(label), .used = used, .resets_at = resets, .level = level};
}

TEST(StatusBarTexts, folders_are_named_by_the_first_and_counted_after_it) {
    // A path ending in a slash has an empty filename in std::filesystem, and "/" has none at all,
    // so both need care to get a label: the first still reads "app" and the root is shown whole.
    // The count leaves out the folder already named, so five folders give "+ 4".
    const std::pair<std::vector<fs::path>, std::string_view> labels[] = {
        {{}, "No folders"},
        {{"/home/u/code/app"}, "app"},
        {{"/home/u/code/app/"}, "app"},
        {{"/home/u/code/app", "/srv/web"}, "app + 1 more folder"},
        {{"/a/app", "/b", "/c", "/d", "/e"}, "app + 4 more folders"},
        {{"/"}, "/"},
    };
    for (const auto& [folders, label] : labels) EXPECT_EQ(folders_label(folders), label);

    // The home folder's prefix is shortened to "~", and home itself becomes "~" alone. Without a
    // known home the path stays in full.
    const std::optional<fs::path> home = fs::path("/home/u");
    EXPECT_EQ(folders_tooltip({"/home/u/code/app", "/home/u", "/srv/web"}, home), "~/code/app\n~\n/srv/web");
    EXPECT_EQ(folders_tooltip({"/home/u/code/app"}, std::nullopt), "/home/u/code/app");
}

TEST(StatusBarTexts, the_branch_falls_back_to_the_head_and_names_the_folder_among_several) {
    // The arguments are the folder, the branch and the commit, tried from branch to commit to "no
    // commits". The folder is put in front only when it is given.
    EXPECT_EQ(branch_label(std::nullopt, "main", "abc1234"), "main");
    EXPECT_EQ(branch_label(std::nullopt, std::nullopt, "abc1234"), "(abc1234)");
    EXPECT_EQ(branch_label(std::nullopt, std::nullopt, std::nullopt), "no commits");
    EXPECT_EQ(branch_label("web", "main", std::nullopt), "web \u00B7 main");
}

TEST(StatusBarTexts, checks_say_failures_first_then_running_then_all_well) {
    using Mark = ChecksLook::Mark;
    struct Case {
        head_watch::CheckSummary checks;
        Mark mark;
        std::string_view label;
        std::string_view tooltip;
    };
    // The first case has failures and running checks at once, and the failures win; only they put
    // a number in the label. A summary with no checks at all counts as passed.
    const Case cases[] = {
        {{.failed = {{"lint", ""}, {"test (linux)", ""}}, .link = "https://ci/1", .passed = 4, .pending = 3},
         Mark::Failed,
         "CI 2 failed",
         "Checks of the commit checked out: 4 passed, 3 running, 2 failed\n\u2715 lint\n\u2715 test (linux)"},
        {{.failed = {}, .link = std::nullopt, .passed = 1, .pending = 2},
         Mark::Running,
         "CI running",
         "Checks of the commit checked out: 1 passed, 2 running, 0 failed"},
        {{}, Mark::Passed, "CI", "Checks of the commit checked out: 0 passed, 0 running, 0 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ChecksLook look = checks_look(c.checks);
        EXPECT_EQ(look.mark, c.mark);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.tooltip, c.tooltip);
    }
}

TEST(StatusBarTexts, a_chip_takes_the_singular_word_for_one_only) {
    EXPECT_EQ(count_chip_text(1, "needs you", "need you"), "1 needs you");
    EXPECT_EQ(count_chip_text(2, "needs you", "need you"), "2 need you");
    // Zero takes the plural wording, like two.
    EXPECT_EQ(count_chip_text(0, "needs you", "need you"), "0 need you");
    EXPECT_EQ(count_chip_text(3, "working", "working"), "3 working");
}

TEST(StatusBarTexts, the_usage_headline_is_the_window_nearest_its_limit) {
    using L = agent::RateLevel;
    struct Case {
        std::string_view what;
        LimitReports reports;
        std::optional<UsageHeadline> headline;
        std::string_view tooltip;
    };
    // Level is compared before share: an exhausted window with no number beats a warning at 99%.
    // Within a level the greater share wins, and on equal shares the later report does. When every
    // window is at the normal level there is no headline, though the tooltip still lists them, one
    // line for each agent.
    const Case cases[] = {
        {"no reports", {}, std::nullopt, "The agents' limits and what they used"},
        {"all at level 0",
         {{"Codex", {window("5h", 0.2f, L::Normal), window("week", std::nullopt, L::Normal)}}},
         std::nullopt,
         "Codex: 5h 20%, week close"},
        {"the greater share wins",
         {{"Codex", {window("5h", 0.5f, L::Warning), window("week", 0.9f, L::Warning)}}},
         UsageHeadline{"Codex week 90%", L::Warning},
         "Codex: 5h 50%, week 90%"},
        {"a reached window beats a close one",
         {{"Claude Code", {window("5h", 0.99f, L::Warning)}}, {"Codex", {window("week", std::nullopt, L::Exhausted)}}},
         UsageHeadline{"Codex week reached", L::Exhausted},
         "Claude Code: 5h 99%\nCodex: week reached"},
        {"a tie goes to the later agent",
         {{"Claude Code", {window("5h", 0.834f, L::Warning)}}, {"Codex", {window("5h", 0.834f, L::Warning)}}},
         UsageHeadline{"Codex 5h 83%", L::Warning},
         "Claude Code: 5h 83%\nCodex: 5h 83%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(usage_headline(c.reports), c.headline);
        EXPECT_EQ(usage_tooltip(c.reports), c.tooltip);
    }
}

TEST(StatusBarTexts, project_kinds_read_under_their_shown_names) {
    EXPECT_EQ(project_kind_name(ProjectKind::Cargo), "Rust");
    EXPECT_EQ(project_kind_name(ProjectKind::Xcode), "iOS");
    EXPECT_EQ(project_kind_name(ProjectKind::Docker), "Docker");
}

// Returns a row of the table itself, not a copy, because the tests pass the row's address on as an
// installed agent.
const agent::SupportedAgent& supported(std::string_view id) {
    for (const agent::SupportedAgent& row : agent::supported_agents())
        if (row.id == id) return row;
    ADD_FAILURE() << "no agent " << id;
    // The failure is already recorded; a reference must still be returned, so the first row stands
    // in. This needs a table that is not empty.
    return agent::supported_agents().front();
}

TEST(AgentLimits, installed_agents_that_report_nothing_get_one_note_each_kind) {
    const auto* claude = &supported("claude");
    const auto* codex = &supported("codex");
    const auto* gemini = &supported("gemini");
    const auto* cline = &supported("cline");
    struct Case {
        std::string_view what;
        LimitReports reports;
        // nullopt means it is not yet known who is installed, an empty vector that nobody is.
        // Neither gives a note.
        std::optional<std::vector<const agent::SupportedAgent*>> installed;
        std::vector<std::string> notes;
    };
    const std::string claude_note = "Claude Code says its limits while it works, on a subscription: none yet.";
    // Agents that never say their limits share one sentence, joined in the order installed, with
    // the verb agreeing: "does" for one, "do" for more. The agent that reports while it works has
    // its own note, which comes first even when it is third in the list. Reports are matched by
    // shown name, so "codex-cli" does not count as a report from "Codex".
    const Case cases[] = {
        {"probe not finished", {}, std::nullopt, {}},
        {"nobody installed", {}, std::vector<const agent::SupportedAgent*>{}, {}},
        {"Codex alone", {}, std::vector{codex}, {"Codex does not say how much is left."}},
        {"two", {}, std::vector{codex, gemini}, {"Codex and Gemini CLI do not say how much is left."}},
        {"three, Claude Code first",
         {},
         std::vector{codex, gemini, claude, cline},
         {claude_note, "Codex, Gemini CLI and Cline do not say how much is left."}},
        {"a reporting agent is not silent",
         {{"Codex", {window("5h", 0.1f, agent::RateLevel::Normal)}}},
         std::vector{claude, codex},
         {claude_note}},
        {"a report under another name leaves the agent silent",
         {{"codex-cli", {window("5h", 0.1f, agent::RateLevel::Normal)}}},
         std::vector{codex},
         {"Codex does not say how much is left."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(silent_agent_notes(c.reports, c.installed), c.notes);
    }
}

TEST(AgentLimits, a_window_shows_its_share_or_a_word_for_its_level_and_when_it_resets) {
    using L = agent::RateLevel;
    // A share is rounded to a whole percent and not capped, so 1.2 reads "120%". The level gives
    // the word only when there is no share.
    EXPECT_EQ(limit_row_value(window("5h", 0.904f, L::Warning)), "90%");
    EXPECT_EQ(limit_row_value(window("5h", 1.2f, L::Exhausted)), "120%");
    EXPECT_EQ(limit_row_value(window("5h", std::nullopt, L::Exhausted)), "Reached");
    EXPECT_EQ(limit_row_value(window("5h", std::nullopt, L::Warning)), "Close");
    EXPECT_EQ(limit_row_value(window("5h", std::nullopt, L::Normal)), "\u2013");

    // Times are in seconds. Below an hour the minutes round up, so 1 second reads "1m" and 3599
    // read "60m"; from an hour on they round down, so 86399 seconds, 23 hours and 3599 seconds,
    // read "23h 59m". The largest integer is treated as no time at all.
    const std::int64_t now = 1'700'000'000;
    const std::pair<std::optional<std::int64_t>, std::string_view> resets[] = {
        {std::nullopt, "Reset time not reported"},
        {now, "Resets now"},
        {now + 1, "Resets in 1m"},
        {now + 3599, "Resets in 60m"},
        {now + 3600, "Resets in 1h 0m"},
        {now + 86399, "Resets in 23h 59m"},
        {std::numeric_limits<std::int64_t>::max(), "Reset time not reported"},
    };
    for (const auto& [at, text] : resets) EXPECT_EQ(reset_text(at, now), text);
    // Three days ahead, only the start of the text is checked.
    EXPECT_TRUE(reset_text(now + 3 * 86400, now).starts_with("Resets ")) << reset_text(now + 3 * 86400, now);
}

}  // namespace
}  // namespace workspace
