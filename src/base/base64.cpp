/*
 * Turns bytes into Base64 and back. Encoding writes the standard alphabet, and the URL form is
 * made from that by swapping two symbols. Decoding looks each character up in a table built at
 * compile time from an alphabet. The strict reading works on whole quads, while the other readings
 * and the bare-symbol decoder gather six bits at a time and give out a byte once eight are held. A
 * fault ends the decoding with an error, and no partial output is returned.
 */
#include "base/base64.h"

#include <array>

#include <fmt/format.h>

namespace base {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> decoding_table(std::string_view symbols) {
    std::array<std::int8_t, 256> table{};
    // A byte outside the alphabet must differ from every symbol's value, and 0 is already the
    // value of 'A'.
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < symbols.size(); ++i)
        table[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto decoding = decoding_table(alphabet);
constexpr auto url_decoding = decoding_table(url_alphabet);

Error invalid_character(char c, std::size_t at) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return Error(fmt::format("invalid Base64 character '{}' at offset {}", c, at));
    return Error(fmt::format("invalid Base64 byte 0x{:02X} at offset {}", byte, at));
}

Result<std::string> decode_strict(std::string_view text) {
    if (text.size() % 4 != 0)
        return fail(fmt::format("the Base64 text is {} characters long, not a multiple of four", text.size()));
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        int v[4];
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[at + k];
            // Padding counts only in the last two places of the last quad. Once one '=' is seen, a
            // symbol after it is a fault: "AB=C" fails at offset 3.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0 || (v[k] = decoding[static_cast<unsigned char>(c)]) < 0)
                return fail(invalid_character(c, at + k));
        }
        // With one '=', three symbols carry 18 bits for two bytes, so the lowest 2 must be zero;
        // with two, 12 bits carry one byte and 4 must be. "QQ==" gives "A", while "QR==" (R is 17,
        // 17 & 15 is 1) fails at offset 1.
        if (padding == 1 && (v[2] & 3) != 0) return fail(fmt::format("Base64 bits left over at offset {}", at + 2));
        if (padding == 2 && (v[1] & 15) != 0) return fail(fmt::format("Base64 bits left over at offset {}", at + 1));
        const unsigned bits = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        out += char(bits >> 16 & 0xFF);
        if (padding < 2) out += char(bits >> 8 & 0xFF);
        if (padding < 1) out += char(bits & 0xFF);
    }
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet chosen) {
    std::string out = base64_encode(bytes);
    if (chosen == Base64Alphabet::UrlSafe)
        for (char& c : out) c = c == '+' ? '-' : (c == '/' ? '_' : c);
    return out;
}

Result<std::string> base64_decode_symbols(std::string_view text, Base64Alphabet chosen) {
    const auto& table = chosen == Base64Alphabet::UrlSafe ? url_decoding : decoding;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (table[static_cast<unsigned char>(text[at])] < 0)
            return fail(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[at]), at));
    // A lone symbol holds 6 bits, too few for a byte; remainders of 2 and 3 give one and two
    // bytes.
    if (text.size() % 4 == 1) return fail(fmt::format("Invalid input length: {}", text.size()));
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        // Bits already given out stay above the low `held` ones and fall off the top in time; the
        // mask to 0xFF below keeps them out of the output.
        bits = (bits << 6) | static_cast<std::uint32_t>(table[static_cast<unsigned char>(c)]);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    if (held > 0 && (bits & ((1u << held) - 1)) != 0) {
        // The text cannot be empty here, since bits are held only after a symbol was read.
        const char last = text.back();
        return fail(fmt::format("Invalid last symbol 0x{:02x} ('{}') at offset {}, decoded as 0b{:08b}.",
                                static_cast<unsigned char>(last), last, text.size() - 1,
                                table[static_cast<unsigned char>(last)]));
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    // Written through a pointer into the sized result: appending checks the
    // room for every symbol, which doubles the time of a large file.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* to = out.data();
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = unsigned(from[i]) << 16 | unsigned(from[i + 1]) << 8 | unsigned(from[i + 2]);
        to[0] = alphabet[v >> 18 & 63];
        to[1] = alphabet[v >> 12 & 63];
        to[2] = alphabet[v >> 6 & 63];
        to[3] = alphabet[v & 63];
        to += 4;
    }
    // The tail's missing symbols are the '=' the result was filled with: one byte left writes two
    // symbols, two bytes write three. "A" becomes "QQ==".
    const std::size_t left = bytes.size() - i;
    if (left == 0) return out;
    const unsigned v = unsigned(from[i]) << 16 | (left == 2 ? unsigned(from[i + 1]) << 8 : 0);
    to[0] = alphabet[v >> 18 & 63];
    to[1] = alphabet[v >> 12 & 63];
    if (left == 2) to[2] = alphabet[v >> 6 & 63];
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::string> base64_decode(std::string_view text, Base64Reading reading) {
    if (reading == Base64Reading::Strict) return decode_strict(text);
    if (reading == Base64Reading::Unpadded) {
        while (!text.empty() && text.back() == '=') text.remove_suffix(1);
        if (text.size() % 4 == 1) return fail("the Base64 text ends with a lone character");
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (reading == Base64Reading::UntilPadding && c == '=') break;
        // Skipping '=' does not reset the held bits, so joined texts run together: "QQ==QQ=="
        // reads as "QQQQ" and gives three bytes, not "AA".
        if (reading == Base64Reading::Lenient && (c == '\n' || c == '\r' || c == '=')) continue;
        const int value = decoding[static_cast<unsigned char>(c)];
        if (value < 0) return fail(invalid_character(c, at));
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    // The other two readings that reach this point drop the held bits unchecked.
    if (reading == Base64Reading::Unpadded && held > 0 && (bits & ((1u << held) - 1)) != 0)
        return fail("Base64 bits left over at the end");
    return out;
}

}  // namespace base
