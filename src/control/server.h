#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "runtime/app.h"

namespace control {

// Clients served at once. Each holds a thread, its socket and a waker pipe,
// so without a bound a crowd of clients that never send would use up the
// program's descriptors. When all places are taken, a newcomer takes the
// place of the client that has waited longest for its next request line
// (whether it has had answers before or not; that client is told so with
// `let_go_message`), else of the one that has waited longest to read an
// answer; a client whose call is under way keeps its place, and when every
// client has one the newcomer is answered with an error and closed.
inline constexpr std::size_t control_connection_limit = 128;
// The longest request line, as on the Chrome bridge. A longer line is
// answered with an error and its connection closed, as what follows it can
// no longer be framed.
inline constexpr std::size_t control_line_limit = 64 << 20;

struct ControlLimits {
    std::size_t connections = control_connection_limit;
    std::size_t line_bytes = control_line_limit;
};

// Publishes the control endpoint in `name_file` (creating its folder) and
// serves it for the rest of the process: a thread "control-accept" takes the
// clients, a thread "control-conn" per client reads its requests one at a
// time, and every call runs on the application's UI thread through the
// ControlRegistry. Call once, on the UI thread, after the methods are
// registered.
[[nodiscard]] base::Result<void> start_control_server(const std::filesystem::path& name_file, runtime::App& app);
// The same with the socket in `socket_folder` instead of the private runtime
// folder, and with other bounds (tests make them small).
[[nodiscard]] base::Result<void> start_control_server(const std::filesystem::path& name_file, runtime::App& app,
                                                      const std::filesystem::path& socket_folder,
                                                      ControlLimits limits = {});

// From now on every call over the control pipe is answered at once with the
// error `reason` and none runs: those that arrive, and those that wait for the
// UI thread, which may not turn again before the program ends (the quit keeps
// what the user made there). A call already running answers as it ends, or
// its connection closes with the program. UI thread.
void refuse_calls(runtime::App& app, const std::string& reason);

}  // namespace control
