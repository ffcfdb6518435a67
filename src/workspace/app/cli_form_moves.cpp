// The moves of a chat panel's chat between the structured chat and its
// agent's own program: into the program (the chat lets go of the
// conversation, the steps the program's record already holds become the
// chat's mark, the program resumes the session), going on with it there, and
// back (the terminal closes and the steps after the mark join the chat).

#include <fmt/format.h>

#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "agent/hub/workspace_chats.h"
#include "agent/records/entries.h"
#include "agent/terminal_agents/cli_marks.h"
#include "agent/terminal_agents/registry.h"
#include "agent/terminal_agents/session_discovery.h"
#include "base/log.h"
#include "gui/window.h"
#include "store/paths.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "workspace/app/terminal_agent_launch.h"
#include "workspace/app/terminal_cli_form.h"
#include "workspace/operations/operation_notices.h"
#include "workspace/screen/panel_requests.h"

namespace workspace {

namespace {

using agent::TerminalAgentState;
using WeakWindow = std::weak_ptr<gui::Window*>;

// Shows the error with its causes, under the same "cli-form" key that pass_prompt uses for its
// notice.
void tell(gui::Window& window, const base::Error& error) {
    window.notify(notice("cli-form", error.with_causes(), gui::NotificationKind::Error));
}

// Runs the completion with the form and its window while both still exist;
// a result that finds either gone is dropped.
template <class F>
void in_form(const std::weak_ptr<TerminalCliForm>& form, const WeakWindow& window, runtime::App& app, F&& fn) {
    auto live = form.lock();
    // The window's handle is a shared pointer to a window pointer, and that inner pointer may be
    // null while the handle still locks, so both are tested. The two locks are held until fn
    // returns, which keeps the form alive even if fn closes its panel.
    auto alive = window.lock();
    if (!live || !alive || !*alive) return;
    app.update([&](runtime::App& a) { fn(*live, **alive, a); });
}

// Both the count on the way into the CLI and the import on the way back take their environment
// from here, by the row's account, so that both look for the program's record in the same place.
std::vector<std::pair<std::string, std::string>> agent_env(const store::StoreHandle& store, std::string_view agent_id,
                                                           const std::string& account) {
    return agent::launch_environment(agent::profile_of(agent::agent_profiles(store), agent_id), account);
}

void forget_thread(const agent::ChatPanel& panel, std::int64_t chat_id, runtime::App& app) {
    panel.chats().update(
        app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) { c.forget_thread(cx, chat_id); });
}

}  // namespace

// Chooses the move from the form the panel has now and the one asked for. In the CLI form it goes
// on there or starts the return; in the chat form it moves into the CLI unless such a move is
// already under way. Asking for the chat while it is the chat leaves `done` a success.
// move_into_cli returns nothing because it tells its own errors.
void TerminalCliForm::switch_form(bool to_cli, gui::Window& window, runtime::App& app) {
    base::Result<void> done;
    if (m_panel.read(app).cli())
        done = to_cli ? go_on_in_cli(window, app) : switch_to_chat(false, window, app);
    else if (to_cli && !m_opening)
        move_into_cli(window, app);
    if (!done) tell(window, done.error());
    // Notified after a refusal too, so the panel is drawn again from the form it really has.
    m_panel.update(app, [](agent::ChatPanel&, agent::ChatPanel::Cx& cx) { cx.notify(); });
}

base::Result<void> TerminalCliForm::go_on_in_cli(gui::Window& window, runtime::App& app) {
    const store::Session row = QM_TRY(current_session(app));
    // Nothing to do while the move in is still counting, or when the session's terminal is alive.
    // An empty m_opening equals no row id.
    if (m_opening == row.id || live_cli_terminal(m_workspace_id, row.id, app)) return {};
    // The same session may already run in a terminal started elsewhere;
    // a second program on one session would write over the first's record.
    if (row.acp_session_id && app.has_global<agent::TerminalAgents>()) {
        for (const auto& entry : app.global<agent::TerminalAgents>().entries) {
            // Only an entry with the same agent, the same session and a terminal that still exists
            // counts; it is brought to view through the event and nothing is started.
            if (entry.agent_id != row.agent_id || entry.session_id != row.acp_session_id || !entry.terminal.upgrade())
                continue;
            emit(cli_form_event::ShowTerminal{entry.terminal}, window, app);
            return {};
        }
    }
    const std::filesystem::path folder =
        QM_TRY(stored_chat_folder(m_panel.read(app).store(), row, m_terminals.folder()));
    // The row exists already, so its title is kept (`true`), and no model or mode is handed over
    // (the two empty options).
    QM_TRY(m_terminals.open_in_terminal(row, folder, row.acp_session_id, true, std::nullopt, std::nullopt, app));
    return {};
}

// First half of the move into the CLI; after_count is the second. The chat lets go of the session,
// the row becomes a terminal's in the store, and the steps already in the program's record are
// counted off the main thread. The program must not start before that count is done: with 12 steps
// on record the mark is 12, and the return reads from the 13th. Steps written during the count
// would fall before the mark and be missing from the chat.
void TerminalCliForm::move_into_cli(gui::Window& window, runtime::App& app) {
    const agent::ChatPanel& panel = m_panel.read(app);
    runtime::Entity<agent::ChatThread> thread = panel.thread();
    if (!thread) return;
    // Holds an error until hand_over_to_cli fills it in, so a call that did not run would be
    // refused and not taken for a success.
    base::Result<agent::CliHandover> released = base::fail("The chat is no longer open.");
    thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) { released = t.hand_over_to_cli(cx); });
    if (!released) return tell(window, released.error());
    const std::string agent_id = thread.read(app).agent_id();
    const agent::SupportedAgent* agent = agent::supported_agent(agent_id);
    // An agent missing from the supported list is named by its id.
    const std::string name = agent ? std::string(agent->name) : agent_id;
    const store::StoreHandle store = panel.store();

    // A chat without a folder of its own works in the workspace's.
    Opening opening{.row = {},
                    .folder = released->folder.empty() ? m_terminals.folder() : released->folder,
                    .resume_id = released->session_id,
                    .model = released->model,
                    .mode = released->mode,
                    .keep_title = true};
    const std::string cwd = store::path_text(opening.folder);
    // The program's terminal opens on the row at once, so it is marked at
    // once; a database held elsewhere is told like any refusal.
    auto marked = store::write_at_once(store, [&](const store::StoreHandle& s) -> base::Result<void> {
        if (released->stored_chat) {
            opening.row = *released->stored_chat;
        } else {
            // A chat that was not stored yet gets its row here, since the terminal needs a row id
            // to open on. The account is written for such a new row; a stored one keeps the
            // account it has.
            opening.row = QM_TRY(store::create_session(s, m_workspace_id, fmt::format("{} session", name), agent_id));
            if (!released->account.empty()) {
                QM_TRY(store::set_session_account(s, opening.row.id, released->account));
                opening.row.account = released->account;
            }
            // The title made up above is a placeholder, so the terminal is told that it need not
            // keep it.
            opening.keep_title = false;
        }
        QM_TRY(store::set_session_kind(s, opening.row.id, "terminal", cwd));
        if (opening.resume_id) QM_TRY(store::set_acp_session_id(s, opening.row.id, opening.resume_id));
        return {};
    });
    // A refusal returns before m_opening is set, so it does not block the next attempt.
    if (!marked) return tell(window, marked.error());
    const std::int64_t id = opening.row.id;
    // The row was copied before its kind, folder and session were written, so the same values are
    // set on the copy: open_in_terminal gets this copy and not a fresh read.
    opening.row.kind = "terminal";
    opening.row.cwd = cwd;

    // Stays empty when the agent has no session yet. The count is then 0, so everything the
    // program goes on to write lies after the mark.
    std::optional<runtime::Task<std::size_t>> counting;
    if (opening.resume_id) {
        opening.row.acp_session_id = opening.resume_id;
        StepRequest request{.transcript = std::nullopt,
                            .agent_id = agent_id,
                            .session_id = opening.resume_id,
                            .folder = opening.folder,
                            .env = agent_env(store, agent_id, opening.row.account)};
        // The request is moved into the job, so the background thread shares nothing with the
        // form.
        counting = app.background().spawn([request = std::move(request)] { return count_cli_steps(request); });
    }
    forget_thread(panel, id, app);
    panel_requests::show_cli_opening(m_panel.downgrade(), name, app);
    // From here until after_count clears it, this id holds off a second move in, going on in the
    // CLI and the return to the chat.
    m_opening = id;
    // Only weak handles are captured, so a long count does not keep a closed form or window alive;
    // in_form drops the result if either is gone.
    app.spawn([form = weak_from_this(), target = window.weak_handle(), counting = std::move(counting),
               opening = std::move(opening)](runtime::App& app) mutable -> runtime::Task<void> {
           // Without a session of the agent there is nothing to count.
           std::size_t count = 0;
           if (counting) count = co_await std::move(*counting);
           in_form(form, target, app,
                   [&](TerminalCliForm& f, gui::Window& w, runtime::App& a) { f.after_count(opening, count, w, a); });
       })
        .detach();
}

void TerminalCliForm::after_count(const Opening& opening, std::size_t count, gui::Window& window, runtime::App& app) {
    // Cleared first, because the move is over whether or not the terminal opens below.
    m_opening.reset();
    // On the store's writer lane, before any later write of the marks: the
    // return to the chat reads the mark after the lane has run it.
    store::write_in_background(app, m_panel.read(app).store(), "keeping a session's mark",
                               [id = opening.row.id, count](const store::StoreHandle& s) -> base::Result<void> {
                                   agent::write_cli_mark(s, id, count);
                                   return {};
                               });
    m_panel.update(app, [](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) {
        p.clear_pending(cx);
        p.clear_notice(cx);
    });
    auto opened = m_terminals.open_in_terminal(opening.row, opening.folder, opening.resume_id, opening.keep_title,
                                               opening.model, opening.mode, app);
    // Refreshed even when the terminal did not open: the row is a terminal's by now in either
    // case. The error is told after that.
    refresh(opening.row.id, window, app);
    if (!opened) tell(window, opened.error());
}

// First half of the way back; after_import is the second. It refuses while the program works or
// waits for the user, finds the agent's session, closes the terminal and reads the steps after the
// mark in the background. Success means that the return was started or put off, not that it is
// finished. `second_try` is set by retry_to_chat and limits the wait for a session id to one
// round.
base::Result<void> TerminalCliForm::switch_to_chat(bool second_try, gui::Window& window, runtime::App& app) {
    const store::Session row = QM_TRY(current_session(app));
    if (m_opening == row.id) return {};
    const agent::SupportedAgent* agent = agent::supported_agent(row.agent_id);
    if (!agent) return base::fail(fmt::format("{} is not a known agent", row.agent_id));
    const std::string name(agent->name);
    const store::StoreHandle store = m_panel.read(app).store();

    // Whether something may have been said in the CLI that the chat lacks. It decides if a missing
    // session id is worth waiting for, and later if after_import must explain an empty result.
    bool news = false;
    std::optional<std::string> resume_id;
    std::optional<std::filesystem::path> transcript;
    const std::optional<agent::TerminalAgent> entry = agent::find_terminal_agent(row.id, app);
    if (entry) {
        auto t = entry->terminal.upgrade();
        // A program that ended neither works nor waits, whatever it said last.
        const TerminalAgentState state = !t || t.read(app).exited ? TerminalAgentState::Idle : entry->state;
        if (state == TerminalAgentState::NeedsUser)
            return base::fail(fmt::format(
                "{} waits for you in its CLI. Answer it there, or leave the CLI, then switch to the chat.", name));
        if (state == TerminalAgentState::Working)
            return base::fail(
                fmt::format("{} is at work in its CLI. Wait for it, or stop it there, then switch to the chat.", name));
        // Read from the entry's own last state, not from `state` above: a program that exited
        // while Working passes the refusals as idle, but still leaves news.
        news = entry->state != TerminalAgentState::Idle || entry->activity.has_value();
        resume_id = entry->session_id;
        transcript = entry->transcript_path;
    }
    // The registry's id goes first because the program may have begun a session that the row does
    // not have yet; the row's id is the fallback.
    if (!resume_id) resume_id = row.acp_session_id;
    // Without news a missing id loses nothing, and the return goes on with no session to read.
    if (!resume_id && news) {
        if (second_try)
            return base::fail(
                fmt::format("{} has not written this session down yet, so what was said in its CLI "
                            "cannot be read. Try again once it has answered.",
                            name));
        std::optional<runtime::Task<bool>> waiting;
        if (entry && !entry->session_id) waiting = agent::wait_for_session(app, row.id, store);
        app.spawn([form = weak_from_this(), target = window.weak_handle(), waiting = std::move(waiting),
                   id = row.id](runtime::App& app) mutable -> runtime::Task<void> {
               // The answer is ignored: retry_to_chat looks the id up again, and if it is still
               // missing the second try refuses with the message above.
               if (waiting) (void)co_await std::move(*waiting);
               in_form(form, target, app,
                       [&](TerminalCliForm& f, gui::Window& w, runtime::App& a) { f.retry_to_chat(id, w, a); });
           })
            .detach();
        // Nothing has been closed or changed yet, so the CLI stays usable during the wait. A later
        // refusal is told by retry_to_chat.
        return {};
    }

    // What the registry learnt of the chat reaches the store before its entries go.
    save_terminal_agents(app);
    // Closed before the import starts, so that the record is read after the program's terminal has
    // been let go. The session id and transcript path were copied out above, as the entries that
    // held them are erased next.
    m_terminals.close_cli_terminal(row.id, app);
    if (app.has_global<agent::TerminalAgents>())
        app.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& agents) {
            std::erase_if(agents.entries, [&](const agent::TerminalAgent& e) { return e.chat_id == row.id; });
        });
    const agent::CliMarks marks = agent::read_cli_marks(store);
    const auto marked = marks.find(std::to_string(row.id));
    // Marks are keyed by the chat's id as text, so chat 42 is found under "42". No mark reads as
    // 0, which means from the start of the record.
    const std::uint64_t mark = marked == marks.end() ? 0 : marked->second;
    // The program's record is looked for where it worked; a lane's chat
    // whose copy is not known reads none rather than the project's.
    auto worked_in = stored_chat_folder(store, row, m_terminals.folder());
    StepRequest request{.transcript = transcript,
                        .agent_id = row.agent_id,
                        .session_id = resume_id,
                        .folder = worked_in ? *worked_in : std::filesystem::path(),
                        .env = agent_env(store, row.agent_id, row.account)};
    // Carries what after_import needs by value, since the row is not read again. `cwd` goes along
    // because set_session_kind writes the folder together with the kind.
    Returning returning{.chat_id = row.id, .agent_name = name, .news = news, .cwd = row.cwd, .resume_id = resume_id};
    auto importing = app.background().spawn([request = std::move(request), store, id = row.id, mark] {
        return import_cli_steps(request, store, id, mark);
    });
    app.spawn([form = weak_from_this(), target = window.weak_handle(), importing = std::move(importing),
               returning = std::move(returning)](runtime::App& app) mutable -> runtime::Task<void> {
           const StepImport outcome = co_await std::move(importing);
           in_form(form, target, app, [&](TerminalCliForm& f, gui::Window& w, runtime::App& a) {
               f.after_import(returning, outcome, w, a);
           });
       })
        .detach();
    return {};
}

// The user may have gone on during the wait. If the panel has left the CLI form or shows another
// chat, the retry is dropped without a word, so it cannot move a chat that nobody asked about.
void TerminalCliForm::retry_to_chat(std::int64_t chat_id, gui::Window& window, runtime::App& app) {
    if (!m_panel.read(app).cli()) return;
    auto row = current_session(app);
    if (!row || row->id != chat_id) return;
    if (auto back = switch_to_chat(true, window, app); !back) tell(window, back.error());
}

// Turns the outcome into at most one notice, then makes the row a chat again. A failed read is
// told in any case, the other two only when there was news: a CLI opened and left unused comes
// back silently. With 3 steps added no notice is kept; with 0 added and news, it explains the gap.
void TerminalCliForm::after_import(const Returning& returning, const StepImport& outcome, gui::Window& window,
                                   runtime::App& app) {
    const store::StoreHandle store = m_panel.read(app).store();
    const std::string& name = returning.agent_name;
    std::optional<std::string> note;
    switch (outcome.kind) {
        case StepImport::Kind::Failed:
            // The cause goes to the log; the notice in the chat says just that the reading failed.
            QM_LOG_TO("qm_workspace::cli_form", base::log::Level::Warn,
                      "reading a session's CLI part into its chat: {}", outcome.error);
            note =
                fmt::format("What was said in {0}'s CLI could not be read into this chat. {0} still knows it.", name);
            break;
        case StepImport::Kind::Unreadable:
            if (returning.news)
                note = fmt::format(
                    "What was said in {0}'s CLI cannot be shown in this chat: {0}'s own record of it could not be "
                    "read. {0} still knows it.",
                    name);
            break;
        case StepImport::Kind::Added:
            if (outcome.added == 0 && returning.news)
                note = fmt::format(
                    "{0}'s own record of this session holds nothing new, so what was said in its CLI is not in this "
                    "chat. If {0} kept no record of it (its transcript saving was off), it will not remember it "
                    "either.",
                    name);
            break;
    }
    // The chat is a chat again whatever of this fails: it has its rows. The
    // log has what the store refused. On the store's writer lane; the panel
    // reads the row once the lane has written it.
    auto written = store::write_later(app, store, [returning, note](const store::StoreHandle& s) {
        // Logs a refusal and lets the next step run, so that a notice that cannot be kept does not
        // leave the row a terminal's.
        auto told = [&](std::string_view what, const base::Result<void>& result) {
            if (!result) QM_WARN("{} of chat {} failed: {}", what, returning.chat_id, result.error().with_causes());
        };
        // The import has ended by now, so the notice is appended after the steps it added.
        if (note) told("keeping the CLI's notice", agent::append_notice(s, returning.chat_id, *note));
        // Removes the mark, which belongs to one stay in the CLI; the next move in counts afresh.
        agent::write_cli_mark(s, returning.chat_id, std::nullopt);
        told("making a chat again", store::set_session_kind(s, returning.chat_id, "chat", returning.cwd));
        // Without an id the row's stored session is left as it is and not overwritten with
        // nothing.
        if (returning.resume_id)
            told("keeping the agent session", store::set_acp_session_id(s, returning.chat_id, returning.resume_id));
    });
    app.spawn([form = weak_from_this(), target = window.weak_handle(), written = std::move(written),
               chat_id = returning.chat_id](runtime::App& app) mutable -> runtime::Task<void> {
           // Waits for the lane, since a refresh before the write would still find a terminal's
           // row.
           co_await std::move(written);
           in_form(form, target, app, [&](TerminalCliForm& f, gui::Window& w, runtime::App& a) {
               // The thread is dropped before the refresh, so that the panel does not take up one
               // made before the imported steps.
               forget_thread(f.m_panel.read(a), chat_id, a);
               f.refresh(chat_id, w, a);
               f.m_panel.update(a, [](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.focus_composer(cx); });
           });
       })
        .detach();
}

// Three of the panel's events lead to a move or a paste; others pass unheeded.
void TerminalCliForm::on_panel_event(const agent::ChatPanelEvent& event, gui::Window& window, runtime::App& app) {
    if (const auto* view = std::get_if<agent::panel_event::CommandLineView>(&event)) {
        switch_form(view->show, window, app);
    } else if (const auto* passed = std::get_if<agent::panel_event::PassToCli>(&event)) {
        pass_prompt(passed->text, window, app);
    } else if (const auto* pick = std::get_if<agent::panel_event::AgentPick>(&event)) {
        const agent::SupportedAgent* agent = agent::supported_agent(pick->agent_id);
        if (!agent) return;
        // The chat with the picked agent and account has to be started first, because
        // move_into_cli takes over whatever thread the panel holds at that moment. An unknown
        // agent id has already returned above.
        m_panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) {
            p.start_with_account(*agent, pick->account, cx);
        });
        switch_form(true, window, app);
    }
}

void TerminalCliForm::pass_prompt(const std::string& text, gui::Window& window, runtime::App& app) {
    const agent::ChatPanel& panel = m_panel.read(app);
    // The CLI form's own chat id goes first; without one, the id of the thread's stored session is
    // used. If neither exists there is no terminal to look for, and the user gets the notice
    // below.
    std::optional<std::int64_t> chat_id = panel.cli() ? panel.cli()->chat_id : std::nullopt;
    if (!chat_id && panel.thread() && panel.thread().read(app).session())
        chat_id = panel.thread().read(app).session()->id;
    auto terminal = chat_id ? live_cli_terminal(m_workspace_id, *chat_id, app) : std::nullopt;
    if (!terminal) {
        // The text is not kept for later, which is why the user is asked to send it again.
        window.notify(notice("cli-form",
                             "This session's CLI is not running. Continue it, or switch to the chat, then send that "
                             "again.",
                             gui::NotificationKind::Error));
        return;
    }
    terminal->read(app).paste(text);
    // The paste does not depend on a view: a terminal that is not on screen still gets the text,
    // just without the focus.
    if (auto view = m_terminals.views()->view_of(terminal->entity_id())) view->read(app).focus_handle().focus(window);
}

}  // namespace workspace
