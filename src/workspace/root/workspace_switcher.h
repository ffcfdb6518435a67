#pragma once

// The popover list of workspaces of a window, with its search field.

#include <cstddef>
#include <optional>
#include <vector>

#include "gui/element.h"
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

}  // namespace workspace
