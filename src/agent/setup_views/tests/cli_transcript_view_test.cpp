/*
 * Plays a command line agent's session file into a CliTranscriptView on a test clock and checks
 * the entries, list rows, events and drawn window that result. Each test writes or appends JSON
 * lines, and the view's polling picks them up when the clock moves by one poll interval. The
 * fixture counts these polls as cycles, and its locator logs the cycle of each lookup, so the
 * tests can pin when the view searches as well as what it reads. A test sets the file's starting
 * state, calls open, then steps with run_to_cycle.
 */
#include "agent/setup_views/cli_transcript_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/records/tests/scroll_probe.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The text goes in as a plain string, where the agent and tool lines use an array of blocks. JSON
// escapes a newline inside the text, so a message of several lines still takes one line of the
// file.
std::string user_line(std::string_view text) {
    return base::to_json_text(base::Json{{"type", "user"}, {"message", {{"content", text}}}}) + "\n";
}
std::string agent_line(std::string_view text) {
    base::Json item = {{"type", "text"}, {"text", text}};
    return base::to_json_text(
               base::Json{{"type", "assistant"}, {"message", {{"content", base::Json::array({item})}}}}) +
           "\n";
}
// No result record is ever written for the call, so what the view shows as its status and output
// comes from this line alone.
std::string tool_line(std::string_view command) {
    base::Json item = {{"type", "tool_use"}, {"name", "Bash"}, {"input", {{"command", command}}}};
    return base::to_json_text(
               base::Json{{"type", "assistant"}, {"message", {{"content", base::Json::array({item})}}}}) +
           "\n";
}

// Members are destroyed in reverse order, so the view handle goes before the app, the folder and
// the counters that the locator reaches through its captured this.
class CliTranscript : public ::testing::Test {
protected:
    runtime::TestApp app;
    qm_test::TempDir dir;
    fs::path session = dir.path() / "projects" / "-tmp-p" / "s1.jsonl";
    bool file_found = true;
    std::vector<int> locate_cycles;
    int cycle = 0;
    runtime::Entity<CliTranscriptView> view;

    void SetUp() override {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        kit::use_builtin_icons();
        fs::create_directories(session.parent_path());
    }

    // Creates the view and lets its first poll finish. The locator logs the cycle when it is asked
    // and hands back a job; the job reads file_found only when it runs, so a test can make the
    // file appear later by flipping that flag.
    void open() {
        TranscriptLocator locator = [this]() -> std::optional<LocateJob> {
            locate_cycles.push_back(cycle);
            return LocateJob([this]() -> std::optional<fs::path> {
                if (!file_found) return std::nullopt;
                return session;
            });
        };
        HandoverNote handover = [](const std::vector<ThreadEntry>& entries,
                                   std::string_view agent) -> std::optional<std::string> {
            if (entries.empty()) return std::nullopt;
            return fmt::format("Taking over from {} after {} entries.", agent, entries.size());
        };
        view = CliTranscriptView::create(app, *supported_agent("claude"), TranscriptFormat::Claude, locator, handover);
        // Set after the view is created but before the app runs, so that the first lookup, made
        // while the app runs, is logged as cycle 1 and not 0.
        cycle = 1;
        app.run_until_idle();
    }
    // Runs cycles until `number` has run.
    void run_to_cycle(int number) {
        while (cycle < number) {
            // The count goes up before the clock moves, so a lookup made in this poll logs the new
            // number. Going one interval at a time and idling in between lets each poll finish
            // before the next. A number already reached does nothing.
            ++cycle;
            app.advance_clock(CliTranscriptView::poll_interval);
            app.run_until_idle();
        }
    }
    // Opening without the append flag empties the file first. The stream is a temporary, so it is
    // flushed and closed before write returns and the next poll sees the whole text. Binary mode
    // keeps line endings as given.
    void write(const std::string& text) { std::ofstream(session, std::ios::binary) << text; }
    void append(const std::string& text) { std::ofstream(session, std::ios::binary | std::ios::app) << text; }
    const CliTranscriptView& shown() { return view.read(app); }
    // The rows that changed since the last look.
    test_support::RowRanges changed_rows() {
        return test_support::take_unmeasured(view.read(app).scroll().read(app).list());
    }
};

// The gaps between lookups are 2, 4, 8, 16, then 30 and 30 cycles: the wait doubles until it is
// capped at 30. The next lookup would fall on cycle 121, past the 100 run here.
TEST_F(CliTranscript, a_session_never_found_is_looked_for_less_and_less_often) {
    file_found = false;
    open();
    run_to_cycle(100);
    EXPECT_EQ(locate_cycles, (std::vector<int>{1, 3, 7, 15, 31, 61, 91}));
    EXPECT_TRUE(shown().entries().empty());
    EXPECT_FALSE(shown().located_path());
}

// Once found, the session is looked up every 10 cycles, without the growing waits of a failed
// search. With locating switched off after cycle 25, the lookup due at 31 and those after it no
// longer happen, so the count stays at 3.
TEST_F(CliTranscript, a_found_session_is_located_again_only_while_asked_to) {
    write(user_line("hello"));
    open();
    run_to_cycle(25);
    EXPECT_EQ(locate_cycles, (std::vector<int>{1, 11, 21}));
    EXPECT_EQ(shown().located_path(), session);

    view.update(app, [](CliTranscriptView& v) { v.set_keep_locating(false); });
    run_to_cycle(60);
    EXPECT_EQ(locate_cycles.size(), 3u);
}

TEST_F(CliTranscript, turns_become_entries_and_a_growing_answer_replaces_only_the_last) {
    write(user_line("Fix the build\nplease") + agent_line("Looking.") + tool_line("make"));
    open();
    ASSERT_EQ(shown().entries().size(), 3u);
    EXPECT_EQ(std::get<UserMessage>(shown().entries()[0]).text, "Fix the build\nplease");
    const auto& tool = std::get<ToolCallEntry>(shown().entries()[2]).tool;
    // The id carries the entry's index in the transcript: the call is the third entry, so it gets
    // 2.
    EXPECT_EQ(tool.id, "cli-2");
    EXPECT_EQ(tool.status, ToolStatus::Done);
    EXPECT_EQ(tool.kind, ToolKind::Other);
    EXPECT_TRUE(tool.output.empty());
    EXPECT_EQ(changed_rows(), (test_support::RowRanges{{0, 3}}));

    append(agent_line("Found it."));
    run_to_cycle(2);
    ASSERT_EQ(shown().entries().size(), 4u);
    // This answer directly follows another agent message, so it joins entry 3 after a blank line.
    // The earlier "Looking." stays apart because the tool call lies between them.
    append(agent_line("Fixed."));
    run_to_cycle(3);
    ASSERT_EQ(shown().entries().size(), 4u);
    EXPECT_EQ(std::get<AgentMessageEntry>(shown().entries()[3]).text, "Found it.\n\nFixed.");
    // Ranges leave out their end, so this is row 3 alone. It was added in cycle 2 and replaced in
    // cycle 3, both since the last look, and rows 0 to 2 were left as they were.
    EXPECT_EQ(changed_rows(), (test_support::RowRanges{{3, 4}}));
    EXPECT_EQ(shown().scroll().read(app).row_count(), 4u);

    // A cycle with nothing new changes nothing.
    run_to_cycle(5);
    EXPECT_TRUE(changed_rows().empty());
}

TEST_F(CliTranscript, a_shorter_rewritten_session_starts_over_and_keeps_the_unchanged_entries) {
    write(user_line("one") + agent_line("two") + user_line("three"));
    open();
    ASSERT_EQ(shown().entries().size(), 3u);
    (void)changed_rows();
    // The rows from opening were taken just above, so the next look reports only what this rewrite
    // causes. Entry 0 reads the same and keeps its row, entry 1 differs and is row 1 in the range,
    // and entry 2 is gone, which shows in the row count.
    write(user_line("one") + agent_line("2"));
    run_to_cycle(2);
    ASSERT_EQ(shown().entries().size(), 2u);
    EXPECT_EQ(std::get<AgentMessageEntry>(shown().entries()[1]).text, "2");
    EXPECT_EQ(changed_rows(), (test_support::RowRanges{{1, 2}}));
    EXPECT_EQ(shown().scroll().read(app).row_count(), 2u);
}

TEST_F(CliTranscript, continuing_emits_the_hand_over_and_does_nothing_once_closed) {
    std::vector<ContinueInChat> picked;
    write(agent_line("Only the agent spoke."));
    open();
    auto sub = app.subscribe<ContinueInChat>(view, [&](const ContinueInChat& e) { picked.push_back(e); });
    const SupportedAgent& codex = *supported_agent("codex");
    ASSERT_TRUE(CliTranscriptView::choose_continue_agent(view.downgrade(), codex, app));
    app.run_until_idle();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].agent, &codex);
    // With no user message to take a title from, the fallback is used. Once a user has spoken, the
    // title is the first line of that message, cut before the carriage return.
    EXPECT_EQ(picked[0].title, "Terminal session");
    EXPECT_EQ(picked[0].note, "Taking over from Claude Code after 1 entries.");

    append(user_line("Ship it\r\nnow"));
    run_to_cycle(2);
    ASSERT_TRUE(CliTranscriptView::choose_continue_agent(view.downgrade(), codex, app));
    app.run_until_idle();
    EXPECT_EQ(picked.back().title, "Ship it");

    auto weak = view.downgrade();
    // Both the subscription and the only strong handle are dropped, so the weak handle no longer
    // finds a view and choosing an agent returns false.
    sub = {};
    view = {};
    app.run_until_idle();
    EXPECT_FALSE(CliTranscriptView::choose_continue_agent(weak, codex, app));
    // The poll task ended with the view.
    run_to_cycle(10);
}

TEST_F(CliTranscript, draws_the_empty_state_then_the_header_and_the_entries) {
    file_found = false;
    open();
    gui::testing::TestWindow w(app, view, {720, 420});
    kit::WindowTheme follow(w.window(), [](const runtime::App&) { return theme::AppearanceChoice::dark(); });
    w.draw();
    EXPECT_EQ(w.text("cli-transcript-empty"), "Nothing in this session yet.");
    EXPECT_FALSE(w.exists("cli-transcript"));

    file_found = true;
    write(user_line("Fix the failing test in the parser") +
          agent_line("The test expects **two** tokens; I changed the tokenizer.") + tool_line("cargo test -p parser"));
    // The first lookup failed at cycle 1 and the next one is due at cycle 3, so running only to
    // cycle 2 would still show the empty state.
    run_to_cycle(3);
    w.draw();
    EXPECT_FALSE(w.exists("cli-transcript-empty"));
    EXPECT_EQ(w.text("cli-transcript-read-only"), "Read only");
    EXPECT_TRUE(w.exists("cli-transcript"));
    EXPECT_EQ(w.text("cli-entry-0-text"), "Fix the failing test in the parser");
    EXPECT_TRUE(w.exists("cli-entry-2-tool"));
    w.hover("cli-transcript-continue");
    w.advance(gui::Window::tooltip_delay);
    EXPECT_EQ(w.tooltip_text(), "A new chat that starts from this session, with any agent");

    w.click("cli-transcript-continue");
    w.draw();
    EXPECT_EQ(w.text("cli-transcript-continue-gemini"), "Gemini CLI");
    std::vector<ContinueInChat> picked;
    auto sub = app.subscribe<ContinueInChat>(view, [&](const ContinueInChat& e) { picked.push_back(e); });
    w.click("cli-transcript-continue-gemini");
    w.draw();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].agent->id, "gemini");
    EXPECT_EQ(picked[0].title, "Fix the failing test in the parser");
    EXPECT_FALSE(w.exists("cli-transcript-continue-gemini")) << "the menu closes once picked";

    view.update(app, [](CliTranscriptView& v, CliTranscriptView::Cx& cx) { v.set_can_continue(false, cx); });
    w.draw();
    EXPECT_FALSE(w.exists("cli-transcript-continue"));

#ifdef QM_SHOTS_DIR
    // Screenshots need both the build definition and this environment variable. Continuing was
    // switched off just above, so it is switched on again to bring the button back for the
    // pictures and the menu click.
    if (std::getenv("QM_TRANSCRIPT_SHOTS")) {
        fs::create_directories(QM_SHOTS_DIR);
        view.update(app, [](CliTranscriptView& v, CliTranscriptView::Cx& cx) { v.set_can_continue(true, cx); });
        for (bool dark : {true, false}) {
            kit::WindowTheme look(w.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            w.draw();
            w.screenshot().save(QString::fromStdString(
                (fs::path(QM_SHOTS_DIR) / (dark ? "cli-transcript-dark.png" : "cli-transcript-light.png")).string()));
        }
        w.click("cli-transcript-continue");
        w.draw();
        w.screenshot().save(QString::fromStdString((fs::path(QM_SHOTS_DIR) / "cli-transcript-menu.png").string()));
    }
#endif
}

}  // namespace
}  // namespace agent
