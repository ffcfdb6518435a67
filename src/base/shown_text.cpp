#include "base/shown_text.h"

#include <unicode/uchar.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace base {

namespace {

// A character a mark is drawn on: a letter, digit, punctuation or symbol, or
// a mark that is itself drawn on one. A space, a control or nothing at all
// leaves the mark to draw as nothing, or over what came before it.
bool carries_marks(char32_t c) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
        case U_CONNECTOR_PUNCTUATION:
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL:
        case U_OTHER_SYMBOL:
            return true;
        default:
            return false;
    }
}

// Drawn as a space is drawn, or not at all: what a run of them pushes out of
// sight is what follows.
bool draws_blank(char32_t c, char32_t before) {
    return is_unicode_space(c) || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR ||
           c == 0x2800 /* BRAILLE PATTERN BLANK */ || is_hidden_character(c, before);
}

}  // namespace

// Decided by what is known to draw as itself, so that what a later version
// of Unicode adds, or a font draws as nothing, is written out rather than
// passed: the ignorables (the variation selectors, the combining grapheme
// joiner, the Hangul fillers, tags, the unassigned blocks set aside for
// them), every character not assigned, private use (which a font draws as it
// likes), and a mark with nothing to sit on.
bool is_hidden_character(char32_t c, char32_t before) {
    const auto point = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
    // Named apart from the property: they draw as blanks whether or not a
    // version of the data counts them among the ignorables.
    if (c == 0x115f || c == 0x1160 || c == 0x3164 || c == 0xffa0) return true;
    switch (u_charType(point)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_UNASSIGNED:  // noncharacters too
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
            return true;
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
            return !carries_marks(before);
        default:
            return false;
    }
}

std::optional<char32_t> first_hidden_character(std::string_view text) {
    char32_t before = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8(text, at);
        if (is_hidden_character(c.code_point, before)) return c.code_point;
        before = c.code_point;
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
    const std::size_t blank_bound = ShownLineBounds{}.blank_run;
    if (!first_hidden_character(text) && longest_blank_run(text) <= blank_bound) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    char32_t before = 0;
    // The blanks not yet written: a long run of them is written as its count,
    // so that what follows it is drawn where it is read.
    std::size_t run_start = 0, run_end = 0, run = 0;
    auto write_run = [&] {
        if (run == 0) return;
        if (run > blank_bound)
            out += fmt::format("\u27e8{} blanks\u27e9", run);
        else
            out.append(text.substr(run_start, run_end - run_start));
        run = 0;
    };
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8(text, at);
        // Lines and their indentation, where they are kept, wrap as they are.
        const bool line_blank = keep_lines && (c.code_point == U'\n' || c.code_point == U'\t' || c.code_point == U' ');
        if (is_hidden_character(c.code_point, before) && !line_blank) {
            write_run();
            out += fmt::format("\u27e8U+{:04X}\u27e9", static_cast<std::uint32_t>(c.code_point));
            // A mark after it is drawn on the written-out sign.
            before = U'\u27e9';
        } else if (!line_blank && draws_blank(c.code_point, before)) {
            if (run == 0) run_start = at;
            ++run;
            run_end = at + c.length;
            before = c.code_point;
        } else {
            write_run();
            out.append(text.substr(at, c.length));
            before = c.code_point;
        }
        at += c.length;
    }
    write_run();
    return out;
}

// Ignorables and marks with nothing under them count with the blanks around
// them: fifteen spaces and a joiner, again and again, are one run.
std::size_t longest_blank_run(std::string_view text) {
    std::size_t longest = 0, run = 0;
    char32_t before = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8(text, at);
        run = draws_blank(c.code_point, before) ? run + 1 : 0;
        longest = std::max(longest, run);
        before = c.code_point;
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
