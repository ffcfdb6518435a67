#include "android/text_rules.h"

#include <QChar>

#include "base/text.h"
#include "base/utf8.h"

namespace android_project::detail {

bool is_letter_or_digit(char32_t c) { return QChar::isLetterOrNumber(c); }

bool all_letters_digits_or(std::string_view text, std::string_view extra) {
    for (std::size_t at = 0; at < text.size();) {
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

std::string_view trim_start(std::string_view text) { return base::trim_unicode_space_start(text); }

char32_t char_before(std::string_view text, std::size_t at) {
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && base::is_utf8_continuation(text, start)) {
        --start;
    }
    return base::decode_utf8(text.substr(0, at), start).code_point;
}

}  // namespace android_project::detail
