/*
 * Converts between byte offsets, character columns and UTF-16 units, and applies this to protocol
 * JSON. A question goes from offset to editor position to protocol position; an answer comes back
 * through range_from_lsp. No line index is kept, so each conversion scans the text from its start.
 * Results are right only when the text is the one the other side counted in.
 */
#include "lsp/positions.h"

#include "base/utf8.h"

namespace lsp {

// The result is a view into `text` and must not outlive it. An empty line and a line past the end
// both come back empty, so callers cannot tell them apart.
std::string_view line_of(std::string_view text, std::uint32_t line) {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < line; ++i) {
        std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) return {};
        start = feed + 1;
    }
    std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

Position position_to_lsp(std::string_view text, std::uint32_t line, std::uint32_t column) {
    std::string_view characters = line_of(text, line);
    std::uint32_t units = 0;
    std::size_t at = 0;
    // A column past the end stops at the line's length. In "a😀b", column 2 gives 1 + 2 = 3 units,
    // since code points from 0x10000 up take a surrogate pair.
    for (std::uint32_t i = 0; i < column && at < characters.size(); ++i) {
        base::Utf8Char c = base::decode_utf8(characters, at);
        units += c.code_point >= 0x10000 ? 2 : 1;
        at += c.length;
    }
    return {line, units};
}

std::uint32_t utf16_character(std::string_view text, std::uint32_t line, std::uint32_t column) {
    return position_to_lsp(text, line, column).character;
}

EditorPosition position_from_lsp(std::string_view text, std::uint32_t line, std::uint32_t character) {
    std::string_view characters = line_of(text, line);
    std::uint32_t units = 0;
    std::uint32_t count = 0;
    std::size_t at = 0;
    // A position inside a surrogate pair rounds up to after the character: in "a😀b", unit 2 gives
    // column 2.
    while (at < characters.size() && units < character) {
        base::Utf8Char c = base::decode_utf8(characters, at);
        units += c.code_point >= 0x10000 ? 2 : 1;
        at += c.length;
        ++count;
    }
    return {line, count};
}

EditorPosition editor_position_of(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::uint32_t line = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    auto column = static_cast<std::uint32_t>(base::utf8_char_count(text.substr(line_start, offset - line_start)));
    return {line, column};
}

std::size_t offset_of(std::string_view text, EditorPosition position) {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < position.line; ++i) {
        std::size_t feed = text.find('\n', start);
        // A line that does not exist maps to the end of the text.
        if (feed == std::string_view::npos) return text.size();
        start = feed + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::size_t at = start;
    for (std::uint32_t i = 0; i < position.column && at < end; ++i) at += base::decode_utf8(text, at).length;
    // Decoding sees the whole text, not just this line, so the result is capped in case a last
    // sequence reaches past the line's end.
    return std::min(at, end);
}

base::Json position_json(Position position) {
    return base::Json{{"line", position.line}, {"character", position.character}};
}

std::optional<Position> read_position(const base::Json& value) {
    auto line = base::json_u64(value, "line");
    auto character = base::json_u64(value, "character");
    // The limit is checked before narrowing, because a cast would wrap 4294967296 to 0.
    if (!line || !character || *line > UINT32_MAX || *character > UINT32_MAX) return std::nullopt;
    return Position{static_cast<std::uint32_t>(*line), static_cast<std::uint32_t>(*character)};
}

// Must run once per range: nothing marks a converted range, and a second pass would read columns
// as UTF-16 units. Each end is handled on its own, and one that is missing or malformed is left as
// it was.
void range_from_lsp(base::Json& range, std::string_view text) {
    if (!range.is_object()) return;
    for (const char* end : {"start", "end"}) {
        auto it = range.find(end);
        if (it == range.end()) continue;
        auto position = read_position(*it);
        if (!position) continue;
        EditorPosition converted = position_from_lsp(text, position->line, position->character);
        *it = base::Json{{"line", converted.line}, {"character", converted.column}};
    }
}

}  // namespace lsp
