#pragma once

// What the model picker's card shows, worked out without drawing it: a group
// per agent that passes the search, with its header's name and badge, a row
// per model or one load row that says how the agent's models stand, the
// highlighted row, and the refresh button's state.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/panel/picker.h"
#include "agent/panel/picker_options.h"
#include "agent/setup/preload.h"

namespace agent {

// The model picker's data: every agent's options, the search text as typed
// and the chat's agent.
struct ModelPickerData {
    std::vector<AgentOptions> agents;
    std::string search;
    const SupportedAgent* chat_agent = nullptr;
    bool chat_started = false;
};

enum class PickerBadge : std::uint8_t { None, ThisChat, NotSetUp, NewChat };
// "This chat", "Not set up", "New chat"; empty for none.
std::string_view picker_badge_text(PickerBadge badge);

// The agent's name as a group header shows it: "Claude Code" as Claude,
// "Gemini CLI" as Gemini.
std::string picker_agent_name(std::string_view name);

struct PickerRowFrame {
    std::string id;
    std::string title;
    std::optional<std::string> description;
    // The chat's agent's model in use.
    bool current = false;
    bool highlighted = false;
    // A spinning loader at the end of the row.
    bool loading = false;
    // What choosing the row picks.
    ModelRow row;
    friend bool operator==(const PickerRowFrame&, const PickerRowFrame&) = default;
};

struct PickerGroupFrame {
    const SupportedAgent* agent = nullptr;
    std::string name;
    PickerBadge badge = PickerBadge::None;
    std::vector<PickerRowFrame> rows;
};

struct ModelPickerFrame {
    std::vector<PickerGroupFrame> groups;
    // "No models match." when no group is left.
    std::optional<std::string> empty_text;
    // The highlighted row, lowered to the last one.
    std::size_t highlight = 0;
    std::size_t row_count = 0;
    // A preload runs: the refresh button starts nothing.
    bool refreshing = false;
    std::string refresh_tooltip;
};

// What the picker reads besides the panel's data.
struct PickerSurroundings {
    // Why the agent cannot be started; none when its launch resolves.
    std::function<std::optional<std::string>(const SupportedAgent&)> setup_error;
    std::function<std::optional<ModelLoad>(std::string_view agent_id)> load_of;
    bool preload_running = false;
};

ModelPickerFrame model_picker_frame(const ModelPickerData& data, std::size_t highlight,
                                    const PickerSurroundings& surroundings);

}  // namespace agent
