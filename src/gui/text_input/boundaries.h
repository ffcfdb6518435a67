#pragma once

#include <cstddef>
#include <string_view>

namespace gui {

// Cursor stops in UTF-8 text, as byte offsets. A line feed is always a stop on
// both sides, so each search looks only at the line that holds the offset,
// which keeps a keystroke cheap in a long text. Offsets past the end are
// taken as the end.

// The grapheme boundary at or before `at`.
std::size_t floor_grapheme(std::string_view text, std::size_t at);
// The next and previous grapheme boundaries; the ends of the text stay put.
std::size_t next_grapheme(std::string_view text, std::size_t at);
std::size_t previous_grapheme(std::string_view text, std::size_t at);

// The end of the next word after `at`, skipping spaces and punctuation, or
// the end of the line when no word follows; at the end of a line, the start
// of the next one.
std::size_t next_word_end(std::string_view text, std::size_t at);
// The start of the word before `at`, or the start of the line when no word
// comes before; at the start of a line, the end of the previous one.
std::size_t previous_word_start(std::string_view text, std::size_t at);

// The logical line (between line feeds) that holds `at`, without its line feed.
struct LineSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};
LineSpan line_span(std::string_view text, std::size_t at);

}  // namespace gui
