#pragma once

// The choices an agent offers for its sessions (model, mode, reasoning
// effort, any other setting it declares) in one uniform record, however the
// agent delivers them; the request that changes one in a running session;
// and the per-agent cache of the last known options in the settings. An
// opened session's options are read by the connection's reader
// (agent/connection/session_options.h), the one reader of both forms.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/handle.h"

namespace runtime {
class App;
}

namespace agent {

enum class OptionCategory : std::uint8_t { Mode, Model, Effort, Other };
enum class OptionSource : std::uint8_t { ConfigOption, Models, Modes };

struct OptionChoice {
    std::string value;
    std::string name;
    std::optional<std::string> description;
    friend bool operator==(const OptionChoice&, const OptionChoice&) = default;
};

struct OptionSelect {
    std::vector<OptionChoice> choices;
    friend bool operator==(const OptionSelect&, const OptionSelect&) = default;
};
// An on/off option; its current value is "true" or "false".
struct OptionToggle {
    friend bool operator==(const OptionToggle&, const OptionToggle&) = default;
};
using OptionKind = std::variant<OptionSelect, OptionToggle>;

struct AgentOption {
    std::string id;
    std::string name;
    OptionCategory category = OptionCategory::Other;
    std::string current;
    OptionKind kind;
    OptionSource source = OptionSource::ConfigOption;

    bool is_toggle() const { return std::holds_alternative<OptionToggle>(kind); }
    // Whether the value may become `current`: one of a select's choices, or
    // "true" or "false" for a toggle.
    bool accepts(std::string_view value) const;

    base::Json to_json() const;
    // The object form (keys in any order, unknown keys ignored, "source"
    // optional) or the array form of five or six values.
    [[nodiscard]] static base::Result<AgentOption> from_json(const base::Json& value);
    friend bool operator==(const AgentOption&, const AgentOption&) = default;
};

std::string_view option_category_name(OptionCategory category);
std::string_view option_source_name(OptionSource source);
// A name as a JSON text or as the one-key object {"model": null}.
[[nodiscard]] base::Result<OptionCategory> read_option_category(const base::Json& value);
[[nodiscard]] base::Result<OptionSource> read_option_source(const base::Json& value);
// "Toggle" or {"Toggle": null}, or {"Select": [choices]}.
[[nodiscard]] base::Result<OptionKind> read_option_kind(const base::Json& value);
[[nodiscard]] base::Result<OptionChoice> read_option_choice(const base::Json& value);

base::Json options_to_json(const std::vector<AgentOption>& options);
// A JSON text holding an array of options; duplicate keys fail.
[[nodiscard]] base::Result<std::vector<AgentOption>> read_options(std::string_view text);

// Each option whose id is in `chosen` takes the remembered value when the
// option accepts it; the others keep the agent's own.
std::vector<AgentOption> apply_chosen_options(std::vector<AgentOption> options,
                                              const std::map<std::string, std::string>& chosen);

struct SessionRequest {
    std::string method;
    base::Json params;
};
// The request that changes the option to `value` in the session.
SessionRequest set_session_option(const AgentOption& option, std::string_view session_id, std::string_view value);

// The cache of an agent's last known options: "agent.<id>.options" and its
// two companions, the time it was saved and the adapter package it came from.
std::vector<AgentOption> load_agent_options(const store::StoreHandle& store, std::string_view agent_id);
void save_agent_options(const store::StoreHandle& store, std::string_view agent_id,
                        const std::vector<AgentOption>& options, const std::optional<std::string>& adapter_package,
                        std::int64_t now_ms);
// The same from the UI thread: read back at once from the settings cache,
// written on the store's writer lane and tried again while it is locked.
void save_agent_options_later(runtime::App& app, const store::StoreHandle& store, std::string_view agent_id,
                              const std::vector<AgentOption>& options,
                              const std::optional<std::string>& adapter_package, std::int64_t now_ms);
inline constexpr std::int64_t agent_options_lifetime_ms = 86'400'000;
// Whether the cache must be loaded again: no readable time, older than a
// day, or made through another adapter package than the present one.
bool agent_options_stale(const store::StoreHandle& store, std::string_view agent_id,
                         const std::optional<std::string>& adapter_package, std::int64_t now_ms);
// Whether the options were last saved from this adapter package, so that it
// has been fetched and has answered on this machine.
bool adapter_answered(const store::StoreHandle& store, std::string_view agent_id, const std::string& adapter_package);

}  // namespace agent
