/*
 * Builds the rail afresh from the root view each time it is drawn. render_rail reads the names
 * setting, the review count and the workspaces' activity, describes each button as a RailItem and
 * lets rail_item draw it; clicks and context menus are then wrapped around the finished element.
 * Clicks on views and workspaces reach the root through a weak handle, while the two buttons at
 * the foot dispatch actions through the window. A workspace's dot goes from an ActivitySummary
 * through activity_colour to rail_dot, and counts go through rail_count_badge.
 */
#include "workspace/chrome/rail.h"

#include <fmt/format.h>

#include "github_view/github_page.h"
#include "gui/window.h"
#include "kit/theme.h"
#include "theme/preferences.h"
#include "ui/tip.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/chrome/status_bar.h"
#include "workspace/root/actions.h"
#include "workspace/root/workspace.h"
#include "workspace/root/workspace_switcher.h"

namespace workspace {

namespace {

// Without stored preferences the names are shown. rail_width in sidebar_edge.cpp applies the same
// rule, and the two must agree or the sidebar's drag is measured from the wrong place.
bool rail_names(const runtime::App& app) {
    const auto* preferences = app.try_global<theme::Preferences>();
    return !preferences || preferences->rail_names;
}

// Without a scratch_id no workspace counts as Chats, so the caller then skips none on that ground.
bool is_chats(const Workspace& root, std::int64_t id) { return root.scratch_id && *root.scratch_id == id; }

// Every listed workspace but Chats and, while it is in front, the one shown.
ActivitySummary others_activity(const Workspace& root) {
    ActivitySummary sum;
    // The sum stays all zero here, which activity_colour turns into no dot.
    if (root.workspaces.empty() || root.activity.empty()) return sum;
    const bool other_in_front = other_workspace_in_front(root);
    for (const store::Project& project : root.workspaces) {
        if (is_chats(root, project.id)) continue;
        // The current workspace is left out only while it is really in front. With the Bridge in
        // front, for example, it is still current but out of sight, so its activity belongs in the
        // dot.
        if (other_in_front && root.current == project.id) continue;
        auto it = root.activity.find(project.id);
        if (it == root.activity.end()) continue;
        // Counts are added and test flags are or-ed, so one workspace's flag is not lost among the
        // others: a failed run (1) in one and a finished run (2) in another give 3, which
        // activity_colour shows as failed.
        sum.running += it->second.running;
        sum.waiting += it->second.waiting;
        sum.marked += it->second.marked;
        sum.tests_flag |= it->second.tests_flag;
    }
    return sum;
}

// An empty list counts as true as well. Without a scratch_id a listed workspace cannot be Chats,
// so the answer is false before the ids are compared.
bool only_chats_exists(const Workspace& root) {
    if (root.workspaces.empty()) return true;
    if (!root.scratch_id) return false;
    return std::ranges::all_of(root.workspaces, [&](const store::Project& p) { return p.id == *root.scratch_id; });
}

// No colour gives no element at all, so the item's badge stays empty.
std::optional<gui::Element> dot_of(const ActivitySummary& activity, const runtime::App& app) {
    if (auto colour = activity_colour(activity, app)) return rail_dot(*colour);
    return std::nullopt;
}

// Adds the click that updates the root view. The handler lambda is not mutable, so on_click must
// be callable as const and keep no changing state of its own; what it captures must outlive the
// frame, as the click comes later.
template <class F>
gui::Element clicked(gui::Element item, const runtime::WeakEntity<Workspace>& self, F&& on_click) {
    return std::move(item).on_click([self, on_click = std::forward<F>(on_click)](
                                        const gui::ClickEvent& event, gui::Window& window, runtime::App& app) {
        // Other buttons are left alone; the right one belongs to the context menu that with_menu
        // puts around the same item.
        if (event.button != gui::MouseButton::Left) return;
        (void)self.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) { on_click(w, window, cx); });
    });
}

gui::Element with_menu(gui::Element item, const std::string& id, const runtime::WeakEntity<Workspace>& self,
                       std::int64_t workspace_id, gui::Window& window, runtime::App& app) {
    // The prefix keeps the menu's id apart from the id of the item it wraps. The workspace id is
    // captured by value, so the menu stays with the workspace the item was drawn for even if the
    // root's current one changes.
    return kit::context_menu(
        "context-menu-" + id, std::move(item),
        [self, workspace_id](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& cx) {
            return fill_workspace_menu(std::move(menu), self, workspace_id, cx.app());
        },
        window, app);
}

void bring(Workspace& w, FrontView view, gui::Window& window, runtime::Context<Workspace>& cx) {
    // The kind is read before the view is moved away. The GitHub view has its own way to the
    // front, the others share show_front_view.
    if (view.kind == FrontView::Kind::GitHub) {
        show_github_view(w, window, cx);
    } else {
        show_front_view(w, std::move(view), window, cx);
    }
    // Focus comes last because it goes to whatever view is in front at that moment; asked for
    // earlier, it would land in the view being left.
    w.focus_front_view(window, cx.app());
}

}  // namespace

std::optional<QColor> activity_colour(const ActivitySummary& a, const runtime::App& app) {
    const bool failed = (a.tests_flag & tests_failed_bit) != 0;
    const bool finished = a.marked > 0 || (a.tests_flag & tests_finished_bit) != 0;
    // The order of these tests is the rule. With waiting 0, marked 1, tests_flag 1 and running 2
    // the result is the danger colour: the failure hides both the finished work and the running
    // work.
    if (a.waiting > 0) return kit::color(app, "warning.background");
    if (failed) return kit::color(app, "danger.background");
    if (finished) return kit::color(app, "success.background");
    if (a.running > 0) return kit::color(app, "info.background");
    return std::nullopt;
}

// The settings item, with no tooltip of its own and the key "Ctrl+,", gives "Settings (Ctrl+,)";
// an item without a key gets no brackets.
std::string rail_tooltip(const RailItem& item) {
    const std::string& text = item.tooltip ? *item.tooltip : item.label;
    return item.key ? fmt::format("{} ({})", text, *item.key) : text;
}

// The text is three characters at most, so the badge keeps within the icon's corner however large
// the count grows.
std::string rail_count_text(std::uint64_t count) { return count < 100 ? std::to_string(count) : "99+"; }

// With a colour the text takes it in full and the background takes a faint shade of it; without
// one both come from the theme's neutral colours.
gui::Element rail_count_badge(std::uint64_t count, std::optional<QColor> colour, const runtime::App& app) {
    QColor background = kit::color(app, "secondary.active.background");
    QColor text = kit::color(app, "foreground");
    if (colour) {
        text = *colour;
        background = *colour;
        // The alpha is scaled, not replaced, so a colour that is already translucent stays in
        // proportion: 1.0 becomes 0.22 and 0.5 becomes 0.11.
        background.setAlphaF(background.alphaF() * 0.22f);
    }
    // Placed absolutely, so the parent must be positioned, as rail_item's icon box is. The least
    // width equals the height: a single digit sits in a circle, and longer text stretches it into
    // a pill.
    return gui::div()
        .id("rail-count")
        .absolute()
        .top(gui::px(0))
        .right(gui::px(0))
        .flex_row()
        .items_center()
        .justify_center()
        .h(gui::rem(0.875f))
        .min_w(gui::rem(0.875f))
        .px(gui::rem(0.1875f))
        .rounded(gui::px(9999))
        .bg(background)
        .text_color(text)
        .text_size(gui::rem(0.5625f))
        .child(rail_count_text(count));
}

gui::Element rail_dot(QColor colour) {
    // Absolute like the count badge, so a dot that comes or goes does not move the icon.
    return gui::div()
        .id("rail-dot")
        .absolute()
        .top(gui::rem(0.1875f))
        .right(gui::rem(0.375f))
        .size(gui::rem(0.4375f))
        .rounded(gui::px(9999))
        .bg(colour);
}

gui::Element rail_item(RailItem item, bool names, const runtime::App& app) {
    // The group ties the whole item to its icon box: the pointer anywhere over the item, the name
    // included, lights the box. It is derived from the item's id, so ids must differ within the
    // rail or two items would light together.
    const std::string group = "rail-" + item.id;
    const QColor hover_bg = kit::color(app, "secondary.hover.background");
    const QColor colour = kit::color(app, item.active ? "foreground" : "muted.foreground");
    const std::string tooltip = rail_tooltip(item);
    gui::Element icon_box = gui::div()
                                .relative()
                                .flex_row()
                                .items_center()
                                .justify_center()
                                .flex_none()
                                .rounded(gui::px(kit::active_theme(app).radius))
                                .w(gui::rem(names ? 2.5f : 2.25f))
                                .h(gui::rem(names ? 1.75f : 2.0f))
                                .child(gui::svg(item.icon).size(gui::rem(1.125f)).flex_none());
    // The active item wears the hover background all the time, so it needs no hover rule for the
    // box.
    if (item.active) {
        icon_box.bg(hover_bg);
    } else {
        icon_box.group_hover(group, gui::paint().bg(hover_bg));
    }
    // The badge hangs on the icon box and not on the item, so its corner is the icon's with or
    // without a name below. It is moved out of the item, which is why the item is taken by value.
    if (item.badge) icon_box.child(std::move(*item.badge));
    // The label is set for accessibility even when names are hidden, as the icon alone would tell
    // a screen reader nothing.
    gui::Element e = gui::div()
                         .id(item.id)
                         .group(group)
                         .flex_col()
                         .items_center()
                         .justify_center()
                         .flex_none()
                         .cursor_pointer()
                         .w(gui::rem(names ? 4.0f : 2.375f))
                         .text_color(colour)
                         .role(gui::AccessRole::Button)
                         .label(item.label)
                         .tooltip(ui::wrap_tip_text(tooltip))
                         .child(std::move(icon_box));
    // The active item already has the foreground colour; the others are muted and take it under
    // the pointer.
    if (!item.active) e.hover(gui::paint().text_colored(kit::color(app, "foreground")));
    if (names) {
        e.py(gui::rem(0.25f)).gap(gui::rem(0.125f));
        // The name may not grow past the item's width and is cut off instead, since the Chats item
        // shows a workspace's own name, of any length.
        gui::Element label = gui::div().max_w(gui::fraction(1.0f)).truncate().text_size(gui::rem(0.625f));
        if (item.active) label.font_medium();
        e.child(std::move(label).child(item.label));
    }
    return e;
}

gui::Element render_rail(const Workspace& root, const runtime::WeakEntity<Workspace>& self, std::uint64_t needs_you,
                         gui::Window& window, runtime::App& app) {
    // Names change the width here and the sizes inside rail_item, so one value is read and passed
    // to every item of the frame.
    const bool names = rail_names(app);
    const std::uint64_t bridge_count = needs_you;
    std::uint64_t reviews_count = 0;
    // Until a GitHub view exists the count stays 0 and the Reviews item has no badge.
    if (root.github_view)
        reviews_count =
            root.github_view->read(app).model.read(app).inbox_pulls(github_view::InboxGroup::ReviewRequested).size();
    const bool other_in_front = other_workspace_in_front(root);
    // Null when there is no Chats workspace or it is not found by its id; the Chats item is then
    // left out.
    const store::Project* chats = root.scratch_id ? root.find_workspace(*root.scratch_id) : nullptr;
    const QColor warning = kit::color(app, "warning.background");

    gui::Element rail = gui::div()
                            .id("view-rail")
                            .flex_col()
                            .flex_none()
                            .items_center()
                            .w(gui::rem(names ? 4.25f : 2.625f))
                            .h_full()
                            .py(gui::rem(0.25f))
                            .gap(gui::rem(0.125f));

    // Workspaces: over a workspace the switcher, elsewhere the last one.
    {
        std::string tooltip = other_in_front            ? "Switch to another workspace"
                              : only_chats_exists(root) ? "What a workspace is, and how to make one"
                                                        : "The workspace used last";
        // Lit both for the list of workspaces and for a workspace shown from it, but not for
        // Chats, which has its own item below.
        RailItem item{.icon = QStringLiteral("icons/folders.svg"),
                      .key = std::nullopt,
                      .id = "view-workspaces",
                      .label = "Workspaces",
                      .tooltip = std::move(tooltip),
                      .badge = dot_of(others_activity(root), app),
                      .active = root.front.kind == FrontView::Kind::Workspaces || other_in_front};
        gui::Element e = rail_item(std::move(item), names, app)
                             .on_mouse_down([self](const gui::MouseDownEvent& event, gui::Window&, runtime::App& a) {
                                 // Records whether the switcher was open before the click is
                                 // handled. Only the left button counts, because only a left click
                                 // takes the mark back: a right press would leave it set and
                                 // swallow the next left click.
                                 if (event.button != gui::MouseButton::Left) return;
                                 (void)self.update(a, [](Workspace& w) { w.switcher_open_at_press = w.switcher_open; });
                             });
        // The exchange clears the mark while reading it, so one click at most is ignored. With the
        // switcher open, press and click leave it closed; the next click opens it again.
        e = clicked(std::move(e), self, [](Workspace& w, gui::Window& win, runtime::Context<Workspace>& cx) {
            // A press that closed the open switcher leaves it closed.
            if (std::exchange(w.switcher_open_at_press, false)) return;
            toggle_workspaces(w, win, cx);
        });
        // The menu is about the workspace in front, so it is there only while one is. The
        // dereference needs a current workspace whenever other_in_front holds.
        if (other_in_front) e = with_menu(std::move(e), "view-workspaces", self, *root.current, window, app);
        rail.child(std::move(e));
    }
    if (chats) {
        // A workspace without an activity entry gets an empty summary and so no dot.
        const ActivitySummary own = [&] {
            auto it = root.activity.find(chats->id);
            return it == root.activity.end() ? ActivitySummary{} : it->second;
        }();
        RailItem item{.icon = QStringLiteral("icons/messages-square.svg"),
                      .key = std::string("Ctrl+Shift+D"),
                      .id = "view-chats",
                      .label = chats->name,
                      .tooltip = std::string("Chats that need no folder"),
                      .badge = dot_of(own, app),
                      .active = root.front.kind == FrontView::Kind::Workspace && root.current == chats->id};
        // The id is copied because `chats` points into the root's data, which may have changed by
        // the time the click runs.
        const std::int64_t id = chats->id;
        gui::Element e = clicked(rail_item(std::move(item), names, app), self,
                                 [id](Workspace& w, gui::Window& win, runtime::Context<Workspace>& cx) {
                                     // The switch has to come before the focus, or the focus would
                                     // go to the view that was in front before.
                                     switch_to_workspace(w, id, win, cx);
                                     w.focus_front_view(win, cx.app());
                                 });
        rail.child(with_menu(std::move(e), "view-chats", self, id, window, app));
    }
    // The array below fills these fields by position, so their order must follow its entries.
    struct ViewItem {
        const char* id;
        const char* label;
        const char* icon;
        std::optional<std::string> key;
        const char* tooltip;
        FrontView view;
        std::optional<gui::Element> badge;
    };
    // The Bridge drops its badge while in front, since it then shows the same tasks itself. The
    // Reviews badge stays in either case.
    const bool bridge_front = root.front.kind == FrontView::Kind::Bridge;
    std::optional<gui::Element> bridge_badge;
    if (!bridge_front && bridge_count > 0) bridge_badge = rail_count_badge(bridge_count, warning, app);
    std::optional<gui::Element> reviews_badge;
    if (reviews_count > 0) reviews_badge = rail_count_badge(reviews_count, warning, app);
    std::optional<gui::Element> artifacts_dot;
    // Three things must hold: the hook is set, its function is not empty (calling an empty
    // std::function throws) and the answer is yes.
    if (const auto* sources = app.try_global<RailSources>();
        sources && sources->artifacts_open_to_network && sources->artifacts_open_to_network(app))
        artifacts_dot = rail_dot(kit::color(app, "success.background"));
    // The order here is the order on screen.
    ViewItem views[] = {
        {"view-bridge", "Bridge", "icons/ship-wheel.svg", std::string("Ctrl+Shift+E"),
         "Every task in every workspace, by what it needs from you", FrontView::bridge(), std::move(bridge_badge)},
        {"view-github", "Reviews", "icons/git-pull-request.svg", std::string("Ctrl+Shift+G"),
         "Pull requests that wait for your review, and agents' reviews of them", FrontView::github(),
         std::move(reviews_badge)},
        {"view-artifacts", "Artifacts", "icons/shapes.svg", std::nullopt,
         "Pages agents made for you, kept on this computer", FrontView::artifacts(), std::move(artifacts_dot)},
    };
    // Taken by non-const reference, since each badge is moved out of its entry. The view is copied
    // for the click, which runs long after this array is gone.
    for (ViewItem& v : views) {
        const FrontView view = v.view;
        RailItem item{.icon = QString::fromLatin1(v.icon),
                      .key = v.key,
                      .id = v.id,
                      .label = v.label,
                      .tooltip = std::string(v.tooltip),
                      .badge = std::move(v.badge),
                      .active = root.front.kind == view.kind};
        rail.child(clicked(
            rail_item(std::move(item), names, app), self,
            [view](Workspace& w, gui::Window& win, runtime::Context<Workspace>& cx) { bring(w, view, win, cx); }));
    }
    // An empty filler takes the height left over and pushes what follows to the foot; views added
    // later belong above it.
    rail.child(gui::div().flex_1());
    // This item and the next only dispatch an action to the window, so they need neither the weak
    // handle nor `clicked`, and neither is drawn as active.
    rail.child(rail_item(RailItem{.icon = QStringLiteral("icons/wrench.svg"),
                                  .key = std::nullopt,
                                  .id = "open-utilities",
                                  .label = "Utilities",
                                  .tooltip = std::string("JSON, JWT, Base64, times, regex and more"),
                                  .badge = std::nullopt,
                                  .active = false},
                         names, app)
                   .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                       w.dispatch_action(ShowUtilities{});
                   }));
    rail.child(rail_item(RailItem{.icon = QStringLiteral("icons/settings.svg"),
                                  .key = std::string("Ctrl+,"),
                                  .id = "open-settings",
                                  .label = "Settings",
                                  .tooltip = std::nullopt,
                                  .badge = std::nullopt,
                                  .active = false},
                         names, app)
                   .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                       w.dispatch_action(OpenSettings{});
                   }));
    return rail;
}

}  // namespace workspace
