/*
 * Shows and drives an agent's command-line program inside a chat panel. TerminalCliForm takes the
 * panel's events and the text to send, CliTerminals starts and closes the programs in the
 * workspace's set of terminals, and CliViews keeps one view for each terminal shown. Changes in
 * that set come back through an observation, which drops stale views and lets the form tell its
 * listener. Callbacks hold the form, the window and the views weakly and do nothing with those
 * that are gone.
 */
#include "workspace/app/terminal_cli_form.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "agent/terminal_agents/registry.h"
#include "agent/thread/chat_thread.h"
#include "gui/window.h"
#include "store/parallel.h"
#include "store/paths.h"
#include "store/writer_lane.h"
#include "terminal/terminal_hub.h"
#include "workspace/app/terminal_agent_launch.h"
#include "workspace/app_state.h"

namespace workspace {

// Live means that the chat has a registry entry, its terminal still exists, and the workspace's
// set still lists it. A program that has exited but is still listed counts too, so callers that
// need a running one must check that themselves.
std::optional<runtime::Entity<terminal::Terminal>> live_cli_terminal(std::int64_t workspace_id, std::int64_t chat_id,
                                                                     const runtime::App& app) {
    auto entry = agent::find_terminal_agent(chat_id, app);
    if (!entry) return std::nullopt;
    auto t = entry->terminal.upgrade();
    if (!t) return std::nullopt;
    auto set = terminal::TerminalHub::cli_terminals_of(app, workspace_id);
    if (!set) return std::nullopt;
    const auto& terminals = set->read(app).terminals;
    if (std::ranges::none_of(terminals, [&](const auto& e) { return e.entity_id() == t.entity_id(); }))
        return std::nullopt;
    return t;
}

// Called for drawing, so the view is made once and then found again by the terminal's id.
std::optional<gui::Element> CliViews::terminal_for(std::int64_t chat_id, gui::Window& window, runtime::App& app) {
    auto t = live_cli_terminal(m_workspace_id, chat_id, app);
    if (!t) return std::nullopt;
    if (auto found = m_views.find(t->entity_id()); found != m_views.end()) return gui::view(found->second.view);
    auto view = app.new_entity<terminal::TerminalView>(
        [&](runtime::Context<terminal::TerminalView>& cx) { return terminal::TerminalView::make(*t, cx); });
    // A selection asked about is not sent to the chat from here: the chat is
    // this very program.
    auto events = app.subscribe<terminal::TerminalViewEvent>(
        view, [sink = m_sink, weak = t->downgrade(), target = window.weak_handle()](
                  const terminal::TerminalViewEvent& event, runtime::App& app) {
            const auto* open = std::get_if<terminal::OpenLink>(&event);
            auto alive = target.lock();
            auto live = weak.upgrade();
            // Other view events are ignored, and a link is followed only while window and terminal
            // both exist, since the sink needs the one and the folder comes from the other.
            if (!open || !sink || !alive || !*alive || !live) return;
            if (const auto* file = std::get_if<terminal::FileLink>(&open->link))
                sink(
                    cli_form_event::OpenPath{
                        .folder = live.read(app).cwd, .path = file->path, .line = file->line, .column = std::nullopt},
                    **alive, app);
            else
                sink(cli_form_event::OpenAddress{std::get<terminal::UrlLink>(open->link).url}, **alive, app);
        });
    // Focus is taken only when the view is first made; taking it on every drawing would pull the
    // keyboard away from other fields.
    view.read(app).focus_handle().focus(window);
    // The subscription is stored beside its view, so erasing the entry ends both.
    m_views.emplace(t->entity_id(), Shown{.view = view, .events = std::move(events)});
    return gui::view(view);
}

// Erases the views whose terminal is not in the list; an empty list erases them all.
void CliViews::keep_only(const std::vector<runtime::Entity<terminal::Terminal>>& terminals) {
    std::erase_if(m_views, [&](const auto& entry) {
        return std::ranges::none_of(terminals, [&](const auto& t) { return t.entity_id() == entry.first; });
    });
}

std::optional<runtime::Entity<terminal::TerminalView>> CliViews::view_of(runtime::EntityId terminal) const {
    auto found = m_views.find(terminal);
    if (found == m_views.end()) return std::nullopt;
    return found->second.view;
}

// Picks the folder in order: the copy of a parallel run, the chat's own folder, the workspace's.
// Where a parallel chat's copy cannot be determined it fails, because falling through would start
// the agent in the project itself.
base::Result<std::filesystem::path> stored_chat_folder(const store::StoreHandle& store, const store::Session& row,
                                                       const std::filesystem::path& workspace_folder) {
    auto lane = store::lane_of_session(store, row.id);
    if (!lane)
        return base::fail(base::Error("Could not tell whether this chat is an agent's of a parallel run, so its "
                                      "program was not started.")
                              .with_cause(lane.error()));
    // An empty lane means that the chat has no copy recorded, and the search goes on below.
    if (*lane) {
        const std::filesystem::path copy((*lane)->worktree);
        if ((*lane)->state == "discarded") return base::fail(agent::lane_copy_gone(copy));
        return copy;
    }
    // A parallel chat without a lane may still carry its folder in the row; only when that is
    // missing too is it refused.
    if (row.kind == "parallel" && !row.cwd)
        return base::fail(
            "This chat is an agent's of a parallel run, and the copy of the project it worked in is not known: it is "
            "not opened in the project itself. Start a new chat to go on.");
    if (row.cwd) return std::filesystem::path(*row.cwd);
    return workspace_folder;
}

base::Result<void> CliTerminals::open_in_terminal(const store::Session& row, const std::filesystem::path& folder,
                                                  std::optional<std::string> resume_id, bool keep_title,
                                                  std::optional<std::string> model, std::optional<std::string> mode,
                                                  runtime::App& app) {
    // A terminal already open for the chat counts as success, and the resume id, model and mode
    // given here are then not applied.
    if (live_cli_terminal(m_workspace_id, row.id, app)) return {};
    auto set = terminal::TerminalHub::cli_terminals_for(app, m_workspace_id, m_folder);
    // Set up once and before the launch, so that the terminal about to be added is already
    // reported.
    if (!m_observation)
        // A terminal that leaves the set takes its view with it.
        m_observation = app.observe(set, [weak = set.downgrade(), views = std::weak_ptr<CliViews>(m_views),
                                          changed = m_changed](runtime::App& app) {
            auto list = weak.upgrade();
            auto shown = views.lock();
            if (!list || !shown) return;
            shown->keep_only(list.read(app).terminals);
            if (changed) changed(app);
        });
    auto launched = launch_terminal_agent({.request = {.folder = folder,
                                                       .chat_id = row.id,
                                                       .agent_id = row.agent_id,
                                                       .workspace_id = m_workspace_id,
                                                       .resume_id = std::move(resume_id),
                                                       .model = std::move(model),
                                                       .permission_mode = std::move(mode)},
                                           .keep_title = keep_title},
                                          app);
    if (!launched) return std::unexpected(std::move(launched).error());
    return {};
}

// Drops the view before the terminal leaves the set, so no view is left on a removed terminal. A
// chat without a live terminal is left alone.
void CliTerminals::close_cli_terminal(std::int64_t chat_id, runtime::App& app) {
    auto t = live_cli_terminal(m_workspace_id, chat_id, app);
    if (!t) return;
    m_views->drop(t->entity_id());
    auto set = terminal::TerminalHub::cli_terminals_of(app, m_workspace_id);
    if (!set) return;
    set->update(app, [&](terminal::WorkspaceTerminals& list, runtime::Context<terminal::WorkspaceTerminals>& cx) {
        // Looked up inside the update, so the index belongs to the list as it is when the terminal
        // is removed.
        auto at = std::ranges::find_if(list.terminals, [&](const auto& e) { return e.entity_id() == t->entity_id(); });
        if (at != list.terminals.end()) list.remove_at(static_cast<std::size_t>(at - list.terminals.begin()), cx);
    });
}

// An unsupported agent never gets the command line. A panel that already shows one keeps it
// whatever the settings say; otherwise the agent's profile decides.
bool cli_wanted(std::string_view agent_id, const agent::ChatPanel& panel, const store::StoreHandle& store) {
    if (!agent::supported_agent(agent_id)) return false;
    if (panel.cli()) return true;
    return agent::opens_in_cli(agent::agent_profiles(store), agent_id);
}

// Pending input and the notice are cleared only after a successful start, so a failed one leaves
// them and adds the error.
void report_cli_start(agent::ChatPanel& panel, const base::Result<void>& started, agent::ChatPanel::Cx& cx) {
    if (!started) {
        panel.show_error(started.error().with_causes(), cx);
        return;
    }
    panel.clear_pending(cx);
    panel.clear_notice(cx);
    cx.notify();
}

// The terminals start without callbacks, because those need a weak pointer to the form, which does
// not exist during construction; create replaces them.
TerminalCliForm::TerminalCliForm(const CliFormContext& context)
    : m_panel(context.panel),
      m_workspace_id(context.workspace_id),
      m_event(context.event),
      m_terminals(context.workspace_id, context.folder) {}

std::shared_ptr<TerminalCliForm> TerminalCliForm::create(const CliFormContext& context, gui::Window& window,
                                                         runtime::App& app) {
    std::shared_ptr<TerminalCliForm> form(new TerminalCliForm(context));
    form->m_window = window.weak_handle();
    const std::weak_ptr<TerminalCliForm> weak = form;
    // The views and the observation reach the form weakly: the form owns them.
    form->m_terminals = CliTerminals(
        context.workspace_id, context.folder,
        [weak](const CliFormEvent& event, gui::Window& w, runtime::App& a) {
            if (auto live = weak.lock()) live->emit(event, w, a);
        },
        [weak, panel = context.panel.downgrade(), target = window.weak_handle()](runtime::App& a) {
            auto live = weak.lock();
            auto alive = target.lock();
            // The panel is redrawn even when the form or window is gone; only the event to the
            // listener needs both.
            panel.update_if_live(a, [](agent::ChatPanel&, agent::ChatPanel::Cx& cx) { cx.notify(); });
            if (live && alive && *alive) live->emit(cli_form_event::TerminalsChanged{}, **alive, a);
        });
    form->m_panel_events = app.subscribe<agent::ChatPanelEvent>(
        context.panel, [weak, target = window.weak_handle()](const agent::ChatPanelEvent& event, runtime::App& a) {
            auto live = weak.lock();
            auto alive = target.lock();
            if (live && alive && *alive) live->on_panel_event(event, **alive, a);
        });
    // Comes after the terminals were replaced above, or the panel would be given the views of the
    // discarded ones.
    context.panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) {
        p.set_terminal_host(form->m_terminals.views(), cx);
    });
    return form;
}

bool TerminalCliForm::wants_cli(std::string_view agent_id, const runtime::App& app) const {
    return cli_wanted(agent_id, m_panel.read(app), m_panel.read(app).store());
}

// Sends text to an agent's program, using the one in the panel when it is free and otherwise
// making a new chat with its own terminal. Returns the chat that received it.
base::Result<store::Session> TerminalCliForm::send_to_cli(const agent::SupportedAgent& agent,
                                                          const std::filesystem::path& folder, const std::string& title,
                                                          std::string text, runtime::App& app) {
    const store::StoreHandle store = m_panel.read(app).store();
    const std::string cwd = store::path_text(folder);
    // The panel's program takes the text when it is this agent's in this
    // folder and neither works nor waits for the user.
    std::optional<store::Session> chat;
    if (const auto& cli = m_panel.read(app).cli(); cli && cli->chat_id)
        if (auto read = store::get_session(store, *cli->chat_id); read && *read) chat = **read;
    // All must hold: same agent, same folder, a terminal whose program has not exited, and no turn
    // under way. A chat in the right folder whose agent is Working is passed over, and a new one
    // is made. A missing registry entry counts as free.
    const bool reused = [&] {
        if (!chat || chat->agent_id != agent.id || chat->cwd != cwd) return false;
        auto live = live_cli_terminal(m_workspace_id, chat->id, app);
        if (!live || live->read(app).exited) return false;
        auto entry = agent::find_terminal_agent(chat->id, app);
        return !entry || (entry->state != agent::TerminalAgentState::NeedsUser &&
                          entry->state != agent::TerminalAgentState::Working);
    }();
    if (!reused) {
        // The terminal opens on the new row at once, so the row is made at
        // once; a database held elsewhere is the caller's to tell.
        const store::Session made = QM_TRY(store::write_at_once(
            store, [&, workspace_id = m_workspace_id](const store::StoreHandle& s) -> base::Result<store::Session> {
                store::Session row = QM_TRY(store::create_session(s, workspace_id, title, std::string(agent.id)));
                // A refused kind fails the whole write here, since the row has to be a terminal's
                // before the program opens on it.
                QM_TRY(store::set_session_kind(s, row.id, "terminal", cwd));
                return row;
            }));
        // Read again because the row in hand was taken before its kind and folder were set; it
        // still serves when the read fails.
        auto fresh = store::get_session(store, made.id);
        chat = fresh && *fresh ? **fresh : made;
        QM_TRY(m_terminals.open_in_terminal(*chat, folder, std::nullopt, true, std::nullopt, std::nullopt, app));
        // With the window gone the panel is not switched to the new chat, but the text is still
        // typed.
        if (auto alive = m_window.lock(); alive && *alive) refresh(chat->id, **alive, app);
    }
    // Asked again for both paths, so a terminal that did not stay is reported instead of typed
    // into.
    auto terminal = live_cli_terminal(m_workspace_id, chat->id, app);
    if (!terminal) return base::fail(fmt::format("{}'s CLI did not start", agent.name));
    // The typing runs detached, so the chat is returned before the text has arrived.
    app.spawn(type_into_cli(app, terminal->downgrade(), std::move(text))).detach();
    return *chat;
}

void TerminalCliForm::close_cli_terminal(std::int64_t chat_id, runtime::App& app) {
    m_terminals.close_cli_terminal(chat_id, app);
}

// Prefers the row of the panel's program, then its bare chat id, and turns to the thread's session
// only when the panel shows no program.
base::Result<store::Session> TerminalCliForm::current_session(const runtime::App& app) const {
    const agent::ChatPanel& panel = m_panel.read(app);
    std::optional<store::Session> row;
    if (panel.cli() && panel.cli()->row)
        row = panel.cli()->row;
    else if (panel.cli() && panel.cli()->chat_id) {
        // Only the id is known here; the read below fills in the rest, and if it fails the caller
        // gets a row with nothing else set.
        store::Session bare;
        bare.id = *panel.cli()->chat_id;
        row = std::move(bare);
    } else if (!panel.cli() && panel.thread() && panel.thread().read(app).session())
        row = *panel.thread().read(app).session();
    if (!row) return base::fail("There is no session to go on with.");
    // The store's copy is the fresher one; the panel's serves when it cannot be read.
    if (auto fresh = store::get_session(panel.store(), row->id); fresh && *fresh) return **fresh;
    return *row;
}

// A row that cannot be read is passed on as empty, and the listener is still told of the chat.
void TerminalCliForm::refresh(std::int64_t chat_id, gui::Window& window, runtime::App& app) {
    std::optional<store::Session> row;
    if (auto read = store::get_session(m_panel.read(app).store(), chat_id); read && *read) row = **read;
    m_panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.show_session(row, cx); });
    emit(cli_form_event::ChatNamed{chat_id}, window, app);
}

void TerminalCliForm::emit(const CliFormEvent& event, gui::Window& window, runtime::App& app) const {
    if (m_event) m_event(event, window, app);
}

// Stores a factory as a global, so code that opens a form needs only CliForm and not the class
// behind it.
void install_cli_forms(runtime::App& app) {
    app.set_global(CliFormMaker{.make = [](const CliFormContext& context, gui::Window& window, runtime::App& a) {
        return std::shared_ptr<CliForm>(TerminalCliForm::create(context, window, a));
    }});
}

}  // namespace workspace
