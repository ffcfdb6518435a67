/*
 * Works out the picker's card as plain data from the agents' options, the search text and
 * callbacks that tell how each agent stands. The matches are walked twice: first to count the rows
 * and bring the highlight into range, then to build the groups, with one index running through all
 * of them. Both walks must agree on the rows a match gives. The frame points at the agents and
 * does not copy them, so they must outlive it.
 */
#include "agent/panel/model_picker.h"

#include <fmt/format.h>

#include <algorithm>

namespace agent {

std::string_view picker_badge_text(PickerBadge badge) {
    switch (badge) {
        case PickerBadge::ThisChat:
            return "This chat";
        case PickerBadge::NotSetUp:
            return "Not set up";
        case PickerBadge::NewChat:
            return "New chat";
        case PickerBadge::None:
            break;
    }
    return {};
}

// At most one suffix goes, and its leading space is part of it: "MyCode" stays whole, and "X Code
// CLI" becomes "X Code".
std::string picker_agent_name(std::string_view name) {
    for (std::string_view suffix : {std::string_view(" Code"), std::string_view(" CLI")})
        if (name.ends_with(suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    return std::string(name);
}

ModelPickerFrame model_picker_frame(const ModelPickerData& data, std::size_t highlight,
                                    const PickerSurroundings& surroundings) {
    ModelPickerFrame frame;
    frame.refreshing = surroundings.preload_running;
    frame.refresh_tooltip =
        frame.refreshing ? "Asking the agents for their models…" : "Refresh: ask the agents for their models again";

    const std::vector<ModelMatch> matches = search_models(data.agents, data.search);
    // A match without a model option counts one, for its load row.
    for (const ModelMatch& match : matches) frame.row_count += match.option ? match.choices.size() : 1;
    // With three models and one load row, a highlight of 9 becomes 3, the load row. Zero rows are
    // handled apart because 0 - 1 would wrap around.
    frame.highlight = frame.row_count == 0 ? 0 : std::min(highlight, frame.row_count - 1);

    std::size_t index = 0;
    for (const ModelMatch& match : matches) {
        const SupportedAgent& agent = *match.agent;
        const bool own = data.chat_agent && agent.id == data.chat_agent->id;
        // Either callback may be left unset; calling an empty `std::function` would throw, so an
        // unset one counts as no error here and as no load below.
        const std::optional<std::string> setup_error =
            surroundings.setup_error ? surroundings.setup_error(agent) : std::nullopt;

        PickerGroupFrame group;
        group.agent = &agent;
        group.name = picker_agent_name(agent.name);
        // The order decides when several hold: the chat's own agent keeps its badge even if it
        // cannot start. Before the chat has started, another agent that is set up gets none.
        if (own)
            group.badge = PickerBadge::ThisChat;
        else if (setup_error)
            group.badge = PickerBadge::NotSetUp;
        else if (data.chat_started)
            group.badge = PickerBadge::NewChat;

        if (match.option) {
            for (const OptionChoice* choice : match.choices) {
                PickerRowFrame row;
                row.id = fmt::format("picker-{}-{}", agent.id, choice->value);
                row.title = choice->name;
                row.description = choice->description;
                // Another agent's saved choice is not marked: the chat does not use it.
                row.current = own && choice->value == match.option->current;
                row.highlighted = index++ == frame.highlight;
                row.row = ModelRow{&agent, ModelChoice{match.option->id, choice->value}};
                group.rows.push_back(std::move(row));
            }
        } else {
            PickerRowFrame row;
            row.id = fmt::format("picker-load-{}", agent.id);
            row.row = ModelRow{&agent, std::nullopt};
            row.highlighted = index++ == frame.highlight;
            const std::optional<ModelLoad> load =
                surroundings.load_of ? surroundings.load_of(agent.id) : std::optional<ModelLoad>();
            // A setup error outranks the state of the load, so an agent that cannot start never
            // shows the loader. A load that failed offers the same row as one never begun, with
            // its message, if any, as the description.
            if (setup_error) {
                row.title = fmt::format("Set up: {}", *setup_error);
            } else if (load && std::holds_alternative<ModelLoading>(*load)) {
                row.title = "Loading models…";
                row.loading = true;
            } else {
                row.title = "Load its models";
                if (load)
                    if (const auto* failed = std::get_if<ModelLoadFailed>(&*load); failed && failed->message)
                        row.description = *failed->message;
            }
            group.rows.push_back(std::move(row));
        }
        frame.groups.push_back(std::move(group));
    }
    if (frame.groups.empty()) frame.empty_text = "No models match.";
    return frame;
}

}  // namespace agent
