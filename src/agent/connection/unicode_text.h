#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text helpers for agent input. Agents send UTF-8; lengths the program limits
// are counted in Unicode scalar values, and a byte that is not part of a valid
// sequence counts as one character and is kept as it is.
namespace agent::text {

struct Decoded {
    char32_t code_point;
    std::size_t length;  // bytes taken from the input
};

// The character at byte offset `at` (which must lie inside `s`).
Decoded decode_at(std::string_view s, std::size_t at);
void append_utf8(std::string& out, char32_t code_point);

// The characters of `s`, each with its byte offset and length.
struct CharSpan {
    char32_t code_point;
    std::size_t offset;
    std::size_t length;
};
std::vector<CharSpan> chars(std::string_view s);
std::size_t char_count(std::string_view s);

// White space is the base's Unicode check, applied over the strict decoding
// above, so an overlong or cut-short sequence is never taken for a space.
bool has_space(std::string_view s);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
bool is_blank(std::string_view s);
// Splits at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_words(std::string_view s);

// Full Unicode lower-casing (a character may become several).
std::string to_lower(std::string_view s);

// The first `n` characters.
std::string_view first_chars(std::string_view s, std::size_t n);
// The last `n` characters.
std::string_view last_chars(std::string_view s, std::size_t n);

// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace agent::text
