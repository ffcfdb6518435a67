#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text helpers for agent input that the base does not hold: whole-Unicode
// lower-casing (through Qt), the characters with their places, and
// replacement. Decoding, counting, cutting and white space are the base's
// (base/utf8.h, base/text.h).
namespace agent::text {

// The characters of `s`, each with its byte offset and length, decoded as
// base::decode_utf8 does.
struct CharSpan {
    char32_t code_point;
    std::size_t offset;
    std::size_t length;
};
std::vector<CharSpan> chars(std::string_view s);

// Full Unicode lower-casing (a character may become several).
std::string to_lower(std::string_view s);

// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace agent::text
