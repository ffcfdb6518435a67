// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fstream>

#include <gtest/gtest.h>

#include "agent/terminal_agents/hook_events.h"
#include "test_support/temp_dir.h"

namespace {

using agent::TerminalAgent;
using agent::TerminalAgentState;

base::Json event(std::string_view text) { return base::parse_json(text).value(); }

// One entry goes through a whole session here, so the order of the events matters: later checks
// rest on the state, title and activity that earlier events left.
TEST(HookEvents, each_hook_moves_the_state_and_the_activity_line) {
    TerminalAgent a{.pane = "p1"};
    agent::apply_hook_event(
        a, event(R"({"hook_event_name":"SessionStart","session_id":"abc-1_2","transcript_path":"/t.jsonl"})"), 5);
    EXPECT_EQ(a.session_id, "abc-1_2");
    EXPECT_EQ(a.transcript_path, std::filesystem::path("/t.jsonl"));
    EXPECT_EQ(a.last_event_at, 5);
    EXPECT_EQ(a.state, TerminalAgentState::Idle);
    // A space, a dot, an empty text and a number are the four kinds of id that are turned down.
    for (std::string_view bad : {R"("a b")", R"("a.b")", R"("")", "3"})
        agent::apply_hook_event(a, event(fmt::format(R"({{"session_id":{}}})", bad)), 6);
    EXPECT_EQ(a.session_id, "abc-1_2") << "an unusable id leaves the earlier one";

    agent::apply_hook_event(a, event(R"({"hook_event_name":"UserPromptSubmit","prompt":"\n  Fix the build  \nnow"})"),
                            7);
    agent::apply_hook_event(a, event(R"({"hook_event_name":"UserPromptSubmit","prompt":"second"})"), 8);
    // The title is the first line with words of the first prompt, trimmed. The second prompt at
    // time 8 does not replace it.
    EXPECT_EQ(a.title, "Fix the build");
    EXPECT_EQ(a.state, TerminalAgentState::Working);
    EXPECT_FALSE(a.activity);

    struct ToolCase {
        std::string json;
        std::string activity;
    };
    // The command's first line with words is used; a command that is not text gives way to
    // file_path. A name without input is kept untrimmed, and no name at all reads "a tool". The
    // last case cuts 300 characters to 200, not counting the "Bash: " in front.
    const ToolCase tools[] = {
        {R"({"tool_name":"Bash","tool_input":{"command":"\n\n  make -j3  \nls"}})", "Bash: make -j3"},
        {R"({"tool_name":"Read","tool_input":{"command":5,"file_path":"/a.cpp"}})", "Read: /a.cpp"},
        {R"({"tool_name":"  Odd  "})", "  Odd  "},
        {R"({})", "a tool"},
        {R"({"tool_name":"Bash","tool_input":{"command":")" + std::string(300, 'x') + R"("}})",
         "Bash: " + std::string(200, 'x')},
    };
    for (const auto& t : tools) {
        auto json = event(t.json);
        json["hook_event_name"] = "PreToolUse";
        agent::apply_hook_event(a, json, 9);
        EXPECT_EQ(a.activity, t.activity) << t.json;
    }
    agent::apply_hook_event(
        a, event(R"({"hook_event_name":"Notification","message":"Claude is WAITING FOR YOUR INPUT"})"), 10);
    // The state is still the one set by the prompt, and the message is recognised whatever its
    // case.
    EXPECT_EQ(a.state, TerminalAgentState::Working) << "the idle reminder changes nothing";
    agent::apply_hook_event(a, event(R"({"hook_event_name":"Notification","message":"Allow Bash?\nmore"})"), 11);
    EXPECT_EQ(a.state, TerminalAgentState::NeedsUser);
    EXPECT_EQ(a.activity, "Allow Bash?");
    // False tells the caller that the event brought the closing words itself; true, as in the
    // blank case below, asks it to read the transcript.
    EXPECT_FALSE(agent::apply_hook_event(
        a, event(R"({"hook_event_name":"Stop","last_assistant_message":"\n\nAll done.\nBye"})"), 12));
    EXPECT_EQ(a.state, TerminalAgentState::Finished);
    EXPECT_EQ(a.activity, "All done.");
    EXPECT_TRUE(agent::apply_hook_event(a, event(R"({"hook_event_name":"Stop","last_assistant_message":"  "})"), 13))
        << "no last words: the transcript is read";
    agent::apply_hook_event(a, event(R"({"hook_event_name":"SessionEnd"})"), 14);
    EXPECT_EQ(a.state, TerminalAgentState::Idle);
    EXPECT_EQ(agent::badge_for(TerminalAgentState::NeedsUser), terminal::TerminalActivity::Blocked);
    // An idle agent has no badge at all, so passing this on clears the terminal's mark.
    EXPECT_EQ(agent::badge_for(TerminalAgentState::Idle), std::nullopt);
}

// The search goes backwards from the end of the file, so the records after the wanted one are
// there to be passed over.
TEST(HookEvents, the_last_assistant_line_comes_from_the_transcripts_tail) {
    qm_test::TempDir dir;
    const auto path = dir.path() / "t.jsonl";
    {
        // The inner block closes the stream, which puts the lines on disk before the file is read.
        std::ofstream out(path);
        out << R"({"type":"assistant","message":{"content":[{"type":"text","text":"Earlier words"}]}})"
            << "\n";
        out << "not json\n";
        out << R"({"type":"assistant","message":{"content":[{"type":"text","text":"  \n "}]}})"
            << "\r\n";
        out << R"({"type":"user","message":{"content":[{"type":"text","text":"user words"}]}})"
            << "\n";
    }
    // From the end, the user's record, the blank reply with its CRLF ending and the line that is
    // not JSON are skipped before "Earlier words" is reached.
    EXPECT_EQ(agent::read_last_assistant_line(path), "Earlier words");
    {
        std::ofstream out(path, std::ios::app);
        out << R"({"type":"assistant","message":{"content":[{"type":"text","text":"Last\nmore"},{"type":"tool_use"}]}})"
            << "\n";
    }
    // Only the first line of the text block counts, and the tool_use block after it does not hide
    // it.
    EXPECT_EQ(agent::read_last_assistant_line(path), "Last");
    {
        std::ofstream out(path, std::ios::app);
        // 300 KiB of spaces is more than the 256 KiB tail, so no record is left inside the part
        // that is read.
        out << std::string(300 * 1024, ' ') << "\n";
    }
    EXPECT_FALSE(agent::read_last_assistant_line(path)) << "only the last 256 KiB are read";
    EXPECT_FALSE(agent::read_last_assistant_line(dir.path() / "missing"));
}

}  // namespace
