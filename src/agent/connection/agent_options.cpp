/*
 * Turns an agent's options into JSON and back, applies remembered choices to them, and builds the
 * request that changes one in a session. The list is also cached per agent in three settings: the
 * options, the time they were read and the adapter package they came from. Saving writes all
 * three, either at once or on the background lane, and loading needs only the list. The staleness
 * check uses the other two, so the caller can decide whether to ask the agent again.
 */
#include "agent/connection/agent_options.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "agent/connection/log_targets.h"
#include "agent/connection/record_reading.h"
#include "base/log.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace agent {

namespace {

using base::Json;
using base::Result;
using namespace record_reading;

// The position of a name is the number of its enum value, for writing and for reading, so both
// tables must follow the order of their enums.
constexpr std::array<std::string_view, 4> category_names = {"mode", "model", "effort", "other"};
constexpr std::array<std::string_view, 3> source_names = {"config_option", "models", "modes"};

// A name as a text, or {"name": null}; no positions.
Result<std::size_t> read_unit(const Json& v, std::string_view what, std::span<const std::string_view> names) {
    const std::string* name = nullptr;
    if (v.is_string())
        name = &v.get_ref<const std::string&>();
    else if (v.is_object() && v.size() == 1 && v.begin().value().is_null())
        name = &v.begin().key();
    if (!name) return wrong_type(what, v, "a name");
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == *name) return i;
    return unreadable(fmt::format("\"{}\" names no known value: \"{}\"", what, *name));
}

// The reads below ask for fields by their position here, so a key that is moved or inserted means
// changing those numbers too.
constexpr std::array<std::string_view, 3> choice_keys = {"value", "name", "description"};
constexpr std::array<std::string_view, 6> option_keys = {"id", "name", "category", "current", "kind", "source"};

// Option "options" of agent "abc" is kept under "agent.abc.options".
std::string key(const std::string& option, const char* suffix) { return fmt::format("agent.{}.{}", option, suffix); }

}  // namespace

// A toggle takes exactly these two lowercase texts. Otherwise the value must equal the `value` of
// a choice, not its shown name; a select without choices accepts nothing.
bool AgentOption::accepts(std::string_view value) const {
    if (is_toggle()) return value == "true" || value == "false";
    for (const auto& choice : std::get<OptionSelect>(kind).choices)
        if (choice.value == value) return true;
    return false;
}

std::string_view option_category_name(OptionCategory category) {
    // The index is not checked, so a new category needs its name in the table at the same
    // position.
    return category_names[static_cast<std::size_t>(category)];
}
std::string_view option_source_name(OptionSource source) { return source_names[static_cast<std::size_t>(source)]; }

Result<OptionCategory> read_option_category(const Json& value) {
    // The cast always meets a listed value, because read_unit gives only positions inside the
    // table and QM_TRY returns its error first.
    return static_cast<OptionCategory>(QM_TRY(read_unit(value, "category", category_names)));
}

Result<OptionSource> read_option_source(const Json& value) {
    return static_cast<OptionSource>(QM_TRY(read_unit(value, "source", source_names)));
}

Result<OptionChoice> read_option_choice(const Json& value) {
    // As an array a choice must have all three places filled, the description included.
    if (value.is_array() && value.size() != 3)
        return unreadable(fmt::format("a choice has {} values, not 3", value.size()));
    Fields f = QM_TRY(Fields::of(value, choice_keys, "a choice"));
    OptionChoice choice;
    choice.value = QM_TRY(read_string(f, 0));
    choice.name = QM_TRY(read_string(f, 1));
    choice.description = QM_TRY(read_optional_string(f, 2));
    return choice;
}

// A select carries its choices, as in {"Select": [...]}, and is therefore tried first. What
// remains is a bare name, where only Toggle can stand alone; "Select" without choices is an error.
Result<OptionKind> read_option_kind(const Json& value) {
    static constexpr std::array<std::string_view, 2> kind_names = {"Select", "Toggle"};
    if (value.is_object() && value.size() == 1 && value.begin().key() == "Select") {
        return OptionKind{
            OptionSelect{QM_TRY(read_list<OptionChoice>(value.begin().value(), "Select", read_option_choice))}};
    }
    auto index = QM_TRY(read_unit(value, "kind", kind_names));
    if (index == 0) return unreadable("\"kind\" names Select without its choices");
    return OptionKind{OptionToggle{}};
}

// Writes the form that from_json reads, so a cached list comes back as the same options. Names are
// written for the enums, which keeps stored lists independent of their numbers.
Json AgentOption::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["name"] = name;
    out["category"] = std::string(option_category_name(category));
    out["current"] = current;
    if (is_toggle()) {
        out["kind"] = "Toggle";
    } else {
        Json choices = Json::array();
        for (const auto& c : std::get<OptionSelect>(kind).choices) {
            Json choice = Json::object();
            choice["value"] = c.value;
            choice["name"] = c.name;
            // The key is written even without a description, as null.
            choice["description"] = c.description ? Json(*c.description) : Json(nullptr);
            choices.push_back(std::move(choice));
        }
        Json select = Json::object();
        select["Select"] = std::move(choices);
        out["kind"] = std::move(select);
    }
    out["source"] = std::string(option_source_name(source));
    return out;
}

Result<AgentOption> AgentOption::from_json(const Json& value) {
    // Five values are enough, because only the source at position 5 may be missing.
    if (value.is_array() && value.size() < 5)
        return unreadable(fmt::format("an option has {} values, fewer than 5", value.size()));
    Fields f = QM_TRY(Fields::of(value, option_keys, "an option"));
    AgentOption option;
    option.id = QM_TRY(read_string(f, 0));
    option.name = QM_TRY(read_string(f, 1));
    // Two steps can fail here, finding the field and reading it, and each returns its own error
    // from this function.
    option.category = QM_TRY(read_option_category(*QM_TRY(f.required(2))));
    option.current = QM_TRY(read_string(f, 3));
    option.kind = QM_TRY(read_option_kind(*QM_TRY(f.required(4))));
    // Without a source the option keeps the one it was constructed with.
    if (const Json* source = f.get(5)) option.source = QM_TRY(read_option_source(*source));
    return option;
}

Json options_to_json(const std::vector<AgentOption>& options) {
    Json out = Json::array();
    for (const auto& option : options) out.push_back(option.to_json());
    return out;
}

Result<std::vector<AgentOption>> read_options(std::string_view text) {
    // The limits on nesting and repeated keys make such a text fail here, before any option is
    // built from it.
    auto parsed = base::parse_json(text, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!parsed) return base::fail(std::move(parsed).error().with_kind(HubErrorKind::Unreadable));
    // Callers get a Result even if the JSON library or an allocation throws during the reading.
    try {
        return read_list<AgentOption>(*parsed, "options", [](const Json& v) { return AgentOption::from_json(v); });
    } catch (const std::exception& e) {
        return unreadable(fmt::format("the options could not be read: {}", e.what()));
    }
}

// Works on its own copy of the list. A remembered value counts only while the option still accepts
// it: with choices "a" and "b", a remembered "c" leaves `current` as it was. Remembered ids that
// match no option are ignored.
std::vector<AgentOption> apply_chosen_options(std::vector<AgentOption> options,
                                              const std::map<std::string, std::string>& chosen) {
    for (auto& option : options) {
        auto remembered = chosen.find(option.id);
        if (remembered != chosen.end() && option.accepts(remembered->second)) option.current = remembered->second;
    }
    return options;
}

SessionRequest set_session_option(const AgentOption& option, std::string_view session_id, std::string_view value) {
    Json params = Json::object();
    params["sessionId"] = std::string(session_id);
    // The source decides the method and the name of the value. Models and modes have methods of
    // their own and send no option id; a config option shares one method, so its id goes along.
    switch (option.source) {
        case OptionSource::Models:
            params["modelId"] = std::string(value);
            return {"session/set_model", std::move(params)};
        case OptionSource::Modes:
            params["modeId"] = std::string(value);
            return {"session/set_mode", std::move(params)};
        case OptionSource::ConfigOption:
            break;
    }
    params["configId"] = option.id;
    if (option.is_toggle()) {
        params["type"] = "boolean";
        // Sent as a JSON boolean, not as text: "true" gives true and every other text gives false.
        params["value"] = value == "true";
    } else {
        params["value"] = std::string(value);
    }
    return {"session/set_config_option", std::move(params)};
}

// A missing setting and an unreadable one both give an empty list, so the caller cannot tell them
// apart.
std::vector<AgentOption> load_agent_options(const store::StoreHandle& store, std::string_view agent_id) {
    auto text = store::get_setting(store, key(std::string(agent_id), "options"));
    if (!text) return {};
    auto options = read_options(*text);
    return options ? std::move(*options) : std::vector<AgentOption>{};
}

namespace {

// The three settings of one reading, already as JSON, so that the immediate and the delayed save
// write the same values.
struct OptionsCache {
    std::string id;
    Json options;
    Json at;
    Json from;
};

OptionsCache options_cache(std::string_view agent_id, const std::vector<AgentOption>& options,
                           const std::optional<std::string>& adapter_package, std::int64_t now_ms) {
    return {.id = std::string(agent_id),
            .options = options_to_json(options),
            .at = Json(std::max<std::int64_t>(now_ms, 0)),
            .from = adapter_package ? Json(*adapter_package) : Json(nullptr)};
}

// Only a failure to write the list reaches the caller; failures of the other two are logged here.
// Both of those writes are made before the loop looks at either result.
base::Result<void> write_options_cache(const store::StoreHandle& store, const OptionsCache& cache) {
    if (auto written = store::set_setting(store, key(cache.id, "options"), cache.options); !written) return written;
    // The time and the adapter are kept even when the list was not: the
    // next preload then finds the options fresh rather than asking again
    // at every start. Their own failures matter less than that one.
    for (auto written : {store::set_setting(store, key(cache.id, "options_at"), cache.at),
                         store::set_setting(store, key(cache.id, "options_from"), cache.from)})
        if (!written)
            QM_LOG_TO(log_target::options, base::log::Level::Warn,
                      "caching when the agent's options were read failed: {}", written.error().with_causes());
    return {};
}

}  // namespace

// Writes before it returns and reports a failure only in the log, since the cache can be filled
// again from the agent.
void save_agent_options(const store::StoreHandle& store, std::string_view agent_id,
                        const std::vector<AgentOption>& options, const std::optional<std::string>& adapter_package,
                        std::int64_t now_ms) {
    if (auto written = write_options_cache(store, options_cache(agent_id, options, adapter_package, now_ms)); !written)
        QM_LOG_TO(log_target::options, base::log::Level::Warn, "caching agent options failed: {}",
                  written.error().with_causes());
}

void save_agent_options_later(runtime::App& app, const store::StoreHandle& store, std::string_view agent_id,
                              const std::vector<AgentOption>& options,
                              const std::optional<std::string>& adapter_package, std::int64_t now_ms) {
    OptionsCache cache = options_cache(agent_id, options, adapter_package, now_ms);
    // Read back at once (the next chat's starting options) while the write
    // waits its turn on the lane.
    store::remember_setting(store, key(cache.id, "options"), base::to_json_text(cache.options));
    // Remembered together with the list, so that a staleness check made before the write sees the
    // new time and adapter as well.
    store::remember_setting(store, key(cache.id, "options_at"), base::to_json_text(cache.at));
    store::remember_setting(store, key(cache.id, "options_from"), base::to_json_text(cache.from));
    // Made before the cache is moved into the task below, which leaves `cache.id` unusable. The
    // list's key stands for all three settings in the lane.
    std::string latest = key(cache.id, "options");
    store::write_latest_in_background(
        app, store, std::move(latest), "caching the agent's options",
        [cache = std::move(cache)](const store::StoreHandle& s) { return write_options_cache(s, cache); });
}

namespace {

// The adapter package the kept options came from.
std::optional<std::string> options_from(const store::StoreHandle& store, const std::string& id) {
    auto from_text = store::get_setting(store, key(id, "options_from"));
    if (!from_text) return std::nullopt;
    auto from = base::parse_json(*from_text);
    if (!from || !from->is_string()) return std::nullopt;
    return from->get<std::string>();
}

}  // namespace

// Stale when the time is missing or no integer, when it is older than the lifetime, or when the
// adapter has changed. Unreadable state thus leads to asking the agent again, not to an error.
bool agent_options_stale(const store::StoreHandle& store, std::string_view agent_id,
                         const std::optional<std::string>& adapter_package, std::int64_t now_ms) {
    const std::string id(agent_id);
    auto at_text = store::get_setting(store, key(id, "options_at"));
    if (!at_text) return true;
    auto at = base::parse_json(*at_text);
    if (!at || !at->is_number_integer()) return true;
    // An unsigned number too large for the signed type is held at its maximum; converted directly
    // it would turn negative and look very old.
    const std::int64_t saved_at =
        at->is_number_unsigned() && at->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
            ? INT64_MAX
            : at->get<std::int64_t>();
    // Options exactly as old as the lifetime are still fresh: with a lifetime of 100 and a time of
    // 1000, 900 passes and 899 is stale.
    if (saved_at < now_ms - agent_options_lifetime_ms) return true;
    // Two missing packages compare equal, so options of an agent without an adapter age by time
    // alone.
    return options_from(store, id) != adapter_package;
}

bool adapter_answered(const store::StoreHandle& store, std::string_view agent_id, const std::string& adapter_package) {
    // True only if the kept options name this very package, whatever their age; with no package
    // stored the comparison is false.
    return options_from(store, std::string(agent_id)) == adapter_package;
}

}  // namespace agent
