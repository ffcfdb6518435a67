// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "workspace/app/terminal_cli_form.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "agent/cli_sessions/session_stores.h"
#include "agent/connection/profiles.h"
#include "agent/hub/workspace_chats.h"
#include "agent/panel_views/composer_view.h"
#include "agent/records/entries.h"
#include "agent/terminal_agents/cli_marks.h"
#include "agent/terminal_agents/registry.h"
#include "agent/thread/chat_thread.h"
#include "app_fixture.h"
#include "gui/testing/fn_view.h"
#include "platform/pty.h"
#include "platform/root.h"
#include "store/parallel.h"
#include "store/paths.h"
#include "store/projects.h"
#include "terminal/terminal_hub.h"
#include "test_support/temp_dir.h"

namespace workspace {
namespace {

// Tests the move of a chat between the app's panel and its agent's own command-line program in a
// terminal: the folder the program starts in, the single program and view a chat gets, and what
// the store and the panel hold after each move. SetUp prepares the store, window, hub and an empty
// registry; make_panel builds the panel that a TerminalCliForm then works on. Cases that need an
// agent to act in a set way write a shell script and name it as the command in the stored
// profiles. TearDown drops the terminals before it waits for their programs to end.
class CliForms : public testing::AppFixture {
protected:
    void SetUp() override {
        load();
        open_window();
        project = *store::open_project(store(), folder.path());
        // Held as the workspace model holds a workspace's folder.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
        (void)terminal::TerminalHub::get(app);
        // Fixes the environment of the project's terminals, so programs are found in the same
        // places on each machine.
        app.update_global<terminal::TerminalHub>([](terminal::TerminalHub& hub) {
            hub.prepare = [](terminal::WorkspaceTerminals& l) {
                l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
            };
        });
        app.set_global(agent::TerminalAgents{});
    }
    // Fills the fixture's chats as well as returning the panel. A case that calls this has to let
    // go of both before it removes the workspace from the hub.
    runtime::Entity<agent::ChatPanel> make_panel() {
        chats = agent::ChatHub::workspace_chats_for(app, store(), project);
        return agent::ChatPanel::create(app, agent::PanelSetup{
                                                 .store = store(),
                                                 .chats = chats,
                                                 .workspace = agent::WorkspaceInfo::from_workspace(project),
                                                 .folder = std::nullopt,
                                                 .sources = std::nullopt,
                                                 .artifact = std::nullopt,
                                                 .pull_requests = {},
                                                 .row_mark = {},
                                                 .done_source = {},
                                                 .offers_agent_menu = true,
                                             });
    }
    // The terminals are forgotten before the wait. Some scripts sleep for 30 s, longer than the 10
    // s allowed, so they must be told to end and not just waited for.
    void TearDown() override {
        terminal::TerminalHub::forget(app, project.id);
        app.set_global(agent::TerminalAgents{});
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
    }
    // No set counts as 0, so this can be asked before the first start and after the last terminal
    // has closed.
    std::size_t set_size() {
        auto set = terminal::TerminalHub::cli_terminals_of(app, project.id);
        return set ? set->read(app).terminals.size() : 0;
    }
    qm_test::TempDir folder;
    store::Project project;
    runtime::Entity<agent::WorkspaceChats> chats;
};

// A parallel run's lane's chat opens its program in its copy, whatever its
// row says; one whose copy is not known is refused, never opened in the
// project.
TEST_F(CliForms, a_lanes_chat_opens_its_program_in_its_copy_or_not_at_all) {
    // This is a path only; the case does not create the folder. The answers expected below rest on
    // what the store and the row say of it.
    const std::filesystem::path copy = folder.path() / "copy";
    auto run = store::add_parallel_run(store(), project.id, "Port it", "main");
    ASSERT_TRUE(run);
    // The row was returned before its kind and folder were set, so both are put into it by hand to
    // match the store. The store is written first, because the moves leave the two parameters
    // without their values.
    const auto chat = [&](std::string kind, std::optional<std::string> cwd) {
        store::Session row = *store::create_session(store(), project.id, "Port it", "claude");
        EXPECT_TRUE(store::set_session_kind(store(), row.id, kind, cwd));
        row.kind = std::move(kind);
        row.cwd = std::move(cwd);
        return row;
    };
    // An empty state leaves the lane as the store made it. A failed ASSERT returns from this
    // lambda only, not from the test.
    const auto lane_of = [&](const store::Session& row, std::string state) {
        auto lane = store::add_parallel_lane(store(), *run, "claude", copy.string());
        ASSERT_TRUE(lane && store::set_lane_session(store(), *lane, row.id));
        if (!state.empty()) {
            ASSERT_TRUE(store::set_lane_state(store(), *lane, state));
        }
    };
    const store::Session plain = chat("chat", std::nullopt);
    const store::Session elsewhere = chat("chat", "/srv/other");
    // The row itself says plain chat and no folder; only the lane that the next call ties to it
    // tells that it belongs to a copy.
    const store::Session stored_before = chat("chat", std::nullopt);
    lane_of(stored_before, "");
    const store::Session as_lane = chat("parallel", copy.string());
    // Marked as a lane's chat, but with no folder and no lane tied to it, so nothing names its
    // copy.
    const store::Session unknown_copy = chat("parallel", std::nullopt);
    const store::Session discarded = chat("chat", std::nullopt);
    lane_of(discarded, "discarded");

    const std::filesystem::path workspace_folder = folder.path();
    // The rows are held by reference, which is fine as they are locals that live longer than the
    // table.
    struct Case {
        const char* name;
        const store::Session& row;
        std::string folder_or_error;
    };
    const Case cases[] = {
        {"a chat of the workspace", plain, workspace_folder.string()},
        {"a chat with a folder of its own", elsewhere, "/srv/other"},
        {"a lane's chat stored as a plain one", stored_before, copy.string()},
        {"a lane's chat with its copy", as_lane, copy.string()},
        {"a lane's chat whose copy is not known", unknown_copy,
         "This chat is an agent's of a parallel run, and the copy of the project it worked in is not known: it is not "
         "opened in the project itself. Start a new chat to go on."},
        {"a discarded lane's chat", discarded, agent::lane_copy_gone(copy)},
    };
    for (const Case& c : cases) {
        // One string stands for both outcomes: the folder on success, the message on failure. A
        // chat that should be refused but gets a folder thus shows up as a path in place of the
        // message.
        auto found = stored_chat_folder(store(), c.row, workspace_folder);
        EXPECT_EQ(found ? found->string() : found.error().message(), c.folder_or_error) << c.name;
    }
}

TEST_F(CliForms, a_chats_program_starts_once_and_its_view_is_made_once_and_goes_with_its_terminal) {
    auto row = *store::create_session(store(), project.id, "Port the parser", "gemini");
    CliTerminals form(project.id, folder.path());
    ASSERT_TRUE(form.open_in_terminal(row, folder.path(), std::nullopt, true, std::nullopt, std::nullopt, app));
    EXPECT_TRUE(form.observes_terminals());
    auto live = live_cli_terminal(project.id, row.id, app);
    ASSERT_TRUE(live);
    // The second start reports success as well; that it did nothing shows only in the size of the
    // set.
    ASSERT_TRUE(form.open_in_terminal(row, folder.path(), std::nullopt, true, std::nullopt, std::nullopt, app));
    EXPECT_EQ(set_size(), 1u) << "a chat whose program runs starts nothing";

    auto& w = window->window();
    // Asked twice on purpose: both calls must give a view, and the count of 1 shows that the
    // second got the one already made.
    EXPECT_TRUE(form.views()->terminal_for(row.id, w, app));
    EXPECT_TRUE(form.views()->terminal_for(row.id, w, app));
    EXPECT_EQ(form.views()->size(), 1u);
    auto view = form.views()->view_of(live->entity_id());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->read(app).focus_handle().is_focused(w)) << "the first drawing focuses it";
    EXPECT_FALSE(form.views()->terminal_for(row.id + 1, w, app)) << "another chat has no terminal";

    // A terminal that leaves the set takes its view along.
    view.reset();
    // The test's own handles go first, so that they do not keep the terminal or its view alive
    // past the removal.
    live.reset();
    auto set = *terminal::TerminalHub::cli_terminals_of(app, project.id);
    // The terminal is taken out of the set directly, not through the form. Its view can then only
    // go because the form watches the set, and that takes an idle run.
    set.update(app, [](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
        l.remove_at(0, cx);
    });
    app.run_until_idle();
    EXPECT_EQ(form.views()->size(), 0u);
    EXPECT_FALSE(live_cli_terminal(project.id, row.id, app));

    // With the old terminal gone the same chat can start its program again. This time the form
    // closes it, and both counts are 0 at once, with no idle run between.
    ASSERT_TRUE(form.open_in_terminal(row, folder.path(), std::nullopt, true, std::nullopt, std::nullopt, app));
    EXPECT_TRUE(form.views()->terminal_for(row.id, w, app));
    form.close_cli_terminal(row.id, app);
    EXPECT_EQ(set_size(), 0u);
    EXPECT_EQ(form.views()->size(), 0u);
}

TEST_F(CliForms, a_start_reports_every_cause_of_its_failure_and_a_success_clears_the_line) {
    // This local hides the fixture's member of the same name, so the case has its own handle to
    // let go of at the end.
    auto chats = agent::ChatHub::workspace_chats_for(app, store(), project);
    auto panel = agent::ChatPanel::create(app, agent::PanelSetup{
                                                   .store = store(),
                                                   .chats = chats,
                                                   .workspace = agent::WorkspaceInfo::from_workspace(project),
                                                   .folder = std::nullopt,
                                                   .sources = std::nullopt,
                                                   .artifact = std::nullopt,
                                                   .pull_requests = {},
                                                   .row_mark = {},
                                                   .done_source = {},
                                                   .offers_agent_menu = true,
                                               });
    // Three errors nested in one another, outermost first. The notice is expected to join them in
    // that order with a colon between: start, terminal, shell.
    const base::Result<void> failed =
        std::unexpected(base::Error("the start failed")
                            .with_cause(base::Error("no terminal").with_cause(base::Error("the shell is missing"))));
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { report_cli_start(p, failed, cx); });
    EXPECT_EQ(panel.read(app).notice(), "the start failed: no terminal: the shell is missing");
    // The empty braces are a successful result, which must take the earlier notice away and not
    // leave it standing.
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { report_cli_start(p, {}, cx); });
    EXPECT_EQ(panel.read(app).notice(), std::nullopt);
    // The panel was built on the chats, so it goes first, then the chats, and the hub's workspace
    // last.
    panel = {};
    chats = {};
    agent::ChatHub::remove_workspace(app, project.id);
}

// Stands in for Claude Code: it notes how it was started, answers one more
// prompt in its own record of the session, and stays.
constexpr std::string_view fake_claude = R"sh(#!/bin/sh
printf '%s\n' "$*" > "$FAKE_ARGS"
printf '%s\n' '{"type":"user","message":{"content":"Now the lexer"}}' >> "$FAKE_RECORD"
printf '%s\n' '{"type":"assistant","message":{"content":[{"type":"text","text":"Lexer done."}]}}' >> "$FAKE_RECORD"
printf 'Resumed the session.\n> Now the lexer\nLexer done.\n> '
exec sleep 30
)sh";

// Keeps what the user and the agent said, in order, and passes over entries of other kinds. The
// prefix tells the two speakers apart when lists are compared.
std::vector<std::string> message_texts(const std::vector<agent::ThreadEntry>& entries) {
    std::vector<std::string> texts;
    for (const auto& entry : entries) {
        if (const auto* user = std::get_if<agent::UserMessage>(&entry)) texts.push_back("user: " + user->text);
        if (const auto* reply = std::get_if<agent::AgentMessageEntry>(&entry))
            texts.push_back("agent: " + reply->text.str());
    }
    return texts;
}

// Goes the whole way round: a stored chat with two steps is opened, moved into the program, given
// two more steps there, and moved back. The record file and the store are set up by hand to agree
// at the start.
TEST_F(CliForms, a_chat_moves_into_its_agents_program_and_back_with_nothing_lost) {
    // The agent's own record of the session and the chat know the same two steps.
    const std::filesystem::path config = folder.path() / "claude-config";
    // The path has to be the one the app works out for itself: the configured folder, then
    // "projects", a name made from the project's folder, and the session id as the file name.
    const std::filesystem::path record = config / "projects" / agent::claude_project_name(folder.path()) / "s-1.jsonl";
    // An ofstream does not make missing folders; without this the record would silently not be
    // written.
    std::filesystem::create_directories(record.parent_path());
    // Each of the two lines ends in a newline, which the count of 4 further down relies on. The
    // stream is a temporary, so the file is closed before anything reads it.
    std::ofstream(record) << R"({"type":"user","message":{"content":"Port the parser"}})"
                             "\n"
                          << R"({"type":"assistant","message":{"content":[{"type":"text","text":"Parser ported."}]}})"
                          << "\n";
    const std::filesystem::path claude = folder.path() / "claude";
    // Again a temporary stream, closed at the end of the statement. Linux refuses to run a file
    // that is still open for writing.
    std::ofstream(claude) << fake_claude;
    ::chmod(claude.c_str(), 0755);
    agent::Profiles profiles;
    profiles.agents["claude"].command = claude.string();
    // The script gets its paths from here. FAKE_RECORD is the very file written above, so the
    // script's lines land behind the first two.
    profiles.agents["claude"].environment = {{"CLAUDE_CONFIG_DIR", config.string()},
                                             {"FAKE_RECORD", record.string()},
                                             {"FAKE_ARGS", (folder.path() / "args").string()}};
    ASSERT_TRUE(agent::write_profiles(profiles, store()));

    auto row = *store::create_session(store(), project.id, "Port the parser", "claude");
    // The session id ties the chat to s-1.jsonl, and it is what the program is later expected to
    // be told to resume.
    ASSERT_TRUE(store::set_acp_session_id(store(), row.id, "s-1"));
    ASSERT_TRUE(agent::append_cli_steps(
        store(), row.id, {{agent::CliTurnKind::User, "Port the parser"}, {agent::CliTurnKind::Agent, "Parser ported."}},
        0));
    // Read again so that the row carries the session id just stored. The first star opens the
    // result, the second the optional row.
    row = **store::get_session(store(), row.id);
    auto panel = make_panel();
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.open_stored(row, cx); });
    app.run_until_idle();
    const std::vector<std::string> before = {"user: Port the parser", "agent: Parser ported."};
    ASSERT_EQ(message_texts(panel.read(app).chat(app).entries()), before);

    // The handler below captures these by reference. They are declared before the form, so they
    // outlive it even if an ASSERT leaves the test early.
    std::vector<std::int64_t> named;
    std::vector<cli_form_event::OpenPath> opened;
    int terminals_changed = 0;
    auto form = TerminalCliForm::create({.panel = panel,
                                         .workspace_id = project.id,
                                         .workspace_name = project.name,
                                         .folder = folder.path(),
                                         .event =
                                             [&](const CliFormEvent& e, gui::Window&, runtime::App&) {
                                                 if (const auto* chat = std::get_if<cli_form_event::ChatNamed>(&e))
                                                     named.push_back(chat->chat_id);
                                                 if (const auto* path = std::get_if<cli_form_event::OpenPath>(&e))
                                                     opened.push_back(*path);
                                                 if (std::holds_alternative<cli_form_event::TerminalsChanged>(e))
                                                     ++terminals_changed;
                                             }},
                                        window->window(), app);
    EXPECT_TRUE(panel.read(app).terminal_host());
    app.update([&](runtime::App& a) { form->switch_form(true, window->window(), a); });
    // Checked before the app runs idle, so it shows the state between the request and the start.
    EXPECT_EQ(form->opening(), row.id);
    EXPECT_EQ(panel.read(app).preparing_step(), "Opening Claude Code's CLI\u2026");
    // Asked again while the first move is still under way. One terminal and one ChatNamed event
    // below show that it started nothing more.
    app.update([&](runtime::App& a) { form->switch_form(true, window->window(), a); });  // a second move waits
    app.run_until_idle();

    // In the program: the session goes on there, and the chat remembers what it knew.
    EXPECT_FALSE(form->opening());
    EXPECT_EQ(store::get_session(store(), row.id).value()->kind, "terminal");
    // The mark holds 2 for this chat, the number of steps it knew when it left. On the way back
    // the record has 4, so the last two are the new ones.
    EXPECT_EQ(agent::read_cli_marks(store()), (agent::CliMarks{{std::to_string(row.id), 2}}));
    ASSERT_TRUE(panel.read(app).cli());
    EXPECT_EQ(panel.read(app).preparing_step(), std::nullopt);
    EXPECT_EQ(set_size(), 1u);
    EXPECT_EQ(named, std::vector<std::int64_t>{row.id});
    // The script runs in a process of its own, so its file may not be there yet; getline then
    // fails and the check is tried again. Only the start of the line is compared, as more
    // arguments may follow.
    ASSERT_TRUE(app.run_until(
        [&] {
            std::ifstream args(folder.path() / "args");
            std::string line;
            return std::getline(args, line) && line.starts_with("--resume s-1");
        },
        std::chrono::seconds(20)));
    // Two lines from the setup and two from the script make 4. Moving back before that could read
    // a record that still lacks the new steps.
    ASSERT_TRUE(app.run_until(
        [&] {
            std::ifstream in(record);
            return std::count(std::istreambuf_iterator<char>(in), {}, '\n') == 4;
        },
        std::chrono::seconds(20)));

    {
        // The chat panel draws the program's terminal in the chat's place.
        auto shown = gui::testing::make_view(app, [&](gui::Window& w) {
            return gui::div().size_full().flex_col().child(
                agent::cli_session(w, panel, {.terminal_host = panel.read(app).terminal_host().get()}));
        });
        gui::testing::TestWindow drawn(app, shown, QSizeF(640, 360));
        // The text has to come from the program to the terminal's screen first; only then is the
        // window drawn.
        ASSERT_TRUE(app.run_until(
            [&] {
                return live_cli_terminal(project.id, row.id, app)->read(app).screen_text().find("Lexer done.") !=
                       std::string::npos;
            },
            std::chrono::seconds(20)));
        drawn.draw();
        EXPECT_TRUE(drawn.exists("cli-terminal"));
        EXPECT_EQ(form->terminals().views()->size(), 1u);
        // The picture is written only when QM_SCREENSHOTS names a folder; the test does not depend
        // on it.
        if (const char* out = std::getenv("QM_SCREENSHOTS"))
            drawn.screenshot().save(QString::fromStdString(std::string(out) + "/chat-panel-cli-terminal.png"));
        // A file the program printed opens from the program's folder.
        auto view = *form->terminals().views()->view_of(live_cli_terminal(project.id, row.id, app)->entity_id());
        // Sends the view's event directly, with no mouse click. The handler gets it in the idle
        // run, with the program's folder added and the path left relative.
        view.update(app, [](terminal::TerminalView&, runtime::Context<terminal::TerminalView>& cx) {
            cx.emit(terminal::TerminalViewEvent{terminal::OpenLink{terminal::FileLink{"src/lexer.cpp", 3}}});
        });
        app.run_until_idle();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].folder, folder.path());
        EXPECT_EQ(opened[0].path, "src/lexer.cpp");
        EXPECT_EQ(opened[0].line, 3u);
    }

    // Back: the program's terminal closes and its two new steps join the chat.
    const int changes_before = terminals_changed;
    // The terminal has to be gone as soon as this returns, while the chat is read back later;
    // hence the check at once here and the wait after it.
    app.update([&](runtime::App& a) { form->switch_form(false, window->window(), a); });
    EXPECT_EQ(set_size(), 0u);
    // Waits until the program is off the panel and no chat is being opened. The result is not
    // tested here; the ASSERT below catches a wait that ran out.
    app.run_until([&] { return !panel.read(app).cli() && panel.read(app).opening_chat() == std::nullopt; },
                  std::chrono::seconds(10));
    app.run_until_idle();
    ASSERT_FALSE(panel.read(app).cli());
    const auto back = **store::get_session(store(), row.id);
    EXPECT_EQ(back.kind, "chat");
    EXPECT_EQ(back.acp_session_id, "s-1");
    // The mark has served its purpose once the new steps are in, and one left behind would give a
    // later move a stale count.
    EXPECT_TRUE(agent::read_cli_marks(store()).empty());
    EXPECT_GT(terminals_changed, changes_before);
    EXPECT_EQ(form->terminals().views()->size(), 0u);
    // The old steps must appear once each, though the record holds them too, with the new ones
    // after them in order.
    EXPECT_EQ(message_texts(panel.read(app).chat(app).entries()),
              (std::vector<std::string>{"user: Port the parser", "agent: Parser ported.", "user: Now the lexer",
                                        "agent: Lexer done."}));
    EXPECT_EQ(window->window().notification_count(), 0u);
    // The form was given the panel, so it goes first, then the panel, the chats and the workspace.
    form.reset();
    panel = {};
    chats = {};
    agent::ChatHub::remove_workspace(app, project.id);
}

TEST_F(CliForms, a_program_at_work_or_waiting_keeps_its_chat_and_one_that_ended_lets_it_go) {
    // A program that ends once it has read one line; a failing end keeps
    // its terminal in the set, with the ended line.
    const std::filesystem::path program = folder.path() / "claude";
    // The script stays at read until it gets a whole line, so the test decides when it ends. The
    // exit code 3 makes it a failing end.
    std::ofstream(program) << "#!/bin/sh\nread line\nexit 3\n";
    ::chmod(program.c_str(), 0755);
    agent::Profiles profiles;
    profiles.agents["claude"].command = program.string();
    // Its records are looked for in an empty folder.
    profiles.agents["claude"].environment = {{"CLAUDE_CONFIG_DIR", (folder.path() / "none").string()}};
    ASSERT_TRUE(agent::write_profiles(profiles, store()));
    auto row = *store::create_session(store(), project.id, "Lexer", "claude");
    // The chat is stored as a terminal chat though no program runs. The panel therefore opens it
    // in its CLI form with nothing to take a prompt.
    ASSERT_TRUE(store::set_session_kind(store(), row.id, "terminal", store::path_text(folder.path())));
    ASSERT_TRUE(store::set_acp_session_id(store(), row.id, "s-2"));
    row = **store::get_session(store(), row.id);
    auto panel = make_panel();
    auto form = TerminalCliForm::create({.panel = panel, .workspace_id = project.id, .folder = folder.path()},
                                        window->window(), app);
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.open_stored(row, cx); });
    ASSERT_TRUE(panel.read(app).cli());
    auto& w = window->window();

    // A prompt with no program running is not kept.
    form->on_panel_event(agent::panel_event::PassToCli{"hello"}, w, app);
    // The prompt had nowhere to go, and the user is told so by one notification.
    EXPECT_EQ(w.notification_count(), 1u);
    app.update([&](runtime::App& a) { form->switch_form(true, w, a); });
    auto live = live_cli_terminal(project.id, row.id, app);
    ASSERT_TRUE(live);

    // The script sends no hook events, so the test sets the state itself. It does so for all
    // entries, which here means the one program.
    const auto set_state = [&](agent::TerminalAgentState state) {
        app.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& agents) {
            for (auto& e : agents.entries) e.state = state;
        });
    };
    // A refusal has to say what to do next, so each state has its own text: answer the question,
    // or wait for the work.
    const std::pair<agent::TerminalAgentState, std::string> refusals[] = {
        {agent::TerminalAgentState::NeedsUser,
         "Claude Code waits for you in its CLI. Answer it there, or leave the CLI, then switch to the chat."},
        {agent::TerminalAgentState::Working,
         "Claude Code is at work in its CLI. Wait for it, or stop it there, then switch to the chat."},
    };
    for (const auto& [state, text] : refusals) {
        set_state(state);
        base::Result<void> back;
        app.update([&](runtime::App& a) { back = form->switch_to_chat(false, w, a); });
        ASSERT_FALSE(back);
        EXPECT_EQ(back.error().message(), text);
        EXPECT_TRUE(live_cli_terminal(project.id, row.id, app)) << "the program keeps running";
    }

    // The program reads the prompt as its line and ends; what it waited for no longer holds it.
    set_state(agent::TerminalAgentState::NeedsUser);
    // The newline matters: it completes the line that the script's read waits for, and the script
    // goes on to exit 3.
    app.update([&](runtime::App& a) { form->on_panel_event(agent::panel_event::PassToCli{"bye\n"}, w, a); });
    // A failing end leaves the terminal in the set, so the handle is still good and its flag can
    // be read.
    ASSERT_TRUE(app.run_until([&] { return live->read(app).exited; }, std::chrono::seconds(20)));
    // Let go before the move back, so the test does not hold on to a terminal that is about to be
    // closed.
    live.reset();
    base::Result<void> back;
    app.update([&](runtime::App& a) { back = form->switch_to_chat(false, w, a); });
    ASSERT_TRUE(back) << back.error().with_causes();
    app.run_until([&] { return !panel.read(app).cli(); }, std::chrono::seconds(10));
    app.run_until_idle();
    EXPECT_EQ(store::get_session(store(), row.id).value()->kind, "chat");
    // It had something to say, and its own record of it was not found.
    auto entries = *agent::load_entries(store(), row.id);
    // Read from the store and not from the panel, so the notice is shown to be saved with the
    // chat. It has to be the last entry, after whatever came before.
    ASSERT_FALSE(entries.empty());
    const auto* last = std::get_if<agent::NoticeEntry>(&entries.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text,
              "What was said in Claude Code's CLI cannot be shown in this chat: Claude Code's own record of it could "
              "not be read. Claude Code still knows it.");
    form.reset();
    panel = {};
    chats = {};
    agent::ChatHub::remove_workspace(app, project.id);
}

// Sends three prompts: the first with no program running, the second to an idle one, the third
// while it is at work. The chat ids tell which program took each.
TEST_F(CliForms, a_prompt_goes_to_the_panels_free_program_and_else_to_a_new_chats) {
    const std::filesystem::path program = folder.path() / "claude";
    // The script only stays alive and reports nothing, so the state of its entry changes only
    // where the test changes it.
    std::ofstream(program) << "#!/bin/sh\nexec sleep 30\n";
    ::chmod(program.c_str(), 0755);
    agent::Profiles profiles;
    profiles.agents["claude"].command = program.string();
    ASSERT_TRUE(agent::write_profiles(profiles, store()));
    auto panel = make_panel();
    auto form = TerminalCliForm::create({.panel = panel, .workspace_id = project.id, .folder = folder.path()},
                                        window->window(), app);
    const agent::SupportedAgent& claude = *agent::supported_agent("claude");
    // Starts as a failure, so a call that never assigned its result would fail the assertion
    // below.
    base::Result<store::Session> first = base::fail("not sent");
    app.update([&](runtime::App& a) { first = form->send_to_cli(claude, folder.path(), "Review", "look", a); });
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ(first->title, "Review");
    EXPECT_EQ(first->kind, "terminal");
    ASSERT_TRUE(panel.read(app).cli());
    EXPECT_EQ(panel.read(app).cli()->chat_id, first->id);

    base::Result<store::Session> again = base::fail("not sent");
    // The title "Other" is not used here: the prompt goes to the running program, and the chat
    // stays the one named "Review".
    app.update([&](runtime::App& a) { again = form->send_to_cli(claude, folder.path(), "Other", "more", a); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id) << "the idle program takes it";

    // There is just one program so far, so entry 0 is the one that took both prompts.
    app.update_global<agent::TerminalAgents>(
        [](agent::TerminalAgents& agents) { agents.entries.at(0).state = agent::TerminalAgentState::Working; });
    // The same call as before, with only the state changed. It now has to make a second chat with
    // its own title and start a second program.
    app.update([&](runtime::App& a) { again = form->send_to_cli(claude, folder.path(), "Other", "more", a); });
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, first->id) << "a busy program is left alone";
    EXPECT_EQ(again->title, "Other");
    // Two terminals: the busy program was neither closed nor replaced.
    EXPECT_EQ(set_size(), 2u);
    form.reset();
    panel = {};
    chats = {};
    agent::ChatHub::remove_workspace(app, project.id);
}

}  // namespace
}  // namespace workspace
