#pragma once

// Fresh secrets from the system's cryptographic random source: passwords
// of chosen kinds of characters, and keys written as hex or Base64.

#include <cstddef>
#include <string>

#include "base/error.h"

namespace utils {

struct PasswordKinds {
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    // Leaves out l, I, 1, O, 0 and o.
    bool no_look_alikes = false;
};

inline constexpr std::string_view password_symbols = "!#$%&*+-.:=?@^_~";

// The length is held between 4 and 256; every chosen kind appears.
[[nodiscard]] base::Result<std::string> random_password(std::size_t length, const PasswordKinds& kinds);
// The count is held between 1 and 1024.
[[nodiscard]] base::Result<std::string> random_key(std::size_t bytes, bool base64);

}  // namespace utils
