#pragma once

// The words of record reading failures, as text: "missing field `a`",
// "duplicate field `a`", "invalid type: map, expected a string", "invalid
// value: …, expected …", "invalid length 3, expected …" and "unknown variant
// `x`, expected …". record_reading.h words its errors with them; a reader
// that names the value found its own way, adds where it stood or keeps an
// error kind of its own takes the same words from here, so that every reader
// answers in one vocabulary.

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace base::record_words {

inline std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

inline std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

// `found` as the reader names it ("map", "integer `5`").
inline std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

inline std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

inline std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

// `expected` already worded ("`a` or `b`", "one of `a`, `b`, `c`").
inline std::string unknown_variant(std::string_view text, std::string_view expected) {
    return fmt::format("unknown variant `{}`, expected {}", text, expected);
}

}  // namespace base::record_words
