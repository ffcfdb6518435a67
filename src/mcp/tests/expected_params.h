#pragma once

// What each tool should send for a given set of arguments, told from the
// tool's shape rather than from its own builder.

#include <unistd.h>

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/json.h"

namespace mcp_test {

inline const std::set<std::string_view>& unchanged_tools() {
    static const std::set<std::string_view> names = {"artifact_data", "theme_preview", "theme_save", "theme_use",
                                                     "theme_import",  "theme_delete",  "util_list"};
    return names;
}
inline const std::set<std::string_view>& empty_tools() {
    static const std::set<std::string_view> names = {"artifact_guide", "artifact_list", "board_guide", "deck_guide",
                                                     "theme_get",      "theme_discard", "theme_list"};
    return names;
}

// The arguments every table call sends: a Chrome owner of the agent's own
// and a project id of the wrong type.
inline constexpr std::string_view table_arguments = R"({"owner":"x","project_id":"s","extra":1})";

// The params that the table arguments become, for a server of agent
// "claude" with process id `pid` working for workspace `project`.
inline std::string expected_params(std::string_view tool, long pid, std::int64_t project) {
    if (unchanged_tools().contains(tool)) return std::string(table_arguments);
    if (empty_tools().contains(tool)) return "{}";
    if (tool.starts_with("chrome_"))
        return fmt::format(
            R"({{"owner":"claude-{}","project_id":{},"extra":1,"agent_folder":"/work/app","agent":"claude"}})", pid,
            project);
    return fmt::format(R"({{"owner":"x","project_id":{},"extra":1,"agent_folder":"/work/app"}})", project);
}

}  // namespace mcp_test
