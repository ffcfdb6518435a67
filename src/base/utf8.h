#pragma once

// The one UTF-8 decoder of the program. Well-formed means no overlong forms,
// no surrogates and nothing above U+10FFFF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The length of the well-formed UTF-8 sequence that starts text[at], or 0
// when none does.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Whether text[at] is a continuation byte (10xxxxxx): a place that cuts a
// character of several bytes in two. None past the end is.
constexpr bool is_utf8_continuation(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

bool is_valid_utf8(std::string_view text);
// Where the first byte that does not belong to a well-formed sequence lies;
// none for valid text.
std::optional<std::size_t> invalid_utf8_at(std::string_view text);

// The bytes with each ill-formed sequence replaced by one U+FFFD: a sequence
// is the longest start of a well-formed one (a lead byte and the continuation
// bytes that may follow it), or else one byte, as Unicode recommends.
std::string lossy_utf8(std::string_view bytes);

// One character of text that may not be UTF-8: a byte that starts no
// well-formed sequence is one character of its own, U+FFFD, one byte long.
struct Utf8Char {
    char32_t code_point;
    std::size_t length;  // bytes taken from the text
};
// The character at byte offset `at`, which must lie inside the text.
Utf8Char decode_utf8(std::string_view text, std::size_t at);
void append_utf8(std::string& out, char32_t code_point);

// Counting and cutting in characters as decoded above.
std::size_t utf8_char_count(std::string_view text);
std::string_view first_chars(std::string_view text, std::size_t count);
std::string_view last_chars(std::string_view text, std::size_t count);

}  // namespace base
