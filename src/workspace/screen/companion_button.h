#pragma once

// The companion page's "Show what it does" field: a button that plays the
// companion character's demonstration.

#include <functional>

#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace gui {
class Window;
}

namespace workspace {

// Installed by the companion character when it is made; until then the
// button does nothing.
struct CompanionDemo {
    // Restarts the demonstration, dropping the entries of an earlier one.
    std::function<void(runtime::App&)> show_demo;
};
QM_HOOK(workspace, CompanionDemo);

gui::Element companion_try_button(gui::Window& window, runtime::App& app);

}  // namespace workspace
