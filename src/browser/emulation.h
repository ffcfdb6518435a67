#pragma once

// Making the agent's tab behave like another device or under other
// conditions, step by step, each applied step named so the agent can be told
// what ended when the tab is let go.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "browser/page_actions.h"

namespace browser::devtools {

struct EmulationCommand {
    std::string method;
    base::Json params;
    friend bool operator==(const EmulationCommand&, const EmulationCommand&) = default;
};

// One applied step: its command, the labels noted once it answered, and a
// command sent after the noting (touch follows the device size).
struct EmulationStep {
    EmulationCommand command;
    std::vector<std::string> labels;
    std::optional<EmulationCommand> then = {};
    friend bool operator==(const EmulationStep&, const EmulationStep&) = default;
};

// The steps a call asks for, in order; `error` ends the call once the steps
// before it ran. With `reset` only the reset runs.
struct EmulationPlan {
    bool reset = false;
    std::vector<EmulationStep> steps;
    std::optional<std::string> error;
};
EmulationPlan plan_emulation(const base::Json& params);

// The commands that undo every emulation; the request mocking's "Fetch.disable"
// follows them when the user stops the agent.
std::vector<EmulationCommand> emulation_reset_commands();

inline constexpr std::string_view emulation_reset_text = "The tab is back to normal: no emulation.";

struct EmulationNotes {
    // Records a label on the tab; fails when the tab's keeper is gone.
    std::function<base::Result<void>(const std::string&)> note;
    std::function<base::Result<void>()> clear;
};

runtime::Task<base::Result<base::Json>> emulate(runtime::App& app, PageTab tab, base::Json params,
                                                EmulationNotes notes);
// Every reset command and then "Fetch.disable", one after another, failures
// ignored.
runtime::Task<void> reset_overrides(runtime::App& app, CdpConnection session);

}  // namespace browser::devtools
