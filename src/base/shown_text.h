#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Text an agent gives that the user reads and then acts on (a command that
// runs, a to-do, a step to replay, a question to allow) must draw as it is
// used. A character is hidden unless it is known to draw as itself: controls
// (Unicode's Cc: keys to a terminal, drawn as nothing or as a break), format
// characters (Cf: the bidi overrides and isolates that reorder what is drawn,
// zero-width spaces and joiners hidden inside words), the line and paragraph
// separators (Zl, Zp, drawn as a break that a shell does not see), every
// Default_Ignorable_Code_Point (variation selectors, the combining grapheme
// joiner, the Hangul fillers), unassigned, private-use and noncharacter code
// points, and a mark (Mn, Me) that follows nothing it can sit on: `before` is
// the character before it, U+0000 at the start of the text. Text that is not
// UTF-8 gives its first undecodable byte as U+FFFD, which draws as itself.
// This is the one rule: every door that shows such text asks it, through the
// functions below.
bool is_hidden_character(char32_t c, char32_t before = U'\0');
std::optional<char32_t> first_hidden_character(std::string_view text);

// "U+202E RIGHT-TO-LEFT OVERRIDE": the character as a sentence names it.
std::string character_label(char32_t c);

// The text with every hidden character written out as a visible mark,
// "⟨U+202E⟩", and every run of more blanks than a line takes written as its
// count, "⟨3000 blanks⟩", so that what is shown before the user acts on it is
// what is used. Line feeds, tabs and spaces stay as they are when
// `keep_lines`, as in a command of several lines shown wrapped.
std::string with_hidden_shown(std::string_view text, bool keep_lines);

// The most characters in a row that draw blank (spaces, the Braille blank,
// and the hidden characters among them): a command padded with thousands of
// blanks draws its tail beyond the edge of any row.
std::size_t longest_blank_run(std::string_view text);

// What stops a one-line text from drawing as it is used, as the end of a
// sentence that begins with what the text is ("the command ..."): it holds
// a hidden character or a line break, a run of more than `blank_run` blanks,
// or more than `characters` characters. Nothing when it draws as it is.
struct ShownLineBounds {
    std::size_t characters = 4000;
    std::size_t blank_run = 16;
};
std::optional<std::string> shown_line_problem(std::string_view text, ShownLineBounds bounds = {});

}  // namespace base
