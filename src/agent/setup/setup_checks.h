#pragma once

// What stands between the user and a working chat with an agent, step by
// step: its program, Node.js and the adapter for agents that run through one,
// and the sign-in. Only the machine is looked at (the PATH, npm's cache, the
// agents' own sign-in files and a few variables); nothing is started and no
// network is used. Views ask on every drawing, so answers are kept for 5 s.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/connection/launch.h"
#include "agent/connection/supported_agents.h"
#include "base/json.h"

namespace agent {

// A web page to open; the label is the button's text.
struct LinkAction {
    std::string_view label;
    std::string_view url;
    friend bool operator==(const LinkAction&, const LinkAction&) = default;
};
// A command line for the user to run in a terminal.
struct CommandAction {
    std::string command;
    friend bool operator==(const CommandAction&, const CommandAction&) = default;
};
using StepAction = std::variant<LinkAction, CommandAction>;

enum class StepState : std::uint8_t { Done, Needed, Info };

struct SetupStep {
    std::optional<StepAction> action;
    std::string title;
    std::string detail;
    StepState state = StepState::Needed;
    friend bool operator==(const SetupStep&, const SetupStep&) = default;
};

inline constexpr std::string_view node_download_url = "https://nodejs.org/en/download";

// The steps of one agent, computed afresh; never empty, the program first.
std::vector<SetupStep> compute_setup_checks(const SupportedAgent& agent, const LaunchEnvironment& surroundings);

// The answers of the last 5 seconds, by agent id. Any thread; the lock is
// held only to look up or store, never while the checks run.
class SetupCheckCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds lifetime{5};

    std::optional<std::vector<SetupStep>> lookup(std::string_view agent_id, Clock::time_point now) const;
    void store(std::string_view agent_id, Clock::time_point computed_at, std::vector<SetupStep> steps);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<Clock::time_point, std::vector<SetupStep>>, std::less<>> m_entries;
};

// The cached answer when it is younger than 5 s, else a new computation,
// which is kept with the time it started.
std::vector<SetupStep> setup_checks(const SupportedAgent& agent, const LaunchEnvironment& surroundings,
                                    SetupCheckCache& cache, SetupCheckCache::Clock::time_point now);
// The same over the login environment and the process-wide cache.
std::vector<SetupStep> setup_checks(const SupportedAgent& agent);
// Empties the process-wide cache, so that the next call computes afresh.
void clear_setup_checks();

// The file parsed as JSON; none when it cannot be read or is not JSON.
inline std::optional<base::Json> read_json_path(const std::filesystem::path& path) { return read_json_file(path); }

// An npm package spec split at its version's at sign: ("@scope/name", "1.2.3").
std::pair<std::string, std::string> split_package_spec(std::string_view spec);

}  // namespace agent
