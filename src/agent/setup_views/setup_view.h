#pragma once

// What still stands between the user and a working agent, drawn from the
// set-up checks' steps: the card of one agent, the action of one step, the
// compact install rows of the agents that are missing, and the welcome
// page's list of every agent. Nothing here keeps state: the host computes
// the steps and draws these again at each render.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "agent/setup/setup_checks.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent {

// The host's way of installing an agent (a terminal that runs its install
// command, where the user sees it).
using InstallAgent = std::function<void(const SupportedAgent&, gui::Window&, runtime::App&)>;
// "Check again" of the host that can look again.
using RecheckAgents = std::function<void(gui::Window&, runtime::App&)>;

// Nothing is left that the user must do; an empty list counts as ready.
bool steps_all_clear(std::span<const SetupStep> steps);

// The card: a header with the agent, "Ready" or "Set up {name}", the recheck
// button when the host can look again, and one row per step.
gui::Element setup_card(const SupportedAgent& agent, std::span<const SetupStep> steps,
                        const std::optional<RecheckAgents>& recheck, gui::Window& window, runtime::App& app);
// One step of the card: its state's icon, title and detail, and its action.
gui::Element setup_step_row(const SupportedAgent& agent, const SetupStep& step, std::size_t index, gui::Window& window,
                            runtime::App& app);
// A link button that opens the page, or the command with its copy button.
gui::Element step_action(const SupportedAgent& agent, std::size_t index, const StepAction& action, gui::Window& window,
                         runtime::App& app);

// One row per agent that is not installed, in the given order, with its
// install command to copy and, when the host can, to run.
std::vector<gui::Element> install_rows(std::span<const std::pair<const SupportedAgent*, bool>> agents,
                                       const std::optional<InstallAgent>& install, gui::Window& window,
                                       runtime::App& app);

// The agent's web page: its package's page in the npm registry, or the
// vendor's home page.
std::string agent_web_page(std::string_view agent_id);

// How the welcome list words an agent's state, and in which theme colour.
struct WelcomeStatus {
    std::string_view text;
    std::string_view color_key;
    friend bool operator==(const WelcomeStatus&, const WelcomeStatus&) = default;
};
WelcomeStatus welcome_status(std::span<const SetupStep> steps);

struct WelcomeEntry {
    const SupportedAgent* agent = nullptr;
    // Empty while the first detection has not finished.
    std::vector<SetupStep> steps;
};
// One entry per agent in the given order, a divider above all but the first.
std::vector<gui::Element> welcome_agent_rows(std::span<const WelcomeEntry> entries, gui::Window& window,
                                             runtime::App& app);
// The lines of the steps the user must act on, each with its action.
std::vector<gui::Element> welcome_step_lines(const SupportedAgent& agent, std::span<const SetupStep> steps,
                                             gui::Window& window, runtime::App& app);

}  // namespace agent
