/*
 * Turns what happens around a workspace screen into changes of it: events of the chat panel, a
 * command line session to go on with, a drag of the chat split, detected facts. Going on with a
 * session is a chain: read_cli_sessions lists them in the background, show_cli_sessions offers
 * them in a dialog, go_on_with_cli_session writes the chat's row, and show_resumed_session opens
 * it. Work that would reach into a view during its own update is deferred, and work that outlives
 * its call holds the screen and window weakly.
 */
#include <fmt/format.h>

#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "base/log.h"
#include "gui/window.h"
#include "kit/dialog.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "store/paths.h"
#include "store/writer_lane.h"
#include "workspace/operations/confirmations.h"
#include "workspace/operations/refresh.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/panel_requests.h"
#include "workspace/screen/parallel/parallel_runs.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// An agent that is not among the supported ones is shown by its id.
std::string display_name_of(std::string_view agent_id) {
    if (const auto* agent = agent::supported_agent(agent_id)) return std::string(agent->name);
    return std::string(agent_id);
}

}  // namespace

// The branch is chosen by the event's type at compile time. There is no final else, so an event
// type added without a branch compiles and does nothing here.
void WorkspaceScreen::on_chat_panel_event(const agent::ChatPanelEvent& event, gui::Window& window, Cx& cx) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, agent::panel_event::Changed>) {
                reload_sessions(cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::OpenChat>) {
                // Without a chat id the event asks for a new chat, which may then move to the
                // agent's terminal form.
                if (e.chat_id) {
                    open_session(*e.chat_id, cx);
                    return;
                }
                focus_chat_or_cli(window, cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::RunWithSeveralAgents>) {
                open_parallel_start(*this, e.prompt, window, cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::OutsideSession>) {
                read_cli_sessions(e.agent_id, window, cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::OpenFile>) {
                // The line is lowered by one for open_file_at: 12 becomes 11. Zero stays zero,
                // since subtracting would wrap to 4294967295. No line stays no line.
                std::optional<std::uint32_t> line;
                if (e.line) line = *e.line == 0 ? 0 : *e.line - 1;
                open_file_at(e.path, line, std::nullopt, window, cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::OpenReview>) {
                open_review_from_chat(e.review_id, false, window, cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::OpenReviewFindings>) {
                open_review_from_chat(e.review_id, true, window, cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::TestRecording>) {
                show_test_recording(window, cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::PullRequestsWanted>) {
                offer_pull_requests(window, cx);
            } else if constexpr (std::is_same_v<E, agent::panel_event::ChatRow>) {
                // The root view acts on it after this update, in this window.
                cx.defer([root = workspace_view, window_id = window.id(), action = e.action, row = e.row,
                          workspace_id = project.id, panel = chat_panel.downgrade()](runtime::App& app) {
                    // The root view may have gone between the event and this call. The action and
                    // the row are copies, because the event is only borrowed for the handler's
                    // run.
                    if (!root.upgrade()) return;
                    (void)update_in_window(app, window_id, [&](Workspace& w, gui::Window& win, auto& wcx) {
                        switch (action) {
                            case agent::ChatRowAction::Done:
                                toggle_settled_chat(w, workspace_id, row.id, wcx);
                                // The past chats show the mark from the root view.
                                (void)panel.update(app,
                                                   [](agent::ChatPanel&, agent::ChatPanel::Cx& pcx) { pcx.notify(); });
                                break;
                            case agent::ChatRowAction::Rename:
                                ask_rename_chat(w, workspace_id, row.id, row.title, win, wcx);
                                break;
                            // Every action other than Done and Rename ends here and asks to delete
                            // the chat, so a new action needs a case of its own.
                            default:
                                confirm_delete_chat(w, workspace_id, row.id, row.title, win, wcx);
                                break;
                        }
                    });
                });
            }
        },
        event);
}

void WorkspaceScreen::focus_chat(Cx& cx) { start_new_chat(cx); }

// Starts a new chat in any case, then moves it to the terminal form only if the form, the panel
// and the store exist, the panel has a thread, no turn is running and the profiles say this agent
// opens there. If one of these fails, the new chat simply stays in the panel.
void WorkspaceScreen::focus_chat_or_cli(gui::Window& window, Cx& cx) {
    focus_chat(cx);
    if (!cli_form || !chat_panel || !store) return;
    const agent::ChatPanel& panel = chat_panel.read(cx.app());
    if (!panel.thread() || !panel.chat(cx.app()).turn().state.idle()) return;
    if (!agent::opens_in_cli(agent::agent_profiles(*store), panel.chat(cx.app()).agent().info.id)) return;
    // With a choice of agents or accounts the user picks the one to start,
    // and the pick goes to the form.
    const bool picking = chat_panel.update(cx.app(), [](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
        // The menu is tried only when the panel has a terminal host. If it does not open, there is
        // nothing to pick and the move goes on below.
        return p.terminal_host() && p.open_agent_menu(pcx);
    });
    if (picking) return;
    // The move updates the panel and tells this screen of the chat: after
    // this update, not inside it.
    cx.defer([form = cli_form, target = window.weak_handle()](runtime::App& app) {
        // The window may have closed before the deferred call runs, so the handle is checked
        // again.
        auto alive = target.lock();
        if (alive && *alive) form->switch_form(true, **alive, app);
    });
}

// Lists the sessions of the workspace's main folder only, not of added ones. The task is kept in
// cli_listing, so a second request takes the place of the first. The agent id is copied into the
// background job because it is needed again after the wait.
void WorkspaceScreen::read_cli_sessions(std::string agent_id, gui::Window& window, Cx& cx) {
    cli_listing = cx.spawn([agent_id = std::move(agent_id), folder = project.path, handle = window.weak_handle()](
                               runtime::WeakEntity<WorkspaceScreen> weak, runtime::App& app) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto reading =
            app.background().spawn([agent_id, folder] { return agent::read_cli_sessions(agent_id, folder); });
        std::vector<agent::CliSession> sessions = co_await std::move(reading);
        // The window is looked up only after the wait; a pointer taken before it could dangle if
        // the window closed meanwhile.
        auto alive = handle.lock();
        if (!alive || !*alive) co_return;
        gui::Window* win = *alive;
        (void)weak.update(
            app, [&](WorkspaceScreen& s, Cx& scx) { s.show_cli_sessions(std::move(sessions), agent_id, *win, scx); });
    });
}

void WorkspaceScreen::show_cli_sessions(std::vector<agent::CliSession> sessions, std::string agent_id,
                                        gui::Window& window, Cx& cx) {
    const std::string name = display_name_of(agent_id);
    // The body is made before open_dialog returns the dialog's id, so the two share this cell. It
    // holds 0 until the assignment at the end, and a row reads it only when clicked.
    auto dialog = std::make_shared<std::uint64_t>(0);
    auto body = [sessions = std::move(sessions), agent_id, name, weak = cx.weak_entity(), dialog](
                    gui::Window& w, runtime::App& app) -> gui::Element {
        if (sessions.empty()) {
            return gui::div()
                .id("agent-sessions-empty")
                .text_size(gui::rem(0.875))
                .text_color(kit::color(app, "muted.foreground"))
                .child(fmt::format("No {} sessions in this folder yet.", name));
        }
        auto list = gui::div().id("agent-sessions").flex_col().max_h(gui::rem(26.25)).overflow_y_scroll();
        // The sessions live in the body's closure, so it can build the list again on each call. A
        // click closes the dialog and then goes on through the weak handle, which does nothing
        // once the screen is gone.
        for (const auto& session : sessions) {
            list.child(render_agent_session_row(
                session,
                [weak, agent_id, dialog](const agent::CliSession& picked, gui::Window& win, runtime::App& a) {
                    win.close_dialog(*dialog);
                    (void)weak.update(
                        a, [&](WorkspaceScreen& s, Cx& scx) { s.go_on_with_cli_session(agent_id, picked, win, scx); });
                },
                w, app));
        }
        return list;
    };
    *dialog = kit::open_dialog(window, kit::Dialog{.id = "agent-sessions-dialog",
                                                   .title = fmt::format("Go on with a {} session", name),
                                                   .body = std::move(body),
                                                   .width = gui::rem(35)});
}

// Makes a chat row tied to the picked session, then shows that chat. Without a store nothing
// happens.
void WorkspaceScreen::go_on_with_cli_session(const std::string& agent_id, const agent::CliSession& session,
                                             gui::Window& window, Cx& cx) {
    const auto* agent = agent::supported_agent(agent_id);
    // An agent that is unknown or marked no_resume goes on in the terminal; the others resume in a
    // chat.
    const bool in_cli = !agent || agent->no_resume;
    if (!store) return;
    const std::string folder_text = store::path_text(project.path);
    // The chat's row on the store's writer lane; the window asked in tells a
    // refusal.
    auto job = store::write_later(cx.app(), *store,
                                  [project_id = project.id, session, agent_id, in_cli,
                                   folder_text](const store::StoreHandle& s) -> base::Result<std::int64_t> {
                                      // The row comes first because both later writes need its id.
                                      // The first failure ends the job with its error, which the
                                      // task below reports. The folder is stored only for a
                                      // terminal session.
                                      auto row = QM_TRY(store::create_session(s, project_id, session.title, agent_id));
                                      QM_TRY(store::set_acp_session_id(s, row.id, session.id));
                                      if (in_cli) QM_TRY(store::set_session_kind(s, row.id, "terminal", folder_text));
                                      return row.id;
                                  });
    // Detached, so picking another session does not replace this task; each pick brings its own
    // chat or its own error.
    cx.spawn([job = std::move(job), in_cli, target = window.weak_handle()](
                 runtime::WeakEntity<WorkspaceScreen> self, runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<std::int64_t> made = co_await std::move(job);
          if (!made) {
              const std::string text =
                  (in_cli ? "Could not go on with the session: " : "Could not resume the session in a chat: ") +
                  made.error().with_causes();
              if (auto shown = target.lock(); shown && *shown)
                  show_notice(**shown, "agent-session", text, gui::NotificationKind::Error);
              else
                  QM_WARN("{}", text);
              co_return;
          }
          (void)self.update(app, [&](WorkspaceScreen& s, Cx& scx) { s.show_resumed_session(*made, in_cli, scx); });
      }).detach();
}

// The list is reloaded before the chat is opened, as the row was just written and the screen has
// not read it yet. The chat is unfolded first so that the opened session can be seen. For a
// terminal session it ends after opening: no composer focus and no Changed event.
void WorkspaceScreen::show_resumed_session(std::int64_t chat_id, bool in_cli, Cx& cx) {
    reload_sessions(cx);
    chat_folded = false;
    layout_changed(cx);
    open_session(chat_id, cx);
    if (in_cli) return;  // The agent's own program starts with the terminals, which come later.
    if (chat_panel) {
        chat_panel.update(cx.app(), [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            panel.refresh_agent_state(pcx);
            panel.focus_composer(pcx);
        });
    }
    cx.emit(ScreenEvent{screen_event::Changed{}});
}

// An equal share returns early, so it neither redraws nor restarts the delay. The save writes the
// state as it is when the delay ends: shares 0.3, 0.35 and 0.4 in quick succession give one save
// with 0.4.
void WorkspaceScreen::set_chat_share(float share, Cx& cx) {
    if (chat_share && *chat_share == share) return;
    chat_share = share;
    // A drag reports many shares: one save, once it has paused.
    share_save = cx.spawn([](runtime::WeakEntity<WorkspaceScreen> weak, runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(chat_share_save_delay);
        (void)weak.update(app, [](WorkspaceScreen& s, Cx& scx) { s.save_ui_state(scx); });
    });
    cx.notify();
}

// Replaces the facts as a whole. A detection still running writes over them when it next shows its
// own.
void WorkspaceScreen::set_project_kinds(ProjectFacts facts, Cx& cx) {
    project_facts = std::move(facts);
    cx.notify();
}

}  // namespace workspace
