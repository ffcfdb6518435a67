/*
 * Rewrites text in ten letter-case styles. split_words cuts it into lower-case words at separators
 * and at changes of case or from digit to letter, and case_styles joins those words again in
 * different ways. The plain lowercase and UPPERCASE styles skip the splitting and keep the text's
 * spacing and punctuation. ASCII is classified directly, other characters through ICU.
 */
#include "utils/word_case.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/letter_case.h"
#include "base/utf8.h"
#include "utils/text_case.h"

namespace utils {

namespace {

bool word_forming(UChar32 c) {
    if (c < 0) return false;
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
           type == U_OTHER_NUMBER;
}

bool upper(UChar32 c) { return c < 0x80 ? c >= 'A' && c <= 'Z' : c >= 0 && u_isUUppercase(c); }
bool lower(UChar32 c) { return c < 0x80 ? c >= 'a' && c <= 'z' : c >= 0 && u_isULowercase(c); }
bool alphabetic(UChar32 c) {
    return c < 0x80 ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                    : c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

// Relies on the words being non-empty, as split_words ensures: an empty out is what marks the
// first word.
std::string join(const std::vector<std::string>& words, std::string_view separator) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += separator;
        out += word;
    }
    return out;
}

}  // namespace

std::vector<std::string> split_words(std::string_view text) {
    // A byte that starts no character reads as a negative one, which is a
    // separator.
    std::vector<std::pair<UChar32, std::string_view>> chars;
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        // A real U+FFFD takes three bytes in UTF-8, so a length of one tells an undecodable byte
        // apart from it.
        const bool stray = c.code_point == 0xFFFD && c.length == 1;
        chars.emplace_back(stray ? -1 : static_cast<UChar32>(c.code_point), text.substr(at, c.length));
        at += c.length;
    }
    std::vector<std::string> words;
    std::string current;
    const auto finish = [&] {
        // Skipping an empty word keeps runs of separators from producing blanks. Lower-casing
        // waits until here because the boundary tests need the original case.
        if (!current.empty()) words.push_back(lower_text(current));
        current.clear();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const UChar32 c = chars[i].first;
        if (!word_forming(c)) {
            finish();
            continue;
        }
        if (i > 0 && word_forming(chars[i - 1].first)) {
            const UChar32 prev = chars[i - 1].first;
            const bool has_next = i + 1 < chars.size();
            const bool lower_to_upper = upper(c) && lower(prev);
            // The last capital of a run starts the next word if a small letter follows:
            // "HTTPServer" splits before the "S" into "http" and "server".
            const bool acronym_end = upper(c) && upper(prev) && has_next && lower(chars[i + 1].first);
            // "sha256sum" splits into "sha256" and "sum", but a single leading digit stays
            // attached, so "3D" remains "3d".
            const bool digit_to_letter = alphabetic(c) && prev >= '0' && prev <= '9' && current.size() > 1;
            if (lower_to_upper || acronym_end || digit_to_letter) finish();
        }
        current += chars[i].second;
    }
    finish();
    return words;
}

std::string upper_text(std::string_view text) {
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // give "i" a dotted capital. The length can change, as "ß" becomes "SS".
    wide.toUpper(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

CaseStyles case_styles(std::string_view text) {
    const std::vector<std::string> words = split_words(text);
    std::string camel;
    std::string pascal;
    std::vector<std::string> titled;
    for (const std::string& word : words) {
        // The first word stays in lower case and later ones get a capital: "parseHTTPResponse"
        // becomes "parseHttpResponse".
        camel += camel.empty() ? word : base::upper_first(word);
        titled.push_back(base::upper_first(word));
        pascal += titled.back();
    }
    const std::string snake = join(words, "_");
    return {{{"camelCase", camel},
             {"PascalCase", pascal},
             {"snake_case", snake},
             {"SCREAMING_SNAKE", upper_text(snake)},
             {"kebab-case", join(words, "-")},
             {"Title Case", join(titled, " ")},
             {"Sentence case", base::upper_first(join(words, " "))},
             {"dot.case", join(words, ".")},
             {"lowercase", lower_text(text)},
             {"UPPERCASE", upper_text(text)}}};
}

}  // namespace utils
