/*
 * Reads and writes the terminal palette as a JSON object keyed by colour name. Both directions
 * rely on a name's index in terminal_color_names being its slot in colors, and reading stops at
 * the first bad member.
 */
#include "theme/terminal.h"

#include <fmt/format.h>

#include "theme/reading.h"

namespace theme {

base::Result<TerminalColors> TerminalColors::from_json(const base::Json& value) {
    if (!value.is_object())
        return std::unexpected(reading::format_error("`terminal` is colors by name: {\"red\": \"#e06c75\", ...}"));
    TerminalColors palette;
    for (const auto& [key, member] : value.items()) {
        std::size_t slot = 0;
        while (slot < terminal_color_names.size() && terminal_color_names[slot] != key) ++slot;
        // The search ran off the end, so the name is unknown.
        if (slot == terminal_color_names.size())
            return std::unexpected(reading::format_error(
                fmt::format("no terminal color `{}`: {}", key, fmt::join(terminal_color_names, ", "))));
        // Null leaves the slot empty, as omission does, but only after the name check: an unknown
        // name fails even with null.
        if (member.is_null()) continue;
        std::optional<Hsla> color;
        if (member.is_string()) {
            if (auto parsed = parse_color_text(member.get_ref<const std::string&>())) color = *parsed;
        }
        // Covers both a non-string member and text the parser refused.
        if (!color)
            return std::unexpected(reading::format_error(fmt::format("terminal.{} is not a color (#rrggbb)", key)));
        palette.colors[slot] = *color;
    }
    return palette;
}

base::Json TerminalColors::to_json() const {
    base::Json object = base::Json::object();
    for (std::size_t i = 0; i < colors.size(); ++i)
        if (colors[i]) object.emplace(std::string(terminal_color_names[i]), color_to_hex(*colors[i]));
    return object;
}

}  // namespace theme
