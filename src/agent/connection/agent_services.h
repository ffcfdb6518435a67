#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/protocol/requests.h"
#include "base/error.h"
#include "store/handle.h"

namespace runtime {
class App;
}

// Small services around a chat's agent: its remembered choices, the entry of
// the program's own tool server, names of Cline's providers, and reading the
// environment the agents see.
namespace agent {

// The choices remembered for an agent ("agent.<id>.prefs"): option id to value.
std::map<std::string, std::string> agent_preferences(const store::StoreHandle& store, std::string_view agent_id);
// Remembers one choice for the agent's next new chats; a failure is logged.
void set_agent_preference(const store::StoreHandle& store, std::string_view agent_id, std::string_view option_id,
                          std::string_view value);
// The same from the UI thread: seen at once by the next read, written on the
// store's writer lane and tried again while the database is locked.
void set_agent_preference_later(runtime::App& app, const store::StoreHandle& store, std::string_view agent_id,
                                std::string_view option_id, std::string_view value);

// Finds the program's helper executable of a name in the data folder.
using HelperProgramLookup = std::function<base::Result<std::filesystem::path>(std::string_view name)>;

// The stdio tool server entry that lets an agent reach the program's own
// tools, named "quillmarch"; none when the helper cannot be had.
std::optional<acp::McpServerStdio> own_mcp_server(const std::filesystem::path& project, std::string_view agent_id,
                                                  std::int64_t workspace_id, const HelperProgramLookup& helper_program);

// The tool servers the user configured and switched on (the "mcp.servers"
// setting), in their order; none when any entry of the setting does not read.
std::vector<acp::McpServer> enabled_mcp_servers(const store::StoreHandle& store);

// The display name of one of Cline's model providers; unknown ids are their own names.
std::string cline_provider_name(std::string_view provider_id);

// A variable of the user's login-shell environment, else of the program's
// own; a variable set to the empty text counts as unset.
std::optional<std::string> env_var(std::string_view name);

// The sum of the counts that a command's output reports before a word such as
// "passed" or "failed" ("12 passed, 1 failed"); none when it reports none.
std::optional<std::uint64_t> test_counts(std::string_view output, std::string_view word);

}  // namespace agent
