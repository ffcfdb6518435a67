/*
 * Tests typing a prompt into a live terminal program, and counting and importing steps from an
 * agent's own transcript. The first test runs a real Python child, turns the event loop by hand
 * and reads the outcome off the terminal's screen. The second writes a transcript into a temporary
 * home and imports it into a chat, where the mark passed in decides how many steps are added.
 */
#include "workspace/app/cli_form_tasks.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "agent/cli_sessions/tests/fixtures.h"
#include "platform/pty.h"
#include "runtime/test_app.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace workspace {
namespace {

// Switches bracketed paste on, then shows in hexadecimal what it reads.
constexpr const char* paste_echo = R"(
import os, sys, tty
fd = sys.stdin.fileno()
tty.setraw(fd)
os.write(1, b"\x1b[?2004hready\r\n")
got = b""
while not got.endswith(b"\r"):
    got += os.read(fd, 4096)
os.write(1, b"got " + got.hex().encode() + b"\r\n")
os.read(fd, 1)
)";

std::string hex(std::string_view bytes) {
    std::string out;
    // The loop variable is unsigned so that a byte of 0x80 or more is not sign-extended into more
    // than two digits.
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

TEST(CliFormTasks, a_prompt_is_pasted_once_the_program_is_ready_and_then_submitted) {
    runtime::TestApp app;
    qm_test::TempDir folder;
    auto started = terminal::Terminal::spawn(
        {.program = "/usr/bin/python3", .arguments = {"-c", paste_echo}, .cwd = folder.path(), .extra_env = {}},
        platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}});
    ASSERT_TRUE(started) << started.error().with_causes();
    auto t = app.new_entity<terminal::Terminal>(
        [&](runtime::Context<terminal::Terminal>& cx) { return terminal::Terminal::make(std::move(*started), cx); });
    // The task gets a weak handle, so typing does not keep the terminal alive. The lambda itself
    // holds t by reference, so t has to outlive it.
    auto typing = app.spawn([&t](runtime::App& a) { return type_into_cli(a, t.downgrade(), "hi"); });
    // Paste start, "hi", paste end and a carriage return: 15 bytes, so 30 digits running from
    // 1b5b3230307e through 6869 to 0d.
    const auto expected = "got " + hex("\x1b[200~hi\x1b[201~\r");
    // The deadline uses the real clock because the child is a real process, while the app's own
    // clock moves only by the advances in the loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (t.read(app).screen_text().find(expected) == std::string::npos && std::chrono::steady_clock::now() < end) {
        app.run_until([] { return false; }, std::chrono::milliseconds(20));
        app.advance_clock(std::chrono::milliseconds(250));
    }
    EXPECT_NE(t.read(app).screen_text().find(expected), std::string::npos) << t.read(app).screen_text();
    // The child is blocked in its last one-byte read; this byte lets it run to its end.
    t.read(app).write("q");
    // The task goes before the terminal handle it refers to, and the loop then runs once more to
    // carry out what the releases left behind.
    typing = {};
    t = {};
    app.run_until_idle();
    EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
}

TEST(CliFormTasks, steps_after_the_mark_are_added_and_a_shorter_record_is_refused) {
    agent::testing::Home home;
    qm_test::TempDir data;
    auto store = *store::StoreHandle::open(data.path() / "quillmarch.db");
    auto project = *store::open_project(store, data.mkdir("repo"));
    auto chat = *store::create_session(store, project.id, "c", "claude");
    std::string lines;
    // Five rounds of one user line and one assistant line make the ten steps counted below.
    for (int i = 0; i < 5; ++i)
        lines += base::Json{{"type", "user"}, {"message", {{"content", fmt::format("q{}", i)}}}}.dump() + "\n" +
                 base::Json{{"type", "assistant"},
                            {"message", {{"content", {{{"type", "text"}, {"text", fmt::format("a{}", i)}}}}}}}
                     .dump() +
                 "\n";
    // The directory name is the request's folder /tmp/p with its slashes turned into dashes, and
    // the file name is the session id.
    home.write(".claude/projects/-tmp-p/s1.jsonl", lines);
    const StepRequest request{
        .transcript = std::nullopt, .agent_id = "claude", .session_id = "s1", .folder = "/tmp/p", .env = {}};
    EXPECT_EQ(count_cli_steps(request), 10u);
    EXPECT_EQ(
        count_cli_steps(
            {.transcript = std::nullopt, .agent_id = "claude", .session_id = "none", .folder = "/tmp/p", .env = {}}),
        0u);

    // A mark equal to the count means that nothing is new, which is no failure.
    EXPECT_EQ(import_cli_steps(request, store, chat.id, 10).added, 0u);
    const auto refused = import_cli_steps(request, store, chat.id, 12);
    EXPECT_EQ(refused.kind, StepImport::Kind::Failed);
    EXPECT_EQ(refused.error, "the agent's record holds 10 steps, fewer than the 12 the chat knew");
    // With a mark of 8 out of 10, the last question and its answer are new. The two calls before
    // stored nothing, so the chat then holds exactly these two messages.
    const auto added = import_cli_steps(request, store, chat.id, 8);
    EXPECT_EQ(added.kind, StepImport::Kind::Added);
    EXPECT_EQ(added.added, 2u);
    EXPECT_EQ(store::messages_of_session(store, chat.id)->size(), 2u);
    // Counting treats a missing transcript as 0 steps, but importing reports it as unreadable,
    // even with a mark of 0.
    EXPECT_EQ(
        import_cli_steps(
            {.transcript = std::nullopt, .agent_id = "claude", .session_id = "gone", .folder = "/tmp/p", .env = {}},
            store, chat.id, 0)
            .kind,
        StepImport::Kind::Unreadable);
}

}  // namespace
}  // namespace workspace
