/*
 * Draws the list that switches a window between workspaces and turns clicks and keys in it into
 * commands. A draw reads the root view through the weak `owner`, filters its workspaces by the
 * typed query, and builds a row for each match, with a menu or colour swatches under the unfolded
 * one. Handlers outlive the draw, so they carry a weak handle and plain values instead of
 * references to the projects. They change `selected`, `menu_for` and `choosing_colour`, then
 * notify, and the next draw shows the result. Commands meant for one workspace close the switcher
 * first, bring that workspace to the front, and only then dispatch the action.
 */
#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/keys/keystroke.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/home_path.h"
#include "ui/tip.h"
#include "workspace/app_state.h"
#include "workspace/chrome/rail.h"
#include "workspace/chrome/workspace_colour.h"
#include "workspace/operations/list_operations.h"
#include "workspace/operations/tasks.h"
#include "workspace/root/actions.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/root/workspace_switcher.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

using SwitcherCx = runtime::Context<WorkspaceSwitcher>;

// The longest path label shown whole, in characters and not bytes: 44 still fits, 45 is shortened.
constexpr std::size_t folder_label_limit = 44;

// Counts the characters of UTF-8 text by skipping continuation bytes, whose top two bits are 10.
// "é" is the bytes C3 A9: C3 counts and A9 does not, so the result is 1 where size() gives 2.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The menu's actions act on the workspace in front, so the entry's
// workspace comes to the front first; one that did not come (another
// window shows it) gets no action.
void switch_then(WorkspaceSwitcher& switcher, std::int64_t id, gui::AnyAction action, gui::Window& window,
                 SwitcherCx& cx) {
    close_switcher(switcher, cx.app());
    // The work waits until the current update is over. By then the switcher and this window
    // reference may be gone, so the closure keeps the window's id and looks the window up again.
    cx.defer([window_id = window.id(), id, action = std::move(action)](runtime::App& app) {
        // Stays false when the window has closed in the meantime and the update never runs, so the
        // action is dropped in that case too.
        bool in_front = false;
        (void)update_in_window(app, window_id, [&](Workspace& w, gui::Window& win, runtime::Context<Workspace>& wcx) {
            switch_to_workspace(w, id, win, wcx);
            // Both parts are needed: `current` can still name this workspace while another kind of
            // view stands in front.
            in_front = w.front.kind == FrontView::Kind::Workspace && w.current == id;
        });
        if (!in_front) return;
        // Dispatched after the root view's update has returned, so a handler that updates the root
        // view does not run inside that update. The window is looked up afresh because the switch
        // ran in between.
        if (gui::Window* win = find_window(app, window_id)) win->dispatch_action(action);
    });
}

// Folds the menu of `id` if it is open, else opens it there. As `menu_for` holds a single id,
// opening one menu closes the other: with 7 open, toggling 9 leaves 9, and toggling 9 again leaves
// none. It does not notify; the callers do.
void toggle_menu(WorkspaceSwitcher& s, std::int64_t id) {
    s.menu_for = s.menu_for == id ? std::nullopt : std::optional<std::int64_t>(id);
    // The flag is shared by all entries, so without this reset a newly opened menu could start on
    // the swatches left open in another one.
    s.choosing_colour = false;
}

// Builds the buttons under an unfolded row. All but "Colour" go through switch_then, because their
// actions name no workspace and would otherwise hit whichever one is in front.
gui::Element entry_menu(const store::Project& workspace, const runtime::WeakEntity<WorkspaceSwitcher>& self,
                        gui::Window& window, runtime::App& app) {
    const std::int64_t id = workspace.id;
    const std::string suffix = std::to_string(id);
    gui::Element row = gui::div()
                           .id("workspace-menu-" + suffix)
                           .flex_row()
                           .flex_wrap()
                           .items_center()
                           .pl(gui::rem(2.375f))
                           .pr(gui::rem(0.5f))
                           .pb(gui::rem(0.375f))
                           .gap(gui::rem(0.125f));
    // `make` is a plain function pointer, so the lambdas passed here must capture nothing. The
    // action is built at the click, not at each draw.
    const auto action_row = [&](const char* key, const char* label, const char* icon, gui::AnyAction (*make)()) {
        return kit::button(window, fmt::format("workspace-{}-{}", key, id))
            .label(label)
            .icon(QString::fromLatin1(icon))
            .xsmall()
            .ghost()
            .on_click([self, id, make](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                (void)self.update(a,
                                  [&](WorkspaceSwitcher& s, SwitcherCx& scx) { switch_then(s, id, make(), w, scx); });
            })
            .build();
    };
    row.child(kit::button(window, "workspace-chat-" + suffix)
                  .label("New chat")
                  .icon(QStringLiteral("icons/square-pen.svg"))
                  .xsmall()
                  .ghost()
                  .on_click([self, id](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                      (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) {
                          switch_then(s, id, gui::AnyAction(NewSession{}), w, scx);
                      });
                  })
                  .build());
    row.child(action_row("task", "New task", "icons/git-branch.svg", [] { return gui::AnyAction(NewTask{}); }));
    // Read only for the one unfolded menu, not for every row of every frame.
    if (const auto* state = app.try_global<AppState>(); state && task_for_workspace(state->store(), id))
        row.child(action_row("finish", "Finish task", "icons/check.svg", [] { return gui::AnyAction(FinishTask{}); }));
    row.child(action_row("folder", "Add a folder", "icons/folder-plus.svg",
                         [] { return gui::AnyAction(AddFolderToWorkspace{}); }));
    row.child(action_row("rename", "Rename", "icons/pencil.svg", [] { return gui::AnyAction(RenameWorkspace{}); }));
    row.child(action_row("window", "New window", "icons/external-link.svg",
                         [] { return gui::AnyAction(OpenInNewWindow{}); }));
    // The one button that keeps the switcher open and switches nothing: it sets a flag, and the
    // next draw puts the swatches in this menu's place.
    row.child(kit::button(window, "workspace-colour-" + suffix)
                  .label("Colour")
                  .icon(QStringLiteral("icons/palette.svg"))
                  .xsmall()
                  .ghost()
                  .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                      (void)self.update(a, [](WorkspaceSwitcher& s, SwitcherCx& scx) {
                          s.choosing_colour = true;
                          scx.notify();
                      });
                  })
                  .build());
    // Removal also brings the workspace to the front first. If that fails, nothing is dispatched,
    // so the workspace that happens to be in front is not removed by mistake.
    row.child(kit::button(window, fmt::format("workspace-remove-{}", id))
                  .label("Remove")
                  .icon(QStringLiteral("icons/trash.svg"))
                  .xsmall()
                  .ghost()
                  .tooltip("Remove from Quillmarch (its folders stay)")
                  .on_click([self, id](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                      (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) {
                          switch_then(s, id, gui::AnyAction(RemoveWorkspace{}), w, scx);
                      });
                  })
                  .build());
    return row;
}

// Builds one round swatch per entry of WORKSPACE_COLOURS. The index in that table is what gets
// saved, so reordering the table would change the colour of workspaces already saved.
gui::Element colour_swatches(const store::Project& workspace, const runtime::WeakEntity<WorkspaceSwitcher>& self,
                             const runtime::App& app) {
    const std::int64_t id = workspace.id;
    const std::size_t chosen = colour_index(workspace);
    const theme::AppliedTheme& theme = kit::active_theme(app);
    gui::Element row = gui::div()
                           .id("workspace-swatches-" + std::to_string(id))
                           .flex_row()
                           .flex_wrap()
                           .items_center()
                           .pl(gui::rem(2.625f))
                           .pr(gui::rem(0.5f))
                           .pb(gui::rem(0.375f))
                           .gap(gui::rem(0.375f));
    for (std::size_t i = 0; i < WORKSPACE_COLOURS.size(); ++i) {
        // A copy with the candidate index goes through the same workspace_colour call as the row's
        // badge, so a swatch shows what the badge will look like under the active theme.
        store::Project coloured = workspace;
        coloured.color = static_cast<std::uint8_t>(i);
        // The swatch id holds no workspace id; that is enough because one menu at most is
        // unfolded. The border is 2 wide on every swatch and merely transparent on those not
        // chosen, so the choice does not shift the row.
        row.child(gui::div()
                      .id("workspace-swatch-" + std::to_string(i))
                      .size(gui::rem(1.125f))
                      .rounded(gui::px(9999))
                      .bg(kit::qcolor(workspace_colour(coloured, theme)))
                      .border(2)
                      .border_color(i == chosen ? kit::color(app, "foreground") : QColor(Qt::transparent))
                      .cursor_pointer()
                      .tooltip(std::string(WORKSPACE_COLOURS[i].name))
                      .on_click([self, id, i](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                          (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) {
                              // A root view gone saves nothing; the choice still closes.
                              (void)s.owner.update(scx.app(), [&](Workspace& w, runtime::Context<Workspace>& wcx) {
                                  set_workspace_colour(w, id, static_cast<std::uint8_t>(i), wcx);
                              });
                              // `menu_for` stays set, so the entry returns to its menu buttons
                              // instead of folding up.
                              s.choosing_colour = false;
                              scx.notify();
                          });
                      }));
    }
    return row;
}

// Builds a command below the list that concerns no listed workspace, so it skips switch_then: the
// click closes the switcher and dispatches straight to the window.
gui::Element foot_row(std::string id, const char* icon, std::string label, gui::AnyAction (*make)(),
                      const runtime::WeakEntity<WorkspaceSwitcher>& self, const runtime::App& app) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .h(gui::rem(2))
        .px(gui::rem(0.5f))
        .gap(gui::rem(0.625f))
        .text_sm()
        .rounded(gui::px(kit::active_theme(app).radius))
        .cursor_pointer()
        .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
        .on_click([self, make](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            (void)self.update(a, [&](WorkspaceSwitcher& s) { close_switcher(s, a); });
            // Runs after the switcher's update has ended, and also when the switcher is already
            // gone, since the result of that update is ignored.
            w.dispatch_action(make());
        })
        .child(gui::div()
                   .flex_row()
                   .justify_center()
                   .w(gui::rem(1.5f))
                   .flex_none()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::svg(QString::fromLatin1(icon)).size(gui::rem(1))))
        .child(std::move(label));
}

}  // namespace

// The folders a row speaks of. For the kind Empty it takes the `folders` list alone, so such a
// workspace with nothing in it reads "No folders".
std::vector<fs::path> work_folders(const store::Project& project) {
    if (project.kind == store::ProjectKind::Empty) return project.folders;
    return project.all_folders();
}

// Gives the path as home_path_label writes it when that fits the limit, else an ellipsis and the
// last two names: a label of 53 characters ending in "/mountains/originals" becomes
// "…/mountains/originals". Two long names can still exceed the limit; the row then truncates the
// text.
std::string folder_path_label(const fs::path& path) {
    std::string text = ui::home_path_label(path);
    if (scalar_count(text) <= folder_label_limit) return text;
    std::vector<std::string> names;
    for (const fs::path& part : path) {
        const std::string name = part.native();
        // A path's parts include the root "/" and, after a trailing slash, an empty one. Skipping
        // them keeps the last two entries real folder names.
        if (name.empty() || name == "/" || name == "." || name == "..") continue;
        names.push_back(base::lossy_utf8(name));
    }
    std::string out = "\u2026/";
    // With one name the result is "…/name", and with none just "…/"; the size checks keep the
    // index from wrapping below zero.
    if (names.size() >= 2) out += names[names.size() - 2] + "/";
    if (!names.empty()) out += names.back();
    return out;
}

// Makes the row's second line and its tooltip. Three folders give the first one's label followed
// by " and 2 more", with all three in the tooltip, one per line.
FolderLine folder_line(const std::vector<fs::path>& folders) {
    if (folders.empty()) return {"No folders", std::nullopt};
    FolderLine line;
    line.text = folder_path_label(folders.front());
    if (folders.size() > 1) line.text = fmt::format("{} and {} more", line.text, folders.size() - 1);
    // A single folder shown in full needs no tooltip. If its label was shortened the texts differ,
    // and the tooltip gives the whole path.
    if (folders.size() == 1 && ui::home_path_label(folders.front()) == line.text) return line;
    std::string tip;
    for (const fs::path& folder : folders) {
        if (!tip.empty()) tip += '\n';
        tip += ui::home_path_label(folder);
    }
    line.tooltip = std::move(tip);
    return line;
}

// Builds one entry: the row itself and, when unfolded, the menu or swatches below it. `facts` is
// worked out by the caller for this draw, including the row's position in the filtered list.
gui::Element switcher_entry(const WorkspaceSwitcher& switcher, const store::Project& workspace, EntryFacts facts,
                            const ActivitySummary& activity, const runtime::WeakEntity<WorkspaceSwitcher>& self,
                            gui::Window& window, runtime::App& app) {
    const std::int64_t id = workspace.id;
    const std::string group = "workspace-row-" + std::to_string(id);
    // An empty `menu_for` equals no id, so every entry is then folded.
    const bool unfolded = switcher.menu_for == id;
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor hover_bg = kit::color(app, "list.hover.background");
    const float radius = kit::active_theme(app).radius;

    gui::Element name_line = gui::div().flex_row().items_center().gap(gui::rem(0.375f)).min_w(gui::px(0));
    name_line.child(gui::div()
                        .min_w(gui::px(0))
                        .truncate()
                        .text_sm()
                        .when(facts.is_current, [](gui::Element& e) { e.font_medium(); })
                        .child(workspace.name));
    if (auto colour = activity_colour(activity, app))
        name_line.child(gui::div()
                            .id("workspace-dot-" + std::to_string(id))
                            .size(gui::rem(0.4375f))
                            .rounded_full()
                            .flex_none()
                            .bg(*colour));
    const FolderLine folders = folder_line(work_folders(workspace));
    gui::Element place = gui::div()
                             .id("workspace-place-" + std::to_string(id))
                             .min_w(gui::px(0))
                             .truncate()
                             .text_xs()
                             .text_color(muted)
                             .child(folders.text);
    if (folders.tooltip) place.tooltip(ui::text_tooltip(*folders.tooltip));

    gui::Element more = kit::icon_button(window, "workspace-more-" + std::to_string(id), "icons/ellipsis.svg")
                            .xsmall()
                            .ghost()
                            .tooltip("What can be done with this workspace")
                            .on_click([self, id](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                                // The row under the button does not open the workspace.
                                w.stop_propagation();
                                (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) {
                                    toggle_menu(s, id);
                                    scx.notify();
                                });
                            })
                            .build()
                            .label("Workspace actions");
    gui::Element more_box = gui::div().flex_none().child(std::move(more));
    // The button is hidden by opacity, not left out, so it keeps its place and the row does not
    // shift on hover. On the unfolded entry it stays visible, as the way to fold it again.
    if (!unfolded) more_box.opacity(0).group_hover(group, gui::paint().opacity_of(1));

    gui::Element row =
        gui::div()
            .id("switch-workspace-" + std::to_string(id))
            .group(group)
            .flex_row()
            .items_center()
            .h(gui::rem(2.75f))
            .px(gui::rem(0.5f))
            .gap(gui::rem(0.625f))
            .rounded(gui::px(radius))
            .cursor_pointer()
            .hover(gui::paint().bg(hover_bg))
            .on_click([self, id](const gui::ClickEvent& event, gui::Window& w, runtime::App& a) {
                // Other buttons are ignored here; the right one is handled on mouse down below,
                // and must not open the workspace as well.
                if (event.button != gui::MouseButton::Left) return;
                (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) { open_from_switcher(s, id, w, scx); });
            })
            .on_mouse_down(
                [self, id, position = facts.position](const gui::MouseDownEvent& event, gui::Window&, runtime::App& a) {
                    if (event.button != gui::MouseButton::Right) return;
                    (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) {
                        toggle_menu(s, id);
                        // Moves the keyboard highlight to the row whose menu was toggled.
                        // `position` indexes the filtered list as it was drawn.
                        s.selected = position;
                        scx.notify();
                    });
                })
            .child(workspace_badge(workspace.name, workspace_colour(workspace, kit::active_theme(app)),
                                   facts.is_current, 24, app))
            .child(
                gui::div().flex_col().flex_1().min_w(gui::px(0)).child(std::move(name_line)).child(std::move(place)));
    if (facts.is_previous) row.child(gui::div().flex_none().text_xs().text_color(muted).child("Ctrl+Tab"));
    if (facts.is_current)
        row.child(gui::svg(QStringLiteral("icons/check.svg")).size(gui::rem(1)).flex_none().text_color(muted));
    row.child(std::move(more_box));

    gui::Element entry = gui::div().id("workspace-entry-" + std::to_string(id)).flex_col().rounded(gui::px(radius));
    // The background lies on the entry, not the row, so it also covers the unfolded part.
    if (facts.is_selected || unfolded) entry.bg(hover_bg);
    entry.child(std::move(row));
    if (unfolded)
        entry.child(switcher.choosing_colour ? colour_swatches(workspace, self, app)
                                             : entry_menu(workspace, self, window, app));
    return entry;
}

gui::Element WorkspaceSwitcher::render(gui::Window& window, runtime::Context<WorkspaceSwitcher>& cx) {
    runtime::App& app = cx;
    auto root_entity = owner.upgrade();
    // Without its root view there is nothing to list, so an empty element with the usual id takes
    // the list's place.
    if (!root_entity) return gui::div().id("workspace-switcher-list");
    const Workspace& root = root_entity.read(app);
    auto self = cx.weak_entity();
    search.on_event([self](gui::TextInputEvent event, const std::string& text, gui::Window& w, runtime::App& a) {
        (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) {
            if (event == gui::TextInputEvent::Changed) s.set_query(text, scx);
            if (event == gui::TextInputEvent::Submitted) confirm_switcher(s, w, scx);
        });
    });
    // The pointers are used within this draw only; handlers get the project's id instead.
    const std::vector<const store::Project*> rows = filtered_workspaces(root, query);
    const std::size_t n = rows.size();
    std::optional<std::size_t> highlighted;
    // Filtering can leave `selected` past the end: 5 with three rows highlights row 2. With no
    // rows it becomes 0, which the loop never reaches. The stored value is not changed here.
    if (selected) highlighted = std::min(*selected, n == 0 ? 0 : n - 1);
    const std::optional<std::int64_t> previous = previous_workspace_target(root);

    // Nine folded rows fit: 9 × 2.75 rem plus eight gaps of 0.125 make 25.75. A tenth brings it to
    // 28.625, above the 26.25 limit, and the list scrolls.
    gui::Element list = gui::div()
                            .id("workspace-switcher-rows")
                            .flex_col()
                            .gap(gui::rem(0.125f))
                            .max_h(gui::rem(26.25f))
                            .overflow_y_scroll();
    for (std::size_t i = 0; i < n; ++i) {
        const store::Project& project = *rows[i];
        const auto activity = root.activity.find(project.id);
        const EntryFacts facts{
            .position = i,
            .is_current = root.front.kind == FrontView::Kind::Workspace && root.current == project.id,
            .is_previous = previous == project.id,
            .is_selected = highlighted == i,
        };
        // A workspace without an entry in `activity` gets a default summary.
        list.child(switcher_entry(*this, project, facts,
                                  activity == root.activity.end() ? ActivitySummary{} : activity->second, self, window,
                                  app));
    }
    if (n == 0)
        list.child(gui::div()
                       .id("workspace-switcher-empty")
                       .text_sm()
                       .text_color(kit::color(app, "muted.foreground"))
                       .p(gui::rem(0.5f))
                       .child(std::string(switcher_empty_text(query))));

    return gui::div()
        .id("workspace-switcher-list")
        .flex_col()
        .w(gui::rem(23.75f))
        .gap(gui::rem(0.25f))
        // Before the field's own moves, so that its caret stays where it is.
        .capture_action<gui::MoveDown>([self](const gui::MoveDown&, gui::Window& w, runtime::App& a) {
            // Stays false if the switcher is gone or move_selection declines the key, which then
            // goes on to the search field.
            bool taken = false;
            (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) { taken = s.move_selection("down", scx); });
            if (taken) w.stop_propagation();
        })
        .capture_action<gui::MoveUp>([self](const gui::MoveUp&, gui::Window& w, runtime::App& a) {
            bool taken = false;
            (void)self.update(a, [&](WorkspaceSwitcher& s, SwitcherCx& scx) { taken = s.move_selection("up", scx); });
            if (taken) w.stop_propagation();
        })
        .capture_action<gui::Escape>([self](const gui::Escape&, gui::Window& w, runtime::App& a) {
            (void)self.update(a, [&](WorkspaceSwitcher& s) { close_switcher(s, a); });
            // Stopped in every case, so that Escape closes the switcher and does not reach the
            // search field as well.
            w.stop_propagation();
        })
        .child(kit::text_field(window, "workspace-switcher-search", search).prefix_icon("icons/search.svg"))
        .child(std::move(list))
        .child(gui::div().h(gui::px(1)).w_full().bg(kit::color(app, "border")))
        .child(foot_row(
            "switcher-open-folder", "icons/folder-open.svg", "Open a folder\u2026",
            [] { return gui::AnyAction(AddProject{}); }, self, app))
        .child(foot_row(
            "switcher-new-workspace", "icons/square-pen.svg", "New workspace without folders",
            [] { return gui::AnyAction(NewWorkspace{}); }, self, app));
}

}  // namespace workspace
