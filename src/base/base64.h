#pragma once

// Base64 with the standard alphabet and '=' padding. Every decoder of the
// program reads through `base64_decode`; what differs between them is how
// much of a sender's sloppiness they forgive, named by `Base64Reading`.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(std::span<const std::uint8_t> bytes);

enum class Base64Alphabet : std::uint8_t {
    Standard,
    // "-" and "_" in place of "+" and "/".
    UrlSafe,
};
// Padded with '=' in either alphabet.
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet);

// The bare symbols of one alphabet, as a token or a pasted value carries
// them once white space and trailing '=' are gone: a '=' anywhere, a count
// of symbols that leaves one over, or bits past the last whole byte are
// faults, described the way the encoding tools show them to the user.
[[nodiscard]] Result<std::string> base64_decode_symbols(std::string_view text, Base64Alphabet alphabet);

enum class Base64Reading : std::uint8_t {
    // The canonical form: padded to whole quads, nothing after the padding,
    // no bits left over, so that every text has one encoding. Callers remove
    // white space first.
    Strict,
    // Trailing '=' may be missing or doubled; the bits left over must still
    // be zero.
    Unpadded,
    // Reading ends at the first '='; bits that make no whole byte are dropped.
    UntilPadding,
    // Line breaks and '=' are passed over wherever they stand; bits that make
    // no whole byte are dropped.
    Lenient,
};

[[nodiscard]] Result<std::string> base64_decode(std::string_view text, Base64Reading reading = Base64Reading::Strict);

}  // namespace base
