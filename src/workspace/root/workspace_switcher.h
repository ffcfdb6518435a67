#pragma once

// The popover list of workspaces of a window, with its search field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/events.h"
#include "runtime/app.h"
#include "runtime/subscription.h"

namespace gui {
class Window;
}

namespace workspace {

class Workspace;

class WorkspaceSwitcher {
public:
    explicit WorkspaceSwitcher(runtime::WeakEntity<Workspace> owner) : owner(std::move(owner)) {}

    // An index into the filtered list.
    std::optional<std::size_t> selected;
    // The selection to go back to once the query is emptied.
    std::optional<std::size_t> selected_before_query;
    std::size_t row_offset = 0;
    std::vector<runtime::Subscription> subscriptions;
    runtime::WeakEntity<Workspace> owner;
    std::string query;

    gui::Element render(gui::Window& window, runtime::Context<WorkspaceSwitcher>& cx);
};

// The workspaces the query finds, in list order: all of them for a blank
// query, else those whose name holds it, letter case aside.
std::vector<std::int64_t> switcher_rows(const Workspace& workspace, std::string_view query);

// Shows the switcher with the row after the current workspace selected.
void open_switcher(Workspace& workspace, runtime::Context<Workspace>& cx);
// Moves the selection by `step` rows, round the ends.
void step_switcher(Workspace& workspace, int step, runtime::Context<Workspace>& cx);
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
// meanwhile only ends the wait.
void on_switcher_modifiers(const gui::ModifiersChangedEvent& event, Workspace& workspace, gui::Window& window,
                           runtime::Context<Workspace>& cx);

}  // namespace workspace
