#pragma once

// Which of the supported agents are installed: an agent is exactly when its
// launch resolves. The answer lives in one process-wide list that any thread
// reads; an application global owns the running detection, wakes the views
// when it ends and then hands the agents whose models are due to the preload.

#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/launch.h"
#include "agent/connection/supported_agents.h"
#include "agent/setup/setup_checks.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace agent {

using AgentRows = std::vector<const SupportedAgent*>;

// The ids of the installed agents in table order, or none before the first
// detection has finished.
class InstalledList {
public:
    std::optional<AgentRows> agents() const;
    void replace(const AgentRows& agents);
    // Back to nobody having looked.
    void forget();

private:
    mutable std::shared_mutex m_mutex;
    std::optional<std::vector<std::string>> m_ids;
};
InstalledList& installed_list();

// Tests every row, writes the list and gives the installed rows. Blocking.
AgentRows detect_installed(const CommandLookup& commands, InstalledList& list = installed_list());
// The rows of the process-wide list; none while no detection has finished.
std::optional<AgentRows> installed_agents();

inline constexpr std::string_view default_agent_setting = "agent.default";
// The agent of a new chat when nothing else names one, from the setting's
// stored text and the installed list.
const SupportedAgent& choose_default_agent(const std::optional<std::string>& setting,
                                           const std::optional<AgentRows>& installed);
const SupportedAgent& default_agent(const store::StoreHandle& store);
// Writes the setting. Blocking: the store may be busy with a background job.
[[nodiscard]] base::Result<void> set_default_agent(const store::StoreHandle& store, std::string_view agent_id);

// The application's detection. Named apart from the chat hub's record of the
// same role, which this one replaces.
struct InstalledDetection {
    // The detection in flight; empty when none runs.
    std::optional<runtime::Task<void>> detection;
    // Given by the chat hub at start-up; without it no preload follows.
    std::optional<store::StoreHandle> store;
    LaunchEnvironment surroundings = default_launch_environment();
    // The data folder of the preload's sessions; the store's when empty.
    std::filesystem::path data_dir;
    // A look asked for while one ran: the running one may have read the
    // machine before the change the user made, so another follows it.
    bool again = false;

    // Makes the global with the store unless it exists, and starts the
    // first detection.
    static void init(runtime::App& app, store::StoreHandle store,
                     LaunchEnvironment surroundings = default_launch_environment(),
                     std::filesystem::path data_dir = {});
    // Makes sure a detection runs (one at most) and gives the global.
    static const InstalledDetection& global(runtime::App& app);
    bool running() const { return detection.has_value(); }
};

// The set-up steps that a view shows of one agent.
struct AgentSetupSteps {
    const SupportedAgent* agent = nullptr;
    std::vector<SetupStep> steps;
    friend bool operator==(const AgentSetupSteps&, const AgentSetupSteps&) = default;
};
// Whether a fresh list of steps, differing from the kept one, calls for a new
// detection: some agent of it has nothing left that the user must do.
bool calls_for_detection(const std::optional<std::vector<AgentSetupSteps>>& kept,
                         const std::vector<AgentSetupSteps>& fresh);
// "Check again", and the refresh after an agent turned ready: programs are
// looked up afresh, the set-up checks computed again (the shared answers
// forgotten), and a detection starts unless one runs.
void recheck_agents(runtime::App& app);

// The foreground end of a detection: logs what was found, empties the
// detection and starts the preload of the agents whose models are due.
void finish_detection(const AgentRows& found, runtime::App& app);

}  // namespace agent
