#pragma once

// The popover list of workspaces of a window, with its search field: which
// workspaces it lists and in what order, which row is highlighted, the keys,
// and how the switcher opens, steps while Ctrl+Tab is held and closes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/events.h"
#include "gui/input.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "store/projects.h"

namespace gui {
class Window;
}

namespace workspace {

class Workspace;
struct ActivitySummary;

class WorkspaceSwitcher {
public:
    explicit WorkspaceSwitcher(runtime::WeakEntity<Workspace> owner) : owner(std::move(owner)) {}

    // The highlighted row of the shown list; one past the end reads as the
    // last row.
    std::optional<std::size_t> selected;
    // The row an emptied search goes back to: the previous workspace's,
    // when the switcher was opened by its command.
    std::optional<std::size_t> preselected;
    // The workspace whose entry shows its menu unfolded.
    std::optional<std::int64_t> menu_for;
    // That menu shows the colour swatches.
    bool choosing_colour = false;
    std::vector<runtime::Subscription> subscriptions;
    runtime::WeakEntity<Workspace> owner;
    std::string query;
    // The search field; its edits set `query`.
    gui::TextInput search{gui::TextInputOptions{.placeholder = "Search workspaces and folders"}};

    gui::Element render(gui::Window& window, runtime::Context<WorkspaceSwitcher>& cx);

    // The search text changed: the first row is highlighted, or with an
    // empty search the preselected one.
    void set_query(std::string text, runtime::Context<WorkspaceSwitcher>& cx);
    // Up and Down round the ends; whether the key was taken (the list is
    // not empty and the key is one of them).
    bool move_selection(std::string_view key, runtime::Context<WorkspaceSwitcher>& cx);
    // The step of Ctrl+Tab held: one row down, round the end.
    void select_next(runtime::Context<WorkspaceSwitcher>& cx);
    void preselect(std::optional<std::size_t> index, runtime::Context<WorkspaceSwitcher>& cx);
};

// Every workspace but the Chats one, most recently opened first; equal
// times keep their order in the list.
std::vector<const store::Project*> other_workspaces(const Workspace& workspace);
// The candidates whose name or one of whose work folders holds the query,
// letter case aside; all of them for a query of white space.
std::vector<const store::Project*> filtered_workspaces(const Workspace& workspace, std::string_view query);
// The ids of the filtered workspaces, in their order.
std::vector<std::int64_t> switcher_rows(const Workspace& workspace, std::string_view query);
// What the list says when it shows no row.
std::string_view switcher_empty_text(std::string_view query);
// The workspace Ctrl+Tab goes back to: the one shown before, else the most
// recently opened one besides the one in front.
std::optional<std::int64_t> previous_workspace_target(const Workspace& workspace);
// Its position among the candidates; none for no target or the Chats one.
std::optional<std::size_t> previous_workspace_index(const Workspace& workspace);
// A workspace's screen is in front, and it is not the Chats one.
bool other_workspace_in_front(const Workspace& workspace);

// Clears the highlight, the preselection, the menu and the search.
void reset_switcher(Workspace& workspace, runtime::Context<Workspace>& cx);
// The popover opened or closed itself.
void set_switcher_open(Workspace& workspace, bool open, runtime::Context<Workspace>& cx);
// Opens the switcher afresh; nothing when it is open.
void open_switcher(Workspace& workspace, runtime::Context<Workspace>& cx);
// The rail's Workspaces item: over a workspace it opens or closes the
// switcher; elsewhere it shows the most recently opened workspace.
void toggle_workspaces(Workspace& workspace, gui::Window& window, runtime::Context<Workspace>& cx);
// `workspace::SwitchWorkspace`: the switcher open over a workspace, the
// previous workspace highlighted.
void switch_workspace(Workspace& workspace, gui::Window& window, runtime::Context<Workspace>& cx);
// `workspace::PreviousWorkspace`: with Ctrl held over a workspace it opens
// the switcher for cycling (or steps it), else it goes straight back.
void go_to_previous_workspace(Workspace& workspace, bool ctrl_held, gui::Window& window,
                              runtime::Context<Workspace>& cx);

// The folders a workspace works in: an "empty" one's added folders only,
// else the main folder first and then the added ones.
std::vector<std::filesystem::path> work_folders(const store::Project& project);
// The short text of a folder: its home-relative form, or past 44
// characters "…/" and its last two names.
std::string folder_path_label(const std::filesystem::path& path);
// "No folders", the one folder's label, or "{first} and {n} more"; the
// tooltip lists every folder's home-relative form, one a line, when the
// line does not already say it all.
struct FolderLine {
    std::string text;
    std::optional<std::string> tooltip;
};
FolderLine folder_line(const std::vector<std::filesystem::path>& folders);

// One entry of the list: the workspace's badge and name, its activity dot,
// its folders, the Ctrl+Tab hint, the check of the one shown, the "more"
// button, and below, while unfolded, its menu or the colour swatches.
struct EntryFacts {
    std::size_t position = 0;
    bool is_current = false;
    bool is_previous = false;
    bool is_selected = false;
};
gui::Element switcher_entry(const WorkspaceSwitcher& switcher, const store::Project& workspace, EntryFacts facts,
                            const ActivitySummary& activity, const runtime::WeakEntity<WorkspaceSwitcher>& self,
                            gui::Window& window, runtime::App& app);

// Opens the selected workspace or, with nothing to open, closes the switcher.
void confirm_switcher(WorkspaceSwitcher& switcher, gui::Window& window, runtime::Context<WorkspaceSwitcher>& cx);
// Closes the switcher, then shows the workspace once the current event is over.
void open_from_switcher(WorkspaceSwitcher& switcher, std::int64_t id, gui::Window& window,
                        runtime::Context<WorkspaceSwitcher>& cx);
void close_switcher(WorkspaceSwitcher& switcher, runtime::App& app);

// On every change of the held modifier keys: letting go of Control after a
// switch made with Ctrl+Tab shows, once the current event is over, the
// workspace that the switcher has selected. Other keys let go, and Control
// let go when no such switch waits, change nothing; a switcher closed
// meanwhile, or a window that lost the keyboard, only ends the wait.
void on_switcher_modifiers(const gui::ModifiersChangedEvent& event, Workspace& workspace, gui::Window& window,
                           runtime::Context<Workspace>& cx);

}  // namespace workspace
