/*
 * Converts the list of MCP servers between its records and the JSON kept in the settings store. On
 * the way in, the text is parsed, then read entry by entry, and the first fault travels back as an
 * Unreadable error with a message for it. load_mcp_servers is the exception: it drops the error
 * and gives an empty list. On the way out, mcp_servers_to_json writes the shape that read_entry
 * expects, so the two must change together.
 */
#include "agent/connection/mcp_server_list.h"

#include <fmt/format.h>

#include "agent/connection/hub_error.h"
#include "store/settings.h"

namespace agent {

using base::Json;

namespace {

base::Error unreadable(std::string message) { return base::Error(HubErrorKind::Unreadable, std::move(message)); }

// The field's name is passed in only for the messages. An empty list is accepted.
base::Result<std::vector<std::string>> string_list(const Json& value, std::string_view what) {
    if (!value.is_array()) return base::fail(unreadable(fmt::format("\"{}\" is not a list.", what)));
    std::vector<std::string> out;
    for (const Json& item : value) {
        if (!item.is_string())
            return base::fail(unreadable(fmt::format("\"{}\" holds a value that is not text.", what)));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Fields may come in any order, and unknown ones are passed over. Only the name and the command
// are required; the others keep the defaults of McpServerConfig.
base::Result<McpServerConfig> read_entry(const Json& entry) {
    if (!entry.is_object()) return base::fail(unreadable("A server is not an object."));
    McpServerConfig server;
    bool named = false, commanded = false;
    for (const auto& [key, value] : entry.items()) {
        if (key == "name" || key == "command") {
            if (!value.is_string()) return base::fail(unreadable(fmt::format("A server's \"{}\" is not text.", key)));
            (key == "name" ? server.name : server.command) = value.get<std::string>();
            (key == "name" ? named : commanded) = true;
        } else if (key == "args") {
            server.args = QM_TRY(string_list(value, "args"));
        } else if (key == "env") {
            if (!value.is_array()) return base::fail(unreadable("A server's \"env\" is not a list."));
            for (const Json& pair : value) {
                // Each variable is a list of two texts, such as ["A", "1"]; one or three texts
                // fail the entry.
                std::vector<std::string> parts = QM_TRY(string_list(pair, "env"));
                if (parts.size() != 2)
                    return base::fail(unreadable("A server's environment entry is not a name and a value."));
                server.env.emplace_back(std::move(parts[0]), std::move(parts[1]));
            }
        } else if (key == "enabled") {
            if (!value.is_boolean()) return base::fail(unreadable("A server's \"enabled\" is not true or false."));
            server.enabled = value.get<bool>();
        }
    }
    // Presence is what counts: an empty name or command passes.
    if (!named || !commanded) return base::fail(unreadable("A server lacks its name or its command."));
    return server;
}

}  // namespace

Json mcp_servers_to_json(const std::vector<McpServerConfig>& servers) {
    Json out = Json::array();
    for (const McpServerConfig& server : servers) {
        Json env = Json::array();
        // Pairs in a list, unlike the keys of an object, keep their order and may repeat a name.
        for (const auto& [name, value] : server.env) env.push_back(Json::array({name, value}));
        Json entry = Json::object();
        entry["name"] = server.name;
        entry["command"] = server.command;
        entry["args"] = server.args;
        entry["env"] = std::move(env);
        entry["enabled"] = server.enabled;
        out.push_back(std::move(entry));
    }
    return out;
}

base::Result<std::vector<McpServerConfig>> read_mcp_servers(std::string_view text) {
    // Refusing duplicate keys means that a server cannot state the same field twice with different
    // values.
    base::Result<Json> parsed = base::parse_json(text, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!parsed)
        return base::fail(std::move(parsed.error())
                              .context("The MCP servers do not read as JSON.")
                              .with_kind(HubErrorKind::Unreadable));
    if (!parsed->is_array()) return base::fail(unreadable("The MCP servers are not a list."));
    std::vector<McpServerConfig> servers;
    for (const Json& entry : *parsed) servers.push_back(QM_TRY(read_entry(entry)));
    return servers;
}

// A caller cannot tell a missing setting from a faulty one here; read_mcp_servers gives the
// reason.
std::vector<McpServerConfig> load_mcp_servers(const store::StoreHandle& store) {
    std::optional<std::string> text = store::get_setting(store, mcp_servers_setting);
    if (!text) return {};
    base::Result<std::vector<McpServerConfig>> servers = read_mcp_servers(*text);
    return servers ? std::move(*servers) : std::vector<McpServerConfig>{};
}

base::Result<void> save_mcp_servers(const store::StoreHandle& store, const std::vector<McpServerConfig>& servers) {
    return store::set_setting(store, mcp_servers_setting, mcp_servers_to_json(servers));
}

}  // namespace agent
