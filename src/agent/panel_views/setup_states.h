#pragma once

// What a chat without entries shows in the transcript's place: the search
// for installed agents, the welcome card when none is installed, the set-up
// card of the chat's agent while it misses a step, or the greeting with the
// starter prompts. The set-up answers are the application's `SetupAnswers`,
// which the agents page shows too.

#include <optional>
#include <string>
#include <vector>

#include "agent/panel_views/panel_drawing.h"
#include "agent/setup/installed.h"
#include "agent/setup/setup_answers.h"
#include "agent/setup/setup_checks.h"
#include "agent/setup_views/setup_view.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace agent {

struct Starter {
    std::string_view title;
    std::string_view subtitle;
    std::string_view prompt;
};
// The starters of a workspace with a project folder, and of one without.
std::span<const Starter> project_starters();
std::span<const Starter> general_starters();

// The welcome card asks for every agent's answers again this often.
inline constexpr runtime::Duration probe_lifetime = SetupAnswers::lifetime;

enum class SetupState : std::uint8_t { Looking, Welcome, Setup, Empty };
SetupState setup_state(const runtime::App& app, const std::optional<std::vector<SetupStep>>& agent_checks);

// "What are we building?" and "{agent} in {place}".
std::pair<std::string, std::string> greeting(const ChatPanel& panel, const ChatThread& thread);
// "{saved} was not found, so new chats use {default}." for a chat of the default agent.
std::optional<std::string> default_agent_note(const ChatPanel& panel, const ChatThread& thread);

gui::Element render_setup_states(const PanelFrame& frame, SetupState state, const SetupAnswers& answers,
                                 RecheckAgents recheck);
gui::Element welcome_card(const PanelFrame& frame, const std::vector<AgentSetupSteps>& entries, RecheckAgents recheck);
gui::Element starter_grid(const PanelFrame& frame);
gui::Element suggestion_card(const PanelFrame& frame, std::size_t index, const Starter& starter);
// A starter the panel's owner gave: its click is the owner's `Starter` event.
gui::Element starter_card(const PanelFrame& frame, std::size_t index, const CustomStarter& starter);
gui::Element agent_button(const PanelFrame& frame, const SupportedAgent& agent);
gui::Element note_line(const PanelFrame& frame, std::string text);

}  // namespace agent
