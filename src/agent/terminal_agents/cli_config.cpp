#include "agent/terminal_agents/cli_config.h"

#include "base/utf8.h"
#include "platform/replace_file.h"

namespace agent {

std::string pane_key(std::chrono::system_clock::time_point now) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return "p" + std::to_string(ns < 0 ? 0 : ns);
}

std::string hook_command(const std::filesystem::path& exe, const std::filesystem::path& socket_file,
                         std::string_view pane) {
    return shell_quote(exe.string(), ShellKind::Posix) + " agent-hook --socket " +
           shell_quote(socket_file.string(), ShellKind::Posix) + " --pane " + std::string(pane);
}

base::Json hooks_settings(const std::string& command) {
    base::Json hook = base::Json::object();
    hook["type"] = "command";
    hook["command"] = command;
    hook["timeout"] = 5;
    base::Json hooks = base::Json::object();
    for (std::string_view event :
         {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification", "Stop", "SessionEnd"}) {
        base::Json group = base::Json::object();
        if (event == "PreToolUse" || event == "PostToolUse") group["matcher"] = "*";
        group["hooks"] = base::Json::array({hook});
        hooks[std::string(event)] = base::Json::array({std::move(group)});
    }
    base::Json settings = base::Json::object();
    settings["hooks"] = std::move(hooks);
    return settings;
}

std::optional<base::Json> mcp_config(const acp::McpServerStdio& server) {
    const std::string command = server.command.string();
    if (!base::is_valid_utf8(command)) return std::nullopt;
    base::Json entry = base::Json::object();
    entry["command"] = command;
    entry["args"] = base::Json::array();
    for (const auto& arg : server.args) {
        if (!base::is_valid_utf8(arg)) return std::nullopt;
        entry["args"].push_back(arg);
    }
    entry["env"] = base::Json::object();
    for (const auto& var : server.env) entry["env"][var.name] = var.value;
    base::Json servers = base::Json::object();
    servers["quillmarch"] = std::move(entry);
    base::Json config = base::Json::object();
    config["mcpServers"] = std::move(servers);
    return config;
}

std::vector<std::string> codex_overrides(const acp::McpServerStdio& server, ShellKind kind) {
    auto json_text = [](const std::string& text) { return base::to_json_text(base::Json(text)); };
    std::vector<std::string> out;
    auto add = [&](std::string setting) {
        out.push_back("-c");
        out.push_back(shell_quote(setting, kind));
    };
    add("mcp_servers.quillmarch.command=" + json_text(server.command.string()));
    std::string args = "mcp_servers.quillmarch.args=[";
    for (std::size_t i = 0; i < server.args.size(); ++i) {
        if (i) args += ",";
        args += json_text(server.args[i]);
    }
    add(args + "]");
    for (const auto& var : server.env) add("mcp_servers.quillmarch.env." + var.name + "=" + json_text(var.value));
    return out;
}

base::Result<std::filesystem::path> write_config_file(const std::filesystem::path& dir, const std::string& name,
                                                      const base::Json& value) {
    const std::filesystem::path path = dir / name;
    if (auto written = platform::replace_file(platform::Unconfined{path}, base::to_json_text_pretty(value)); !written)
        return base::fail(written.error().context("Writing " + path.string() + " failed."));
    return path;
}

}  // namespace agent
