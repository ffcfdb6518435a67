#pragma once

// The two ways of counting a column: the editor counts characters (Unicode
// scalar values) of a line split at "\n", the protocol UTF-16 code units.
// Lines are the same in both.

#include <cstdint>
#include <string_view>

#include "base/json.h"

namespace lsp {

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct EditorPosition {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const EditorPosition&, const EditorPosition&) = default;
};

// The characters of a line without its "\n"; empty past the last line.
std::string_view line_of(std::string_view text, std::uint32_t line);

Position position_to_lsp(std::string_view text, std::uint32_t line, std::uint32_t column);
EditorPosition position_from_lsp(std::string_view text, std::uint32_t line, std::uint32_t character);
// The UTF-16 units taken by the first `column` characters of the line.
std::uint32_t utf16_character(std::string_view text, std::uint32_t line, std::uint32_t column);

// The line and character column of a byte offset (clamped to the text).
EditorPosition editor_position_of(std::string_view text, std::size_t offset);
// The byte offset of a line and character column (clamped to the line).
std::size_t offset_of(std::string_view text, EditorPosition position);

base::Json position_json(Position position);
// A protocol position, or none when the value is no {"line", "character"}.
std::optional<Position> read_position(const base::Json& value);

// Every position of a protocol range {"start", "end"} turned from UTF-16
// characters into editor columns against `text`, in place.
void range_from_lsp(base::Json& range, std::string_view text);

}  // namespace lsp
