#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

// Text helpers for agent input. Agents send UTF-8; lengths the program limits
// are counted in Unicode scalar values, and a byte that is not part of a valid
// sequence counts as one character and is kept as it is. The decoding and the
// white-space rules are the base's; these are the agent code's short names
// for them.
namespace agent::text {

using Decoded = base::Utf8Char;

// The character at byte offset `at` (which must lie inside `s`).
inline Decoded decode_at(std::string_view s, std::size_t at) { return base::decode_utf8(s, at); }
using base::append_utf8;

// The characters of `s`, each with its byte offset and length.
struct CharSpan {
    char32_t code_point;
    std::size_t offset;
    std::size_t length;
};
std::vector<CharSpan> chars(std::string_view s);
inline std::size_t char_count(std::string_view s) { return base::utf8_char_count(s); }

inline bool has_space(std::string_view s) { return base::has_unicode_space(s); }
inline std::string_view trim(std::string_view s) { return base::trim_unicode_space(s); }
inline std::string_view trim_start(std::string_view s) { return base::trim_unicode_space_start(s); }
inline std::string_view trim_end(std::string_view s) { return base::trim_unicode_space_end(s); }
inline bool is_blank(std::string_view s) { return trim(s).empty(); }
// Splits at runs of Unicode white space; no empty words.
inline std::vector<std::string_view> split_words(std::string_view s) { return base::split_unicode_space(s); }

// Full Unicode lower-casing (a character may become several).
std::string to_lower(std::string_view s);

using base::first_chars;
using base::last_chars;

// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace agent::text
