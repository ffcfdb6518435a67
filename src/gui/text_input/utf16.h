#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <QString>

namespace gui {

// The text input keeps its text as UTF-8 and counts positions in bytes; Qt's
// text layout and input methods count UTF-16 code units. These convert
// between the two. The text is expected to be well formed; an ill-formed byte
// counts as one code unit, as QString::fromUtf8 turns it into one U+FFFD.

// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

// The UTF-16 position of a byte offset. An offset inside a character counts
// from that character's start; one past the end gives the whole length.
std::size_t utf16_position(std::string_view utf8, std::size_t byte_offset);

// The byte offset of a UTF-16 position. A position between the two halves of
// a surrogate pair gives the start of that character; one past the end gives
// the text's size.
std::size_t utf8_offset(std::string_view utf8, std::size_t utf16_position);

// The start of the character that holds byte_offset (byte_offset itself when
// it already is a start), never past the text's size.
std::size_t floor_char_boundary(std::string_view utf8, std::size_t byte_offset);

inline QString to_qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string to_utf8(const QString& text) { return text.toStdString(); }

}  // namespace gui
