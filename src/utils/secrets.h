#pragma once

// Fresh secrets and ids from the system's cryptographic random source:
// passwords of chosen kinds of characters, keys written as hex or Base64,
// and UUIDs (v4 and v7) and ULIDs, made and read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "utils/catalogue.h"

namespace utils {

// Fills the buffer or fails with the source's own error text; nothing is
// retried. Tests put a failing source in the slot below.
using RandomSource = base::Result<void> (*)(std::span<std::uint8_t> buffer);
base::Result<void> system_random(std::span<std::uint8_t> buffer);
// The source every secret and id is drawn from; `system_random` unless a
// test changed it.
RandomSource& random_source();

struct PasswordKinds {
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    // Leaves out l, I, 1, O, 0 and o.
    bool no_look_alikes = false;
};

inline constexpr std::string_view password_symbols = "!#$%&*+-.:=?@^_~";

// The switched-on kinds in the order lower, upper, digits, symbols.
std::string password_alphabet(const PasswordKinds& kinds);
// The length is held between 4 and 256; every chosen kind appears.
[[nodiscard]] base::Result<std::string> random_password(std::size_t length, const PasswordKinds& kinds);
// The count is held between 1 and 1024.
[[nodiscard]] base::Result<std::string> random_key(std::size_t bytes, bool base64);
[[nodiscard]] base::Result<std::string> run_secrets(const UtilityRequest& request);

enum class IdKind : std::uint8_t { UuidV4 = 0, UuidV7 = 1, Ulid = 2 };

struct IdTime {
    std::int64_t seconds = 0;
    // Of the same sign as the seconds.
    std::int32_t nanoseconds = 0;
    bool operator==(const IdTime&) const = default;
};

struct IdInfo {
    std::optional<IdTime> made;
    std::string kind;
    std::optional<std::string> note;
};

[[nodiscard]] base::Result<std::string> make_id(IdKind kind);
// Lower-case hex in groups of 8, 4, 4, 4 and 12.
std::string uuid_text(std::span<const std::uint8_t, 16> bytes);
// Braces, case and dashes do not matter; fails with "Not a UUID or a ULID.".
[[nodiscard]] base::Result<IdInfo> read_id(std::string_view text);
[[nodiscard]] base::Result<std::string> run_ids(const UtilityRequest& request);

}  // namespace utils
