#pragma once

// The table of supported coding agents (the rows as data), how each is
// launched, and the recognition of a launch argument that an agent's build
// refused.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace agent {

// How an agent is started: its own program with arguments, an adapter package
// run through `npx -y`, or this program's own executable with a sub-command.
struct CliLaunch {
    std::string_view program;
    std::vector<std::string_view> args;
};
struct NpxLaunch {
    std::string_view package;
};
struct BuiltinLaunch {
    std::string_view subcommand;
};
using AgentLaunch = std::variant<CliLaunch, NpxLaunch, BuiltinLaunch>;

enum class AgentIcon : std::uint8_t { Asterisk, Hexagon, Sparkle, Orbit, Bot };

struct SupportedAgent {
    std::string_view id;
    std::string_view name;  // the display name, at the head of messages
    std::string_view maker;
    std::string_view command;  // the agent's usual command-line program
    AgentLaunch launch;
    std::optional<std::string_view> mcp_settings_env;
    bool no_images = false;  // prompts carry text only
    bool no_resume = false;  // never asked to load a session
    std::string_view sign_in_hint;
    std::string_view install_unix;
    std::string_view install_windows;
    std::vector<std::pair<std::string_view, std::string_view>> env;
    std::uint32_t color = 0;
    AgentIcon icon = AgentIcon::Asterisk;

    // The launch arguments of a command-line launch; none for the others.
    std::vector<std::string_view> launch_args() const;
};

// The five rows, in table order.
std::span<const SupportedAgent> supported_agents();
// The row whose id equals the text exactly.
const SupportedAgent* supported_agent(std::string_view id);

struct AgentCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
};

// What the resolution asks of its surroundings: the program lookup on the
// login environment's PATH and this program's own executable.
struct CommandLookup {
    std::function<std::optional<std::filesystem::path>(std::string_view)> find_program;
    // The executable to run a sub-command with, or the system's error text.
    std::function<base::Result<std::filesystem::path>(std::string_view subcommand)> own_executable;
};
CommandLookup default_command_lookup();

// The program's full path and arguments, or the text that tells the user why not.
[[nodiscard]] base::Result<AgentCommand> resolve_agent_command(const SupportedAgent& agent,
                                                                             const CommandLookup& lookup);

// The agent's launch argument that the failure text says was refused as an
// unknown option, exactly as configured; none for launches other than its own
// program.
std::optional<std::string> rejected_mode_argument(const SupportedAgent& agent, std::string_view text);

}  // namespace agent
