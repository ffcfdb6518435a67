#pragma once

// What the repository views draw alike: the label of the repository
// operation that runs, beside the controls it holds back, and the font of
// paths.

#include <optional>
#include <string>

#include "gui/window.h"
#include "runtime/app.h"

namespace repo_views {

// The theme's monospaced family, or the system's when the theme names none.
std::string mono_family(const runtime::App& app);

// A spinner and "Fetching…"; nothing while no operation runs.
gui::Element busy_line(gui::Window& window, std::string id, const std::optional<std::string>& busy);

}  // namespace repo_views
