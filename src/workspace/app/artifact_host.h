#pragma once

// What the workspace lends the artifact hub: the hub made at start with the
// library read, and the host part with the workspace's services: a
// project's name and folders, the recycle bin, and the built-in browser
// beside the chat in which artifact pages open.

#include <cstdint>
#include <string>

#include "runtime/app.h"

namespace gui {
class Window;
}

namespace workspace {

// Once, at the workspace's start.
void install_artifact_hub(runtime::App& app);

// Shows the workspace in the window, then, after this update, its
// built-in browser on `address`.
void open_artifact_in_browser(std::int64_t workspace_id, std::string address, gui::Window& window, runtime::App& app);

}  // namespace workspace
