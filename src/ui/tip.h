#pragma once

// Tooltip texts as narrow blocks: lines of at most 52 characters, long words
// cut after a punctuation mark where one lies in the second half of the line.

#include <string>
#include <string_view>

#include "gui/element.h"

namespace ui {

inline constexpr std::size_t tip_width = 52;

// The text to show as a tooltip. A text whose lines all fit comes back as it
// was, without a copy; any longer line makes every line rebuilt.
std::string wrap_tip_text(std::string text);
inline std::string wrap_tip_text(std::string_view text) { return wrap_tip_text(std::string(text)); }
inline std::string wrap_tip_text(const char* text) { return wrap_tip_text(std::string(text)); }

// Appends one line (without line breaks) wrapped; the column starts at 0.
void wrap_tip_line(std::string_view line, std::string& out);

// The kit's tooltip with the text wrapped anew each time it shows.
gui::TooltipBuilder text_tooltip(std::string text);
// A text the user reads whole in a view of its own, opened from where it is
// drawn (a command, from its row): its first `keep` characters, and how many
// more there are, "… (N more characters; open to read all)".
inline constexpr std::size_t tip_read_characters = 600;
std::string cut_tip_text(std::string_view text, std::size_t keep = tip_read_characters);
// The kit's tooltip with the text so cut and wrapped.
gui::TooltipBuilder read_all_tooltip(std::string text);
// The kit's tooltip with the text as it is.
gui::TooltipBuilder plain_tooltip(std::string text);

}  // namespace ui
