/*
 * Checks, decodes, repairs, writes and cuts UTF-8. The table in lead() and the scan in
 * fitting_bytes decide what is well formed; utf8_sequence_length, decode_utf8 and lossy_utf8 build
 * on them, and counting and cutting step through the text with decode_utf8. invalid_utf8_at adds
 * shortcuts for common text, which must accept exactly what the table does. Nothing is kept
 * between calls, and the cutting functions return views into the caller's text.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace base {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bounds of the byte after a lead byte: narrower than a plain
// continuation byte where the lead allows overlong forms, surrogates or
// values above U+10FFFF; the other continuation bytes take 0x80..0xBF.
struct Lead {
    std::size_t length;  // 0: not a lead byte
    // The defaults let lead() give a length alone where the full continuation range holds.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

// 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and up only values above U+10FFFF, so
// they get length 0, as continuation bytes do.
Lead lead(unsigned char b) {
    if (b < 0x80) return {1};
    if (b >= 0xC2 && b <= 0xDF) return {2};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    // 0xED 0xA0 would begin the surrogates at U+D800. This must stand before the wider range
    // below, which takes in 0xED too.
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    // 0xF4 0x90 would be U+110000, the first value too high.
    if (b == 0xF4) return {4, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return {4};
    return {0};
}

// How many bytes from `at` fit the sequence their lead byte starts: the whole
// length when it is well formed, else the maximal ill-formed part (at least 1).
std::size_t fitting_bytes(std::string_view text, std::size_t at, bool& well_formed) {
    // The offset must lie inside the text; it is not checked here.
    const Lead l = lead(static_cast<unsigned char>(text[at]));
    well_formed = false;
    if (l.length == 0) return 1;
    std::size_t k = 1;
    for (; k < l.length && at + k < text.size(); ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        const bool fits = k == 1 ? b >= l.low && b <= l.high : is_continuation(b);
        // The byte that does not fit is left out of the count, so it is read again as a possible
        // start: in E2 82 'z' the result is 2 and the 'z' survives.
        if (!fits) return k;
    }
    // The loop also ends where the text does: E2 82 at the end gives 2, not well formed.
    well_formed = k == l.length;
    return k;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    bool well_formed = false;
    const std::size_t n = fitting_bytes(text, at, well_formed);
    return well_formed ? n : 0;
}

bool is_valid_utf8(std::string_view text) { return !invalid_utf8_at(text); }

std::optional<std::size_t> invalid_utf8_at(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Stored and exchanged text is mostly ASCII: eight bytes at a time
        // while none has its high bit set.
        while (i + 8 <= text.size()) {
            // Copied, since the address need not be aligned for a word. The mask is the same for
            // every byte, so byte order does not matter.
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The word loop may have reached the end, and the next line reads a byte.
        if (i >= text.size()) break;
        // The ASCII beside a longer character, and the two- and three-byte
        // characters most text holds, without the general decoder.
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < text.size() &&
            is_continuation(static_cast<unsigned char>(text[i + 1]))) {
            i += 2;
            continue;
        }
        // The mask takes 0xE0 to 0xEF. The bounds below repeat those of lead() and must change
        // with them.
        if ((b0 & 0xF0) == 0xE0 && i + 2 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 >= low && b1 <= high && is_continuation(static_cast<unsigned char>(text[i + 2]))) {
                i += 3;
                continue;
            }
        }
        // Four-byte characters come here, and whatever the shortcuts turned down, so only this
        // call declares a text invalid.
        const std::size_t length = utf8_sequence_length(text, i);
        // Where the bad sequence starts, not the byte that broke it: "a", E2, 82, "z" gives 1.
        if (length == 0) return i;
        i += length;
    }
    return std::nullopt;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // A first size only: U+FFFD takes three bytes, so FF FE grows from 2 bytes to 6.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            out.append(bytes.substr(i, ascii - i));
            i = ascii;
            continue;
        }
        bool well_formed = false;
        // Stepping over the whole ill-formed part gives one U+FFFD for E2 82, but three for ED A0
        // 80, where each byte fails alone.
        const std::size_t n = fitting_bytes(bytes, i, well_formed);
        if (well_formed)
            out.append(bytes.substr(i, n));
        else
            out += "\uFFFD";
        i += n;
    }
    return out;
}

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
    const std::size_t need = utf8_sequence_length(text, at);
    // One byte at a time, unlike lossy_utf8: a cut-short E2 80 is two characters here. The length
    // is never 0, so loops that step by it always end.
    if (need == 0) return {0xFFFD, 1};
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (need == 1) return {b0, 1};
    // Keeps the lead byte's share of the value: 5, 4 or 3 bits for lengths 2, 3 and 4. E2 82 AC
    // gives 0x2, then 0x82, then 0x20AC.
    char32_t cp = b0 & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return {cp, need};
}

// Picks the shortest form by size and puts six bits in each byte after the first. The caller must
// pass a valid code point, as surrogates and values above U+10FFFF are not turned away.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += decode_utf8(text, i).length) ++n;
    return n;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    // A count beyond the end stops at the end, which gives the whole text.
    for (std::size_t k = 0; k < count && i < text.size(); ++k) i += decode_utf8(text, i).length;
    return text.substr(0, i);
}

std::string_view last_chars(std::string_view text, std::size_t count) {
    if (count == 0) return text.substr(text.size());
    std::vector<std::size_t> starts;
    starts.reserve(text.size());
    // Read from the front, so that the cut falls on the same boundaries as in first_chars, among
    // malformed bytes too.
    for (std::size_t i = 0; i < text.size(); i += decode_utf8(text, i).length) starts.push_back(i);
    if (starts.size() <= count) return text;
    // With characters of 1, 2, 4 and 1 bytes the starts are 0, 1, 3 and 7; the last 2 begin at
    // starts[2], byte 3.
    return text.substr(starts[starts.size() - count]);
}

}  // namespace base
