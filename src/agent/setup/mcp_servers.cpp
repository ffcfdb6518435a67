#include "agent/setup/mcp_servers.h"

#include <fmt/format.h>

#include "agent/connection/launch.h"
#include "agent/connection/unicode_text.h"
#include "agent/setup/setup_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/read_file.h"
#include "preview/toml_read.h"
#include "store/settings.h"

namespace agent {

namespace fs = std::filesystem;
using base::Json;

namespace {

// An agent's settings file; a pipe at its name is refused, never waited for.
std::optional<std::string> read_text(const fs::path& path) {
    auto text = platform::read_named_file(path, 16 * 1024 * 1024);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// One member of an agent's "mcpServers" object, in this program's form.
std::optional<McpServerConfig> server_from_json(const std::string& key, const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* transport = base::json_object(value, "transport");
    const Json& definition = transport ? *transport : value;
    const Json* command = base::json_member(definition, "command");
    if (!command || !command->is_string()) return std::nullopt;
    McpServerConfig server;
    server.name = key;
    server.command = command->get<std::string>();
    if (const Json* args = base::json_array(definition, "args"))
        for (const Json& item : *args)
            if (item.is_string()) server.args.push_back(item.get<std::string>());
    if (const Json* env = base::json_object(definition, "env"))
        for (const auto& [name, item] : env->items())
            server.env.emplace_back(name, item.is_string() ? item.get<std::string>() : std::string());
    if (std::optional<bool> disabled = base::json_bool(value, "disabled")) server.enabled = !*disabled;
    return server;
}

void collect_json(std::vector<FoundServer>& out, const fs::path& file, const std::vector<std::string>& way,
                  std::string_view agent) {
    std::optional<std::string> text = read_text(file);
    if (!text) return;
    base::Result<Json> parsed = base::parse_json(*text);
    if (!parsed) return;
    const Json* at = &*parsed;
    for (const std::string& key : way) {
        at = base::json_member(*at, key);
        if (!at) return;
    }
    if (!at->is_object()) return;
    for (const auto& [name, value] : at->items())
        if (std::optional<McpServerConfig> server = server_from_json(name, value))
            out.push_back(FoundServer{file, std::move(*server), agent});
}

std::optional<McpServerConfig> server_from_toml(std::string_view key, const preview::TomlValue& value) {
    using Kind = preview::TomlValue::Kind;
    const preview::TomlValue* command = preview::toml_member(value, "command");
    if (!command || command->kind != Kind::String) return std::nullopt;
    McpServerConfig server;
    server.name = std::string(key);
    server.command = command->text;
    if (const preview::TomlValue* args = preview::toml_member(value, "args"); args && args->kind == Kind::Array)
        for (const preview::TomlValue& item : args->items)
            if (item.kind == Kind::String) server.args.push_back(item.text);
    if (const preview::TomlValue* env = preview::toml_member(value, "env"); env && env->kind == Kind::Table)
        for (std::size_t k = 0; k < env->keys.size(); ++k)
            server.env.emplace_back(env->keys[k],
                                    env->items[k].kind == Kind::String ? env->items[k].text : std::string());
    return server;
}

void collect_toml(std::vector<FoundServer>& out, const fs::path& file) {
    std::optional<std::string> text = read_text(file);
    if (!text) return;
    const auto document = preview::read_toml_value(*text);
    if (!document) return;
    const preview::TomlValue* servers = preview::toml_member(*document, "mcp_servers");
    if (!servers || servers->kind != preview::TomlValue::Kind::Table) return;
    for (std::size_t k = 0; k < servers->keys.size(); ++k)
        if (std::optional<McpServerConfig> server = server_from_toml(servers->keys[k], servers->items[k]))
            out.push_back(FoundServer{file, std::move(*server), "Codex"});
}

}  // namespace

std::optional<std::string> check_mcp_server(const McpServerConfig& candidate,
                                            const std::vector<McpServerConfig>& existing) {
    const std::string_view name = base::trim_unicode_space(candidate.name);
    const std::string_view command = base::trim_unicode_space(candidate.command);
    if (name.empty() || command.empty()) return "A server needs a name and a command.";
    if (base::ascii_iequals(name, own_mcp_server_name)) return "“quillmarch” is Quillmarch's own server.";
    for (const McpServerConfig& server : existing)
        if (base::ascii_iequals(name, server.name)) return fmt::format("There is already a server named “{}”.", name);
    for (const auto& [variable, value] : candidate.env)
        if (variable.empty() || variable.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
            return "Environment lines look like KEY=value.";
    return std::nullopt;
}

std::vector<FoundServer> find_agent_mcp_servers(const fs::path& home, const fs::path& project) {
    // An empty folder is one the caller does not have; joined to a file name
    // it would name a file of the working folder instead.
    const bool with_home = !home.empty();
    const bool with_project = !project.empty();
    std::vector<FoundServer> out;
    if (with_home) collect_json(out, home / ".claude.json", {"mcpServers"}, "Claude Code");
    if (with_home && with_project)
        collect_json(out, home / ".claude.json", {"projects", base::lossy_utf8(project.string()), "mcpServers"},
                     "Claude Code");
    if (with_project) collect_json(out, project / ".mcp.json", {"mcpServers"}, "Claude Code");
    if (with_home) collect_json(out, home / ".gemini" / "settings.json", {"mcpServers"}, "Gemini CLI");
    if (with_project) collect_json(out, project / ".gemini" / "settings.json", {"mcpServers"}, "Gemini CLI");
    if (!with_home) return out;
    // Cline's default place under the home folder; the variables that move it
    // belong to the user's shell, not to this list.
    const VarLookup no_variables = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    collect_json(out, cline_paths(home, no_variables).mcp_settings, {"mcpServers"}, "Cline");
    collect_toml(out, home / ".codex" / "config.toml");
    return out;
}

}  // namespace agent
