/*
 * Answers the window's commands. Each command type is bound on the root element to a plain
 * function, which runs inside an update of the root view reached through a weak handle. Commands
 * for a workspace go through one helper that brings the current workspace's screen to the front
 * before acting on it. While the GitHub view is in front, the sidebar, pane and new-chat commands
 * go to that view's own chat column instead. Handlers choose by the view in front and the current
 * workspace, so the order of their checks decides who gets a command.
 */
#include "workspace/root/routing.h"

#include "base/log.h"
#include "files_views/files_page.h"
#include "gui/window.h"
#include "slides_views/decks.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/app/artifact_host.h"
#include "workspace/app/settings_opening.h"
#include "workspace/app_state.h"
#include "workspace/bridge/bridge_view.h"
#include "workspace/chat_search/chat_search.h"
#include "workspace/companion/board_window.h"
#include "workspace/companion/slides_window.h"
#include "workspace/operations/confirmations.h"
#include "workspace/operations/files_requests.h"
#include "workspace/operations/folder_pickers.h"
#include "workspace/operations/list_operations.h"
#include "workspace/operations/task_operations.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/palette/palette.h"
#include "workspace/root/actions.h"
#include "workspace/root/artifacts_front.h"
#include "workspace/root/shortcuts_sheet.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/root/workspace_switcher.h"
#include "workspace/schedules/schedules_view.h"
#include "workspace/screen/capture_to_chat.h"
#include "workspace/screen/front_actions.h"
#include "workspace/screen/instructions_view.h"
#include "workspace/screen/parallel/parallel_runs.h"
#include "workspace/screen/screen_actions.h"
#include "workspace/screen/window_move.h"
#include "workspace/tour/tour.h"
#include "workspace/usage_view/usage_view.h"

namespace workspace {

namespace {

using Cx = runtime::Context<Workspace>;
using Handler = void (*)(Workspace&, gui::Window&, Cx&);

// Binds one command type to a handler. The action's own value is dropped, so this suits commands
// that carry no data. The handler is a bare function pointer and can capture nothing: whatever
// varies has to be a template argument, as in show_tool and settings.
template <gui::ActionType A>
void listen(gui::Element& root, const runtime::WeakEntity<Workspace>& self, Handler handler) {
    root.on_action<A>([self, handler](const A&, gui::Window& window, runtime::App& app) {
        // A view that has gone takes nothing more.
        (void)self.update(app, [&](Workspace& w, Cx& cx) { handler(w, window, cx); });
    });
}

// Brings the current workspace's screen to the front and runs `fn` on it;
// nothing without a current workspace that has a screen.
template <class F>
void on_front_screen(Workspace& w, gui::Window& window, Cx& cx, F&& fn) {
    // Leaves before the front view is touched, so a command without a target does not change what
    // the user sees.
    if (!w.current) return;
    auto it = w.screens.find(*w.current);
    if (it == w.screens.end()) return;
    // A copy of the handle, so that nothing below depends on the map entry while the front view
    // changes.
    auto screen = it->second;
    // Comes before `fn`, so `fn` can count on the workspace being the view in front, for instance
    // when it moves the focus.
    if (w.front.kind != FrontView::Kind::Workspace) show_front_view(w, FrontView::workspace(), window, cx);
    screen.update(cx.app(), [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) { fn(s, scx); });
}

// The tab is a template argument so that each instance has the handler's signature and one
// function serves all the Show commands for tools.
template <ContextTab T>
void show_tool(Workspace& w, gui::Window& window, Cx& cx) {
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { s.show_tool(T, window, scx); });
}

// Declared ahead because its body needs on_github_chats, which follows the first caller.
void toggle_github_sidebar(Workspace& w, Cx& cx);

// Has three outcomes: the GitHub view folds its own list, a workspace folds its sidebar, and any
// other view leaves the command without effect. The check for a workspace in front is needed
// because on_front_screen would otherwise leave, say, the board just to fold something.
void toggle_sidebar_action(Workspace& w, gui::Window& window, Cx& cx) {
    if (w.front.kind == FrontView::Kind::GitHub) {
        toggle_github_sidebar(w, cx);
        return;
    }
    if (w.front.kind != FrontView::Kind::Workspace) return;
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) {
        toggle_sidebar(s, scx);
        (void)focus_front(s, window, scx);
    });
}
// The GitHub view in front takes the window's chat commands for its own
// chat column; whether it did.
template <class F>
bool on_github_chats(Workspace& w, Cx& cx, F&& fn) {
    // Needs both the view in front and its screen. The result says only that `fn` was run, not
    // what it did, and callers use it to decide whether to go on to the workspace.
    if (w.front.kind != FrontView::Kind::GitHub || !w.github_screen) return false;
    w.github_screen->read(cx.app()).chats.update(cx.app(), [&](PullChats& c, PullChats::Cx& ccx) { fn(c, ccx); });
    return true;
}

// In the GitHub view the window's sidebar is the view's own list, and the
// choice is the window's, kept for the next start.
void toggle_github_sidebar(Workspace& w, Cx& cx) {
    const auto* state = cx.app().try_global<AppState>();
    // The new value, the opposite of the present one. If the list is shown now, `collapsed`
    // becomes true and the chat column is told false for shown.
    const bool collapsed = !w.sidebar_collapsed;
    // When the view cannot take the change, the field and the stored setting both stay as they
    // were.
    if (!on_github_chats(w, cx, [&](PullChats& c, PullChats::Cx& ccx) { c.set_sidebar_shown(!collapsed, ccx); }))
        return;
    // Set at once and not after the save, which runs in the background.
    w.sidebar_collapsed = collapsed;
    // A refused save keeps the choice for this run.
    if (state)
        store::write_in_background(cx.app(), state->store(), "keeping whether the sidebar is shown",
                                   [collapsed](const store::StoreHandle& s) {
                                       // The value is captured by copy, so the write saves the
                                       // choice made at this press even if the field has changed
                                       // again by then.
                                       return store::set_setting(s, sidebar_collapsed_key, base::Json(collapsed));
                                   });
    cx.notify();
}

// With the GitHub view in front this toggles its chats and stops. Going on would bring the
// workspace forward and toggle a second pane.
void toggle_pane_action(Workspace& w, gui::Window& window, Cx& cx) {
    if (on_github_chats(w, cx, [](PullChats& c, PullChats::Cx& ccx) { c.toggle_chats(ccx); })) return;
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { toggle_context_panel(s, window, scx); });
}
void toggle_terminal_action(Workspace& w, gui::Window& window, Cx& cx) {
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { s.toggle_terminal(window, scx); });
}
void toggle_zoom_action(Workspace& w, gui::Window& window, Cx& cx) {
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { toggle_zoom(s, window, scx); });
    // Whether or not a screen took it, the keys go back to the view in front.
    w.focus_front_view(window, cx.app());
}
void reset_layout_action(Workspace& w, gui::Window& window, Cx& cx) {
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { reset_layout(s, window, scx); });
}
void capture_action(Workspace& w, gui::Window& window, Cx& cx) {
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { capture_to_chat(s, window, scx); });
}
// Finds the place where a new chat belongs, in steps that build on each other: leave a view
// without chats, let the GitHub view take the command, follow the board's filter, then focus the
// chat or the CLI of the current workspace.
void new_session_action(Workspace& w, gui::Window& window, Cx& cx) {
    using Kind = FrontView::Kind;
    // Views that hold no chats of their own make way for the workspace.
    if (w.front.kind == Kind::Artifacts || w.front.kind == Kind::Named || w.front.kind == Kind::Workspaces)
        show_front_view(w, FrontView::workspace(), window, cx);
    // Returns whether or not the chats took it, so a GitHub view without a screen does not fall
    // through to the workspace.
    if (w.front.kind == Kind::GitHub) {
        (void)on_github_chats(w, cx, [](PullChats& c, PullChats::Cx& ccx) { c.new_chat(ccx); });
        return;
    }
    // The board narrowed to one workspace means that workspace.
    if (w.front.kind == Kind::Bridge)
        if (const auto filter = bridge::effective_filter(w); filter && *filter != w.current)
            switch_to_workspace(w, *filter, window, cx);
    // Reads the current workspace afresh, so a switch made just above counts. With the board
    // narrowed to workspace 7 while 3 is current, the switch to 7 comes first; with no filter, or
    // a filter on 3, it is 3 that comes forward.
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { s.focus_chat_or_cli(window, scx); });
}

void show_board(Workspace& w, gui::Window& window, Cx& cx) { show_front_view(w, FrontView::bridge(), window, cx); }

// Without a Chats workspace to go to, the view in front stays. The focus is set last, because it
// goes to whatever view is in front at that moment.
void show_chats_workspace(Workspace& w, gui::Window& window, Cx& cx) {
    const auto chats = ensure_chats_workspace(w, cx);
    if (!chats) return;
    switch_to_workspace(w, *chats, window, cx);
    w.focus_front_view(window, cx.app());
}

void previous_workspace(Workspace& w, gui::Window& window, Cx& cx) {
    // Ctrl+Tab held walks the switcher's rows; the same command from
    // elsewhere goes straight back.
    const bool ctrl_held = window.held_modifiers().control;
    go_to_previous_workspace(w, ctrl_held, window, cx);
}

void switch_workspace_action(Workspace& w, gui::Window& window, Cx& cx) { switch_workspace(w, window, cx); }

// Does nothing without a current workspace, as there would be none to move.
void open_in_new_window(Workspace& w, gui::Window& window, Cx& cx) {
    if (w.current) move_to_new_window(w, *w.current, window, cx);
}

// A key has no row to tell a refusal in: the log has it, and the look stays.
void use_system(Workspace&, gui::Window&, Cx& cx) {
    AppState::save_theme_choice_later(cx.app(), Appearance::system(), {});
}
void use_light(Workspace&, gui::Window&, Cx& cx) { AppState::use_mode_appearance(cx.app(), theme::Mode::Light); }
void use_dark(Workspace&, gui::Window&, Cx& cx) { AppState::use_mode_appearance(cx.app(), theme::Mode::Dark); }

// The page to start on is a template argument, so four commands share this function. The context
// is taken from the view in front at the moment of the command.
template <SettingsStart Start>
void settings(Workspace& w, gui::Window& window, Cx& cx) {
    open_settings(Start, front_workspace_context(w), window, cx.app());
}
void drives(Workspace& w, gui::Window& window, Cx& cx) {
    show_network_drives(front_drive_context(w), window, cx.app());
}
void utilities(Workspace&, gui::Window& window, Cx& cx) { show_utilities(window, cx.app()); }

// For a command the root listens to without doing anything of its own.
void nothing(Workspace&, gui::Window&, Cx&) {}

void usage(Workspace&, gui::Window& window, Cx& cx) { (void)open_usage_view(window, cx.app()); }

void shortcuts(Workspace&, gui::Window& window, Cx& cx) { show_shortcuts(window, cx.app()); }

void instructions(Workspace& w, gui::Window& window, Cx& cx) {
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { show_instructions(s, window, scx); });
}

void parallel_runs(Workspace& w, gui::Window& window, Cx& cx) {
    on_front_screen(w, window, cx, [&](WorkspaceScreen& s, auto& scx) { show_parallel_runs(s, window, scx); });
}

// Opened over a workspace it searches that workspace's chats until widened.
void search_chats(Workspace& w, gui::Window& window, Cx& cx) {
    // Looks at the view in front and not only at the current workspace: with the board in front
    // and workspace 4 current, the search still starts without a scope.
    const std::optional<std::int64_t> scope =
        w.front.kind == FrontView::Kind::Workspace ? w.current : std::optional<std::int64_t>{};
    (void)chat_search::ChatSearch::open(window, scope, cx.weak_entity(), cx.app());
}

void command_palette(Workspace& w, gui::Window& window, Cx& cx) { palette::open_palette(w, window, cx); }

// Switches only if something can draw the view. Without the installed global, or with no render
// function in it, the command leaves the front as it is.
void artifacts(Workspace& w, gui::Window& window, Cx& cx) {
    // The start installs the view; the wiring test asks it.
    if (const auto* own = cx.app().try_global<ArtifactsFront>(); own && own->render)
        show_front_view(w, FrontView::artifacts(), window, cx);
}

// New decks need the app-wide Decks; without it no window is opened.
void slides(Workspace&, gui::Window& window, Cx& cx) {
    if (!slides_views::Decks::global(cx.app())) return;
    slides_window::new_deck_window(window, cx.app());
}
void whiteboard(Workspace&, gui::Window& window, Cx& cx) { board_window::new_board_window(window, cx.app()); }

// The schedules of the workspace in front; without one there is nothing to show.
void show_tour(Workspace&, gui::Window& window, Cx& cx) { tour::show_again(window, cx.app()); }

// Uses the current workspace whichever view is in front, and unlike on_front_screen it does not
// bring that workspace forward. The check has to come first, since the id is dereferenced below.
void show_schedules(Workspace& w, gui::Window& window, Cx& cx) {
    if (!w.current) return;
    (void)schedules::SchedulesView::open(cx.weak_entity(), *w.current, std::nullopt, window, cx.app());
}

}  // namespace

// Registers everything on the element it is given, so an element built anew has to be passed here
// again. File commands are known only by type id at run time, so the loop hands the action itself
// on, while the list after it fixes each type at compile time. The closures hold the view weakly
// and do not keep it alive.
void attach_window_actions(gui::Element& root, const runtime::WeakEntity<Workspace>& self) {
    // The file in front takes its commands wherever the keyboard is.
    for (gui::ActionTypeId type : front_file_commands())
        root.on_action_of(type, [self](const gui::AnyAction& action, gui::Window& window, runtime::App& app) {
            (void)self.update(app, [&](Workspace& w, Cx& cx) { file_command_in_front(action, w, window, cx); });
        });
    // A new command needs one line here and a function taking the view, the window and the
    // context.
    listen<AddProject>(root, self, &ask_open_as_workspace);
    listen<NewWorkspace>(root, self, &new_workspace);
    listen<AddFolderToWorkspace>(root, self, &ask_add_folders);
    listen<RenameWorkspace>(root, self, &ask_rename_workspace);
    listen<ToggleCommandPalette>(root, self, &command_palette);
    listen<NewSession>(root, self, &new_session_action);
    listen<SideChat>(root, self, &side_chat_in_front);
    listen<NewTask>(root, self, &ask_new_task_in_front);
    listen<FinishTask>(root, self, &start_finish_task);
    listen<ToggleSidebar>(root, self, &toggle_sidebar_action);
    listen<ToggleContextPanel>(root, self, &toggle_pane_action);
    listen<ToggleTerminal>(root, self, &toggle_terminal_action);
    listen<ShowLogcat>(root, self, &show_tool<ContextTab::Logcat>);
    listen<ToggleZoom>(root, self, &toggle_zoom_action);
    listen<ResetLayout>(root, self, &reset_layout_action);
    listen<files::QuickOpen>(root, self, &quick_open_in_front);
    listen<files::GoToSymbol>(root, self, &go_to_symbol_in_front);
    listen<files::FindInProject>(root, self, &find_in_project);
    listen<ShowFiles>(root, self, &show_tool<ContextTab::Files>);
    // Despite its name this command opens the board, which is a different front view from
    // FrontView::Kind::Workspaces.
    listen<ShowWorkspacesView>(root, self, &show_board);
    // Not a front view of its own: it switches to the workspace that holds the chats without a
    // folder.
    listen<ShowChatsView>(root, self, &show_chats_workspace);
    listen<ShowGitHubView>(root, self, &show_github_view);
    listen<ShowArtifacts>(root, self, &artifacts);
    listen<custom::ShowView>(root, self, &nothing);
    listen<ShowChanges>(root, self, &show_tool<ContextTab::Changes>);
    listen<ShowTerminal>(root, self, &show_tool<ContextTab::Terminal>);
    listen<ShowBrowser>(root, self, &show_tool<ContextTab::Browser>);
    listen<ShowDevices>(root, self, &show_tool<ContextTab::Devices>);
    listen<ShowRuns>(root, self, &show_tool<ContextTab::Runs>);
    listen<ShowPulls>(root, self, &show_tool<ContextTab::Pulls>);
    listen<ShowTests>(root, self, &show_tool<ContextTab::Tests>);
    listen<CaptureToChat>(root, self, &capture_action);
    listen<OpenSettings>(root, self, &settings<SettingsStart::First>);
    listen<OpenGitHubSettings>(root, self, &settings<SettingsStart::GitHub>);
    listen<OpenStorageSettings>(root, self, &settings<SettingsStart::Storage>);
    listen<browser::OpenChromeExtensionSettings>(root, self, &settings<SettingsStart::ChromeExtension>);
    listen<UseSystemAppearance>(root, self, &use_system);
    listen<UseLightAppearance>(root, self, &use_light);
    listen<DesignTheme>(root, self, &design_theme);
    listen<ShowUsage>(root, self, &usage);
    listen<NewSlides>(root, self, &slides);
    listen<NewWhiteboard>(root, self, &whiteboard);
    listen<ShowShortcuts>(root, self, &shortcuts);
    listen<ShowTour>(root, self, &show_tour);
    listen<ShowNetworkDrives>(root, self, &drives);
    listen<ShowUtilities>(root, self, &utilities);
    listen<ShowSchedules>(root, self, &show_schedules);
    listen<ShowParallelRuns>(root, self, &parallel_runs);
    listen<ShowInstructions>(root, self, &instructions);
    listen<SearchChats>(root, self, &search_chats);
    listen<SwitchWorkspace>(root, self, &switch_workspace_action);
    listen<PreviousWorkspace>(root, self, &previous_workspace);
    listen<RemoveWorkspace>(root, self, &remove_workspace_in_front);
    listen<OpenInNewWindow>(root, self, &open_in_new_window);
    listen<UseDarkAppearance>(root, self, &use_dark);
}

}  // namespace workspace
