/*
 * Builds AgentOption records from the loosely shaped JSON of a session reply and picks the text to
 * show for a current value. read_session_options() reads the "configOptions" list first, leaves at
 * most one option in the Model category, and then turns to the older "models" and "modes" objects
 * for whichever category is still absent. The readers of single entries return an empty optional
 * for one they cannot use, and the loops drop that entry and go on with the next.
 */
#include "agent/connection/session_options.h"

#include "base/text.h"

namespace agent {

namespace {

std::optional<std::string> trimmed_text(const base::Json& object, std::string_view key) {
    std::optional<std::string> text = base::json_string(object, key);
    if (!text) return std::nullopt;
    std::string_view trimmed = base::trim_unicode_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<OptionChoice> read_choice_keyed(const base::Json& entry, std::string_view value_key) {
    if (!entry.is_object()) return std::nullopt;
    std::optional<std::string> value = base::json_string(entry, value_key);
    if (!value) return std::nullopt;
    std::optional<std::string> name = trimmed_text(entry, "name");
    OptionChoice choice;
    // The name copies the value before the next line moves it away. Only the name is trimmed: the
    // value stays exactly as the agent sent it.
    choice.name = name ? std::move(*name) : *value;
    choice.value = std::move(*value);
    choice.description = trimmed_text(entry, "description");
    return choice;
}

// Matching is exact and case-sensitive, so "Model" or a missing category gives Other.
OptionCategory category_of(const base::Json& element) {
    std::optional<std::string> text = base::json_string(element, "category");
    if (!text) return OptionCategory::Other;
    if (*text == "mode") return OptionCategory::Mode;
    if (*text == "model") return OptionCategory::Model;
    if (*text == "thought_level") return OptionCategory::Effort;
    return OptionCategory::Other;
}

// The keys under which an older object is read, plus the fixed id, name, source and category of
// the resulting option, so that one reader serves both models and modes.
struct OlderForm {
    const char* object_key;
    const char* list_key;
    const char* current_key;
    const char* item_id_key;
    const char* id;
    const char* name;
    OptionSource source;
    OptionCategory category;
};

std::optional<AgentOption> read_older_form(const base::Json& reply, const OlderForm& form) {
    const base::Json* value = base::json_member(reply, form.object_key);
    if (!value || !value->is_object()) return std::nullopt;
    const base::Json* list = base::json_array(*value, form.list_key);
    if (!list) return std::nullopt;
    OptionSelect select{read_choices(*list, form.item_id_key)};
    // No readable choice means no option at all here, whereas read_config_option() keeps a select
    // whose list is empty.
    if (select.choices.empty()) return std::nullopt;
    std::optional<std::string> current = base::json_string(*value, form.current_key);
    if (!current) return std::nullopt;
    AgentOption option;
    option.id = form.id;
    option.name = form.name;
    option.category = form.category;
    option.current = std::move(*current);
    option.kind = std::move(select);
    option.source = form.source;
    return option;
}

bool has_category(const std::vector<AgentOption>& options, OptionCategory category) {
    for (const AgentOption& option : options) {
        if (option.category == category) return true;
    }
    return false;
}

}  // namespace

std::optional<OptionChoice> read_choice(const base::Json& item) { return read_choice_keyed(item, "value"); }

std::vector<OptionChoice> read_choices(const base::Json& items, std::string_view value_key) {
    std::vector<OptionChoice> out;
    if (!items.is_array()) return out;
    for (const base::Json& item : items) {
        if (auto choice = read_choice_keyed(item, value_key)) out.push_back(std::move(*choice));
    }
    return out;
}

std::optional<AgentOption> read_config_option(const base::Json& element) {
    if (!element.is_object()) return std::nullopt;
    std::optional<std::string> id = base::json_string(element, "id");
    if (!id) return std::nullopt;
    AgentOption option;
    std::optional<std::string> name = base::json_string(element, "name");
    // The id is copied here because the next line moves it; in the other order the name would come
    // from a moved-from string.
    option.name = name ? std::move(*name) : *id;
    option.id = std::move(*id);
    option.category = category_of(element);
    option.source = OptionSource::ConfigOption;
    const base::Json* current = base::json_member(element, "currentValue");
    // A boolean option needs a real JSON boolean: the text "true" is refused. Any other type, or
    // none, is read as a select.
    if (base::json_string(element, "type") == "boolean") {
        if (!current || !current->is_boolean()) return std::nullopt;
        option.current = current->get<bool>() ? "true" : "false";
        option.kind = OptionToggle{};
        return option;
    }
    if (!current || !current->is_string()) return std::nullopt;
    const base::Json* entries = base::json_array(element, "options");
    if (!entries) return std::nullopt;
    option.current = current->get<std::string>();
    OptionSelect select;
    for (const base::Json& entry : *entries) {
        // An entry with its own "options" array is a group, and its choices join the flat list in
        // order: a, then a group of b and c, gives a, b, c. Group names are not kept, and a group
        // inside a group is not opened.
        if (const base::Json* group = entry.is_object() ? base::json_array(entry, "options") : nullptr) {
            for (const base::Json& inner : *group) {
                if (auto choice = read_choice(inner)) select.choices.push_back(std::move(*choice));
            }
            continue;
        }
        if (auto choice = read_choice(entry)) select.choices.push_back(std::move(*choice));
    }
    option.kind = std::move(select);
    return option;
}

std::vector<AgentOption> read_config_options(const base::Json& value) {
    std::vector<AgentOption> out;
    if (!value.is_array()) return out;
    for (const base::Json& element : value) {
        if (auto option = read_config_option(element)) out.push_back(std::move(*option));
    }
    return out;
}

std::vector<AgentOption> read_session_options(const base::Json& reply) {
    std::vector<AgentOption> options;
    if (const base::Json* list = base::json_member(reply, "configOptions")) options = read_config_options(*list);
    std::optional<std::size_t> keeper;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].category != OptionCategory::Model) continue;
        // The first Model option is kept unless a later one has the id "model". With ids "fast",
        // "model", "big", all Model, the keeper moves from 0 to 1 and stays there.
        if (!keeper || (options[i].id == "model" && options[*keeper].id != "model")) keeper = i;
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].category == OptionCategory::Model && i != keeper) options[i].category = OptionCategory::Other;
    }
    // Runs after the demotion above and separately from the mode test, so a reply can supply its
    // model in one form and its mode in the other.
    if (!has_category(options, OptionCategory::Model)) {
        if (auto model = read_older_form(reply, {"models", "availableModels", "currentModelId", "modelId", "model",
                                                 "Model", OptionSource::Models, OptionCategory::Model}))
            options.push_back(std::move(*model));
    }
    if (!has_category(options, OptionCategory::Mode)) {
        if (auto mode = read_older_form(reply, {"modes", "availableModes", "currentModeId", "id", "mode", "Mode",
                                                OptionSource::Modes, OptionCategory::Mode}))
            options.push_back(std::move(*mode));
    }
    return options;
}

std::string option_label(const AgentOption& option) {
    // Toggles have to return here, since std::get throws when `kind` holds something other than
    // OptionSelect.
    if (option.is_toggle()) return option.current == "true" ? "On" : "Off";
    for (const OptionChoice& choice : std::get<OptionSelect>(option.kind).choices) {
        if (choice.value == option.current) return choice.name;
    }
    return option.current;
}

}  // namespace agent
