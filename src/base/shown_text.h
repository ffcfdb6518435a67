#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Text an agent gives that the user reads and then acts on (a command that
// runs, a to-do, a step to replay) must draw as it is used. These characters
// do not: controls (Unicode's Cc: keys to a terminal, drawn as nothing or as
// a break), format characters (Cf: the bidi overrides and isolates that
// reorder what is drawn, zero-width spaces and joiners hidden inside words)
// and the line and paragraph separators (Zl, Zp), drawn as a break that a
// shell does not see. Text that is not UTF-8 gives its first undecodable
// byte as U+FFFD, which draws as itself and is not among them.
bool is_hidden_character(char32_t c);
std::optional<char32_t> first_hidden_character(std::string_view text);

// "U+202E RIGHT-TO-LEFT OVERRIDE": the character as a sentence names it.
std::string character_label(char32_t c);

// The text with every hidden character written out as a visible mark,
// "⟨U+202E⟩", so that what is shown before the user acts on it is what is
// used. Line feeds (and tabs) stay as they are when `keep_lines`, as in a
// command of several lines shown as such.
std::string with_hidden_shown(std::string_view text, bool keep_lines);

// The most white-space characters in a row: a command padded with thousands
// of blanks draws its tail beyond the edge of any row.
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
