#pragma once

// Character properties and text boundaries as Unicode defines them (ICU),
// over the rope. Each search reads only the line that holds the offset (a
// window of it around the offset for very long lines): a line feed is always
// a boundary, so a keystroke stays cheap in a long text.

#include <cstddef>
#include <string_view>

#include "editor/rope.h"
#include "editor/selection.h"

namespace editor {

bool is_white_space(char32_t c);
// Letters, digits, marks and the connector punctuation ("_") a word holds.
bool is_word_char(char32_t c);

// Grapheme-cluster boundaries ("\r\n", an emoji sequence joined by ZWJ, a
// letter with its combining marks are each one cluster). The ends of the
// text stay put.
std::size_t next_grapheme(const Rope& text, std::size_t at);
std::size_t previous_grapheme(const Rope& text, std::size_t at);
// The boundary at or before `at`.
std::size_t floor_grapheme(const Rope& text, std::size_t at);

// Over a text that starts at a boundary (a piece of a line): the first
// boundary after `at`, or the text's size when none comes before its end.
std::size_t next_grapheme_in(std::string_view text, std::size_t at);
// Whether `c` belongs to the cluster before it (a combining or spacing mark,
// a joiner), so that no cluster ends before it.
bool extends_cluster(char32_t c);
// Whether a row of text may break before and after `c` as it may after
// white space: an ideograph or a kana. (Hangul is written in words, which
// the text layout keeps whole as it keeps ASCII's.)
bool breaks_around(char32_t c);
// Whether a row that may break around an ideograph or a kana beside `c`
// never starts with `c` (a small kana, the prolonged sound mark, closing
// punctuation, a comma), or never ends with it (opening punctuation, a
// currency sign, a quote).
bool starts_no_row(char32_t c);
bool ends_no_row(char32_t c);
// The ASCII among them, as the text layout has them beside an ideograph.
inline constexpr std::string_view ascii_starting_no_row = "!\"%'),-./:;?]|}";
inline constexpr std::string_view ascii_ending_no_row = "\"$'(+[\\{";

// Whether the text may hold a character that runs right to left or turns
// the direction so (Hebrew, Arabic and the other scripts written so, the
// right-to-left mark, embedding and override), told from its bytes alone:
// never false when one is there, and false for text of the scripts written
// left to right, which then needs no look at each character's direction.
bool may_run_right_to_left(std::string_view text);

// Words are Unicode's word segments, cut again at every character in them
// that is no word character, so that "a.b" and "it's" are three words each,
// as code reads them.

// The end of the next word after `at`, skipping spaces and punctuation, or
// the end of the line when no word follows; at the end of a line, the start
// of the next one.
std::size_t next_word_end(const Rope& text, std::size_t at);
// The start of the word before `at`, or the start of the line when no word
// comes before; at the start of a line, the end of the previous one.
std::size_t previous_word_start(const Rope& text, std::size_t at);

// The word (or run of spaces, or punctuation mark) at `at`, as a double
// click selects it: the segment after `at`, unless only the one before it is
// part of a word. Empty on an empty line.
Range word_range_at(const Rope& text, std::size_t at);

}  // namespace editor
