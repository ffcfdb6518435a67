#include "gui/text_input/utf16.h"

#include "base/utf8.h"

namespace gui {

namespace {

// Bytes and UTF-16 units of the character at `at`; an ill-formed byte is one
// of each.
struct Step {
    std::size_t bytes;
    std::size_t units;
};

Step step_at(std::string_view text, std::size_t at) {
    const std::size_t length = base::utf8_sequence_length(text, at);
    if (length == 0) return {1, 1};
    return {length, length == 4 ? 2u : 1u};
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) { return utf16_position(utf8, utf8.size()); }

std::size_t utf16_position(std::string_view utf8, std::size_t byte_offset) {
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const Step step = step_at(utf8, at);
        if (at + step.bytes > byte_offset) break;
        at += step.bytes;
        units += step.units;
    }
    return units;
}

std::size_t utf8_offset(std::string_view utf8, std::size_t utf16_position) {
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const Step step = step_at(utf8, at);
        if (units + step.units > utf16_position) break;
        at += step.bytes;
        units += step.units;
    }
    return at;
}

std::size_t floor_char_boundary(std::string_view utf8, std::size_t byte_offset) {
    if (byte_offset >= utf8.size()) return utf8.size();
    if (base::utf8_sequence_length(utf8, byte_offset) > 0) return byte_offset;
    const auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80; };
    if (!continuation(byte_offset)) return byte_offset;
    // Only the three bytes before can start the sequence that covers this one.
    for (std::size_t back = 1; back <= 3 && back <= byte_offset; ++back) {
        const std::size_t start = byte_offset - back;
        if (base::utf8_sequence_length(utf8, start) > back) return start;
        if (!continuation(start)) break;
    }
    // A stray continuation byte is a character of its own.
    return byte_offset;
}

}  // namespace gui
