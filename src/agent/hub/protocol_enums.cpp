/*
 * Turns the stop reasons of the protocol into StopReason values and back, using one table of names
 * for both directions.
 */
#include "agent/hub/protocol_enums.h"

#include <array>

#include <fmt/format.h>

#include "agent/records/stored_entry.h"

namespace agent {

namespace {
// A name's index is cast to the enumerator and back, so the order here must match StopReason; a
// new reason needs its name at the same position.
constexpr std::array<std::string_view, 5> stop_reason_names = {"end_turn", "max_tokens", "max_turn_requests", "refusal",
                                                               "cancelled"};
}

base::Result<StopReason> read_stop_reason(const base::Json& value) {
    const std::string* name = nullptr;
    if (value.is_string()) {
        name = &value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1) {
        // {"cancelled":null} passes and its key becomes the name, while {"cancelled":1} is refused
        // here. An object with no key or with two leaves name null and fails below.
        if (!value.begin().value().is_null())
            return base::fail(HubErrorKind::Unreadable, "a stop reason given as an object carries no value");
        name = &value.begin().key();
    }
    if (!name)
        return base::fail(HubErrorKind::Unreadable,
                          fmt::format("a stop reason is {}, not a name", base::json_kind_name(value)));
    for (std::size_t i = 0; i < stop_reason_names.size(); ++i)
        if (stop_reason_names[i] == *name) return static_cast<StopReason>(i);
    return base::fail(HubErrorKind::Unreadable, fmt::format("\"{}\" is not a stop reason", *name));
}

std::string_view stop_reason_name(StopReason reason) { return stop_reason_names[static_cast<std::size_t>(reason)]; }

}  // namespace agent
