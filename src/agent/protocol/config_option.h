#pragma once

// The adjustable settings of a session (model, mode, reasoning level, on/off
// switches) as the agent describes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/protocol/common.h"

namespace acp {

// One of the known categories, or any other text kept exactly as written.
struct SessionConfigOptionCategory {
    enum class Value : std::uint8_t { Mode, Model, ModelConfig, ThoughtLevel, Other };
    Value value = Value::Other;
    std::string other_text{};  // only for Other

    static SessionConfigOptionCategory known(Value value) { return {value, {}}; }
    static SessionConfigOptionCategory other(std::string text) { return {Value::Other, std::move(text)}; }
    std::string_view text() const;

    // "mode", "model", "model_config", "thought_level", their index 0 to 3, or
    // the one-member object {"mode": null}; any other text is Other.
    [[nodiscard]] static Result<SessionConfigOptionCategory> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionConfigOptionCategory&, const SessionConfigOptionCategory&) = default;
};

struct SessionConfigSelectOption {
    SharedText value{};
    std::string name{};
    std::optional<std::string> description{};
    Meta meta{};

    [[nodiscard]] static Result<SessionConfigSelectOption> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionConfigSelectOption&, const SessionConfigSelectOption&) = default;
};

// How many options a session's configuration and each of its selects (its
// choices, or its groups and each group's choices) read; the rest are left out.
inline constexpr std::size_t max_config_options = 100;
inline constexpr std::size_t max_config_choices = 1000;

// A named group of choices. "options" must be present; its entries that do
// not read are left out and a value that is not an array gives none.
struct SessionConfigSelectGroup {
    SharedText group{};
    std::string name{};
    std::vector<SessionConfigSelectOption> options{};
    Meta meta{};

    [[nodiscard]] static Result<SessionConfigSelectGroup> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionConfigSelectGroup&, const SessionConfigSelectGroup&) = default;
};

// A flat list of choices or a list of groups, never mixed: the flat reading
// is tried first.
struct SessionConfigSelectOptions {
    std::variant<std::vector<SessionConfigSelectOption>, std::vector<SessionConfigSelectGroup>> list{};

    bool grouped() const { return list.index() == 1; }
    [[nodiscard]] static Result<SessionConfigSelectOptions> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionConfigSelectOptions&, const SessionConfigSelectOptions&) = default;
};

struct SessionConfigSelect {
    SharedText current_value{};  // not checked against the choices
    SessionConfigSelectOptions options{};
    friend bool operator==(const SessionConfigSelect&, const SessionConfigSelect&) = default;
};

struct SessionConfigBoolean {
    bool current_value = false;
    friend bool operator==(const SessionConfigBoolean&, const SessionConfigBoolean&) = default;
};

// One option. Strict in its id, label, kind ("type": "select" or "boolean",
// or 0 and 1), current value and choices; lenient in its description,
// category and "_meta". Read from a JSON object only.
struct SessionConfigOption {
    SharedText id{};
    std::string name{};
    std::optional<std::string> description{};
    std::optional<SessionConfigOptionCategory> category{};
    std::variant<SessionConfigSelect, SessionConfigBoolean> kind{};
    Meta meta{};

    [[nodiscard]] static Result<SessionConfigOption> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionConfigOption&, const SessionConfigOption&) = default;
};

// A "configOptions" list read leniently: options that do not read are left
// out and a value that is not an array gives none.
std::vector<SessionConfigOption> read_config_options(const Json& value);

// "configOptions" must be present; options that do not read are left out and
// a value that is not an array gives none.
struct ConfigOptionUpdate {
    std::vector<SessionConfigOption> config_options{};
    Meta meta{};

    [[nodiscard]] static Result<ConfigOptionUpdate> from_json(const Json& value);
    [[nodiscard]] static Result<ConfigOptionUpdate> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const ConfigOptionUpdate&, const ConfigOptionUpdate&) = default;
};

}  // namespace acp
