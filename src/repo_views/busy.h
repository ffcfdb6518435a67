#pragma once

// The label of the repository operation that runs, as the views show it
// beside the controls it holds back.

#include <optional>
#include <string>

#include "gui/window.h"

namespace repo_views {

// A spinner and "Fetching…"; nothing while no operation runs.
gui::Element busy_line(gui::Window& window, std::string id, const std::optional<std::string>& busy);

}  // namespace repo_views
