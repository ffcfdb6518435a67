#pragma once

#include <filesystem>

#include "base/error.h"
#include "runtime/app.h"

namespace control {

// Publishes the control endpoint in `name_file` (creating its folder) and
// serves it for the rest of the process: a thread "control-accept" takes the
// clients, a thread "control-conn" per client reads its requests one at a
// time, and every call runs on the application's UI thread through the
// ControlRegistry. Call once, on the UI thread, after the methods are
// registered.
[[nodiscard]] base::Result<void> start_control_server(const std::filesystem::path& name_file, runtime::App& app);
// The same with the socket in `socket_folder` instead of the private runtime folder.
[[nodiscard]] base::Result<void> start_control_server(const std::filesystem::path& name_file, runtime::App& app,
                                                      const std::filesystem::path& socket_folder);

}  // namespace control
