#include "workspace/root/workspace_switcher.h"

#include "gui/window.h"

namespace workspace {

gui::Element WorkspaceSwitcher::render(gui::Window&, runtime::Context<WorkspaceSwitcher>&) {
    return gui::div().id("workspace-switcher");
}

}  // namespace workspace
