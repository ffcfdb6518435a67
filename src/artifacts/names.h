#pragma once

// The artifacts' random names: short ids and long share keys, both from one
// alphabet of 32 characters that are hard to confuse.

#include <string>
#include <string_view>

#include "base/error.h"

namespace artifacts {

inline constexpr std::string_view id_alphabet = "abcdefghijkmnpqrstuvwxyz23456789";

// 8 characters; ids made one after another in a process differ. Any thread.
std::string new_artifact_id();
// 26 characters from the system's random source, or its failure.
[[nodiscard]] base::Result<std::string> new_share_key();

}  // namespace artifacts
