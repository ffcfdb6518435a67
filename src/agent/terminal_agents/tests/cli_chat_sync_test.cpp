/*
 * Checks how a chat that runs in a terminal is tied to the agent's session file and how that
 * file's turns reach the store. A scene sets up a test home for transcripts, a temporary database
 * and one project; a test writes session files and chat rows, makes the call, then reads the store
 * back. A chat and its transcript are joined only by the session id, so both must exist before the
 * call. The last test covers the marks kept as JSON text in one setting, which decide whether a
 * chat mirrors its transcript.
 */
#include "agent/terminal_agents/cli_chat_sync.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "agent/cli_sessions/tests/fixtures.h"
#include "agent/terminal_agents/cli_marks.h"
#include "base/json.h"
#include "store/projects.h"
#include "store/settings.h"

namespace {

using agent::AnswerOutcome;
using agent::CliTurn;
using agent::CliTurnKind;

// In milliseconds, as are the offsets the tests add to it: launch - 4000 is four seconds before
// the launch.
constexpr std::int64_t launch = 1'700'000'000'000;

// Members are built in the order they are declared: the store is opened inside data, and the
// project needs both. Moving one up would use a member that does not exist yet.
struct Scene {
    agent::testing::Home home;
    qm_test::TempDir data;
    store::StoreHandle store = *store::StoreHandle::open(data.path() / "quillmarch.db");
    store::Project project = *store::open_project(store, data.mkdir("repo"));

    // The acp value becomes the chat's session id, the name its transcript file must have; nullopt
    // leaves the chat tied to no session.
    std::int64_t chat(const std::string& kind, std::optional<std::string> acp, std::string agent = "claude") {
        auto made = store::create_session(store, project.id, "chat", agent);
        EXPECT_TRUE(made);
        EXPECT_TRUE(store::set_session_kind(store, made->id, kind, "/tmp/p"));
        EXPECT_TRUE(store::set_acp_session_id(store, made->id, acp));
        return made->id;
    }
    // A Claude Code session of the folder "/tmp/p".
    std::filesystem::path session(const std::string& id, std::int64_t modified,
                                  const std::vector<CliTurn>& turns = {}) {
        // The title record is written even when there are no turns, so a session that only has to
        // be found is still a file with content.
        std::string lines = R"({"type":"ai-title","aiTitle":"T"})"
                            "\n";
        for (const CliTurn& turn : turns) {
            // A user's text is a plain string, while an agent's is an array holding one text
            // block, hence the extra braces.
            base::Json record = turn.kind == CliTurnKind::User
                                    ? base::Json{{"type", "user"}, {"message", {{"content", turn.text}}}}
                                    : base::Json{{"type", "assistant"},
                                                 {"message", {{"content", {{{"type", "text"}, {"text", turn.text}}}}}}};
            lines += record.dump() + "\n";
        }
        // The folder name is "/tmp/p" with its slashes turned into dashes. It has to agree with
        // the folder used in search() and chat(), or the session is looked for elsewhere.
        return home.write(fmt::format(".claude/projects/-tmp-p/{}.jsonl", id), lines, modified);
    }
    agent::NewSessionSearch search(std::vector<std::string> claimed) const {
        return {.folder = "/tmp/p",
                .env = {},
                .agent_id = "claude",
                .project_id = project.id,
                .launched_at = launch,
                .claimed = std::move(claimed)};
    }
};

// Five sessions compete, from 3 s after the launch to 6 s before it. They drop out for different
// reasons: being in the claimed list, being held by a structured chat of the same agent, or being
// too old.
TEST(CliChatSync, a_new_session_is_the_newest_recent_one_nobody_else_holds) {
    Scene s;
    s.session("claimed", launch + 3000);
    s.session("structured", launch + 2000);
    s.session("in-terminal", launch + 1000);
    s.session("recent", launch - 4000);
    s.session("too-old", launch - 6000);
    (void)s.chat("chat", "structured");
    (void)s.chat("terminal", "in-terminal");
    (void)s.chat("chat", "claimed", "codex");  // another agent's chat blocks nothing

    auto id_of = [&](std::vector<std::string> claimed) {
        auto found = agent::find_new_cli_session(s.store, s.search(std::move(claimed)));
        return found ? found->id : std::string("none");
    };
    // "claimed" is out by the list and "structured" by its chat, though it is newer. "in-terminal"
    // wins at +1 s: a chat of kind "terminal" does not hold its session back.
    EXPECT_EQ(id_of({"claimed"}), "in-terminal") << "a structured chat's session is passed over";
    EXPECT_EQ(id_of({"claimed", "in-terminal"}), "recent") << "4 s before the launch still counts";
    // Only "too-old" is left here, so the age limit lies between 4 and 6 seconds before the
    // launch.
    EXPECT_EQ(id_of({"claimed", "in-terminal", "recent"}), "none") << "6 s before does not";
}

// An answer is the text between the two walkthrough markers. It is searched for backwards through
// the agent's replies and no further than the user's newest message.
TEST(CliChatSync, an_answer_is_taken_only_from_the_replies_after_the_users_last_message) {
    Scene s;
    const std::int64_t chat = s.chat("terminal", "w1");
    auto review =
        *store::insert_review(s.store, s.project.id, {"github.com", "o", "r", 1}, "PR", "abc", "walkthrough", "claude");
    // The check below is given the chat and not the review; this link is what leads from one to
    // the other.
    ASSERT_TRUE(store::set_review_session(s.store, review.id, chat));
    const std::string walk =
        "<!-- quillmarch-walkthrough -->\n# The change\nIt moves things.\n"
        "<!-- /quillmarch-walkthrough -->";
    const auto session = *store::get_session(s.store, chat);

    // The markers are complete, yet the user spoke after them, so no reply is left to take an
    // answer from.
    const std::vector<CliTurn> ends_with_user = {{CliTurnKind::Agent, walk}, {CliTurnKind::User, "thanks"}};
    EXPECT_EQ(agent::save_cli_answer(s.store, *session, review, "Claude", ends_with_user).outcome,
              AnswerOutcome::NotSaved);

    // The newest reply has no markers; the one before it is the answer.
    s.session("w1", launch, {{CliTurnKind::User, "walk me"}, {CliTurnKind::Agent, walk}, {CliTurnKind::Agent, "done"}});
    // No transcript path is passed, so the chat's session id "w1" has to lead to the file written
    // above.
    EXPECT_EQ(agent::check_review_answer(s.store, chat, "claude", std::nullopt, std::nullopt),
              (agent::AnswerCheck{.outcome = AnswerOutcome::Saved, .review_id = review.id}));
    EXPECT_TRUE((*store::get_review(s.store, review.id))->finished);
    // The transcript has not changed since the call before; the other outcome comes from the
    // review being finished.
    EXPECT_EQ(agent::check_review_answer(s.store, chat, "claude", std::nullopt, std::nullopt).outcome,
              AnswerOutcome::NothingToDo)
        << "a finished review is never answered again";
}

TEST(CliChatSync, a_terminal_chat_takes_its_transcript_and_a_marked_one_only_its_last_line) {
    Scene s;
    const std::string long_reply(10000, 'x');
    const auto transcript = s.session("t1", launch,
                                      {{CliTurnKind::User, "go"},
                                       {CliTurnKind::Agent, long_reply},
                                       {CliTurnKind::User, "and?"},
                                       {CliTurnKind::Agent, "\n  All done.\nmore"}});
    const std::int64_t mirrored = s.chat("terminal", "t1");
    // The outcome speaks only of a review answer, and this chat has no review. The same call still
    // stores the four messages checked next.
    EXPECT_EQ(agent::sync_cli_chat(s.store, mirrored, "claude", std::nullopt, std::nullopt).outcome,
              AnswerOutcome::NotSaved);
    auto messages = *store::messages_of_session(s.store, mirrored);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].role, "user");
    EXPECT_EQ(messages[1].role, "agent");
    // The body is JSON with the words under "text"; the reply of 10000 characters is cut to 8000.
    EXPECT_EQ(base::parse_json(messages[1].body)->at("text").get<std::string>().size(), 8000u);
    // The last line is the first line with words in the newest reply, trimmed: "\n  All
    // done.\nmore" gives "All done."
    EXPECT_EQ((*store::get_session(s.store, mirrored))->last_line, "All done.");

    // A chat moved to its program keeps its own messages; the path from the hooks is used as given.
    const std::int64_t marked = s.chat("terminal", std::nullopt);
    // The mark sits under the chat's id written as text. Its presence is what keeps the four turns
    // of the transcript out of this chat's messages.
    ASSERT_TRUE(store::set_setting(s.store, agent::cli_marks_key, base::Json{{std::to_string(marked), 2}}));
    (void)agent::sync_cli_chat(s.store, marked, "claude", std::nullopt, transcript);
    EXPECT_TRUE(store::messages_of_session(s.store, marked)->empty());
    EXPECT_EQ((*store::get_session(s.store, marked))->last_line, "All done.");

    // A last reply of white space leaves the last line as it was.
    s.session("t2", launch, {{CliTurnKind::User, "go"}, {CliTurnKind::Agent, "   "}});
    const std::int64_t blank = s.chat("terminal", "t2");
    ASSERT_TRUE(store::set_last_line(s.store, blank, std::string("before")));
    (void)agent::sync_cli_chat(s.store, blank, "claude", std::nullopt, std::nullopt);
    EXPECT_EQ((*store::get_session(s.store, blank))->last_line, "before");
}

TEST(CliMarks, only_an_object_of_whole_counts_is_read_and_each_write_is_compact) {
    // One bad value spoils the whole text: with "4" at -1 the good "3" is dropped as well. The
    // last case is the largest 64-bit unsigned count, which must come through without loss.
    const std::pair<std::string_view, agent::CliMarks> cases[] = {
        {"", {}},
        {"{}", {}},
        {" \t{ \"3\" :\r\n 5 }\n", {{"3", 5}}},
        {"{\"3\":5} x", {}},
        {"{\"3\":5,\"4\":-1}", {}},
        {"{\"3\":1.5}", {}},
        {"{\"3\":\"5\"}", {}},
        {"[1]", {}},
        {"{\"3\":18446744073709551615}", {{"3", 18446744073709551615ull}}},
    };
    for (const auto& [text, marks] : cases) EXPECT_EQ(agent::parse_cli_marks(text), marks) << text;

    Scene s;
    agent::write_cli_mark(s.store, 12, 7);
    agent::write_cli_mark(s.store, -4, 1);
    // Names are ordered as text, so "-4" comes before "12", and there is no white space.
    EXPECT_EQ(store::get_setting(s.store, agent::cli_marks_key), R"({"-4":1,"12":7})");
    // 120 begins with the marked 12, so a test that looked only for the start of a name would
    // wrongly find it.
    EXPECT_FALSE(agent::has_cli_mark(s.store, 120)) << "names are compared as text";
    agent::write_cli_mark(s.store, 12, std::nullopt);
    agent::write_cli_mark(s.store, -4, std::nullopt);
    // Taking away the last mark leaves an empty object and not an empty text.
    EXPECT_EQ(store::get_setting(s.store, agent::cli_marks_key), "{}");
}

}  // namespace
