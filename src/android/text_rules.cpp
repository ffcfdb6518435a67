/*
 * Classifies characters and picks lines out of UTF-8 text. The lines and trimmed pieces handed
 * back are views into the caller's text, so that text has to outlive them. Bytes below 0x80 are
 * judged as they stand, and the rest go through decoding. The search for lines that begin with a
 * word relies on the trimming here to skip their indentation.
 */
#include "android/text_rules.h"

#include <QChar>

#include "base/text.h"
#include "base/utf8.h"

namespace android_project::detail {

namespace {

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_letter_or_digit(char32_t c) {
    // Scripts are nearly all ASCII, which needs no Unicode tables.
    if (c < 0x80) {
        return is_ascii_letter_or_digit(static_cast<char>(c));
    }
    return QChar::isLetterOrNumber(c);
}

bool all_letters_digits_or(std::string_view text, std::string_view extra) {
    // Steps by one byte for ASCII and by the decoded length otherwise, so each pass starts on a
    // character boundary of well-formed text. An empty text passes.
    for (std::size_t at = 0; at < text.size();) {
        if (const char c = text[at]; static_cast<unsigned char>(c) < 0x80) {
            if (!is_ascii_letter_or_digit(c) && extra.find(c) == std::string_view::npos) {
                return false;
            }
            ++at;
            continue;
        }
        const auto ch = base::decode_utf8(text, at);
        const bool ascii_extra =
            ch.code_point < 0x80 && extra.find(static_cast<char>(ch.code_point)) != std::string_view::npos;
        if (!ascii_extra && !is_letter_or_digit(ch.code_point)) {
            return false;
        }
        at += ch.length;
    }
    return true;
}

std::vector<std::string_view> lines_of(std::string_view text) { return base::split_lines(text); }

std::vector<std::string_view> lines_starting_with(std::string_view text, std::string_view word) {
    std::vector<std::string_view> found;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto at = text.find(word, from);
        if (at == std::string_view::npos) {
            break;
        }
        const auto feed_before = text.rfind('\n', at);
        const auto start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // The hit may lie in the middle of a line: for the word "include", the line "// include x"
        // is found but dropped here, while "  include x" is kept.
        if (trim_start(line).starts_with(word)) {
            found.push_back(line);
        }
        // Going on past this line's feed adds a line that holds the word twice just once. After a
        // last line without a feed, this lands past the end and stops the loop.
        from = end + 1;
    }
    return found;
}

std::string_view trim_start(std::string_view text) {
    // Indentation is ASCII; only a line that starts otherwise needs decoding.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    if (at == text.size() || static_cast<unsigned char>(text[at]) < 0x80) {
        return text.substr(at);
    }
    return base::trim_unicode_space_start(text.substr(at));
}

char32_t char_before(std::string_view text, std::size_t at) {
    if (const auto byte = static_cast<unsigned char>(text[at - 1]); byte < 0x80) {
        return byte;
    }
    std::size_t start = at - 1;
    // A UTF-8 character has at most four bytes, so the walk back takes at most three steps to
    // reach the lead byte.
    while (start > 0 && at - start < 4 && base::is_utf8_continuation(text, start)) {
        --start;
    }
    return base::decode_utf8(text.substr(0, at), start).code_point;
}

}  // namespace android_project::detail
