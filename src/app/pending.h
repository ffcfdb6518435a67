#pragma once

// The few services of lower components that the program entry needs and that
// are still being written. Each function here forwards to its owner once the
// owner lands; until then it does the least that keeps the entry honest
// (failing to connect as when nothing runs).

#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace app::pending {

// A connection to the running application's control socket.
class ControlClient {
public:
    virtual ~ControlClient() = default;
    // Sends one request and reads its response; the result, null when absent.
    [[nodiscard]] virtual base::Result<base::Json> call(std::string_view method, const base::Json& params) = 0;
    // Sends one request without waiting for the answer.
    [[nodiscard]] virtual base::Result<void> request(std::string_view method, const base::Json& params) = 0;
};

[[nodiscard]] base::Result<std::unique_ptr<ControlClient>> control_connect(const std::filesystem::path& name_file);

}  // namespace app::pending

namespace app::pending {

// What the MCP server sub-command is given.
struct McpOptions {
    std::filesystem::path project;
    std::string agent = "agent";
    std::optional<std::int64_t> workspace;
    std::filesystem::path control_file;
};

// The sub-commands served by components that come later; each fails with a
// sentence saying so until its component exists.
[[nodiscard]] base::Result<void> mcp_main(const McpOptions& options);
[[nodiscard]] base::Result<void> run_agy_adapter();
int run_chrome_host(std::span<const std::string> args);

}  // namespace app::pending
