#include "base/shown_text.h"

#include <unicode/uchar.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace base {

bool is_hidden_character(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

std::optional<char32_t> first_hidden_character(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8(text, at);
        if (is_hidden_character(c.code_point)) return c.code_point;
        at += c.length;
    }
    return std::nullopt;
}

std::string character_label(char32_t c) {
    std::string label = fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    char name[128];
    UErrorCode status = U_ZERO_ERROR;
    // Controls have no name: their number alone.
    const std::int32_t length = u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    if (U_SUCCESS(status) && length > 0 && static_cast<std::size_t>(length) < sizeof name) {
        label += ' ';
        label.append(name, static_cast<std::size_t>(length));
    }
    return label;
}

std::string with_hidden_shown(std::string_view text, bool keep_lines) {
    if (!first_hidden_character(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8(text, at);
        const bool kept = keep_lines && (c.code_point == U'\n' || c.code_point == U'\t');
        if (is_hidden_character(c.code_point) && !kept)
            out += fmt::format("\u27e8U+{:04X}\u27e9", static_cast<std::uint32_t>(c.code_point));
        else
            out.append(text.substr(at, c.length));
        at += c.length;
    }
    return out;
}

std::size_t longest_blank_run(std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8(text, at);
        run = is_unicode_space(c.code_point) ? run + 1 : 0;
        longest = std::max(longest, run);
        at += c.length;
    }
    return longest;
}

std::optional<std::string> shown_line_problem(std::string_view text, ShownLineBounds bounds) {
    if (const auto hidden = first_hidden_character(text)) {
        if (*hidden == U'\n' || *hidden == U'\r' || *hidden == 0x2028 || *hidden == 0x2029 || *hidden == 0x85)
            return fmt::format("is one line, and this one holds a line break ({})", character_label(*hidden));
        return fmt::format("holds {}, which is not drawn as it is used: write it as plain text",
                           character_label(*hidden));
    }
    if (const std::size_t run = longest_blank_run(text); run > bounds.blank_run)
        return fmt::format("holds {} blanks in a row, which push what follows out of sight; at most {} are taken", run,
                           bounds.blank_run);
    if (const std::size_t count = utf8_char_count(text); count > bounds.characters)
        return fmt::format("is {} characters long, more than the {} that can be read before it is used", count,
                           bounds.characters);
    return std::nullopt;
}

}  // namespace base
