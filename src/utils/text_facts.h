#pragma once

// What the text tool tells about a text: its counts, the characters in it
// that a reader cannot see or would take for others, and its lines sorted.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

struct TextCounts {
    std::uint64_t characters = 0;
    std::uint64_t words = 0;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    std::uint64_t utf16_units = 0;
    std::uint64_t blank_lines = 0;
    friend bool operator==(const TextCounts&, const TextCounts&) = default;
};

struct HiddenChar {
    std::string code;
    std::string_view name;
    // In characters over the whole text, from 0.
    std::uint64_t index = 0;
    // From 1.
    std::uint64_t line = 1;
    friend bool operator==(const HiddenChar&, const HiddenChar&) = default;
};

struct LineSortOptions {
    bool remove_repeats = false;
    bool trim = false;
    bool drop_blank = false;
    bool reverse = false;
    // 0 A to Z, 1 by length, 2 keep order.
    std::uint8_t order = 0;
};

// Lines cut at line feeds, a carriage return before one dropped with it; a
// final line feed starts no further line.
std::vector<std::string_view> text_lines(std::string_view text);

TextCounts text_counts(std::string_view text);
std::vector<HiddenChar> hidden_characters(std::string_view text);
std::string sort_lines(std::string_view text, const LineSortOptions& options);

}  // namespace utils
