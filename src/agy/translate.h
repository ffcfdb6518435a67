#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"

namespace agy {

// A tool step of a turn that ended in failure: its tool call id and title.
struct FailedTool {
    std::string id;
    std::string title;
    friend bool operator==(const FailedTool&, const FailedTool&) = default;
};

// How a turn ended, as agy reported it.
struct TurnOutcome {
    std::vector<std::string> denied_actions;
    std::optional<std::string> error;
    std::optional<FailedTool> failed_tool;
    friend bool operator==(const TurnOutcome&, const TurnOutcome&) = default;
};

// One turn's translation state.
struct TurnTranslator {
    std::string session_id;
    // Paths in tool titles are shown relative to it.
    std::string cwd;
    std::unordered_set<std::uint64_t> seen_steps = {};
    std::optional<FailedTool> failed_tool = {};
};

// What one event becomes: notification parameters to send in order, or the
// end of the turn.
using UpdateList = std::vector<base::Json>;
using Translation = std::variant<UpdateList, TurnOutcome>;

// Never fails: events and members of unexpected kinds are passed over.
Translation translate_agy_event(TurnTranslator& translator, const base::Json& event);

// A thought or message chunk update; `kind` is "agent_thought_chunk" or
// "agent_message_chunk".
base::Json chunk_update(std::string_view kind, std::string_view text);

struct ToolTitle {
    std::string title;
    // The path the title names, exactly as agy gave it.
    std::optional<std::string> path;
    friend bool operator==(const ToolTitle&, const ToolTitle&) = default;
};
ToolTitle tool_title(std::string_view name, const base::Json& parameters, std::string_view cwd);

// The value of the first member, in the object's order, whose name lowered in
// ASCII is one of `keys` and whose value is a string.
std::optional<std::string> find_string_param(std::span<const std::string_view> keys, const base::Json& parameters);

// True when `name` holds any of `words`; an empty word always matches.
bool contains_any(std::span<const std::string_view> words, std::string_view name);

// The protocol's tool kind for a tool name.
std::string_view tool_kind(std::string_view name);

// The descriptions of the refused actions of a result, in order.
std::vector<std::string> denied_action_names(const base::Json& denied_actions);

// `path` relative to `folder` when it lies inside it as
// `platform::lexically_below` reads both ("/" and "\" both separate);
// otherwise nothing.
std::optional<std::string> path_inside(std::string_view path, std::string_view folder);

}  // namespace agy
