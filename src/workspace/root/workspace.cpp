/*
 * Keeps the state behind one window's root view, which is the workspace list, the screens made for
 * workspaces and the view in front, and draws the window from it. switch_to_workspace first looks
 * for another window showing the workspace; failing that, show_workspace builds or reuses the
 * screen and sets `current` and `front`, and the choice is then saved. Other views come forward
 * through show_front_view, which leaves the swap itself to bring_to_front. render reads this state
 * afresh and falls back to the Bridge when the chosen view has nothing to draw. The free functions
 * reach the store through the AppState global.
 */
#include "workspace/root/workspace.h"
#include "workspace/root/artifacts_front.h"
#include "workspace/root/review_chats.h"
#include "workspace/screen/root_reactions.h"
#include "workspace/screen/screen_construction.h"

#include <algorithm>

#include "base/log.h"
#include "gui/keys/keystroke.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "platform/drive_map.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "ui/empty_state.h"
#include "workspace/app/inbox_lists.h"
#include "workspace/app/screen_operations.h"
#include "workspace/app/settings_opening.h"
#include "workspace/app/tool_views.h"
#include "workspace/app_state.h"
#include "workspace/bridge/bridge_view.h"
#include "workspace/bridge/window_backdrop.h"
#include "workspace/chrome/rail.h"
#include "workspace/chrome/sidebar_edge.h"
#include "workspace/chrome/status_bar.h"
#include "workspace/chrome/title_bar.h"
#include "workspace/inbox/inbox_view.h"
#include "workspace/operations/element_callbacks.h"
#include "workspace/operations/refresh.h"
#include "workspace/records.h"
#include "workspace/root/actions.h"
#include "workspace/root/agent_folders.h"
#include "workspace/root/restore.h"
#include "workspace/root/routing.h"
#include "workspace/root/start.h"
#include "workspace/root/windows.h"

namespace workspace {

// Filters in place and keeps the order of what remains: a project stays when its kind is Folder or
// Empty, and every other kind, such as Github, is dropped. This is why a pull request's project is
// not found by is_listed and needs its own path in open_chat_of_workspace.
void keep_workspace_projects(std::vector<store::Project>& projects) {
    std::erase_if(projects, [](const store::Project& p) {
        return p.kind != store::ProjectKind::Folder && p.kind != store::ProjectKind::Empty;
    });
}

// Highest id first, so ids 3, 9, 5 become 9, 5, 3. The order does not depend on last_opened_at, so
// stamping a workspace as opened does not move it in this list.
void sort_workspace_list(std::vector<store::Project>& projects) {
    std::ranges::stable_sort(projects, [](const store::Project& a, const store::Project& b) { return a.id > b.id; });
}

// The pointer leads into the `workspaces` vector, so it holds only until that list is changed;
// callers that keep the record longer copy it. Null when the id is not listed.
const store::Project* Workspace::find_workspace(std::int64_t id) const {
    auto it = std::ranges::find(workspaces, id, &store::Project::id);
    return it == workspaces.end() ? nullptr : &*it;
}

// Empty in three cases: another kind of view is in front, no workspace is current, or the current
// one has no screen yet. render relies on the empty result to go on to its other views.
runtime::Entity<WorkspaceScreen> Workspace::front_screen() const {
    if (front.kind != FrontView::Kind::Workspace || !current) return {};
    auto it = screens.find(*current);
    return it == screens.end() ? runtime::Entity<WorkspaceScreen>{} : it->second;
}

// Listed workspaces that have not been given a screen, in list order. Their chats can only come
// from `chat_lists` in screen_of, since there is no screen to ask.
std::vector<std::int64_t> Workspace::ids_without_screen() const {
    std::vector<std::int64_t> ids;
    for (const auto& project : workspaces) {
        if (!screens.contains(project.id)) ids.push_back(project.id);
    }
    return ids;
}

// Puts a listed workspace in front in this window, making its screen at the first showing and
// reusing it afterwards. An unlisted id changes nothing. It neither saves the choice nor moves the
// focus: switch_to_workspace does the saving, and focus_front_view the focusing.
void Workspace::show_workspace(std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx) {
    const store::Project* project = find_workspace(id);
    if (!project) return;
    runtime::App& app = cx;
    auto screen = screens.find(id);
    if (screen == screens.end()) {
        // Stays empty when there is no AppState. The screen is then still made, from the record
        // alone, but without build_screen and start_screen, which are given a real store or a
        // screen built with one.
        std::optional<store::StoreHandle> store;
        if (const auto* state = app.try_global<AppState>()) store = state->store();
        runtime::Entity<WorkspaceScreen> made;
        if (store) {
            // The record is copied into the closure, so building the screen does not depend on the
            // pointer into `workspaces` staying valid.
            made = app.new_entity<WorkspaceScreen>([&, record = *project](runtime::Context<WorkspaceScreen>& scx) {
                return build_screen(record, *store, window, cx.weak_entity(), scx);
            });
            made.update(
                app, [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) { start_screen(s, window, scx); });
        } else {
            // build_screen is not run here, so the link back to this root view has to be set by
            // hand before the screen is handed over.
            made = app.new_entity<WorkspaceScreen>([&, record = *project] {
                WorkspaceScreen made_screen(record, store);
                made_screen.workspace_view = cx.weak_entity();
                return made_screen;
            });
        }
        // The screen's redraws, the reviews it passes up and its folder
        // changes. The screen keeps the subscription, so that it ends with
        // the screen when an idle screen is closed.
        runtime::Subscription events = cx.subscribe<ScreenEvent>(
            made,
            [id, win = window.weak_handle()](Workspace& w, const ScreenEvent& event, runtime::Context<Workspace>& wcx) {
                // The window is held weakly because the subscription lasts as long as the screen
                // does; an event that arrives once the window has gone is ignored.
                if (auto alive = win.lock(); alive && *alive) on_screen_event(w, id, event, **alive, wcx);
            });
        made.update(app, [&](WorkspaceScreen& s) { s.subscriptions.push_back(std::move(events)); });
        screen = screens.emplace(id, std::move(made)).first;
    }
    // Going from 4 to 7 stamps left_at[4] with the present time, tells screen 4 that it is behind,
    // and sets `previous` to 4. Showing the workspace that is already current skips all this, so
    // `previous` does not come to name the current one.
    if (current && *current != id) {
        left_at[*current] = app.clock().now();
        if (auto old = screens.find(*current); old != screens.end()) {
            old->second.update(app, [](WorkspaceScreen& s, auto& scx) { s.set_in_front(false, scx); });
        }
        previous = current;
    }
    // Only a workspace that is not current has a leaving time, so coming back removes the one
    // noted earlier.
    left_at.erase(id);
    current = id;
    front = FrontView::workspace();
    screen->second.update(app, [](WorkspaceScreen& s, auto& scx) { s.set_in_front(true, scx); });
    // A folder renamed away and replaced since the workspace opened takes
    // no write: the workspace says so when it comes to the front.
    if (std::optional<std::filesystem::path> moved = screen->second.read(app).moved_folder())
        show_notice(window, "workspace-folder-moved", platform::root_replaced_message(*moved),
                    gui::NotificationKind::Error);
    cx.notify();
}

// Changes which view is in front without making a screen or saving anything; show_front_view adds
// both. A request for a workspace while none is current becomes the Bridge, and a named view that
// is not registered is refused, leaving the front as it was.
void Workspace::bring_to_front(FrontView view, gui::Window&, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    if (view.kind == FrontView::Kind::Workspace && !current) view = FrontView::bridge();
    if (view.kind == FrontView::Kind::Named && !views.contains(view.id)) return;
    // Compared after the fallback above, so asking for a workspace with none current while the
    // Bridge is in front ends here without a redraw.
    if (view == front) return;
    const bool was_workspace = front.kind == FrontView::Kind::Workspace;
    front = std::move(view);
    const bool is_workspace = front.kind == FrontView::Kind::Workspace;
    // The current screen hears of the change only when the front crosses between the workspace and
    // some other view. Going from the Bridge to the GitHub view tells it nothing, as it was
    // already behind.
    if (was_workspace != is_workspace && current) {
        if (auto it = screens.find(*current); it != screens.end()) {
            it->second.update(app,
                              [is_workspace](WorkspaceScreen& s, auto& scx) { s.set_in_front(is_workspace, scx); });
        }
    }
    cx.notify();
}

// Takes over a changed record for a workspace that is already listed; an unknown id is ignored
// rather than added. The list gets a copy first, because the record itself is moved into the
// screen afterwards.
void Workspace::replace_project(store::Project project, runtime::Context<Workspace>& cx) {
    auto it = std::ranges::find(workspaces, project.id, &store::Project::id);
    if (it == workspaces.end()) return;
    *it = project;
    // A workspace without a screen needs no more than the new list entry: show_workspace builds
    // its screen from that entry later.
    if (auto screen = screens.find(project.id); screen != screens.end()) {
        // A root view lives in its window; the tools are made again there.
        gui::Window* window = find_window(cx.app(), window_id);
        screen->second.update(cx.app(), [&](WorkspaceScreen& s, auto& scx) {
            if (window)
                s.apply_workspace(std::move(project), *window, scx);
            else
                s.take_record(std::move(project), scx);
        });
    }
    bridge.board.reset();
    cx.notify();
}

// Forgets the workspace in this root view: its list entry, its screen and whatever is kept under
// its id. The store is not touched. Erasing the map entry also lets go of the screen, whose event
// subscription ends with it.
void Workspace::drop_workspace(std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx) {
    std::erase_if(workspaces, [id](const store::Project& p) { return p.id == id; });
    screens.erase(id);
    chat_lists.erase(id);
    activity.erase(id);
    left_at.erase(id);
    git_workspaces.erase(id);
    if (bridge.workspace == id) bridge.workspace.reset();
    if (previous == id) previous.reset();
    // `current` must not name a dropped workspace. The front turns to the Bridge only if a
    // workspace was in front; a GitHub or named view stays where it is.
    if (current == id) {
        current.reset();
        if (front.kind == FrontView::Kind::Workspace) {
            front = FrontView::bridge();
            // The focus may have been inside the screen just erased, so the root view takes it and
            // the window's keys still have somewhere to arrive.
            focus.focus(window);
        }
    }
    bridge.board.reset();
    cx.notify();
}

namespace {

// Wraps an already type-erased view in an element node by hand, so that a view from `views` can be
// placed in the tree like other children. The node holds its own copy of the handle.
gui::Element any_view(const gui::AnyView& view) {
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(view);
    return gui::Element(std::move(node));
}

// The page shown while the window has no workspace to show: what a
// workspace is, and the two ways to make one.
gui::Element workspaces_page(gui::Window& window, runtime::App& app) {
    const ui::EmptyState page{
        .icon = QStringLiteral("icons/folders.svg"),
        .title = "No workspaces yet",
        .description =
            "A workspace is a folder, or several, with the work that belongs to it: its chats and tasks, files, "
            "changes, terminal and previews. Each keeps going while you look at another, and the Bridge shows them "
            "all.",
        .action = std::optional<gui::Element>(
            gui::div()
                .flex_row()
                .gap(gui::rem(0.5))
                .child(kit::button(window, "no-workspaces-open")
                           .label(std::string(no_workspaces_open_label))
                           .icon(QStringLiteral("icons/folder-open.svg"))
                           .primary()
                           .tooltip("Open a folder as a workspace (" + gui::keystroke_label("secondary-o") + ")")
                           .on_click(click_no_workspaces_open)
                           .build())
                .child(kit::button(window, "no-workspaces-new")
                           .label(std::string(no_workspaces_new_label))
                           .tooltip("Make an empty workspace; folders can be added to it later")
                           .on_click(click_no_workspaces_new)
                           .build())),
    };
    return gui::div()
        .id("no-workspaces")
        .flex_1()
        .size_full()
        .child(bridge::backdrop_surface(window, app).child(page.render(window, app)).render(window, app));
}

}  // namespace

// Builds the whole window anew: backdrop layers first, then the title bar, the middle row of rail
// and front view, and the status bar. The handlers hold this root view weakly or capture only
// shared values, since they run after this call has returned.
gui::Element Workspace::render(gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    gui::Element root = gui::div()
                            .id("workspace-root")
                            .key_context("Workspace")
                            .track_focus(focus)
                            .flex_col()
                            .size_full()
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    attach_window_actions(root, cx.weak_entity());
    // The GitHub list's edge is dragged over the whole window; its width
    // counts from the left of the view in front.
    auto edges = std::make_shared<std::pair<float, float>>(0.0f, 0.0f);
    // The pair holds the left edge of the root in `first` and of the front area in `second`, both
    // filled in by layout and read on later mouse moves. With the root at 10 and the front area at
    // 58, the drag is given 10 as the origin and 58 - 10 = 48 as the offset of the front area.
    root.on_layout([edges](const QRectF& bounds, gui::Window&, runtime::App&) {
            edges->first = static_cast<float>(bounds.left());
        })
        .on_mouse_move([edges](const gui::MouseMoveEvent& event, gui::Window&, runtime::App& a) {
            follow_sidebar_drag(event.pressed == gui::MouseButton::Left, static_cast<float>(event.position.x()),
                                edges->first, edges->second - edges->first, a);
        })
        .on_mouse_up([](const gui::MouseUpEvent&, gui::Window&, runtime::App& a) {
            // Letting go of the button anywhere in the window ends the drag by putting back an
            // empty SidebarDrag. The global is left alone when there is none, so an ordinary click
            // does not create it.
            if (a.has_global<SidebarDrag>()) a.set_global(SidebarDrag{});
        });
    // The window manager draws the frame, so its title names the view.
    if (std::string title = frame_title(*this); title != shown_title) {
        // Set only when the text differs from the last one given to the window, since render runs
        // on every redraw.
        window.set_title(QString::fromStdString(title));
        shown_title = std::move(title);
    }
    // The backdrop is published before the views in front read it.
    const bridge::WindowBackdrop backdrop = bridge::backdrop_of(*this, app);
    bridge::publish_backdrop(app, backdrop);
    for (gui::Element& layer : bridge::backdrop_layers(backdrop)) root.child(std::move(layer));
    root.child(render_title_bar(*this, cx.weak_entity(), window, app));
    gui::Element middle = gui::div().id("workspace-middle").flex_row().flex_1().min_h(gui::px(0)).w_full();
    // The rail and the status bar show the same counts: they are counted once.
    const AttentionCounts counts = attention_counts(*this, app);
    middle.child(render_rail(*this, cx.weak_entity(), counts.needs_you, window, app));
    gui::Element front_area = gui::div()
                                  .id("workspace-front")
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .h_full()
                                  .on_layout([edges](const QRectF& bounds, gui::Window&, runtime::App&) {
                                      edges->second = static_cast<float>(bounds.left());
                                  });
    root.on_modifiers_changed(
        [self = cx.weak_entity()](const gui::ModifiersChangedEvent& e, gui::Window& window, runtime::App& app) {
            (void)self.update(
                app, [&](Workspace& w, runtime::Context<Workspace>& wcx) { on_switcher_modifiers(e, w, window, wcx); });
        });
    // Each branch tests both the kind of view and that there is something to draw, so a view that
    // is chosen but absent falls through to the Bridge at the end. This also covers a workspace in
    // front whose screen has not been made.
    if (auto screen = front_screen()) {
        front_area.child(gui::view(screen));
    } else if (front.kind == FrontView::Kind::GitHub && github_screen) {
        front_area.child(gui::view(*github_screen));
    } else if (front.kind == FrontView::Kind::Workspaces) {
        front_area.child(workspaces_page(window, app));
    } else if (const auto* own = app.try_global<ArtifactsFront>();
               front.kind == FrontView::Kind::Artifacts && own && own->render) {
        front_area.child(bridge::backdrop_surface(window, app).child(own->render(window, app)).render(window, app));
    } else if (auto named = views.find(front.id); front.kind == FrontView::Kind::Named && named != views.end()) {
        front_area.child(bridge::backdrop_surface(window, app).child(any_view(named->second)).render(window, app));
    } else {
        // The Bridge, also whenever the chosen view is missing.
        front_area.child(bridge::bridge_view(*this, window, cx));
    }
    middle.child(std::move(front_area));
    root.child(std::move(middle));
    root.child(render_status_bar(*this, counts, window, app));
    return root;
}

}  // namespace workspace

namespace workspace {

namespace {

// The handle is borrowed from the AppState global and is null while that global is not set;
// callers must check before use.
const store::StoreHandle* store_of(const runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    return state ? &state->store() : nullptr;
}

// Saves what to put in front the next time. Every view other than a workspace is written as
// "bridge", the GitHub view and named views included. The id of the last workspace is written only
// while one is in front, so a visit to the Bridge leaves the saved id as it was.
void save_front_choice(runtime::App& app, const Workspace& w) {
    const store::StoreHandle* store = store_of(app);
    if (!store) return;
    const bool workspace_in_front = w.front.kind == FrontView::Kind::Workspace;
    std::optional<std::int64_t> last;
    if (workspace_in_front) last = w.current;
    // Each key on its own: a retry under a lock never puts back an older choice.
    keep_setting_string(app, *store, front_view_key, workspace_in_front ? "workspace" : "bridge");
    if (last) keep_setting(app, *store, "workspace.last_project", base::Json(*last));
}

}  // namespace

// Reads the projects, keeps those that are workspaces, sorts them by falling id and then holds
// their folders. A failed read is logged and returned with context; a folder that cannot be held
// does not fail the load.
base::Result<std::vector<store::Project>> load_workspace_list(const store::StoreHandle& store) {
    auto projects = store::list_projects(store);
    if (!projects) {
        // Logged before the error is moved into the returned one.
        QM_WARN("loading workspaces failed: {}", projects.error().with_causes());
        return base::fail(std::move(projects).error().context("reading the workspaces"));
    }
    keep_workspace_projects(*projects);
    sort_workspace_list(*projects);
    for (const store::Project& project : *projects) {
        hold_workspace_folders(project);
        hold_lane_folders_of(store, project.id);
    }
    return std::move(*projects);
}

// Tries to hold every folder of the project. Failure is only noted in the debug log, so callers
// learn nothing of it and must not count on a folder being held.
void hold_workspace_folders(const store::Project& project) {
    for (const std::filesystem::path& folder : project.all_folders()) {
        // The folder is captured by copy because the closure may run later on a drive's thread,
        // when the loop and the project are gone.
        auto hold = [folder] {
            if (auto held = platform::Root::hold(platform::NamedFolder::user_named(folder)); !held)
                QM_DEBUG("not holding the folder {}: {}", folder.string(), held.error().message());
        };
        // A drive's folder is held on the drive's own thread, which a mount
        // that does not answer holds alone; before there is one it is left
        // unheld, and opened where it is used.
        if (platform::drive_at(folder)) {
            // Once held, it is not asked for again.
            if (!platform::Root::held(folder)) (void)remote::post_on_drive_lane(folder, std::move(hold));
            continue;
        }
        hold();
    }
}

// Shows a workspace on the user's request, keeping to one window for each workspace: if another
// window already shows it, that window is activated and this one stays as it is. An id that is not
// listed here does nothing. Callers that go on to use the screen must check `current` afterwards,
// as nothing is returned.
void switch_to_workspace(Workspace& w, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    if (auto other = Windows::window_showing(app, id, window.id())) {
        // Put off until the current update is over, because it updates another window's root view.
        // That window may close in the meantime, so it is looked up again by id, and
        // update_in_window does nothing when it has gone.
        cx.defer([other = *other, id](runtime::App& app) {
            if (gui::Window* win = find_window(app, other)) win->activate();
            (void)update_in_window(app, other, [id](Workspace& ow, gui::Window& win, runtime::Context<Workspace>& ocx) {
                ow.show_workspace(id, win, ocx);
                ow.focus_front_view(win, ocx.app());
            });
        });
        return;
    }
    if (!w.is_listed(id)) return;
    w.show_workspace(id, window, cx);
    // The switcher lists the most recently opened workspaces first.
    if (const store::StoreHandle* store = store_of(app)) {
        // The list in memory is stamped at once, so the switcher need not wait for the background
        // write that follows. A negative time from the store is not used as a stamp.
        if (const std::int64_t now = store->now_ms(); now >= 0)
            if (auto it = std::ranges::find(w.workspaces, id, &store::Project::id); it != w.workspaces.end())
                it->last_opened_at = now;
        store::write_in_background(app, *store, "stamping the workspace as opened",
                                   [id](const store::StoreHandle& s) { return store::touch_project(s, id); });
    }
    // From here on, window_showing leads other windows that ask for this workspace to this one.
    Windows::set_shown(app, id, window.id());
    save_front_choice(app, w);
}

namespace {

std::vector<github_view::WorkspaceFolders> github_workspaces(const Workspace& w) {
    std::vector<github_view::WorkspaceFolders> listed;
    for (const store::Project& project : w.workspaces) listed.push_back({project.name, project.user_folders()});
    return listed;
}

// Compares pair by pair, so order counts: the same workspaces listed in another order are a
// change, as is a new name or folder.
bool same_workspaces(const std::vector<github_view::WorkspaceFolders>& a,
                     const std::vector<github_view::WorkspaceFolders>& b) {
    return std::ranges::equal(a, b,
                              [](const auto& x, const auto& y) { return x.name == y.name && x.folders == y.folders; });
}

}  // namespace

// Makes the GitHub page, its chats and the screen that joins them, once for each root view; later
// calls return true at once. False means that there is no store. It does not bring the view to the
// front.
bool make_github_view(Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const store::StoreHandle* store = store_of(app);
    if (!store) return false;
    if (w.github_view) return true;
    install_review_chats(app, window.id());
    auto model = github_view::GithubView::create(app, *store, {github_workspaces(w)});
    w.github_view = github_view::GithubPage::create(
        app, model, [](github_view::SettingsPage page, gui::Window& win, runtime::App& a) {
            open_settings(page == github_view::SettingsPage::Storage ? SettingsStart::Storage : SettingsStart::GitHub,
                          std::nullopt, win, a);
        });
    auto chats = PullChats::create(app, model, *store, window.id());
    // The chats start with the sidebar state the root view already has, so a collapsed sidebar
    // stays collapsed when the view is first made.
    chats.update(app, [&](PullChats& c, PullChats::Cx& ccx) { c.set_sidebar_shown(!w.sidebar_collapsed, ccx); });
    w.github_screen = GithubScreen::create(app, *w.github_view, std::move(chats));
    return true;
}

// Brings the GitHub view to the front, making it if needed. An existing view is first given the
// present workspaces and refreshed when that is due. Without a store it shows a notice and the
// front does not change.
void show_github_view(Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const store::StoreHandle* store = store_of(app);
    if (!store) {
        show_notice(window, "github-view", "The GitHub view needs the program's store, which is not open.");
        return;
    }
    std::vector<github_view::WorkspaceFolders> listed = github_workspaces(w);
    if (!w.github_view) {
        (void)make_github_view(w, window, cx);
    } else {
        const auto model = w.github_view->read(app).model;
        model.update(app, [&](github_view::GithubView& v, runtime::Context<github_view::GithubView>& mcx) {
            // Stale when it has not been refreshed yet or at least 120 seconds ago: after 119
            // seconds an unchanged view is shown as it is, after 120 it is read again.
            const bool stale =
                !v.refreshed_at || mcx.app().clock().now() - *v.refreshed_at >= std::chrono::seconds(120);
            // Must be worked out before the next line, which overwrites the old workspaces and
            // moves from `listed`. A changed set of accounts counts too. While a load is running
            // the new workspaces are still taken over, but no second refresh is started.
            const bool changed = !same_workspaces(v.workspaces, listed) || v.accounts != github::load_accounts(v.store);
            v.workspaces = std::move(listed);
            if (!v.loading && (stale || changed)) v.refresh(mcx);
        });
    }
    show_front_view(w, FrontView::github(), window, cx);
}

// The way to change the front on the user's behalf: bring_to_front decides whether the view may
// come forward, and only a real change is saved and moves the focus. Asking for the view already
// in front therefore leaves the focus where it is.
void show_front_view(Workspace& w, FrontView view, gui::Window& window, runtime::Context<Workspace>& cx) {
    const FrontView before = w.front;
    w.bring_to_front(std::move(view), window, cx);
    if (w.front == before) return;
    // bring_to_front does not make screens, so a current workspace without one gets it here;
    // otherwise render would draw the Bridge in its place.
    if (w.front.kind == FrontView::Kind::Workspace && w.current && !w.screens.contains(*w.current)) {
        w.show_workspace(*w.current, window, cx);
    }
    save_front_choice(cx.app(), w);
    w.focus_front_view(window, cx.app());
}

// Opens a chat, at a given message when there is one, in the window that shows its workspace. If
// that is another window, the same call is repeated there; window_showing leaves out the asking
// window, so the repeated call goes on to open the chat instead of passing it on again.
void Workspace::open_chat_of_workspace(std::int64_t workspace_id, std::int64_t chat_id, gui::Window& window,
                                       runtime::Context<Workspace>& cx, std::optional<std::int64_t> message_id) {
    runtime::App& app = cx;
    if (auto other = Windows::window_showing(app, workspace_id, window.id())) {
        cx.defer([other = *other, workspace_id, chat_id, message_id](runtime::App& app) {
            if (gui::Window* win = find_window(app, other)) win->activate();
            (void)update_in_window(app, other, [&](Workspace& ow, gui::Window& win, runtime::Context<Workspace>& ocx) {
                ow.open_chat_of_workspace(workspace_id, chat_id, win, ocx, message_id);
            });
        });
        return;
    }
    if (!is_listed(workspace_id)) {
        // A chat about a pull request belongs to no workspace: the GitHub
        // view shows it.
        const store::StoreHandle* store = store_of(app);
        // Without a store the result holds no project, so the test below fails and nothing is
        // opened. The same goes for a failed read, an unknown id and a project of any kind but
        // Github.
        auto project = store ? store::get_project(*store, workspace_id) : base::Result<std::optional<store::Project>>{};
        if (project && *project && (*project)->kind == store::ProjectKind::Github)
            open_chat_session(*this, chat_id, window, cx);
        return;
    }
    switch_to_workspace(*this, workspace_id, window, cx);
    // switch_to_workspace can return without switching, and the chat must not be opened in a
    // screen that is not in front.
    if (current != workspace_id) return;
    if (auto it = screens.find(workspace_id); it != screens.end())
        it->second.update(app, [&](WorkspaceScreen& s, auto& scx) {
            if (message_id)
                show_message(s, chat_id, *message_id, scx);
            else
                s.open_session(chat_id, scx);
        });
}

// Switches to the workspace and shows the agent's pane in its screen. When the workspace did not
// become current in this window, it stops before touching any screen.
void Workspace::show_terminal_agent(std::int64_t workspace_id, const std::string& pane, gui::Window& window,
                                    runtime::Context<Workspace>& cx) {
    switch_to_workspace(*this, workspace_id, window, cx);
    if (current != workspace_id) return;
    if (auto it = screens.find(workspace_id); it != screens.end()) {
        it->second.update(cx.app(), [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
            // The namespace is spelled out because the member function of the same name hides the
            // free one that does the work on the screen.
            workspace::show_terminal_agent(s, pane, false, window, scx);
        });
    }
}

// The root takes the focus first, so the window's key bindings work even when no chat is open; an
// open chat in the GitHub view may then take it over.
void Workspace::focus_front_view(gui::Window& window, runtime::App& app) {
    // The screens take the focus themselves once they have a chat to focus;
    // the GitHub view's chat takes it when one is open.
    focus.focus(window);
    if (front.kind == FrontView::Kind::GitHub && github_screen)
        (void)github_screen->read(app).chats.update(app,
                                                    [](PullChats& c, PullChats::Cx& ccx) { return c.focus_chat(ccx); });
}

// Runs at each tick. The workspaces are refreshed every time, the inbox count only when tick_count
// leaves 1 after division by 5, as at 1, 6 and 11.
void Workspace::refresh(gui::Window&, runtime::Context<Workspace>& cx) {
    refresh_workspaces(*this, cx);
    // The title bar's inbox count; the lists are read every fifth time, as
    // the chat lists are.
    if (tick_count % 5 != 1) return;
    // The inbox reads its lists again at each tick of the schedules, which
    // also announces the reminders that came due; its count follows it.
    if (inbox_view) return;
    const store::StoreHandle* store = store_of(cx.app());
    if (!store) return;
    const InboxLists lists = load_inbox_lists(*store, store->now_ms());
    // The count is the due items plus the finished runs, so 2 and 3 give 5. A redraw is asked for
    // only when the sum differs from the last one.
    const std::uint64_t items = lists.due.size() + lists.finished_runs.size();
    if (items == inbox_items) return;
    inbox_items = items;
    cx.notify();
}

// The chats of a workspace from the best source there is: its screen when one exists, else the
// list kept in `chat_lists`, else one shared empty list. Callers can thus show a workspace that
// has not been opened without making its screen.
ChatList Workspace::screen_of(std::int64_t id, const runtime::App& app) const {
    if (auto it = screens.find(id); it != screens.end() && it->second) return it->second.read(app).sessions;
    if (auto it = chat_lists.find(id); it != chat_lists.end() && it->second) return it->second;
    static const ChatList none = std::make_shared<const std::vector<store::Session>>();
    return none;
}

}  // namespace workspace
