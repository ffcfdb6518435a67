/*
 * Turns bytes into padded Base64 and back. The encoder indexes one alphabet, and the decoder uses
 * a reverse table built from that alphabet at compile time, so the two cannot drift apart. Faulty
 * text gives an error and no partial result.
 */
#include "github/base64.h"

#include <array>

#include <fmt/format.h>

#include "base/json.h"

namespace github {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet map to -1. That includes '=', so padding passes only where the
// decoder looks for it first.
constexpr std::array<int, 256> decoding_table() {
    std::array<int, 256> table{};
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = int(i);
    return table;
}
constexpr auto decoding = decoding_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to unsigned char matter: a negative char would be sign-extended and set bits
        // that belong to its neighbours.
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                           unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 1) {
        // One byte fills two characters, the second padded with four zero bits: "M" (77) gives 19
        // and 16, so "TQ==".
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (left == 2) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                           unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

base::Result<std::string> base64_decode(std::string_view text) {
    // Empty text passes this test and decodes to an empty string.
    if (text.size() % 4 != 0)
        return base::fail(fmt::format("the Base64 text is {} characters long, not a multiple of four", text.size()));
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[at + std::size_t(k)];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            // Once a '=' was seen, any other character is an error, as in "AB=C".
            if (padding > 0 || (v[k] = decoding[static_cast<unsigned char>(c)]) < 0)
                return base::fail(fmt::format("invalid Base64 character {} at offset {}",
                                              base::to_json_text(base::Json(std::string(1, c))), at + std::size_t(k)));
        }
        if (padding == 1 && (v[2] & 3) != 0)
            return base::fail(fmt::format("Base64 bits left over at offset {}", at + 2));
        // Two '=' leave 12 bits for one byte, so the last four must be zero: "TQ==" passes, while
        // "TR==" (R is 17) is refused.
        if (padding == 2 && (v[1] & 15) != 0)
            return base::fail(fmt::format("Base64 bits left over at offset {}", at + 1));
        const unsigned bits = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        out += char(bits >> 16 & 0xFF);
        if (padding < 2) out += char(bits >> 8 & 0xFF);
        if (padding < 1) out += char(bits & 0xFF);
    }
    return out;
}

}  // namespace github
