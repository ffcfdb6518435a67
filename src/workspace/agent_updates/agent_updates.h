#pragma once

// The agents whose command-line program is behind its npm package: checked
// a minute after start and then daily, and watched after the user ran the
// agent's own updater until the new version shows or five minutes passed.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app.h"
#include "workspace/agent_updates/agent_versions.h"

namespace workspace::agent_updates {

inline constexpr auto first_check_delay = std::chrono::seconds(60);
inline constexpr auto check_interval = std::chrono::seconds(86400);
inline constexpr auto watch_interval = std::chrono::seconds(4);
inline constexpr auto watch_limit = std::chrono::seconds(300);

struct Updating {
    std::string agent_id;
    runtime::Task<void> watch;
};

struct AgentUpdates {
    std::vector<AgentUpdate> updates;
    std::vector<Updating> updating;
    runtime::Task<void> check;
    runtime::Task<void> timer;
    bool checking = false;
    std::shared_ptr<const AgentCheckSetup> setup;

    // Makes the record, starts the daily check and listens to the switch.
    static void install(runtime::App& app, AgentCheckSetup setup);
    // Copies; empty when there is no record.
    static std::vector<AgentUpdate> behind(const runtime::App& app);
    static bool is_checking(const runtime::App& app);
    static bool is_updating(const runtime::App& app, std::string_view agent_id);
};

void check_now(runtime::App& app);
// After the switch's value was stored.
void set_enabled(bool on, runtime::App& app);
// Reads the agent's version every few seconds until it is current.
void watch_update(runtime::App& app, std::string command, std::string agent_id);

// The command line of the agent's own updater.
std::optional<std::string_view> update_command(std::string_view agent_id);

}  // namespace workspace::agent_updates
