#pragma once

// The texts of the form that adds an MCP server: the typed command line
// split into words, the environment lines read as pairs, and the one-line
// form in which the tools page shows a server's command.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/setup/mcp_servers.h"

namespace agent {

// Words split at Unicode white space, with single quotes taken literally,
// double quotes that let a backslash escape `"` and `\`, and a backslash
// outside quotes that escapes a quote, a backslash or white space. Any other
// backslash stays, so a Windows path keeps its separators. Never fails.
std::vector<std::string> split_command_line(std::string_view text);

// One pair per line that is neither blank nor a "#" comment: the trimmed
// text before the first "=" and after it; a line without "=" is a name with
// an empty value. Names are not checked here.
std::vector<std::pair<std::string, std::string>> parse_env_lines(std::string_view text);

// The command and its arguments joined by spaces, a part holding a space
// shown between double quotes. For reading only.
std::string command_display(const McpServerConfig& server);

}  // namespace agent
