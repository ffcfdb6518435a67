/*
 * Works out Cline's paths from its variables, where each default builds on the folder chosen
 * before it.
 */
#include "agent/cli_sessions/cline_paths.h"

#include "base/text.h"

namespace agent {

namespace fs = std::filesystem;

ClinePaths cline_paths(const fs::path& home, const VarLookup& lookup) {
    // White space only decides whether a value counts; a value that counts is used untrimmed.
    auto set = [&](std::string_view name) -> std::optional<fs::path> {
        std::optional<std::string> found = lookup(name);
        if (!found || base::trim_unicode_space(*found).empty()) return std::nullopt;
        return fs::path(*found);
    };
    const fs::path folder = set("CLINE_DIR").value_or(home / ".cline");
    // With CLINE_DATA_DIR set to "/d", sessions default to "/d/sessions" and CLINE_DIR no longer
    // matters.
    const fs::path data = set("CLINE_DATA_DIR").value_or(folder / "data");
    ClinePaths paths;
    paths.providers = set("CLINE_PROVIDER_SETTINGS_PATH").value_or(data / "settings" / "providers.json");
    paths.mcp_settings = set("CLINE_MCP_SETTINGS_PATH").value_or(data / "settings" / "cline_mcp_settings.json");
    paths.sessions = set("CLINE_SESSION_DATA_DIR").value_or(data / "sessions");
    return paths;
}

}  // namespace agent
