/*
 * Converts tool kinds to their names and back through one table; an unknown name gives none, while
 * a value outside the table reads "other".
 */
#include "agent/context/tool_kind.h"

#include <array>

namespace agent {

namespace {
// The position is the enum's numeric value, so the order must match ToolKind's.
constexpr std::array<std::string_view, 9> kind_names = {"read",    "edit",  "delete", "move", "search",
                                                        "execute", "think", "fetch",  "other"};
}

std::optional<ToolKind> tool_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kind_names.size(); ++i)
        if (kind_names[i] == name) return static_cast<ToolKind>(i);
    return std::nullopt;
}

std::string_view tool_kind_name(ToolKind kind) {
    auto code = static_cast<std::size_t>(kind);
    return code < kind_names.size() ? kind_names[code] : "other";
}

}  // namespace agent
