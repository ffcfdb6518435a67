/*
 * Splits a text into lines, counts its parts, finds characters a reader may miss or mistake, and
 * sorts lines. The counts and the sort both take their lines from text_lines, so they agree on
 * what a line is. Counting and finding walk the UTF-8 bytes themselves, one code point at a time,
 * and each keeps its own idea of a character. Nothing is shared between calls.
 */
#include "utils/text_facts.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "utils/natural_order.h"

namespace utils {

namespace {

// text_counts leaves these marks out of its characters, so an "e" followed by U+0301 counts as
// one.
bool is_combining(char32_t c) {
    return (c >= 0x300 && c <= 0x36f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x20d0 && c <= 0x20ff) ||
           (c >= 0xfe20 && c <= 0xfe2f);
}

// An empty result means there is nothing to report. The names are string literals, so the views
// stay valid.
std::string_view hidden_name(char32_t c) {
    switch (c) {
        case 0x200b:
            return "zero-width space";
        case 0x200c:
            return "zero-width non-joiner";
        case 0x200d:
            return "zero-width joiner";
        case 0x2060:
            return "word joiner";
        case 0xfeff:
            return "byte order mark";
        case 0x00a0:
            return "no-break space";
        case 0x202f:
            return "narrow no-break space";
        case 0x2002:
        case 0x2003:
        case 0x2007:
        case 0x2009:
        case 0x200a:
            return "a wide or thin space";
        case 0x00ad:
            return "soft hyphen";
        case 0x2018:
        case 0x2019:
            return "typographic single quote";
        case 0x201c:
        case 0x201d:
            return "typographic double quote";
        case 0x2013:
            return "en dash";
        case 0x2014:
            return "em dash";
        case 0x2212:
            return "minus sign (not a hyphen)";
        case 0x2026:
            return "ellipsis (one character)";
        case 0x000d:
            return "carriage return";
        case 0x0410:
        case 0x0415:
        case 0x041e:
        case 0x0420:
        case 0x0421:
        case 0x0425:
        case 0x0430:
        case 0x0435:
        case 0x043e:
        case 0x0440:
        case 0x0441:
        case 0x0443:
        case 0x0445:
            return "Cyrillic letter that looks Latin";
        case 0x0391:
        case 0x039f:
        case 0x03b1:
        case 0x03bf:
            return "Greek letter that looks Latin";
        case 0x200e:
        case 0x200f:
        case 0x202a:
        case 0x202b:
        case 0x202c:
        case 0x202d:
        case 0x202e:
        case 0x2066:
        case 0x2067:
        case 0x2068:
        case 0x2069:
            return "text direction mark";
        default:
            break;
    }
    // Tab and line feed are ordinary text, and the carriage return already has its own name above.
    if ((c < 0x20 && c != 0x09 && c != 0x0a && c != 0x0d) || (c >= 0x7f && c <= 0x9f)) return "control character";
    return {};
}

}  // namespace

// Returns views into the text, without endings. "a\r\nb" gives "a" and "b"; "a\n" gives one line
// with no empty one after it; an empty text gives none.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // next differs from end only when a line feed was found, so a CR at the very end of the
        // text remains part of its line.
        if (next != end && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

TextCounts text_counts(std::string_view text) {
    TextCounts counts;
    counts.bytes = text.size();
    bool in_word = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        char32_t c = byte;
        std::size_t length = 1;
        // ASCII bytes skip the decoder, with the byte itself as code point and a length of 1.
        if (byte >= 0x80) {
            const base::Utf8Char decoded = base::decode_utf8(text, at);
            c = decoded.code_point;
            length = std::max<std::size_t>(decoded.length, 1);
        }
        // Four UTF-8 bytes mean a code point above U+FFFF, which takes two UTF-16 units. An "e"
        // with U+0301 makes 3 bytes, 2 units, 1 character and 1 word.
        counts.utf16_units += length == 4 ? 2 : 1;
        if (!is_combining(c)) ++counts.characters;
        const bool space = byte < 0x80 ? (byte == ' ' || (byte >= 0x09 && byte <= 0x0d)) : base::is_unicode_space(c);
        if (space) {
            // A word is counted at its first character, so runs of spaces and spaces at either end
            // add nothing.
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++counts.words;
        }
        at += length;
    }
    for (std::string_view line : text_lines(text)) {
        ++counts.lines;
        if (base::is_blank(line)) ++counts.blank_lines;
    }
    return counts;
}

std::vector<HiddenChar> hidden_characters(std::string_view text) {
    std::vector<HiddenChar> found;
    std::uint64_t index = 0;
    std::uint64_t line = 1;
    // The index moves in the loop header, so line feeds and tabs count although they are skipped.
    // Combining marks count as well, unlike in text_counts.
    for (std::size_t at = 0; at < text.size(); ++index) {
        const base::Utf8Char decoded = base::decode_utf8(text, at);
        const char32_t c = decoded.code_point;
        // Moving on before the tests below keeps the early exits from looping on the same
        // character.
        at += std::max<std::size_t>(decoded.length, 1);
        if (c == '\n') {
            ++line;
            continue;
        }
        if (c == '\t') continue;
        if (const std::string_view name = hidden_name(c); !name.empty())
            found.push_back({fmt::format("U+{:04X}", static_cast<std::uint32_t>(c)), name, index, line});
    }
    return found;
}

// The steps depend on their order: trimming comes first so that blanks and repeats are judged on
// the trimmed lines, and reversing comes last so that it turns the finished order around.
std::string sort_lines(std::string_view text, const LineSortOptions& options) {
    std::vector<std::string> lines;
    for (std::string_view line : text_lines(text))
        lines.emplace_back(options.trim ? base::trim_unicode_space(line) : line);
    if (options.drop_blank) std::erase_if(lines, [](const std::string& line) { return base::is_blank(line); });
    if (options.remove_repeats) {
        std::unordered_set<std::string> seen;
        std::vector<std::string> kept;
        for (std::string& line : lines)
            if (seen.insert(line).second) kept.push_back(std::move(line));
        lines = std::move(kept);
    }
    // Any order but 0 and 1 leaves the lines as they came.
    order_lines(lines,
                options.order == 0 ? LineOrder::AToZ : (options.order == 1 ? LineOrder::ByLength : LineOrder::Keep));
    if (options.reverse) std::ranges::reverse(lines);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace utils
