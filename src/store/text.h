#pragma once

// The strict UTF-8 check of texts read from the database and the keyring.

#include <cstddef>
#include <optional>
#include <string_view>

namespace store {

// Where the first byte that does not belong to valid UTF-8 lies (no overlong
// forms, no surrogates, nothing above U+10FFFF); none for valid text.
std::optional<std::size_t> invalid_utf8_at(std::string_view text);

}  // namespace store
