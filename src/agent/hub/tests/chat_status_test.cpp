/*
 * Checks the small decisions behind a chat's display without an application or a store: the
 * one-line status text, when a stopped line is shown, whether an unused thread can be kept, and
 * when the transcript scrolls along again. The inputs are plain values, with times passed in by
 * hand, so nothing waits. A second part checks how stop reasons are read from JSON and named
 * again.
 */
#include "agent/hub/chat_status.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace agent {
namespace {

TEST(ChatStatus, status_line_takes_the_first_real_line) {
    struct Row {
        const char* text;
        const char* line;
    };
    // Blank lines and closed comments are passed over, and heading, quote, list and emphasis marks
    // are dropped. A comment that does not close on its line counts as text and is shown as it
    // stands.
    const Row rows[] = {
        {"\n  \n<!-- quillmarch-walkthrough -->\n> **Fixed** the `build`\nnext", "Fixed the build"},
        {"### - * Title", "Title"},
        {"<!-- open comment\nreal", "<!-- open comment"},
        {"", ""},
        {"<!-- a -->", ""},
        // The shortest lines that open and close a comment are comments too.
        {"<!-->\n<!--->\nshown", "shown"},
    };
    for (const auto& row : rows) EXPECT_EQ(status_line(row.text), row.line) << row.text;
    std::string long_line(150, 'x');
    // The result is 139 x, one two-byte é and 10 more x: 150 characters in 151 bytes. The cut
    // keeps 140 characters and adds the ellipsis, which makes 141; cutting at 140 bytes would
    // split the é.
    long_line[139] = '\xC3';  // keep whole characters: make the 140th an "é"
    long_line.insert(140, "\xA9");
    auto cut = status_line(long_line);
    EXPECT_EQ(base::utf8_char_count(cut), 141u);
    EXPECT_TRUE(cut.ends_with("\xC3\xA9\u2026"));
}

TEST(ChatStatus, a_stopped_turn_carries_the_chats_own_line_unless_it_failed_or_still_runs) {
    const std::string line = "Codex was stopped from another chat. Send a message to go on.";
    const std::vector<ThreadEntry> stopped = {AgentMessageEntry{"Working on it"}, NoticeEntry{line, false}};
    const std::vector<ThreadEntry> failed = {NoticeEntry{"It broke.", true}};
    // The view holds the stopped line in each case, so what withholds it is the running flag in
    // the second and the failed notice in the third.
    struct Case {
        const std::vector<ThreadEntry>* entries;
        bool running;
        std::optional<std::string> expected;
    } cases[] = {{&stopped, false, line}, {&stopped, true, std::nullopt}, {&failed, false, std::nullopt}};
    for (const Case& c : cases) {
        ThreadStatusView view;
        view.entries = c.entries;
        view.running = c.running;
        view.stopped = line;
        EXPECT_EQ(status_of(1, view, false).stopped, c.expected) << c.running;
    }
}

TEST(ChatStatus, a_fresh_thread_is_kept_only_for_the_same_agent_and_folders) {
    WorkspaceInfo info;
    info.id = 3;
    info.path = "/w";
    info.folders = {{"/a", 1}, {"/b", 1}};
    // Differs from info in the workspace name and in the number beside each folder, neither of
    // which makes the thread unfit. The order of the folders does count, as the reordered copy
    // shows.
    WorkspaceInfo flags_differ = info;
    flags_differ.folders = {{"/a", 0}, {"/b", 0}};
    flags_differ.name = "Other name";
    WorkspaceInfo reordered = info;
    reordered.folders = {{"/b", 1}, {"/a", 1}};
    WorkspaceInfo same_path = info;
    same_path.path = "/w/";
    EXPECT_TRUE(is_fresh_for({}, "claude", info, "claude", flags_differ));
    EXPECT_FALSE(is_fresh_for({}, "claude", info, "claude", reordered));
    EXPECT_FALSE(is_fresh_for({}, "claude", info, "codex", info));
    EXPECT_FALSE(is_fresh_for(ThreadUse{.queued = true}, "claude", info, "claude", info));
    EXPECT_FALSE(is_fresh_for(ThreadUse{.pending_note = true}, "claude", info, "claude", info));
    EXPECT_TRUE(is_fresh_for({}, "claude", info, "claude", same_path));
}

TEST(ChatStatus, the_transcript_follows_again_after_the_user_settles_near_the_end) {
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
    ScrollFollow scroll;
    EXPECT_TRUE(scroll.following());
    scroll.user_scrolled(t0, 500);
    EXPECT_FALSE(scroll.following());
    // Being near is not enough: 10 from the end is refused 100 ms after scrolling away, and 60 is
    // still too far at 600 ms. At 1000 ms a distance of 48 is accepted.
    scroll.user_scrolled(t0 + 100ms, 10);
    EXPECT_FALSE(scroll.following());
    scroll.user_scrolled(t0 + 600ms, 60);
    EXPECT_FALSE(scroll.following());
    scroll.user_scrolled(t0 + 1000ms, 48);
    EXPECT_TRUE(scroll.following());
}

}  // namespace
}  // namespace agent

#include "agent/hub/protocol_enums.h"

namespace agent {
namespace {

TEST(ProtocolEnums, stop_reasons_read_by_name_or_one_key_object) {
    struct Row {
        const char* json;
        std::optional<StopReason> reason;
    };
    const Row rows[] = {
        {R"("max_turn_requests")", StopReason::MaxTurnRequests},
        {R"({"cancelled":null})", StopReason::Cancelled},
        {R"("timeout")", std::nullopt},
        {R"({"cancelled":1})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"end_turn":null,"refusal":null})", std::nullopt},
        {R"(2)", std::nullopt},
        {R"("End_turn")", std::nullopt},
    };
    for (const auto& row : rows) {
        // The parse result is dereferenced unchecked, so a row must hold valid JSON; the refusals
        // tested here are those of read_stop_reason, not of the parser.
        auto read = read_stop_reason(*base::parse_json(row.json));
        EXPECT_EQ(read ? std::optional(*read) : std::nullopt, row.reason) << row.json;
    }
    EXPECT_EQ(stop_reason_name(StopReason::Refusal), "refusal");
}

}  // namespace
}  // namespace agent
