#pragma once

// Turning a language-server program into a ready connection: the start of
// the process, the "initialize" request with the client's fixed
// capabilities, and the two notifications that follow its answer.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "lsp/transport.h"
#include "platform/environment.h"
#include "runtime/app.h"

namespace lsp::client {

inline constexpr std::string_view client_name = "Quillmarch";

base::Json capabilities();
// The "initialize" parameters for a server working in `root`.
base::Json initialize_params(const std::filesystem::path& root, std::int64_t process_id);

struct StartSpec {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::filesystem::path root;
    // Called on a background thread: the environment the server starts with.
    std::function<platform::EnvironmentMap()> environment;
};

// Starts the program on the background executor and, on the foreground,
// runs the handshake. Dropping the task releases the transport, which ends
// the server.
runtime::Task<base::Result<std::shared_ptr<Transport>>> start(runtime::App& app, StartSpec spec);

}  // namespace lsp::client
