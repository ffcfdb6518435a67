#include "base/letter_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.h"

namespace base {

std::string upper_first(std::string_view text) {
    if (text.empty()) return {};
    const auto byte = static_cast<unsigned char>(text.front());
    std::string out;
    if (byte < 0x80) {
        out.assign(text);
        if (byte >= 'a' && byte <= 'z') out.front() = static_cast<char>(byte - 'a' + 'A');
        return out;
    }
    if (utf8_sequence_length(text, 0) == 0) return std::string(text);
    const Utf8Char first = decode_utf8(text, 0);
    // One letter may become several ("ß", "ŉ"), so the whole string's mapping
    // is taken, not the character's simple one.
    icu::UnicodeString(static_cast<UChar32>(first.code_point)).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    out.append(text.substr(first.length));
    return out;
}

}  // namespace base
