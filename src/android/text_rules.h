#pragma once
// Character and line helpers of the script readers, over UTF-8 text.

#include <string_view>
#include <vector>

namespace android_project::detail {

bool is_letter_or_digit(char32_t c);
// Every character is a letter, a digit or one of `extra` (ASCII).
bool all_letters_digits_or(std::string_view text, std::string_view extra);
// Lines between line feeds, a carriage return before the feed removed; a
// final line feed adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text);
// The lines, as `lines_of` gives them, that begin with `word` after their
// leading white space; found by searching for the word, not line by line.
std::vector<std::string_view> lines_starting_with(std::string_view text, std::string_view word);
std::string_view trim_start(std::string_view text);
// The character that ends right before byte offset `at` (at > 0).
char32_t char_before(std::string_view text, std::size_t at);

}  // namespace android_project::detail
