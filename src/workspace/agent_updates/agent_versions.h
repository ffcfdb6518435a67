#pragma once

// What the agents' command-line programs say of their own version, and the
// newest one their npm package has. Blocking: call the lookups on the
// background executor.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "platform/environment.h"
#include "workspace/updates/update_http.h"

namespace workspace::agent_updates {

inline constexpr const char* log_target = "qm_workspace::agent_updates";

// The first "x.y.z" of digits in the text, leading "v"s and a suffix after
// "-" or "+" dropped.
std::optional<std::string> extract_version(std::string_view text);
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);
bool is_newer(std::string_view a, std::string_view b);

// The npm package of an agent's CLI; none for an agent that has none.
std::optional<std::string_view> npm_package(std::string_view agent_id);

struct AgentUpdate {
    const agent::SupportedAgent* agent = nullptr;
    std::string installed;
    std::string latest;
    friend bool operator==(const AgentUpdate&, const AgentUpdate&) = default;
};

// Where the CLIs are found and the registry asked; the real one is the
// login shell's and the public registry, tests give their own.
struct AgentCheckSetup {
    std::function<std::optional<std::filesystem::path>(std::string_view)> find_program;
    // The CLIs' environment, asked for on the check's thread when one is
    // started: the login shell may still be running when this is made.
    std::function<platform::EnvironmentMap()> env;
    std::string registry = "https://registry.npmjs.org";
    updates::HttpSettings http;
    std::chrono::milliseconds cli_limit{10'000};
};
AgentCheckSetup login_setup();

// The CLI's "--version" output read while it runs (at most 1 MiB), the CLI
// and what it started killed as a group when it runs past the limit.
std::optional<std::string> installed_version(std::string_view command, const AgentCheckSetup& setup);
[[nodiscard]] base::Result<std::string> newest_version(std::string_view package, const AgentCheckSetup& setup);
std::optional<AgentUpdate> check_agent(const agent::SupportedAgent& agent, const AgentCheckSetup& setup);
std::vector<AgentUpdate> check_all(const AgentCheckSetup& setup);

}  // namespace workspace::agent_updates
