/*
 * Covers the choices a user makes around a chat: the agent's session options, the agent and
 * account, and putting files back from a checkpoint. An option pick changes the chat at once and
 * is sent to the agent when the loop runs; the agent's answer then confirms it, replaces the
 * option list or undoes the pick. Picks made before a session exists are kept in the store as
 * defaults for later chats. The restore tests work on a real repository and read the outcome from
 * the chat's newest entry and from the files.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "agent/connection/agent_services.h"
#include "store/settings.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test_support::FakeConnection;
using test_support::json;

class Options : public test_support::ThreadFixture {
protected:
    // The agent offers one boolean configuration option and, in a separate list, its modes. The
    // chat shows both as options, the modes under the id "mode".
    static constexpr const char* session_answer =
        R"({"sessionId":"s1","configOptions":[{"id":"fast","name":"Fast","type":"boolean","currentValue":false}],)"
        R"("modes":{"currentModeId":"ask","availableModes":[{"id":"ask","name":"Ask"},{"id":"code","name":"Code"}]}})";

    // A chat with an open session, stored after its first prompt.
    runtime::Entity<ChatThread> open_chat(const std::shared_ptr<FakeConnection>& connection) {
        // The order matters: submitting makes the chat ask for a session, the session's answer
        // lets the prompt go out, and the prompt's answer ends the turn. The loop runs after each
        // answer so that the next request is there to be answered.
        auto thread = new_thread();
        submit(thread, "hi", connection);
        connection->answer("session/new", session_answer);
        app.run_until_idle();
        connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
        app.run_until_idle();
        return thread;
    }
    std::string current(const runtime::Entity<ChatThread>& thread, std::string_view id) {
        for (const AgentOption& option : read(thread).options())
            if (option.id == id) return option.current;
        // The marker tells an option that is not offered from one whose value is empty.
        return "<none>";
    }
    void pick(const runtime::Entity<ChatThread>& thread, std::string id, std::string value) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.set_session_option(id, value, cx); });
    }
};

TEST_F(Options, a_pick_shows_at_once_is_sent_and_a_refusal_puts_the_old_value_back) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = open_chat(connection);
    pick(thread, "mode", "code");
    // The loop has not run since the pick, so the new value comes from the chat itself and not
    // from the agent.
    EXPECT_EQ(current(thread, "mode"), "code");
    app.run_until_idle();
    auto sent = connection->sent("session/set_mode");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(base::to_json_text(sent[0]), R"({"sessionId":"s1","modeId":"code"})");
    // The choice is remembered with the session before the agent has agreed to it, which is why a
    // refusal has to undo it in two places.
    EXPECT_EQ(read(thread).session()->options.at("mode"), "code");

    connection->fail("session/set_mode", -32000, "not allowed");
    app.run_until_idle();
    // The refusal takes back both the shown value and the remembered one. "ask" is the mode the
    // session reported when it opened.
    EXPECT_EQ(current(thread, "mode"), "ask");
    EXPECT_EQ(read(thread).session()->options.at("mode"), "ask");
    const auto& notice = std::get<NoticeEntry>(read(thread).entries().back());
    EXPECT_EQ(notice.text, "Could not change Mode: not allowed (code -32000)");
    EXPECT_TRUE(notice.is_error);
}

TEST_F(Options, a_later_pick_is_not_undone_by_an_earlier_refusal) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = open_chat(connection);
    // Both picks are made before the loop runs, so two requests are waiting when the refusal
    // arrives.
    pick(thread, "fast", "true");
    pick(thread, "fast", "false");
    app.run_until_idle();
    auto sent = connection->sent("session/set_config_option");
    ASSERT_EQ(sent.size(), 2u);
    // The chat holds the value as the text "true", but a boolean option goes to the agent with its
    // type and as a JSON boolean.
    EXPECT_EQ(base::to_json_text(sent[0]), R"({"sessionId":"s1","configId":"fast","type":"boolean","value":true})");
    connection->fail("session/set_config_option", -32000, "no");
    app.run_until_idle();
    EXPECT_EQ(current(thread, "fast"), "false");
    // The remembered choice goes back to what it was before the refused pick.
    EXPECT_EQ(read(thread).session()->options.at("fast"), "false");
}

TEST_F(Options, an_answer_with_new_configuration_options_replaces_them) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = open_chat(connection);
    pick(thread, "fast", "true");
    app.run_until_idle();
    connection->answer("session/set_config_option",
                       R"({"configOptions":[{"id":"effort","name":"Effort","type":"select","currentValue":"low",)"
                       R"("options":[{"value":"low","name":"Low"},{"value":"high","name":"High"}]}]})");
    app.run_until_idle();
    const auto& options = read(thread).options();
    // The answer's list is taken whole, not merged: "fast" is not in it and disappears. The two
    // left are "effort" and the mode option.
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].id, "effort");
    // The mode list stays: no configuration option covers modes.
    EXPECT_EQ(options[1].id, "mode");
}

TEST_F(Options, the_cached_options_name_the_adapter_package_the_agent_runs_through) {
    const SupportedAgent& claude = *supported_agent("claude");
    // The package comes from the agent table, so the test keeps holding when the table names
    // another one.
    const std::string package(std::get<NpxLaunch>(claude.launch).package);
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread(ChatAgent::from(claude));
    submit(thread, "hi", connection);
    connection->answer("session/new", session_answer);
    app.run_until_idle();
    // Settings are kept as JSON text, so the expected value is the package name in JSON quotes.
    EXPECT_EQ(store::get_setting(store(), "agent.claude.options_from"), base::to_json_text(base::Json(package)));

    // A later list from the agent is cached under the same package.
    (void)store::set_setting(store(), "agent.claude.options_from", base::Json(nullptr));
    // The recorded package was just set to null, so the last check can pass only if the agent's
    // new list writes it again.
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    pick(thread, "fast", "true");
    app.run_until_idle();
    connection->answer("session/set_config_option",
                       R"({"configOptions":[{"id":"fast","type":"boolean","currentValue":true}]})");
    app.run_until_idle();
    EXPECT_EQ(store::get_setting(store(), "agent.claude.options_from"), base::to_json_text(base::Json(package)));

    // An agent run as its own program has none.
    auto gemini = new_thread(ChatAgent::from(*supported_agent("gemini")));
    submit(gemini, "hi", connection);
    connection->answer("session/new", session_answer);
    app.run_until_idle();
    // The setting is written as a JSON null instead of being left out, so a list from an agent
    // without a package is still marked as such.
    EXPECT_EQ(store::get_setting(store(), "agent.gemini.options_from"), "null");
}

TEST_F(Options, a_fresh_chat_keeps_picks_as_the_agents_defaults_without_sending) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    pick(thread, "mode", "code");
    app.run_until_idle();
    // The chat was never submitted, so it has no connection to send over; the pick goes to the
    // store alone.
    EXPECT_TRUE(connection->log.empty());
    // The default is kept under the agent's id and not under the chat, which lets the next chat
    // find it.
    EXPECT_EQ(agent_preferences(store(), "claude").at("mode"), "code");

    // The next chat's opening sends the default back to the agent.
    auto stored = new_thread();
    submit(stored, "hi", connection);
    connection->answer("session/new", session_answer);
    app.run_until_idle();
    // The session opened in mode "ask" while the stored default is "code", so the opening has to
    // send the change.
    ASSERT_EQ(connection->sent("session/set_mode").size(), 1u);
    connection->answer("session/set_mode", "{}");
    app.run_until_idle();
    EXPECT_EQ(current(stored, "mode"), "code");
    // A new chat starts from the last reported options with the defaults applied.
    auto later = new_thread();
    // This chat has sent nothing and has no session. Its option list comes from what the earlier
    // chat's agent reported, and "code" from the stored default.
    EXPECT_EQ(current(later, "mode"), "code");
}

TEST_F(Options, only_a_chat_that_has_not_started_changes_its_agent_or_account) {
    auto connection = std::make_shared<FakeConnection>();
    auto fresh = new_thread();
    ChatAgent codex{AgentInfo{"codex", "Codex", "Run `codex` once.", false}, false};
    // The account is set first and must outlast the change of agent made in the same update.
    with(fresh, [&](ChatThread& t, ChatThread::Cx& cx) {
        t.set_account("work", cx);
        t.switch_agent(codex, cx);
    });
    EXPECT_EQ(read(fresh).agent_id(), "codex");
    EXPECT_EQ(read(fresh).turn().account, "work");

    auto started = open_chat(connection);
    // The same two calls on a chat that has had a turn must change nothing, as its session belongs
    // to the agent and account it began with.
    with(started, [&](ChatThread& t, ChatThread::Cx& cx) {
        t.set_account("work", cx);
        t.switch_agent(codex, cx);
    });
    EXPECT_EQ(read(started).agent_id(), "claude");
    EXPECT_EQ(read(started).turn().account, "");
}

TEST(RestoreEntry, tells_what_changed) {
    // With 70 letters the message is longer than the text shows: the expected entry holds the
    // first 60 and an ellipsis.
    const std::string long_message(70, 'm');
    struct Case {
        git::RestoreOutcome report;
        std::optional<std::string> message;
        std::string text;
    } cases[] = {
        {{"undo-1", 2, 1, 0}, "Fix it", "Restored 2 files and removed 1 file created since \u201cFix it\u201d."},
        {{"undo-1", 1, 0, 0}, "Fix it", "Restored 1 file to before \u201cFix it\u201d."},
        {{"undo-1", 0, 3, 2},
         "Fix it",
         "Removed 3 files created since \u201cFix it\u201d. Kept 2 files that may be new: the checkpoint could not "
         "hold every untracked file."},
        {{"undo-1", 0, 0, 0},
         long_message,
         "The files already matched how they were before \u201c" + std::string(60, 'm') + "\u2026\u201d."},
        {{"undo-1", 1, 1, 0}, std::nullopt, "Undid the restore (2 files changed back)."},
        {{"undo-1", 0, 0, 0}, std::nullopt, "Undid the restore; the files already matched."},
    };
    // The numbers after the undo id are files restored, files removed and new files kept. Without
    // a message the restore is an undo, and the first two are added: 1 and 1 read "2 files changed
    // back". The wording also follows the count, "1 file" against "2 files", and a count of zero
    // is left out.
    for (const Case& c : cases) EXPECT_EQ(restore_entry_text(c.report, c.message), c.text);
}

// Each test starts from a repository whose a.txt ends its line in the Windows way, so a restore
// that changes line ends would show.
class Restores : public test_support::ThreadFixture {
protected:
    void SetUp() override {
        make_repository();
        write("a.txt", "one\r\n");
    }
    void write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the bytes as given; on Windows, text mode would turn a lone "\n" into
        // "\r\n" and spoil the comparison.
        std::ofstream(spec().folder / name, std::ios::binary) << bytes;
    }
    std::string contents(const std::string& name) {
        std::ifstream in(spec().folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The reference returned points into the chat's own entries, so use it before another entry is
    // added. The checkpoint is taken by value, which lets a caller pass an id that is held in such
    // an entry.
    const ThreadEntry& restore(const runtime::Entity<ChatThread>& thread, std::string checkpoint,
                               std::optional<std::string> message) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.restore_checkpoint(checkpoint, message, cx); });
        app.run_until_idle();
        return read(thread).entries().back();
    }
};

TEST_F(Restores, the_files_go_back_and_the_restore_can_be_undone) {
    auto thread = new_thread();
    // The checkpoint holds a.txt as "one" and knows no b.txt. The two writes after it are what the
    // restore has to reverse: one file put back, one removed.
    auto made = git::create_checkpoint(spec().folder, "Fix it");
    ASSERT_TRUE(made && *made) << (made ? "none" : made.error().with_causes());
    write("a.txt", "two\n");
    write("b.txt", "new\n");

    const auto* restored = std::get_if<RestoredEntry>(&restore(thread, **made, "Fix it"));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->text, "Restored 1 file and removed 1 file created since \u201cFix it\u201d.");
    EXPECT_EQ(contents("a.txt"), "one\r\n") << "the bytes come back exactly";
    EXPECT_FALSE(std::filesystem::exists(spec().folder / "b.txt"));
    // A restore that went through leaves a note pending on the turn; the failed one in the next
    // test must leave none.
    EXPECT_TRUE(read(thread).turn().pending_note);
    EXPECT_NE(read(thread).phase(), TurnPhase::Restoring);
    // Before touching the files, the restore saves their present state as a checkpoint of its own,
    // listed first. Its id in the entry is what makes the undo possible.
    ASSERT_TRUE(restored->undo_checkpoint);
    EXPECT_EQ(checkpoints().front(),
              std::pair(*restored->undo_checkpoint, std::string("Before restoring a checkpoint")));

    // An undo is the same restore, aimed at the saved checkpoint and given no message; the missing
    // message selects the "Undid" wording.
    const auto* undone = std::get_if<RestoredEntry>(&restore(thread, *restored->undo_checkpoint, std::nullopt));
    ASSERT_TRUE(undone);
    // The two files are a.txt, back to its second text, and b.txt, created again.
    EXPECT_EQ(undone->text, "Undid the restore (2 files changed back).");
    EXPECT_EQ(contents("a.txt"), "two\n");
    EXPECT_EQ(contents("b.txt"), "new\n");
}

TEST_F(Restores, a_failed_restore_says_so_and_one_runs_at_a_time) {
    auto thread = new_thread();
    // Forty letters have the shape of a commit id, but no checkpoint goes by it.
    const std::string gone(40, 'a');
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) {
        // Both calls are made in one update, so the second meets the first while it is still under
        // way.
        t.restore_checkpoint(gone, std::nullopt, cx);
        t.restore_checkpoint(gone, std::nullopt, cx);
    });
    // The phase changes in the call itself, before the loop runs, and that is what turns the
    // second call away.
    EXPECT_EQ(read(thread).phase(), TurnPhase::Restoring);
    app.run_until_idle();
    ASSERT_EQ(read(thread).entries().size(), 1u) << "the second restore was not started";
    const auto& notice = std::get<NoticeEntry>(read(thread).entries().back());
    EXPECT_TRUE(notice.text.starts_with("Could not restore the files: ")) << notice.text;
    EXPECT_NE(notice.text.find("that checkpoint is gone"), std::string::npos) << notice.text;
    EXPECT_TRUE(notice.is_error);
    // A failure must also leave the restoring phase, or no later restore could start.
    EXPECT_NE(read(thread).phase(), TurnPhase::Restoring);
    EXPECT_FALSE(read(thread).turn().pending_note);
}

TEST_F(Restores, no_restore_while_a_turn_runs) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "work", connection);
    // Submitting the prompt took this checkpoint. The copy is compared with the list afterwards.
    const auto taken = checkpoints();
    ASSERT_EQ(taken.size(), 1u);
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.restore_checkpoint(taken[0].first, std::nullopt, cx); });
    app.run_until_idle();
    // A restore that starts adds an undo checkpoint, so an unchanged list shows that it was
    // refused before it did anything.
    EXPECT_EQ(checkpoints(), taken) << "no undo checkpoint, so no restore";
    EXPECT_NE(read(thread).phase(), TurnPhase::Restoring);
}

}  // namespace
}  // namespace agent
