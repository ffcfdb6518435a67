#pragma once

// Asking the installed agents for their models ahead of use: each agent is
// started briefly in a folder of its own, opens one throwaway session, and
// the options of the answer are kept in the settings for the model picker.
// One agent at a time, at most one preload at a time, 90 s for each agent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/connection/agent_options.h"
#include "agent/connection/launch.h"
#include "agent/setup/installed.h"
#include "base/json.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace agent {

struct ModelLoading {
    friend bool operator==(const ModelLoading&, const ModelLoading&) = default;
};
struct ModelLoadFailed {
    std::shared_ptr<const std::string> message;
    friend bool operator==(const ModelLoadFailed& a, const ModelLoadFailed& b) {
        return (a.message ? *a.message : std::string()) == (b.message ? *b.message : std::string());
    }
};
using ModelLoad = std::variant<ModelLoading, ModelLoadFailed>;

inline constexpr std::chrono::seconds preload_answer_limit{90};
inline constexpr std::chrono::seconds preload_delay_after_detection{4};

// The application's preload state, for the views.
struct ModelLoads {
    std::optional<runtime::Task<void>> task;
    std::map<std::string, ModelLoad, std::less<>> loads;
    bool running = false;

    // With a state, sets the agent's; with none, removes it. Makes the global
    // when it is missing.
    static void set_load(std::string_view agent_id, std::optional<ModelLoad> load, runtime::App& app);
    static std::optional<ModelLoad> load_of(std::string_view agent_id, const runtime::App& app);
    static bool is_running(const runtime::App& app);
};

// Where the preload starts its agents.
struct PreloadSurroundings {
    LaunchEnvironment launch = default_launch_environment();
    // The data folder; the sessions open in its folder "agents".
    std::filesystem::path data_dir;
};
PreloadSurroundings default_preload_surroundings();

// Starts one preload of the agents, in their order, after the delay. Callers
// make sure that none runs; an empty list starts nothing.
void start_model_preload(const store::StoreHandle& store, AgentRows agents, std::chrono::seconds delay,
                         runtime::App& app, PreloadSurroundings surroundings = default_preload_surroundings());
// The refresh button: every installed agent at once, unless a preload runs.
void preload_models_now(const store::StoreHandle& store, runtime::App& app,
                        PreloadSurroundings surroundings = default_preload_surroundings(),
                        const InstalledList& installed = installed_list());

// When the agent's options were last kept, in milliseconds since 1970.
std::optional<std::int64_t> options_saved_at(const store::StoreHandle& store, std::string_view agent_id);
// Whether the kept options came from the adapter the agent starts with now.
bool options_from_current(const store::StoreHandle& store, std::string_view agent_id);
// The installed agents, in order, whose models a detection should ask for:
// no state in this run, and kept options missing, older than a day or from
// another adapter.
AgentRows agents_due_for_models(const store::StoreHandle& store, const AgentRows& installed, std::int64_t now_ms,
                                const runtime::App& app);

}  // namespace agent
