#pragma once

// The editor's line and word commands as pure functions over the document's
// UTF-8 text. Offsets are bytes; a line ends at a line feed, and a carriage
// return right before it belongs to the break, never to the line. Only the
// primary selection takes part; the caller applies the result as one
// replacement followed by a selection change.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace editing {

// What a command does to the text: `text` replaces
// [range_start, range_end) of the current text, then the primary selection
// becomes [selection_start, selection_end) of the new text.
struct LineEdit {
    std::string text;
    std::size_t range_start = 0;
    std::size_t range_end = 0;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
    friend bool operator==(const LineEdit&, const LineEdit&) = default;
};

// A byte range [start, end).
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The end of the content of the line that holds `offset`: before its "\n" or
// "\r\n", or the text's end.
std::size_t line_end(std::string_view text, std::size_t offset);

// The whole lines that the selection [s, e) touches, from the first line's
// start to the end of the last line's content. A selection that ends at the
// start of a line does not take that line.
ByteRange line_block(std::string_view text, std::size_t s, std::size_t e);

// Duplicates the block below itself; with `follow` the selection moves onto
// the copy, without it stays on the upper one.
LineEdit copy_lines(std::string_view text, std::size_t s, std::size_t e, bool follow);

// Swaps the block with the line above (up) or below; none at the document's
// edge. The break between the two stays where it was.
std::optional<LineEdit> move_lines(std::string_view text, std::size_t s, std::size_t e, bool up);

// Removes the block with one line break; the cursor keeps its column on the
// line that takes the block's place.
LineEdit delete_lines(std::string_view text, std::size_t s, std::size_t e);

// Opens an empty line above or below the line holding `offset`, indented as
// that line. The inserted break is always a lone line feed.
LineEdit open_line(std::string_view text, std::size_t offset, bool below);

// The whitespace rule of word deletion, on a slice of up to three lines
// around the cursor: the range to delete, or none when the text input's own
// word deletion should run.
std::optional<ByteRange> word_left_range(std::string_view slice, std::size_t cursor);
std::optional<ByteRange> word_right_range(std::string_view slice, std::size_t cursor);

// The next place of `needle` from `from` on, then wrapping to the document's
// start, that is not the current selection. Matches never overlap, and a match
// across `from` is found by neither pass. A `from` past the end or inside a
// character is taken back to the character boundary before it.
std::optional<ByteRange> find_next_occurrence(std::string_view text, std::string_view needle, std::size_t from,
                                              std::size_t current_start, std::size_t current_end);

// The leading run of Unicode white space of a line's content.
std::size_t leading_unicode_space(std::string_view content);

}  // namespace editing
