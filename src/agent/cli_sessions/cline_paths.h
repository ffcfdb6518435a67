#pragma once

// Where Cline keeps its settings and sessions: the one reading of its
// folder variables, for launching it, checking its sign-in, reading its MCP
// servers and listing its sessions.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace agent {

// A variable by exact name; none when unset.
using VarLookup = std::function<std::optional<std::string>(std::string_view)>;

struct ClinePaths {
    std::filesystem::path providers;
    std::filesystem::path mcp_settings;
    std::filesystem::path sessions;
};
// From the home folder and the variables; a variable holding only white
// space counts as unset.
ClinePaths cline_paths(const std::filesystem::path& home, const VarLookup& lookup);

}  // namespace agent
