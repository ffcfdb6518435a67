#include "agent/terminal_agents/cli_launch.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "agent/connection/supported_agents.h"
#include "agent/terminal_agents/cli_config.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "platform/make_folders.h"

namespace agent {

namespace {

constexpr std::array<CliRow, 5> cli_table{{
    {"claude", "claude", "--resume", true, true, true, false},
    {"codex", "codex", "resume", true, false, false, true},
    {"gemini", "gemini", "--resume", true, false, false, false},
    {"antigravity", "agy", "--conversation", false, false, false, false},
    {"cline", "cline", "--id", false, false, false, false},
}};

constexpr std::array<std::string_view, 5> permission_modes{"plan", "auto", "dontAsk", "acceptEdits",
                                                           "bypassPermissions"};

}  // namespace

const CliRow* cli_row(std::string_view agent_id) {
    auto it = std::ranges::find(cli_table, agent_id, &CliRow::agent_id);
    return it == cli_table.end() ? nullptr : &*it;
}

std::optional<std::string> usable_resume_id(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    const bool plain = std::ranges::all_of(*id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    return plain ? id : std::nullopt;
}

std::string free_label(std::string_view name, const std::vector<std::string>& taken) {
    auto used = [&](const std::string& label) { return std::ranges::find(taken, label) != taken.end(); };
    std::string label(name);
    for (int counter = 2; used(label); ++counter) label = fmt::format("{} {}", name, counter);
    return label;
}

std::string agent_command_line(const CliRow& row, std::string_view program, const std::optional<std::string>& resume,
                               const std::optional<std::string>& model, const std::optional<std::string>& mode,
                               const std::vector<std::string>& extra, const std::vector<std::string>& config,
                               ShellKind kind) {
    // The program as written, so that a command setting may carry its own arguments.
    std::vector<std::string> words{std::string(program)};
    if (resume) {
        words.emplace_back(row.resume);
        words.push_back(quote_if_needed(*resume, kind));
    }
    auto usable_model = cli_value(model);
    if (row.takes_model && usable_model && *usable_model != "default") {
        words.emplace_back("--model");
        words.push_back(quote_if_needed(*usable_model, kind));
    }
    auto usable_mode = cli_value(mode);
    if (row.takes_permission_mode && usable_mode &&
        std::ranges::find(permission_modes, *usable_mode) != permission_modes.end()) {
        words.emplace_back("--permission-mode");
        words.push_back(quote_if_needed(*usable_mode, kind));
    }
    for (const auto& arg : extra) words.push_back(bare_argument(arg, kind));
    words.insert(words.end(), config.begin(), config.end());
    std::string line;
    for (const auto& word : words) {
        if (!line.empty()) line += ' ';
        line += word;
    }
    return line;
}

base::Result<Launched> launch_terminal_agent(const LaunchRequest& request, const LaunchInputs& inputs,
                                             const runtime::Entity<terminal::WorkspaceTerminals>& set,
                                             runtime::App& app) {
    const SupportedAgent* agent = supported_agent(request.agent_id);
    if (!agent) return base::fail(fmt::format("{} is not a known agent", request.agent_id));
    const auto resume = usable_resume_id(request.resume_id);
    const std::string pane = pane_key(inputs.now);
    if (auto made = platform::make_folders(inputs.files_dir); !made) return base::fail(std::move(made).error());
    const ShellKind kind = shell_kind_of(inputs.shell.program);
    const CliRow* row = cli_row(request.agent_id);

    std::vector<std::string> config;
    bool hooks = false;
    if (row && row->hooks) {
        auto written = write_config_file(inputs.files_dir, pane + ".json",
                                         hooks_settings(hook_command(inputs.exe, inputs.socket_file, pane)));
        if (!written) return base::fail(written.error());
        hooks = true;
        config.emplace_back("--settings");
        config.push_back(shell_quote(written->string(), kind));
    }
    if (row && inputs.mcp_server) {
        if (row->codex_mcp) {
            auto overrides = codex_overrides(*inputs.mcp_server, kind);
            config.insert(config.end(), overrides.begin(), overrides.end());
        } else if (row->hooks) {
            // Without its MCP file the agent still runs, only without our tools.
            if (auto json = mcp_config(*inputs.mcp_server))
                if (auto written = write_config_file(inputs.files_dir, pane + ".mcp.json", *json)) {
                    config.emplace_back("--mcp-config");
                    config.push_back(shell_quote(written->string(), kind));
                }
        }
    }

    std::string program(base::trim_unicode_space(inputs.profile.command));
    if (!row) return base::fail(fmt::format("{} has no CLI", agent->name));
    if (program.empty()) program = std::string(row->program);
    const std::string line = agent_command_line(*row, program, resume, request.model, request.permission_mode,
                                                inputs.profile.arguments, config, kind);

    std::vector<std::string> taken;
    for (const auto& t : set.read(app).terminals)
        if (const auto& label = t.read(app).label) taken.push_back(*label);
    const std::string label = free_label(agent->name, taken);
    auto terminal =
        set.update(app, [&](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
            return l.open_command(label, line, request.folder, inputs.env, inputs.shell, cx);
        });
    if (!terminal) return base::fail(set.read(app).error.value_or("Could not open a terminal"));
    return Launched{.terminal = *terminal,
                    .pane = hooks ? pane : fmt::format("t{}", static_cast<std::uint64_t>(terminal->entity_id())),
                    .hooks = hooks,
                    .session_id = resume,
                    .label = label};
}

}  // namespace agent
