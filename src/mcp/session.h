#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "control/client.h"
#include "control/server.h"

namespace mcp {

enum class McpErrorKind {
    // Standard input or output failed, or input was not UTF-8.
    Stream = 1,
    // The connection to the running program was lost during a request.
    Restarted,
};
constexpr std::string_view error_domain(McpErrorKind) { return "mcp"; }

// What the program entry hands the server.
struct McpOptions {
    std::optional<std::int64_t> workspace_id;
    // The file that holds the running program's control endpoint.
    std::filesystem::path control_endpoint;
    // The agent's folder: the process's folder unless given.
    std::filesystem::path project_folder;
    std::string agent = "agent";
};

// The server's state for one run of the process.
struct McpSession {
    explicit McpSession(McpOptions options);

    std::optional<std::int64_t> workspace_id;
    std::filesystem::path control_endpoint;
    std::filesystem::path project_folder;
    std::string agent;
    // Sent with project-scoped calls; resolved again after a restart unless
    // the workspace was given.
    std::optional<std::int64_t> project_id;
    // The agent's name and this process's id: the key of the agent's Chrome tabs.
    std::string owner;
    // Opened on first need, dropped when it is lost.
    std::optional<control::ControlClient> connection;
    // The longest message line taken from the agent: the longest request
    // the program's control connection takes.
    std::size_t line_limit = control::control_line_limit;
    // Where the answers go, watched while a call waits: when the agent has
    // closed it, the call's connection is closed and the program stops its
    // work. None: not watched.
    int output_fd = -1;
};

// Serves standard input and output until input ends (success) or a stream
// fails. A line that is not UTF-8 text, or longer than the session's line
// limit (refused as soon as it passes the limit), is answered as a parse
// error and the server goes on.
[[nodiscard]] base::Result<void> mcp_main(const McpOptions& options);
// The same over two descriptors the caller owns.
[[nodiscard]] base::Result<void> serve_streams(McpSession& session, int input_fd, int output_fd);

// The answer to one line, or nothing for a notification or a non-object.
std::optional<base::Json> mcp_dispatch(McpSession& session, std::string_view line);
// The same for a message already read.
std::optional<base::Json> dispatch_message(McpSession& session, const base::Json& message);
base::Json error_response(base::Json id, std::int64_t code, std::string_view message);
// The result of one tool call; failures are results with "isError".
base::Json call_tool(McpSession& session, const base::Json& params);
[[nodiscard]] base::Result<std::int64_t> resolve_project(McpSession& session);
// The server's introduction, with the paragraph on web pages the user's
// browser preference picks.
std::string instructions_text(McpSession& session);

}  // namespace mcp
