#pragma once

// The one reader of TOML text: toml++ reached only through a check of the
// text that keeps the library off the inputs it mishandles, its answer
// handed on as values of our own so that no reader above includes the
// library. The tree preview and the utilities' conversions both read here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

struct TomlValue {
    enum class Kind : std::uint8_t { Table, Array, String, Integer, Float, Boolean, Moment };
    Kind kind = Kind::Table;
    // A String's text; a Moment's (a date, a time or both) as TOML writes it.
    std::string text = {};
    std::int64_t integer = 0;
    // Infinite or not a number only where the text wrote inf or nan.
    double real = 0;
    bool truth = false;
    // A Table's keys in the order the text first wrote them, its values beside
    // them in `items`; an Array's items.
    std::vector<std::string> keys = {};
    std::vector<TomlValue> items = {};
    // Where the value starts in the text, counted as a fault's place is.
    std::size_t line = 1;
    std::size_t column = 1;
};

struct TomlFault {
    // From 1; the column counts characters.
    std::size_t line = 1;
    std::size_t column = 1;
    std::string description;
};

[[nodiscard]] std::expected<TomlValue, TomlFault> read_toml_value(std::string_view text);

// Line `line` (from 1) of `text`, without its line break, to quote beside a
// fault.
[[nodiscard]] std::string_view toml_text_line(std::string_view text, std::size_t line);

// A Table's value under `key`, or null when it has none or is no Table.
[[nodiscard]] const TomlValue* toml_member(const TomlValue& table, std::string_view key);

}  // namespace preview
