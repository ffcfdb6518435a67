/*
 * Lower-cases UTF-8 text, byte by byte when it is all ASCII and otherwise through a UTF-16 copy in
 * ICU.
 */
#include "utils/text_case.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"

namespace utils {

std::string lower_text(std::string_view text) {
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return base::ascii_lower(text);
    icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps "I" becoming "i" even on a machine set to Turkish.
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

}  // namespace utils
