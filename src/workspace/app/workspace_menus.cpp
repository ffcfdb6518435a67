/*
 * Fills the popup menus that act on workspaces and chats, and works out the workspace data that
 * companion windows and the artifact hub ask for. A fill function takes a menu by value, appends
 * its items and hands it back, so one can continue what another began, as the chat tab menu does
 * with the chat menu. Labels, ticks and the choice of items are settled while the menu is filled.
 * The work itself waits for the click, where the handlers use ids and values they captured and
 * reach the workspace view through a weak handle, so a menu that outlives its view does nothing to
 * it.
 */
#include "workspace/app/workspace_menus.h"

#include <algorithm>

#include "store/sessions.h"
#include "workspace/app_state.h"
#include "workspace/chrome/workspace_colour.h"
#include "workspace/operations/confirmations.h"
#include "workspace/operations/list_operations.h"
#include "workspace/operations/refresh.h"
#include "workspace/operations/task_operations.h"
#include "workspace/operations/tasks.h"
#include "workspace/root/actions.h"
#include "workspace/root/workspace.h"

namespace workspace {

// Own folders come first and chat folders are appended without removing repeats, so a workspace on
// folder A with two chats in A yields A three times.
std::optional<WorkspaceDescription> describe_workspace_for_artifacts(std::int64_t workspace_id,
                                                                     const runtime::App& app) {
    const store::StoreHandle& store = AppState::global(app).store();
    auto project = store::get_project(store, workspace_id);
    // The first test catches a failed read, the second a workspace that does not exist; the caller
    // sees none for both.
    if (!project || !*project) return std::nullopt;
    WorkspaceDescription description{.name = (*project)->name, .folders = (*project)->all_folders()};
    // A failed read of the chats is not fatal: the description then carries the workspace's own
    // folders alone. Chats without a working folder, or with an empty one, add nothing.
    if (auto chats = store::sessions_of_project(store, workspace_id))
        for (const auto& chat : *chats)
            if (chat.cwd && !chat.cwd->empty()) description.folders.emplace_back(*chat.cwd);
    return description;
}

// Takes the list by value because it is filtered and sorted in place. The result can hold thirteen
// entries: with twenty workspaces and the bound one ranked fifteenth, the first twelve are taken
// and the bound one follows them.
std::vector<store::Project> companion_workspace_choices(std::vector<store::Project> projects,
                                                        std::optional<std::int64_t> bound) {
    keep_workspace_projects(projects);
    // A stable sort leaves workspaces with the same opening time in the order they came in, so
    // equal entries do not swap places between two openings of the menu.
    std::stable_sort(projects.begin(), projects.end(), [](const store::Project& a, const store::Project& b) {
        return a.last_opened_at > b.last_opened_at;
    });
    constexpr std::size_t shown = 12;
    // The smaller of the two counts keeps the end iterator inside the list; with five workspaces
    // all five are copied.
    std::vector<store::Project> choices(projects.begin(), projects.begin() + std::min(shown, projects.size()));
    // Looks among the twelve first, so that a bound workspace already shown is not listed twice.
    // The second search runs over the filtered list, so a binding to a workspace that the filter
    // dropped or that is gone adds nothing.
    if (bound && std::none_of(choices.begin(), choices.end(), [&](const auto& p) { return p.id == *bound; })) {
        auto it = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == *bound; });
        if (it != projects.end()) choices.push_back(*it);
    }
    return choices;
}

// A failed listing is treated as an empty one, which leaves the heading and the item for no
// workspace, so the user can still unbind. When the binding names a workspace that is not in the
// list, no item is ticked at all: the last one is ticked only without a binding.
kit::PopupMenu fill_companion_workspace_menu(kit::PopupMenu menu, std::optional<std::int64_t> bound,
                                             std::string_view document_word, WorkspaceUse use,
                                             const runtime::App& app) {
    auto listed = store::list_projects(AppState::global(app).store());
    std::vector<store::Project> choices =
        companion_workspace_choices(listed ? std::move(*listed) : std::vector<store::Project>{}, bound);
    menu.label("The agent works from");
    for (auto& project : choices) {
        const bool ticked = bound == project.id;
        // The label gets its own copy of the name, because the click handler takes the whole
        // project by move. That move is also why the loop goes over mutable references.
        std::string name = project.name;
        menu.item(
            kit::MenuItem{.label = std::move(name),
                          .checked = ticked,
                          .on_click = [use, project = std::move(project)](gui::Window& window, runtime::App& app) {
                              use(project, window, app);
                          }});
    }
    menu.separator();
    menu.item(
        kit::MenuItem{.label = "No workspace: this " + std::string(document_word) + " only",
                      .checked = !bound,
                      .on_click = [use](gui::Window& window, runtime::App& app) { use(std::nullopt, window, app); }});
    return menu;
}

namespace {

using Cx = runtime::Context<Workspace>;

// Brings the workspace to the front, then hands the window the action
// while that workspace is the one in front.
template <gui::ActionType A>
kit::MenuItem action_item(runtime::WeakEntity<Workspace> root, std::int64_t id, std::string label, QString icon) {
    // The action type carries no workspace id, so it acts on whatever is in front. The handler
    // therefore switches first and dispatches only after checking that the switch took effect.
    return kit::MenuItem{.label = std::move(label),
                         .icon = std::move(icon),
                         .on_click = [root, id](gui::Window& window, runtime::App& app) {
                             // Stays false when the view is gone, since the update then does not
                             // run, and the action is not sent.
                             bool in_front = false;
                             root.update_if_live(app, [&](Workspace& w, Cx& cx) {
                                 switch_to_workspace(w, id, window, cx);
                                 // Both parts are needed: the id may be current while another kind
                                 // of view covers it, and the switch may have left a different
                                 // workspace current. In either case the action could reach the
                                 // wrong target.
                                 in_front = w.front.kind == FrontView::Kind::Workspace && w.current == id;
                             });
                             if (in_front) window.dispatch_action(A{});
                         }};
}

// Switching and focusing happen in one update, in this order, so the focus goes to the view that
// is in front after the switch.
void focus_chat_in(const runtime::WeakEntity<Workspace>& root, std::int64_t id, gui::Window& window,
                   runtime::App& app) {
    root.update_if_live(app, [&](Workspace& w, Cx& cx) {
        switch_to_workspace(w, id, window, cx);
        w.focus_front_view(window, cx.app());
    });
}

}  // namespace

// Holds the action types given to action_item below, including those that a particular workspace's
// menu leaves out. New chat, the colours and removal are not here because their handlers call the
// workspace directly instead of dispatching an action.
std::vector<gui::AnyAction> workspace_menu_actions() {
    return {gui::AnyAction(NewTask{}), gui::AnyAction(FinishTask{}), gui::AnyAction(AddFolderToWorkspace{}),
            gui::AnyAction(RenameWorkspace{}), gui::AnyAction(OpenInNewWindow{})};
}

// Whether the workspace is a scratch one or a task is read once, here, and decides which items
// exist. A scratch workspace gets no new task, no added folder, no colours and no removal.
kit::PopupMenu fill_workspace_menu(kit::PopupMenu menu, runtime::WeakEntity<Workspace> root, std::int64_t workspace_id,
                                   const runtime::App& app) {
    const store::StoreHandle& store = AppState::global(app).store();
    const bool scratch = store::is_scratch_project(store, workspace_id);
    const bool task = task_for_workspace(store, workspace_id).has_value();
    const std::int64_t id = workspace_id;
    menu.item(kit::MenuItem{
        .label = "New chat",
        .icon = QString("icons/square-pen.svg"),
        .on_click = [root, id](gui::Window& window, runtime::App& app) { focus_chat_in(root, id, window, app); }});
    if (!scratch) menu.item(action_item<NewTask>(root, id, "New task in a worktree", "icons/git-branch.svg"));
    if (task) menu.item(action_item<FinishTask>(root, id, "Finish this task", "icons/check.svg"));
    menu.separator();
    if (!scratch) menu.item(action_item<AddFolderToWorkspace>(root, id, "Add a folder", "icons/folder-plus.svg"));
    menu.item(action_item<RenameWorkspace>(root, id, "Rename", "icons/pencil.svg"));
    menu.item(action_item<OpenInNewWindow>(root, id, "Open in a new window", "icons/external-link.svg"));
    // Returning here, before the separator, keeps a scratch menu from ending in a dividing line
    // with nothing under it.
    if (scratch) return menu;
    // Colour and removal pass the id straight to their operation, without switching to the
    // workspace first as the items above do.
    menu.submenu("Colour", [root, id](kit::PopupMenu colours, gui::Window&, runtime::Context<kit::PopupMenu>&) {
        // Each item captures its own copy of the index, and that index, not the colour's name, is
        // what set_workspace_colour receives.
        for (std::uint8_t i = 0; i < WORKSPACE_COLOURS.size(); ++i)
            colours.item(kit::MenuItem{.label = std::string(WORKSPACE_COLOURS[i].name),
                                       .on_click = [root, id, i](gui::Window&, runtime::App& app) {
                                           root.update_if_live(
                                               app, [&](Workspace& w, Cx& cx) { set_workspace_colour(w, id, i, cx); });
                                       }});
        return colours;
    });
    menu.separator();
    menu.item(kit::MenuItem{.label = "Remove from Quillmarch",
                            .icon = QString("icons/trash.svg"),
                            .on_click = [root, id](gui::Window& window, runtime::App& app) {
                                root.update_if_live(
                                    app, [&](Workspace& w, Cx& cx) { request_remove_workspace(w, id, window, cx); });
                            }});
    return menu;
}

// The caller decides which workspaces may start a chat and which a task; the two lists are shown
// in the order given, and the same workspace may be in both.
kit::PopupMenu fill_new_chat_menu(kit::PopupMenu menu, runtime::WeakEntity<Workspace> root,
                                  const std::vector<ChatPlace>& chats, const std::vector<ChatPlace>& tasks) {
    for (const auto& place : chats) {
        const std::int64_t id = place.workspace_id;
        menu.item(kit::MenuItem{
            .label = "In " + place.name,
            .icon = QString("icons/square-pen.svg"),
            .on_click = [root, id](gui::Window& window, runtime::App& app) { focus_chat_in(root, id, window, app); }});
    }
    menu.item(kit::MenuItem{.label = "Without a folder",
                            .icon = QString("icons/messages-square.svg"),
                            .on_click = [root](gui::Window& window, runtime::App& app) {
                                // The id is carried out of the update so that focus_chat_in can
                                // start its own afterwards. It stays empty when the view is gone
                                // or no chats workspace could be had, and the click then ends
                                // there.
                                std::optional<std::int64_t> chats_id;
                                root.update_if_live(
                                    app, [&](Workspace& w, Cx& cx) { chats_id = ensure_chats_workspace(w, cx); });
                                if (chats_id) focus_chat_in(root, *chats_id, window, app);
                            }});
    // The heading is added only when something stands below it.
    if (!tasks.empty()) {
        menu.separator().label("On a branch of its own");
        for (const auto& place : tasks) {
            const std::int64_t id = place.workspace_id;
            menu.item(kit::MenuItem{.label = "From " + place.name + "\u2026",
                                    .icon = QString("icons/git-branch.svg"),
                                    .on_click = [root, id](gui::Window& window, runtime::App& app) {
                                        root.update_if_live(
                                            app, [&](Workspace& w, Cx& cx) { ask_new_task(w, id, window, cx); });
                                    }});
        }
    }
    menu.separator();
    // These last two items name no workspace, so they dispatch their action at once, with no
    // switch and no use of the root handle.
    menu.item(
        kit::MenuItem{.label = "Open a folder as a workspace",
                      .icon = QString("icons/folder-open.svg"),
                      .on_click = [](gui::Window& window, runtime::App&) { window.dispatch_action(AddProject{}); }});
    menu.item(
        kit::MenuItem{.label = "New workspace without folders",
                      .icon = QString("icons/folder-plus.svg"),
                      .on_click = [](gui::Window& window, runtime::App&) { window.dispatch_action(NewWorkspace{}); }});
    return menu;
}

// The pin and done flags choose only the wording and icon. The click passes ids to a toggle,
// without the state that was shown when the menu was filled.
kit::PopupMenu fill_chat_menu(kit::PopupMenu menu, runtime::WeakEntity<Workspace> root, ChatRef chat, PinState pin,
                              bool done, std::optional<std::string> reason) {
    const std::int64_t id = chat.id;
    const std::int64_t workspace_id = chat.workspace_id;
    if (pin != PinState::NoPinItem) {
        const bool pinned = pin == PinState::Pinned;
        menu.item(kit::MenuItem{.label = pinned ? "Unpin" : "Pin to the top",
                                .icon = QString(pinned ? "icons/pin-off.svg" : "icons/pin.svg"),
                                .on_click = [root, id](gui::Window&, runtime::App& app) {
                                    root.update_if_live(app, [&](Workspace& w, Cx& cx) { toggle_pinned(w, id, cx); });
                                }});
    }
    menu.item(kit::MenuItem{.label = done ? "Not done" : "Mark as done",
                            .icon = QString(done ? "icons/undo-2.svg" : "icons/check.svg"),
                            .on_click = [root, id, workspace_id](gui::Window&, runtime::App& app) {
                                root.update_if_live(
                                    app, [&](Workspace& w, Cx& cx) { toggle_settled_chat(w, workspace_id, id, cx); });
                            }});
    // The handler keeps its own copy of the chat, so the title offered for renaming is the one
    // from when the menu was filled.
    menu.item(kit::MenuItem{.label = "Rename",
                            .icon = QString("icons/pencil.svg"),
                            .on_click = [root, chat](gui::Window& window, runtime::App& app) {
                                root.update_if_live(app, [&](Workspace& w, Cx& cx) {
                                    ask_rename_chat(w, chat.workspace_id, chat.id, chat.title, window, cx);
                                });
                            }});
    menu.separator();
    // A reason changes the label alone: "still working" gives "Delete (still working)", and the
    // item stays clickable and leads to the same confirmation.
    menu.item(kit::MenuItem{.label = reason ? "Delete (" + *reason + ")" : std::string("Delete"),
                            .icon = QString("icons/trash.svg"),
                            .on_click = [root, chat](gui::Window& window, runtime::App& app) {
                                root.update_if_live(app, [&](Workspace& w, Cx& cx) {
                                    confirm_delete_chat(w, chat.workspace_id, chat.id, chat.title, window, cx);
                                });
                            }});
    return menu;
}

// Closing other tabs is greyed out when the tab stands alone, while the other two closing items
// remain usable. The chat's own items are then appended to this same menu.
kit::PopupMenu fill_chat_tab_menu(kit::PopupMenu menu, runtime::WeakEntity<Workspace> root, ChatRef chat, ChatTab tab) {
    menu.item(kit::MenuItem{.label = "Close tab", .icon = QString("icons/close.svg"), .on_click = tab.close});
    menu.item(kit::MenuItem{.label = "Close other tabs", .disabled = tab.single_tab, .on_click = tab.close_others});
    menu.item(kit::MenuItem{.label = "Close all tabs", .on_click = tab.close_all});
    menu.separator();
    std::optional<std::string> reason;
    if (tab.agent_working) reason = "still working";
    // A tab's menu offers no pin item, whatever the chat's pin state.
    return fill_chat_menu(std::move(menu), std::move(root), std::move(chat), PinState::NoPinItem, tab.done,
                          std::move(reason));
}

}  // namespace workspace
