/*
 * Splits UTF-8 text into characters with their byte places, lower-cases it and replaces
 * substrings. The three functions share no state, and each returns storage of its own.
 */
#include "agent/connection/unicode_text.h"

#include <QString>

#include "base/text.h"
#include "base/utf8.h"

namespace agent::text {

std::vector<CharSpan> chars(std::string_view s) {
    std::vector<CharSpan> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const base::Utf8Char d = base::decode_utf8(s, i);
        out.push_back({d.code_point, i, d.length});
        // Ends only if the decoder reports a length of at least 1 at every offset.
        i += d.length;
    }
    return out;
}

std::string to_lower(std::string_view s) {
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) {
        return base::ascii_lower(s);
    }
    QByteArray bytes = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    // An empty pattern would match at the same place forever.
    if (from.empty()) return std::string(s);
    std::string out;
    std::size_t at = 0;
    while (true) {
        std::size_t hit = s.find(from, at);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(at, hit - at));
        out.append(to);
        // Goes on behind the match in the source, so inserted text is not searched: "aaa" with
        // "aa" to "b" gives "ba".
        at = hit + from.size();
    }
    out.append(s.substr(at));
    return out;
}

}  // namespace agent::text
