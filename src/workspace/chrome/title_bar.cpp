/*
 * Builds the title bar from the root workspace's state, along with the menus, the frame title and
 * the buttons that hang off it. render_title_bar lays out a left part with the logo menu and view
 * label, the search box, and a right part with the next step, update button, inbox and panel
 * toggles. Small helpers first reduce the state to plain values such as ViewLabel, NextStep and
 * Toggle, which the rendering code then turns into elements. Most controls dispatch an action to
 * the window, while the workspace switcher changes the root directly through a weak handle.
 */
#include "workspace/chrome/title_bar.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>
#include <QUrl>

#include "agent/records/permission_request.h"
#include "gui/keys/keystroke.h"
#include "gui/services.h"
#include "kit/popover.h"
#include "theme/preferences.h"
#include "ui/logo.h"
#include "ui/tip.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/chrome/workspace_colour.h"
#include "workspace/root/workspace.h"
#include "workspace/root/workspace_switcher.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/updates/feed.h"

#include "kit/button.h"
#include "kit/key_hint.h"
#include "kit/theme.h"
#include "workspace/inbox/inbox_view.h"
#include "workspace/root/actions.h"
#include "workspace/root/shortcuts_sheet.h"

namespace workspace {

namespace {

// One row of a menu table. The action is a function pointer rather than a value, so the tables
// stay plain constant arrays and each use makes a fresh action. In app_entries a row of nulls
// stands for a separator.
struct MenuEntry {
    const char* label;
    const char* icon;
    gui::AnyAction (*action)();
};

// An instantiation of this has the plain function type that MenuEntry and Toggle store, so a table
// can name an action type by taking its address.
template <gui::ActionType A>
gui::AnyAction make() {
    return gui::AnyAction(A{});
}

// Both more_menu and more_menu_actions read this table, so a row added here reaches the menu and
// the action list together.
const MenuEntry tool_entries[] = {
    {"Utilities", "icons/wrench.svg", &make<ShowUtilities>},
    {"Parallel runs", "icons/columns-2.svg", &make<ShowParallelRuns>},
    {"Schedules", "icons/calendar-clock.svg", &make<ShowSchedules>},
    {"Usage", "icons/chart-pie.svg", &make<ShowUsage>},
    {"Network drives", "icons/hard-drive.svg", &make<ShowNetworkDrives>},
    {"Agent instructions", "icons/book-open.svg", &make<ShowInstructions>},
    {"Search chats", "icons/search.svg", &make<SearchChats>},
};

const MenuEntry help_entries[] = {
    {"Welcome tour", "icons/sparkles.svg", &make<ShowTour>},
    {"Keyboard shortcuts", "icons/keyboard.svg", &make<ShowShortcuts>},
    {"Settings", "icons/settings.svg", &make<OpenSettings>},
};

// Calls every row's action without a check, so a null separator row like those in app_entries must
// not be passed in.
void add_entries(kit::PopupMenu& menu, std::span<const MenuEntry> entries) {
    for (const MenuEntry& e : entries)
        menu.item({.label = e.label, .icon = QString::fromLatin1(e.icon), .action = e.action()});
}

}  // namespace

kit::PopupMenu more_menu(kit::PopupMenu menu, gui::Window&, runtime::App&) {
    menu.id("more-menu-list").label("Tools");
    add_entries(menu, tool_entries);
    menu.separator().label("Help");
    add_entries(menu, help_entries);
    return menu;
}

// Lists the actions in the same order as more_menu adds them: the seven tools, then the three help
// entries, ten in all.
std::vector<gui::AnyAction> more_menu_actions() {
    std::vector<gui::AnyAction> actions;
    // The tables have different lengths and therefore different array types; spans give them the
    // one type that the braced list needs.
    for (const auto& entries : {std::span<const MenuEntry>(tool_entries), std::span<const MenuEntry>(help_entries)})
        for (const MenuEntry& e : entries) actions.push_back(e.action());
    return actions;
}

namespace {

// A row must have both a label and an action, or neither. app_menu recognises a separator by its
// missing label, while app_menu_actions goes by the missing action, so a half-filled row would
// make the two disagree or call a null pointer.
const MenuEntry app_entries[] = {
    {"New workspace", nullptr, &make<NewWorkspace>},
    {"Open folder", nullptr, &make<AddProject>},
    {"Add folder to this workspace", nullptr, &make<AddFolderToWorkspace>},
    {nullptr, nullptr, nullptr},
    {"New chat", nullptr, &make<NewSession>},
    {"Command palette", nullptr, &make<ToggleCommandPalette>},
    {"Settings", nullptr, &make<OpenSettings>},
    {nullptr, nullptr, nullptr},
    {"Quit Quillmarch", nullptr, &make<Quit>},
};

// The Chats workspace has no folder of its own, so it is named, not switched.
bool chats_in_front(const Workspace& root) {
    // An unset current never counts as the Chats workspace, whatever scratch_id holds.
    return root.front.kind == FrontView::Kind::Workspace && root.current && root.current == root.scratch_id;
}

// Null when another kind of view is in front or no workspace is current, so callers have to check
// the result or already know that it is set.
const store::Project* current_project(const Workspace& root) {
    if (root.front.kind != FrontView::Kind::Workspace || !root.current) return nullptr;
    return root.find_workspace(*root.current);
}

// The zero minimum width on both the row and the inner text lets them shrink below the length of
// the text, which is what gives truncate something to cut in a narrow window.
gui::Element plain_label(std::string text, const runtime::App& app) {
    return gui::div()
        .id("view-label")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.375f))
        .min_w(gui::px(0))
        .text_sm()
        .font_medium()
        .text_color(kit::color(app, "muted.foreground"))
        .child(gui::div().min_w(gui::px(0)).truncate().child(std::move(text)));
}

// The button of the switcher, whose popover is open exactly while the root
// view says so; a press on the button while it is open has already closed
// it by the time the click comes.
gui::Element switcher_button(const Workspace& root, const store::Project& project,
                             const runtime::WeakEntity<Workspace>& self, gui::Window& window, runtime::App& app) {
    // The handlers below outlive this call, so they hold the weak handle by value and never
    // capture root or project by reference.
    const theme::Hsla colour = workspace_colour(project, kit::active_theme(app));
    gui::Element trigger =
        gui::div()
            .id("workspace-switcher")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.375f))
            .h(gui::rem(1.75f))
            .px(gui::rem(0.375f))
            .min_w(gui::px(0))
            .rounded(gui::px(kit::active_theme(app).radius))
            .cursor_pointer()
            .text_sm()
            .font_semibold()
            .text_color(kit::color(app, "foreground"))
            .hover(gui::paint().bg(kit::color(app, "secondary.hover.background")))
            .role(gui::AccessRole::Button)
            .label("Switch workspace")
            .tooltip(std::string("Switch workspace (") + gui::keystroke_label("secondary-e") + ")")
            .when(root.switcher_open, [&](gui::Element& e) { e.bg(kit::color(app, "secondary.active.background")); })
            .on_mouse_down([self](const gui::MouseDownEvent& event, gui::Window&, runtime::App& a) {
                // Notes whether the switcher was open before this press closes it. From closed,
                // the press stores false and the click opens it. From open, the press stores true,
                // the popover's outside-press handler closes it, and the click then leaves it
                // closed. Without the note, that click would find it closed and open it again.
                if (event.button != gui::MouseButton::Left) return;
                (void)self.update(a, [](Workspace& w) { w.switcher_open_at_press = w.switcher_open; });
            })
            .on_click([self](const gui::ClickEvent& event, gui::Window&, runtime::App& a) {
                if (event.button != gui::MouseButton::Left) return;
                (void)self.update(a, [](Workspace& w, runtime::Context<Workspace>& cx) {
                    // Reading the note also clears it, so one press cannot affect a later click
                    // that had no press of its own.
                    const bool was_open = std::exchange(w.switcher_open_at_press, false);
                    set_switcher_open(w, !was_open && !w.switcher_open, cx);
                });
            })
            .child(workspace_badge(project.name, colour, true, 18, app))
            .child(gui::div().min_w(gui::px(0)).truncate().child(project.name))
            .child(gui::svg("icons/chevron-down.svg")
                       .size(gui::rem(0.875f))
                       .flex_none()
                       .text_color(kit::color(app, "muted.foreground")));
    // The wrapper holds the button and the popup side by side as children, so the popup is not
    // inside the button and its clicks do not run the button's handler.
    gui::Element popover = gui::div().id("workspace-switcher-popover").items_start().min_w(gui::px(0));
    popover.child(std::move(trigger));
    // The flag alone is not enough: the switcher's view must exist too, since it is the content of
    // the box.
    if (root.switcher_open && root.switcher) {
        // The box blocks what lies beneath it and ends its clicks here, so they do not travel on
        // to the elements around the workspace name. A press outside it closes the switcher
        // through the same set_switcher_open as the button.
        gui::Element box =
            kit::popover_frame(app)
                .p(gui::rem(0.5f))
                .occlude()
                .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) { w.stop_propagation(); })
                .on_mouse_down_out([self](const gui::MouseDownEvent&, gui::Window&, runtime::App& a) {
                    (void)self.update(
                        a, [](Workspace& w, runtime::Context<Workspace>& cx) { set_switcher_open(w, false, cx); });
                })
                .child(gui::view(root.switcher));
        popover.child(kit::popup(kit::Anchor::TopLeft, kit::Popover::default_gap, std::move(box)));
    }
    // Copied out because the menu is filled later, when the project reference may no longer be
    // valid; the menu gets the id instead.
    const std::int64_t id = project.id;
    return kit::context_menu(
        "context-menu-workspace-name", gui::div().id("workspace-name").min_w(gui::px(0)).child(std::move(popover)),
        [self, id](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& cx) {
            return fill_workspace_menu(std::move(menu), self, id, cx.app());
        },
        window, app);
}

// Describes one show-or-hide button. The what text completes the phrase "Show or hide ..." in
// panel_toggle_button. The key only appears in the tooltip and binds nothing, so it has to be kept
// in step with the real key binding by hand.
struct Toggle {
    const char* id;
    const char* icon;
    const char* what;
    const char* key;
    gui::AnyAction (*action)();
};

// Both kinds of view use the same two actions and keys, and differ only in ids, icons and wording.
// The handlers of ToggleSidebar and ToggleContextPanel thus have to act according to the view in
// front. Any other view gets an empty list, and so no toggles.
std::vector<Toggle> panel_toggles(const Workspace& root, const runtime::App& app) {
    if (root.front.kind == FrontView::Kind::Workspace) {
        // Without a front screen the chat counts as unfolded, which gives the closing icon.
        bool folded = false;
        if (auto screen = root.front_screen()) folded = screen.read(app).chat_folded;
        return {{"toggle-chat", folded ? "icons/panel-left-open.svg" : "icons/panel-left-close.svg", "the chat",
                 "secondary-b", &make<ToggleSidebar>},
                {"toggle-context-panel", "icons/panel-right.svg", "the result pane", "secondary-alt-b",
                 &make<ToggleContextPanel>}};
    }
    if (root.front.kind == FrontView::Kind::GitHub) {
        return {
            {"toggle-sidebar", root.sidebar_collapsed ? "icons/panel-left-open.svg" : "icons/panel-left-close.svg",
             "the list", "secondary-b", &make<ToggleSidebar>},
            {"toggle-review-chat", "icons/panel-right.svg", "the chat", "secondary-alt-b", &make<ToggleContextPanel>}};
    }
    return {};
}

gui::Element inbox_button(const Workspace& root, std::uint64_t count, gui::Window& window, runtime::App& app) {
    gui::Element bell = kit::icon_button(window, "inbox", "icons/bell.svg")
                            .small()
                            .ghost()
                            .tooltip("Inbox and to-dos")
                            .build()
                            .label("Inbox");
    // The count sits inside the popover's trigger, so that a press on it
    // opens the inbox as a press on the bell does.
    gui::Element trigger = gui::div().relative().flex_none().child(std::move(bell));
    // Nothing is drawn at zero. A count of 99 is shown as it is, and 100 or more becomes "99+",
    // which keeps the badge narrow enough for the corner of the bell.
    if (count > 0) {
        const QColor colour = kit::color(app, "danger.background");
        trigger.child(gui::div()
                          .id("inbox-count")
                          .absolute()
                          .top(gui::px(-2))
                          .right(gui::px(-2))
                          .flex_row()
                          .items_center()
                          .justify_center()
                          .h(gui::rem(0.875f))
                          .min_w(gui::rem(0.875f))
                          .px(gui::rem(0.1875f))
                          .rounded_full()
                          .bg(colour)
                          .text_color(kit::color(app, "danger.foreground"))
                          .text_size(gui::rem(0.5625f))
                          .child(count > 99 ? std::string("99+") : std::to_string(count)));
    }
    // Without an inbox the bell is still drawn, but pressing it opens nothing. With one, the bell
    // and its count become the popover's trigger, and the content callback keeps its own copy of
    // the inbox value instead of a reference into root.
    if (root.inbox) {
        trigger =
            kit::Popover{.id = "inbox-popover",
                         .trigger = std::move(trigger),
                         .anchor = kit::Anchor::TopRight,
                         .gap = std::nullopt,
                         .content = [view = *root.inbox](
                                        kit::PopoverState&, gui::Window& w,
                                        runtime::Context<kit::PopoverState>& cx) { return view.render(w, cx.app()); },
                         .framed = true}
                .render(window, app);
    }
    return gui::div().id("inbox-button").relative().flex_none().child(std::move(trigger));
}

// Milliseconds since the epoch, the unit offers_review needs to compare with a chat's updated_at.
// The time comes from the app's clock rather than straight from the system, so it follows whatever
// clock the app was given.
std::int64_t now_ms(const runtime::App& app) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().system_now().time_since_epoch()).count();
}

// Once the inbox view exists, its own badge count is used alone. Until then the number is the
// root's item count plus the pending approvals, so 2 items and 1 approval show as 3. Adding these
// to the view's count as well could count things twice.
std::uint64_t inbox_count(const Workspace& root, runtime::App& app) {
    if (root.inbox_view) return root.inbox_view->read(app).badge_count(app);
    return root.inbox_items + agent::ApprovalInbox::pending_count(app);
}

// A chat the user set aside, or one last touched a week ago, no longer
// offers its changes; one whose agent still works has none to offer yet.
bool offers_review(const store::Session& chat, agent::ChatState state, bool settled, std::int64_t now_ms) {
    // Seven days in milliseconds: 7 * 24 * 60 * 60 * 1000.
    constexpr std::int64_t week_ms = 604'800'000;
    if (state == agent::ChatState::Working) return false;
    // Comes before the test below on purpose: a chat that is waiting for an answer offers its
    // changes even if it was set aside or is older than a week.
    if (state == agent::ChatState::Asking) return true;
    // The limit is inclusive, so a chat touched exactly a week ago still qualifies and one a
    // millisecond older does not. An updated_at ahead of the clock gives a negative age, which
    // also passes.
    return !settled && now_ms - chat.updated_at <= week_ms;
}

}  // namespace

kit::PopupMenu app_menu(kit::PopupMenu menu) {
    menu.id("app-menu-list");
    for (const MenuEntry& e : app_entries) {
        // This has to come before the item is built, because a separator row has no action to
        // call.
        if (!e.label) {
            menu.separator();
            continue;
        }
        menu.item({.label = e.label, .action = e.action()});
    }
    return menu;
}

// Gives the seven commands of app_entries in menu order, leaving out its two separators.
std::vector<gui::AnyAction> app_menu_actions() {
    std::vector<gui::AnyAction> actions;
    for (const MenuEntry& e : app_entries)
        if (e.action) actions.push_back(e.action());
    return actions;
}

// The box asks for 24rem but may shrink to nothing, so in a narrow window it gives way instead of
// pushing the right-hand buttons out.
gui::Element title_search_box(gui::Window& window, runtime::App& app) {
    gui::Element box = gui::div()
                           .id("open-command-palette")
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5f))
                           .basis(gui::rem(24))
                           .shrink()
                           .min_w(gui::px(0))
                           .h(gui::rem(1.75f))
                           .px(gui::rem(0.625f))
                           .rounded(gui::px(kit::active_theme(app).radius))
                           .bg(kit::color(app, "muted.background"))
                           .hover(gui::paint().bg(kit::color(app, "secondary.hover.background")))
                           .text_color(kit::color(app, "muted.foreground"))
                           .text_sm()
                           .cursor_pointer()
                           .role(gui::AccessRole::Button)
                           .label("Search or run a command")
                           .on_mouse_down([](const gui::MouseDownEvent& event, gui::Window& w, runtime::App&) {
                               // The palette opens on the press, not on the finished click.
                               // Propagation stops first, so handlers further out do not also act
                               // on the same press.
                               if (event.button != gui::MouseButton::Left) return;
                               w.stop_propagation();
                               w.dispatch_action(ToggleCommandPalette{});
                           })
                           .child(gui::svg("icons/search.svg").size(gui::rem(0.875f)).flex_none())
                           .child(gui::div().grow().min_w(gui::px(0)).truncate().child("Search or run a command"));
    // The hint is looked up in the window's keymap, so it follows the actual binding, and it is
    // left out when the command has none.
    if (const gui::KeyBinding* binding = binding_in_workspace(window.keymap(), gui::AnyAction(ToggleCommandPalette{})))
        box.child(kit::key_hint(window, gui::keystrokes_label(binding->keystrokes)));
    return box;
}

// Decides both the text at the left of the bar and the frame title, so the two agree. Fixed views
// have fixed names; only the workspace view goes past the switch to look up a project, and it
// yields an empty label if none is found.
ViewLabel view_label(const Workspace& root) {
    switch (root.front.kind) {
        case FrontView::Kind::Bridge:
            return {ViewLabel::Kind::Plain, "Bridge"};
        case FrontView::Kind::GitHub:
            return {ViewLabel::Kind::Plain, "Reviews"};
        case FrontView::Kind::Artifacts:
            return {ViewLabel::Kind::Plain, "Artifacts"};
        case FrontView::Kind::Workspaces:
            return {ViewLabel::Kind::Plain, "Workspaces"};
        case FrontView::Kind::Named:
            return {};
        case FrontView::Kind::Workspace:
            break;
    }
    const store::Project* project = current_project(root);
    if (!project) return {};
    // Switcher is returned only when a project was found. render_title_bar relies on this when it
    // dereferences current_project without a check.
    return {chats_in_front(root) ? ViewLabel::Kind::Plain : ViewLabel::Kind::Switcher, project->name};
}

std::string frame_title(const Workspace& root) {
    const ViewLabel label = view_label(root);
    if (label.kind == ViewLabel::Kind::None) return "Quillmarch";
    return label.text + " \u2014 Quillmarch";
}

gui::Element panel_toggle_button(std::string id, QString icon, std::string_view what, std::string_view key_text,
                                 const std::function<gui::AnyAction()>& action, gui::Window& window) {
    // One phrase serves as both the element's label and the start of the tooltip, where the key is
    // added in brackets.
    const std::string name = "Show or hide " + std::string(what);
    // The click handler keeps a copy of the function and calls it on every click, so each dispatch
    // gets a new action and nothing refers back to the caller's Toggle.
    return kit::icon_button(window, std::move(id), std::move(icon))
        .small()
        .ghost()
        .tooltip(ui::wrap_tip_text(name + " (" + gui::keystroke_label(key_text) + ")"))
        .on_click([action](const gui::ClickEvent&, gui::Window& w, runtime::App&) { w.dispatch_action(action()); })
        .build()
        .label(name);
}

// Picks at most one suggestion for the chat in front, with reviewing its changes ahead of opening
// its pull request. An idle chat with three changed files, not set aside and touched two days ago,
// gives Review. Once its Changes tab is open, the same chat falls through to the pull request, if
// its folder has one.
std::optional<NextStep> next_step(const Workspace& root, const runtime::App& app) {
    auto screen_entity = root.front_screen();
    if (!screen_entity) return std::nullopt;
    const WorkspaceScreen& screen = screen_entity.read(app);
    // A screen may have no chosen chat or no loaded list yet; both are needed for the lookup
    // below.
    if (!screen.session_id || !screen.sessions) return std::nullopt;
    const std::int64_t chat_id = *screen.session_id;
    auto chat = std::ranges::find(*screen.sessions, chat_id, &store::Session::id);
    if (chat == screen.sessions->end()) return std::nullopt;
    // Stays Idle when there is no chat entity for the project or no status for this chat, which
    // leaves the decision to the settled flag and the age.
    agent::ChatState state = agent::ChatState::Idle;
    if (auto chats = agent::ChatHub::find_chat(app, screen.project.id))
        if (auto status = chats.read(app).chat_status(app, chat_id)) state = status->state;
    // Offering the review is pointless while the Changes tab is already on view. The panel has to
    // be open as well, since the tab can remain selected in a closed one.
    const bool changes_shown = screen.context_panel_open && screen.context_tab == ContextTab::Changes;
    if (chat->facts && chat->facts->files != 0 && !changes_shown &&
        offers_review(*chat, state, root.settled.contains(chat_id), now_ms(app)))
        return NextStep{.kind = NextStep::Kind::Review, .number = 0, .url = {}};
    // The folder is the key to the pull request facts. A chat's own working directory wins; if it
    // is unset or empty, the project's first work folder is used, and with neither there is
    // nothing to look up.
    std::string folder;
    if (chat->cwd && !chat->cwd->empty()) {
        folder = *chat->cwd;
    } else if (const auto folders = work_folders(screen.project); !folders.empty()) {
        folder = folders.front().native();
    } else {
        return std::nullopt;
    }
    if (!root.task_facts) return std::nullopt;
    // Facts may be absent for this folder, or present without a pull request; either way there is
    // no step to show.
    const task_facts::FolderFacts* facts = root.task_facts.read(app).facts_of(folder);
    if (!facts || !facts->pull) return std::nullopt;
    return NextStep{.kind = NextStep::Kind::Pull, .number = facts->pull->number, .url = facts->pull->url};
}

// Each kind places state->text in a different phrase: after "Update to ", inside the restart
// tooltip, or before " available". The result is empty when there is no state or its kind needs no
// button, and the caller then adds nothing to the bar.
std::optional<gui::Element> update_button(const std::optional<UpdateState>& state, gui::Window& window,
                                          runtime::App& app) {
    if (!state) return std::nullopt;
    switch (state->kind) {
        case UpdateState::Kind::Available:
            return kit::button(window, "update-download")
                .label("Update to " + state->text)
                .small()
                .tooltip("Download and install the new version")
                .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& a) { start_update_download(a); })
                .build();
        case UpdateState::Kind::Ready:
            return gui::div()
                .id("update-ready")
                .flex_row()
                .items_center()
                .gap(gui::rem(0.25f))
                .child(gui::div()
                           .size(gui::rem(0.375f))
                           .rounded_full()
                           .bg(kit::color(app, "success.background"))
                           .flex_none())
                .child(
                    kit::button(window, "update-restart")
                        .label("Restart to update")
                        .small()
                        .tooltip(ui::wrap_tip_text(
                            fmt::format("Quillmarch {} is downloaded. Restart to install it now; otherwise it "
                                        "installs when you quit.",
                                        state->text)))
                        .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& a) { restart_to_update(a); })
                        .build());
        case UpdateState::Kind::Manual:
            return kit::button(window, "update-manual")
                .label(state->text + " available")
                .small()
                .tooltip(ui::wrap_tip_text("This copy cannot update itself: get the new version from GitHub"))
                .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                    // A browser that does not start leaves the bar as it is.
                    (void)gui::services(a).desktop->open_url(
                        QUrl(QString::fromStdString(updates::latest_release_page())));
                })
                .build();
        default:
            return std::nullopt;
    }
}

// The width in rem of the cell that centres the logo. Missing preferences count as rail_names
// being on, so the wider 4.25 is also the default.
float logo_cell_width(const runtime::App& app) {
    const auto* preferences = app.try_global<theme::Preferences>();
    return !preferences || preferences->rail_names ? 4.25f : 2.625f;
}

gui::Element render_title_bar(const Workspace& root, const runtime::WeakEntity<Workspace>& self, gui::Window& window,
                              runtime::App& app) {
    gui::Element app_button = kit::dropdown_menu(
        "app-menu-popover",
        gui::div()
            .id("app-menu")
            .flex_row()
            .items_center()
            .justify_center()
            .size(gui::rem(1.75f))
            .rounded(gui::px(kit::active_theme(app).radius))
            .cursor_pointer()
            .hover(gui::paint().bg(kit::color(app, "secondary.hover.background")))
            .role(gui::AccessRole::Button)
            .label("Quillmarch menu")
            .tooltip(std::string("Quillmarch"))
            .child(ui::logo(1.25f)),
        [](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) { return app_menu(std::move(menu)); },
        window, app, kit::Anchor::TopLeft);
    // The left and right parts both grow and shrink around the search box. The left part starts
    // from a basis of 102 pixels, and its zero minimum width lets a long workspace name be cut
    // short.
    gui::Element left = gui::div()
                            .id("title-left")
                            .flex_row()
                            .items_center()
                            .grow()
                            .shrink()
                            .basis(gui::px(102))
                            .min_w(gui::px(0))
                            .gap(gui::rem(0.25f))
                            .child(gui::div()
                                       .id("title-logo-cell")
                                       .flex_row()
                                       .flex_none()
                                       .items_center()
                                       .justify_center()
                                       .w(gui::rem(logo_cell_width(app)))
                                       .child(std::move(app_button)));
    // A label of kind None adds nothing, leaving only the logo button on this side.
    const ViewLabel label = view_label(root);
    if (label.kind == ViewLabel::Kind::Plain) {
        left.child(plain_label(label.text, app));
    } else if (label.kind == ViewLabel::Kind::Switcher) {
        // The dereference holds because view_label returns Switcher only after the same lookup on
        // the same root has found a project.
        left.child(switcher_button(root, *current_project(root), self, window, app));
    }

    gui::Element more = kit::dropdown_menu(
        "more-menu-popover",
        kit::icon_button(window, "more-menu", "icons/ellipsis.svg")
            .small()
            .ghost()
            .tooltip("More: tools, help")
            .build()
            .label("More"),
        [](kit::PopupMenu menu, gui::Window& w, runtime::Context<kit::PopupMenu>& cx) {
            return more_menu(std::move(menu), w, cx);
        },
        window, app, kit::Anchor::TopLeft);
    // The More button comes first and so sits beside the search box. The empty growing element
    // after it takes up the free space and pushes everything added later to the right-hand end.
    gui::Element right = gui::div()
                             .id("title-right")
                             .flex_row()
                             .items_center()
                             .flex_1()
                             .min_w(gui::px(0))
                             .gap(gui::rem(0.25f))
                             .pr(gui::rem(0.625f))
                             .child(gui::div().id("more-button").flex_none().child(std::move(more)))
                             .child(gui::div().flex_1());
    // From here on, the order of the child calls is the order on screen: next step, update, inbox,
    // panel toggles.
    if (auto step = next_step(root, app)) {
        gui::Element area = gui::div().id("next-step").flex_none();
        if (step->kind == NextStep::Kind::Review) {
            area.child(kit::button(window, "task-review")
                           .label("Review changes")
                           .small()
                           .tooltip("Read what this task changed, in the Git tool")
                           .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                               w.dispatch_action(ShowChanges{});
                           })
                           .build());
        } else {
            const std::string text = "#" + std::to_string(step->number);
            // The handler copies the url, because step is a local that is gone by the time the
            // button is clicked.
            area.child(kit::button(window, "task-pull")
                           .label(text)
                           .icon(QStringLiteral("icons/git-pull-request.svg"))
                           .small()
                           .tooltip("Open the pull request of this branch in the browser")
                           .on_click([url = step->url](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                               (void)gui::services(a).desktop->open_url(QUrl(QString::fromStdString(url)));
                           })
                           .build()
                           .label(text));
        }
        right.child(std::move(area));
    }
    if (auto update = update_button(update_state(app), window, app)) right.child(std::move(*update));
    right.child(inbox_button(root, inbox_count(root, app), window, app));
    // The list is empty outside the workspace and GitHub views, so the inbox is then the last
    // thing in the bar.
    for (const Toggle& t : panel_toggles(root, app))
        right.child(panel_toggle_button(t.id, QString::fromLatin1(t.icon), t.what, t.key, t.action, window));

    return gui::div()
        .id("title-bar")
        .flex_row()
        .flex_none()
        .items_center()
        .w_full()
        .h(gui::rem(2.5f))
        .gap(gui::rem(0.25f))
        .bg(kit::color(app, "title_bar.background"))
        .border_b()
        .border_color(kit::color(app, "title_bar.border"))
        // Notifications stand below the bar, clear of its bell and toggles.
        .on_layout([](const QRectF& bounds, gui::Window& w, runtime::App&) {
            // The bar's height is set in rem, so its bottom edge in pixels is known only after
            // layout. Reporting it from here keeps the notifications in place when that size
            // changes.
            w.keep_notifications_below(float(bounds.bottom()));
        })
        .child(std::move(left))
        .child(title_search_box(window, app))
        .child(std::move(right));
}

}  // namespace workspace
