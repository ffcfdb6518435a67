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
