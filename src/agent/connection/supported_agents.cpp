/*
 * Keeps the agents as constant rows and turns a chosen row into a program path with arguments. A
 * caller finds the row by id and resolves it through a CommandLookup, which carries the two
 * questions put to the system, so other answers can be supplied in its place. The kind of launch
 * held in the row decides which program is looked up and what arguments it gets. When an agent
 * quits at its start, its error text can be held against the same row to learn which launch
 * argument it did not know.
 */
#include "agent/connection/supported_agents.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "env/program_lookup.h"
#include "store/helpers.h"

namespace agent {

namespace fs = std::filesystem;

// The views point at the row's string literals, so they stay valid after the returned vector is
// gone.
std::vector<std::string_view> SupportedAgent::launch_args() const {
    if (const auto* cli = std::get_if<CliLaunch>(&launch)) return cli->args;
    return {};
}

std::span<const SupportedAgent> supported_agents() {
    // Built on the first call and kept until the program ends, so the span and the pointers taken
    // from it stay valid. A new row needs the array's size raised with it; a size larger than the
    // rows would add a blank agent.
    static const std::array<SupportedAgent, 5> rows = {
        SupportedAgent{
            .id = "claude",
            .name = "Claude Code",
            .maker = "Anthropic",
            .command = "claude",
            .launch = NpxLaunch{"@agentclientprotocol/claude-agent-acp@0.95.0"},
            .mcp_settings_env = std::nullopt,
            .sign_in_hint = "Run `claude` in a terminal once and log in.",
            .install_unix = "npm install -g @anthropic-ai/claude-code",
            .install_windows = "npm install -g @anthropic-ai/claude-code",
            .env = {},
            .color = 0xD97757,
            .icon = AgentIcon::Asterisk,
        },
        SupportedAgent{
            .id = "codex",
            .name = "Codex",
            .maker = "OpenAI",
            .command = "codex",
            .launch = NpxLaunch{"@agentclientprotocol/codex-acp@2.13.0"},
            .mcp_settings_env = std::nullopt,
            .sign_in_hint = "Run `codex login` in a terminal once.",
            .install_unix = "npm install -g @openai/codex",
            .install_windows = "npm install -g @openai/codex",
            .env = {},
            .color = 0x10A37F,
            .icon = AgentIcon::Hexagon,
        },
        SupportedAgent{
            .id = "gemini",
            .name = "Gemini CLI",
            .maker = "Google",
            .command = "gemini",
            .launch = CliLaunch{"gemini", {"--acp"}},
            .mcp_settings_env = std::nullopt,
            .sign_in_hint = "Run `gemini` in a terminal once and sign in.",
            .install_unix = "npm install -g @google/gemini-cli",
            .install_windows = "npm install -g @google/gemini-cli",
            .env = {},
            .color = 0x4F8DF7,
            .icon = AgentIcon::Sparkle,
        },
        SupportedAgent{
            .id = "antigravity",
            .name = "Antigravity",
            .maker = "Google",
            .command = "agy",
            .launch = BuiltinLaunch{"agy-acp"},
            .mcp_settings_env = std::nullopt,
            .sign_in_hint = "Run `agy` in a terminal once and sign in.",
            // The vendor's install script; its address is the set-up's to show.
            .install_unix = "",
            .install_windows = "",
            .env = {},
            .color = 0x8B6CF6,
            .icon = AgentIcon::Orbit,
        },
        SupportedAgent{
            .id = "cline",
            .name = "Cline",
            .maker = "Cline",
            .command = "cline",
            .launch = CliLaunch{"cline", {"--acp"}},
            .mcp_settings_env = "CLINE_MCP_SETTINGS_PATH",
            .no_images = true,
            .no_resume = true,
            .sign_in_hint =
                "Run `cline auth` in a terminal once and sign in with your Cline account or ChatGPT subscription.",
            .install_unix = "npm install -g cline",
            .install_windows = "npm install -g cline",
            .env = {{"CLINE_NO_AUTO_UPDATE", "1"}, {"CLINE_SESSION_BACKEND_MODE", "local"}},
            .color = 0xD9A03F,
            .icon = AgentIcon::Bot,
        },
    };
    return rows;
}

// The comparison minds case, so "Codex" finds nothing while "codex" does. An unknown id gives
// null, which callers must rule out before using the row.
const SupportedAgent* supported_agent(std::string_view id) {
    for (const SupportedAgent& row : supported_agents()) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

CommandLookup default_command_lookup() {
    CommandLookup lookup;
    lookup.find_program = [](std::string_view name) { return env::find_program(name); };
    // The program starts itself through a link named for the sub-command.
    lookup.own_executable = [](std::string_view subcommand) { return store::subcommand_executable(subcommand); };
    return lookup;
}

base::Result<AgentCommand> resolve_agent_command(const SupportedAgent& agent, const CommandLookup& lookup) {
    // The agent's usual program is required even when another one is launched. Claude Code runs
    // through `npx`, yet without `claude` on the PATH the user reads that it is not installed, and
    // Node.js is not mentioned.
    if (!lookup.find_program(agent.command))
        return base::fail(fmt::format("{} is not installed (no `{}` on your PATH).", agent.name, agent.command));
    if (const auto* cli = std::get_if<CliLaunch>(&agent.launch)) {
        std::optional<fs::path> program = lookup.find_program(cli->program);
        if (!program) return base::fail(fmt::format("`{}` is not on your PATH.", cli->program));
        // The arguments are copied from views into owned strings. For Gemini the result is the
        // full path of `gemini` with "--acp".
        return AgentCommand{*program, {cli->args.begin(), cli->args.end()}};
    }
    if (const auto* npx = std::get_if<NpxLaunch>(&agent.launch)) {
        std::optional<fs::path> program = lookup.find_program("npx");
        if (!program) return base::fail(fmt::format("{} needs Node.js: `npx` was not found on your PATH.", agent.name));
        // With `-y`, npx fetches a package it does not have yet without stopping to ask for a
        // confirmation.
        return AgentCommand{*program, {"-y", std::string(npx->package)}};
    }
    // The two other kinds have returned by now. A fourth kind in the variant would need its own
    // branch above, or std::get throws here.
    const auto& builtin = std::get<BuiltinLaunch>(agent.launch);
    auto self = lookup.own_executable(builtin.subcommand);
    if (!self) return base::fail(fmt::format("Quillmarch cannot find itself: {}", self.error()));
    // The sub-command serves twice: it picks the executable and is also passed as the first
    // argument.
    return AgentCommand{*self, {std::string(builtin.subcommand)}};
}

namespace {

// Kept in lower case because they are searched for in lowered text; a capital letter here would
// never match.
constexpr std::array<std::string_view, 9> refusal_phrases = {
    "unknown option",      "unknown argument",    "unknown flag",
    "unknown command",     "unrecognized option", "unrecognised option",
    "unexpected argument", "invalid option",      "flag provided but not defined",
};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A hit counts only if no ASCII letter or digit touches it: "acp" is found in "--acp" but not in
// "acpx". After a hit inside a longer word the search moves on by one character, so a whole word
// later in the line is still found.
bool contains_word(std::string_view line, std::string_view word) {
    if (word.empty()) return false;
    for (std::size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
        bool before_ok = at == 0 || !is_ascii_alnum(line[at - 1]);
        std::size_t end = at + word.size();
        bool after_ok = end >= line.size() || !is_ascii_alnum(line[end]);
        if (before_ok && after_ok) return true;
    }
    return false;
}

}  // namespace

// The phrase and the argument must stand on the same line. "error: Unknown argument: acp" is
// lowered, holds "unknown argument" and the word "acp", and so gives back "--acp" with its dashes.
std::optional<std::string> rejected_mode_argument(const SupportedAgent& agent, std::string_view text) {
    const auto* cli = std::get_if<CliLaunch>(&agent.launch);
    if (!cli) return std::nullopt;
    const std::string lowered = base::ascii_lower(text);
    std::string_view rest = lowered;
    for (;;) {
        std::size_t feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        bool candidate = false;
        for (std::string_view phrase : refusal_phrases)
            candidate = candidate || line.find(phrase) != std::string_view::npos;
        if (candidate) {
            for (std::string_view argument : cli->args) {
                // Words without a leading dash are sub-commands or values, not options, and are
                // passed over.
                if (!argument.starts_with('-')) continue;
                // Agents may name an option without its dashes, so they are cut off before the
                // search. An argument of dashes alone becomes empty, which contains_word refuses.
                std::string_view bare = argument.substr(argument.find_first_not_of('-') == std::string_view::npos
                                                            ? argument.size()
                                                            : argument.find_first_not_of('-'));
                // The line is lowered; the argument is compared as configured.
                if (contains_word(line, base::ascii_lower(bare))) return std::string(argument);
            }
        }
        // A last line without a line feed has been examined by now, since substr up to npos takes
        // all that remains.
        if (feed == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(feed + 1);
    }
}

}  // namespace agent
