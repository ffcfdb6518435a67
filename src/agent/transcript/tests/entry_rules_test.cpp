// The rules the rows are drawn by, without drawing: labels, runs, gaps, the
// user's text as Markdown, elapsed times, shown paths and change counts.

#include <gtest/gtest.h>

#include "agent/transcript/entry_parts.h"
#include "agent/transcript/entry_view.h"
#include "agent/transcript/instruction_plan.h"
#include "agent/transcript/tests/entries_fixture.h"
#include "agent/transcript/turn_changes.h"

namespace agent::entry_view {
namespace {

using test_support::tool;

// A title splits at the first double underscore after the `mcp__` prefix: the server before it
// keeps its underscores, and each one in the tool's name turns into a space. So `mcp__a__b__c_d`
// gives server a and tool `b__c_d`, shown as "b  c d" with two spaces. Without the full prefix or
// a second separator the title stays as it is.
TEST(ToolLabel, puts_the_tool_of_a_server_first_and_leaves_other_titles) {
    const std::pair<const char*, const char*> cases[] = {
        {"mcp__github__create_pull_request", "create pull request \u00b7 github"},
        {"mcp__my_server__do_it", "do it \u00b7 my_server"},
        {"mcp__a__b__c_d", "b  c d \u00b7 a"},
        {"mcp__lonely", "mcp__lonely"},
        {"mcp_x__y", "mcp_x__y"},
        {"Read file.txt", "Read file.txt"},
        {"", ""},
    };
    for (const auto& [title, label] : cases) EXPECT_EQ(tool_label(std::string_view(title)), label) << title;
}

// Thoughts and blank messages may stand inside a run but don't count towards the two calls; a
// message with text or a user's message ends it.
TEST(ToolRuns, are_two_or_more_tool_calls_among_groupable_entries) {
    const ThreadEntry t = ToolCallEntry{tool("a", ToolKind::Read)};
    const ThreadEntry think = ThoughtEntry{"hm"};
    const ThreadEntry blank = AgentMessageEntry{"\n\n"};
    const ThreadEntry said = AgentMessageEntry{"Done."};
    const ThreadEntry user = UserMessage{"go", {}, std::nullopt};
    struct Case {
        std::vector<ThreadEntry> entries;
        std::size_t index;
        // Half-open, and reaching over the groupable entries on either side. In {user, think, t,
        // t, said}, index 3 gives [1, 4): the thought belongs to the run and the message at 4
        // doesn't. An index past the end, like 5 of 2 entries, finds none.
        std::optional<std::pair<std::size_t, std::size_t>> run;
    } cases[] = {
        {{think, t, think}, 1, std::nullopt},
        {{t, blank, t}, 1, std::pair<std::size_t, std::size_t>{0, 3}},
        {{t, said, t}, 0, std::nullopt},
        {{user, think, t, t, said}, 3, std::pair<std::size_t, std::size_t>{1, 4}},
        {{user, think, t, t, said}, 4, std::nullopt},
        {{t, t}, 5, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_tool_run(c.entries, c.index), c.run) << c.index;
}

// Calls of one verb are added together wherever they stand in the list, and only the first verb
// gets a capital.
TEST(ToolRuns, sum_up_by_verb_in_the_order_verbs_first_occur) {
    auto summary = [](std::vector<ToolEntry> tools) {
        std::vector<const ToolEntry*> pointers;
        // Takes addresses of the elements in `tools`, which lives until the lambda returns, so the
        // pointers hold for the whole `run_summary` call.
        for (const ToolEntry& t : tools) pointers.push_back(&t);
        return run_summary(pointers);
    };
    // A call of kind Other with a step of its own counts under "Ran", which is why it and one
    // Execute call make 2 commands below.
    ToolEntry subagent = tool("s", ToolKind::Other);
    subagent.children.push_back(tool("c", ToolKind::Read));
    EXPECT_EQ(summary({tool("1", ToolKind::Read), tool("2", ToolKind::Read), tool("3", ToolKind::Read),
                       tool("4", ToolKind::Edit)}),
              "Read 3 files, edited 1 file");
    EXPECT_EQ(summary({tool("1", ToolKind::Search)}), "Searched once");
    EXPECT_EQ(summary(std::vector<ToolEntry>(5, tool("1", ToolKind::Search))), "Searched 5 times");
    EXPECT_EQ(summary({tool("1", ToolKind::Execute), subagent}), "Ran 2 commands");
    // Think falls under "used" and Delete under "edited", so a verb can cover more than one kind.
    EXPECT_EQ(summary({tool("1", ToolKind::Fetch), tool("2", ToolKind::Think), tool("3", ToolKind::Delete)}),
              "Fetched 1 page, used 1 tool, edited 1 file");
}

// Covers the short text at the right of a call's row, then whether the call can be opened.
TEST(ToolCall, right_label_takes_the_first_rule_that_applies) {
    ToolEntry edit = tool("e", ToolKind::Edit);
    edit.diffs = {FileDiff{"a.rs", 10, 3, {}, 0}, FileDiff{"b.rs", 2, 0, {}, 0}};
    ToolEntry removing = tool("r", ToolKind::Edit);
    removing.diffs = {FileDiff{"a.rs", 0, 4, {}, 0}};
    ToolEntry one_step = tool("s", ToolKind::Other);
    one_step.children.push_back(tool("c", ToolKind::Read));
    ToolEntry thinking = tool("t", ToolKind::Think, ToolStatus::Running);
    ToolEntry pictures = tool("p", ToolKind::Read);
    pictures.images = {"a.png", "b.png"};
    ToolEntry exit0 = tool("x", ToolKind::Execute);
    exit0.exit_code = 0;
    ToolEntry exit2 = tool("y", ToolKind::Execute, ToolStatus::Failed);
    exit2.exit_code = 2;
    // Changed lines come first, summed over the diffs: 10 + 2 added and 3 + 0 removed give +12 and
    // 3 removed, written with the minus sign U+2212 and not a hyphen. A zero side is still
    // written, as in "+0". A running think call says "0 steps" though it has none. An exit code of
    // 0 gives no label, a failed call with code 2 shows the code, and one without a code says
    // "failed".
    const std::pair<ToolEntry, std::optional<std::string>> cases[] = {
        {edit, "+12 \u22123"},  {removing, "+0 \u22124"},
        {one_step, "1 step"},   {thinking, "0 steps"},
        {pictures, "2 images"}, {exit0, std::nullopt},
        {exit2, "exit 2"},      {tool("f", ToolKind::Execute, ToolStatus::Failed), "failed"},
    };
    for (const auto& [t, label] : cases) EXPECT_EQ(tool_right_label(t), label) << t.id;

    ToolEntry blank_read = tool("b", ToolKind::Read);
    // Output made of white space alone counts as no output, so there is nothing to open.
    blank_read.output = " \n\t";
    EXPECT_FALSE(has_details(blank_read));
    EXPECT_TRUE(has_details(thinking)) << "a running think call opens, to an empty body";
    thinking.status = ToolStatus::Done;
    EXPECT_FALSE(has_details(thinking));
    EXPECT_EQ(kind_icon(thinking), "icons/brain.svg");
}

// `entry_gap` gives the space above the entry at the index, chosen by the pair it forms with the
// entry before it.
TEST(EntryGap, follows_the_table_top_to_bottom) {
    const ThreadEntry user = UserMessage{"go", {}, std::nullopt};
    const ThreadEntry said = AgentMessageEntry{"Yes."};
    const ThreadEntry blank = AgentMessageEntry{"  "};
    const ThreadEntry t = ToolCallEntry{tool("a", ToolKind::Read)};
    const ThreadEntry think = ThoughtEntry{"hm"};
    const ThreadEntry plan = PlanEntry{};
    struct Case {
        ThreadEntry before;
        ThreadEntry entry;
        float gap;
    } cases[] = {
        {said, user, 20}, {t, user, 20},    {user, blank, 0},  {user, said, 4},  {user, t, 4},
        {t, think, 1},    {blank, t, 1},    {t, said, 8},      {t, plan, 8},     {said, t, 8},
        {plan, t, 8},     {said, plan, 10}, {blank, said, 10}, {plan, said, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(entry_gap({c.before, c.entry}, 1), c.gap) << c.entry.index();
    EXPECT_EQ(entry_gap({user}, 0), 0) << "the first entry has no space above it, even a user's";
    // The factors are 0.85 and 1.15, compared with a float tolerance because the product is not
    // exact.
    EXPECT_FLOAT_EQ(10 * density_factor(theme::Density::Compact), 8.5f);
    EXPECT_FLOAT_EQ(10 * density_factor(theme::Density::Spacious), 11.5f);
    EXPECT_EQ(chat_width_rem(theme::ChatWidth::Comfortable), 47.5f);
    EXPECT_EQ(chat_width_rem(theme::ChatWidth::Wide), 62.5f);
    // Full width has no limit in rem, told by an empty optional and not by a large number.
    EXPECT_EQ(chat_width_rem(theme::ChatWidth::Full), std::nullopt);
}

// 3725 seconds are 62 × 60 + 5, so the minutes run past 60 and no hour appears. Seconds get two
// digits once minutes are shown, but 59 stands alone.
TEST(WorkingLine, elapsed_time_counts_minutes_without_hours) {
    using std::chrono::seconds;
    EXPECT_EQ(elapsed_text(seconds(59)), "59s");
    EXPECT_EQ(elapsed_text(seconds(61)), "1m 01s");
    EXPECT_EQ(elapsed_text(seconds(3725)), "62m 05s");
}

// The label comes from what is going on after the last user message, with a running step named
// behind its parent call.
TEST(TurnActivity, names_the_running_tool_and_its_running_step) {
    ToolEntry parent = tool("p", ToolKind::Other, ToolStatus::Running, "Task");
    parent.children = {tool("c1", ToolKind::Read, ToolStatus::Running, "Read a.rs"),
                       tool("c2", ToolKind::Read, ToolStatus::Done, "Read b.rs")};
    const ThreadEntry user = UserMessage{"go", {}, std::nullopt};
    EXPECT_EQ(activity_label({user, ToolCallEntry{parent}}), "Task \u203a Read a.rs");
    // The entry below is built from a fresh copy of `parent`, so it sees this change. With no step
    // running, the parent's title stands alone.
    parent.children[0].status = ToolStatus::Done;
    EXPECT_EQ(activity_label({user, ToolCallEntry{parent}}), "Task");
    EXPECT_EQ(activity_label({user, ThoughtEntry{"hm"}}), "Thinking");
    EXPECT_EQ(activity_label({user, AgentMessageEntry{"Wri"}}), "Writing");
    // A finished call gives no label, as nothing is running then.
    EXPECT_EQ(activity_label({user, ToolCallEntry{tool("d", ToolKind::Read)}}), std::nullopt);
    EXPECT_EQ(activity_label({ToolCallEntry{parent}, user}), std::nullopt)
        << "an earlier turn's tool is not this one's";
}

// Both slash and backslash separate, and whichever comes last splits the path. The folder part
// keeps its separator, so joining both parts gives back the shown path; a path ending in a
// separator has an empty name.
TEST(DisplayPath, splits_at_the_last_separator_of_either_kind) {
    const std::filesystem::path project = "/work/app";
    struct Case {
        const char* path;
        std::optional<std::filesystem::path> folder;
        const char* dir;
        const char* name;
    } cases[] = {
        {"README.md", std::nullopt, "", "README.md"},
        {"src/", std::nullopt, "src/", ""},
        {"src/ui\\view.rs", std::nullopt, "src/ui\\", "view.rs"},
        {"/work/app/src/ui/main.rs", project, "src/ui/", "main.rs"},
        {"/work/application/main.rs", project, "/work/application/", "main.rs"},
        {"/work/app/src/ui/main.rs", std::nullopt, "/work/app/src/ui/", "main.rs"},
        {"C:\\work\\app\\src\\ui\\main.rs", std::nullopt, "C:\\work\\app\\src\\ui\\", "main.rs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_display_path(c.path, c.folder), (std::pair<std::string, std::string>{c.dir, c.name})) << c.path;
}

// Edits are taken from a call and its direct steps, but no deeper.
TEST(TurnChanges, count_paths_once_and_merge_a_files_edits_in_order) {
    ToolEntry first = tool("1", ToolKind::Edit);
    first.diffs = {FileDiff{"a.rs", 2, 1, {"-x", "+y", "+z"}, 0}};
    ToolEntry sub = tool("2", ToolKind::Other);
    ToolEntry child = tool("3", ToolKind::Edit);
    child.diffs = {FileDiff{"a.rs", 1, 0, {"+w"}, 42}, FileDiff{"b.rs", 0, 5, {}, 0}};
    ToolEntry grandchild = tool("4", ToolKind::Edit);
    grandchild.diffs = {FileDiff{"deep.rs", 9, 9, {}, 0}};
    // `push_back` copies, so the nesting is built from the inside out: a grandchild added after
    // `child` went into `sub` would not be in the entries.
    child.children.push_back(grandchild);
    sub.children.push_back(child);
    const std::vector<ThreadEntry> entries = {UserMessage{"go", {}, std::nullopt}, ToolCallEntry{first},
                                              AgentMessageEntry{"ok"}, ToolCallEntry{sub}};
    // a.rs counts once although two calls edit it, and with b.rs that makes 2 files. Added lines
    // are 2 + 1 + 0 = 3 and removed ones 1 + 0 + 5 = 6; the 9 and 9 of deep.rs don't count.
    EXPECT_EQ(tally_turn_changes(entries), (ChangeSummary{2, 3, 6})) << "a child's children are not visited";
    const std::vector<FileDiff> merged = merge_turn_diffs(entries);
    ASSERT_EQ(merged.size(), 2u);
    // The two edits of a.rs become one: 2 + 1 added, 1 + 0 removed, and the later edit's lines
    // placed after the earlier one's.
    EXPECT_EQ(merged[0], (FileDiff{"a.rs", 3, 1, {"-x", "+y", "+z", "+w"}, 42}));
    EXPECT_EQ(merged[1].path, "b.rs");
    // The first entry alone is the user's message, so a span without tool calls gives an all-zero
    // summary.
    EXPECT_EQ(tally_turn_changes(std::span(entries).subspan(0, 1)), ChangeSummary{});
}

}  // namespace
}  // namespace agent::entry_view

namespace agent {
namespace {

// No content stands for a file that isn't there, which differs from one that is there but blank.
InstructionFileScan file(std::string name, std::optional<std::string> content) {
    return InstructionFileScan{.name = std::move(name), .content = std::move(content)};
}

// The plan is a list of changes, compared in order: AGENTS.md first, then CLAUDE.md, then
// GEMINI.md. A file left out of the scans is planned for like one without content, as the cases
// listing only CLAUDE.md show.
TEST(InstructionFiles, bring_the_three_files_to_one_shared_text) {
    const std::string import = "@AGENTS.md\n";
    using Changes = std::vector<InstructionFileChange>;
    struct Case {
        const char* what;
        std::vector<InstructionFileScan> files;
        Changes changes;
    } cases[] = {
        {"an empty project",
         {file("AGENTS.md", std::nullopt), file("CLAUDE.md", std::nullopt), file("GEMINI.md", std::nullopt)},
         {{"create, to fill in", "# Agent instructions\n\nHow to build, test and work on this project.\n", "AGENTS.md"},
          {"create, importing AGENTS.md", import, "CLAUDE.md"},
          {"create, importing AGENTS.md", import, "GEMINI.md"}}},
        {"only Claude's instructions",
         {file("CLAUDE.md", "Use tabs.\n")},
         {{"create from CLAUDE.md's instructions", "Use tabs.\n", "AGENTS.md"},
          {"import AGENTS.md (its instructions move there)", import, "CLAUDE.md"},
          {"create, importing AGENTS.md", import, "GEMINI.md"}}},
        {"a blank Claude file and Gemini's instructions",
         {file("CLAUDE.md", "  \n"), file("GEMINI.md", "Be brief.")},
         {{"create from GEMINI.md's instructions", "Be brief.", "AGENTS.md"},
          {"create, importing AGENTS.md", import, "CLAUDE.md"},
          {"import AGENTS.md (its instructions move there)", import, "GEMINI.md"}}},
        {"shared text and Claude's own",
         {file("AGENTS.md", "Shared."), file("CLAUDE.md", "\n\nOwn.\n"), file("GEMINI.md", "x\n  @AGENTS.md \r\n")},
         {{"import AGENTS.md above its own instructions", "@AGENTS.md\n\n\n\nOwn.\n", "CLAUDE.md"}}},
        {"a shared file that links to Claude's",
         {InstructionFileScan{.name = "AGENTS.md", .is_link = true, .link_target = "CLAUDE.md"},
          file("CLAUDE.md", "Text.")},
         {{"create, importing AGENTS.md", import, "GEMINI.md"}}},
        {"everything in shape", {file("AGENTS.md", "A"), file("CLAUDE.md", import), file("GEMINI.md", import)}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(plan_instruction_files(c.files), c.changes) << c.what;
}

}  // namespace
}  // namespace agent
