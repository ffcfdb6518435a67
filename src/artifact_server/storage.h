#pragma once

// Kept values of an artifact: one ".json" file per key in a storage folder,
// with no index beside them, so a listing reads only directory entries.
// Writers of one folder are kept apart by the caller's storage lock. The
// folder is an artifact's "data" or "data/shared", and its files are reached
// from the artifact's folder without leaving it: a storage folder that is a
// link leading out of the artifact is refused, and lists nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace artifacts::storage {

inline constexpr std::uint64_t value_limit = 5ull * 1024 * 1024;
inline constexpr std::size_t key_limit = 10000;
inline constexpr std::uint64_t folder_limit = 100ull * 1024 * 1024;

struct KeptValue {
    std::string key;
    std::uint64_t bytes = 0;
    friend bool operator==(const KeptValue&, const KeptValue&) = default;
};

[[nodiscard]] base::Result<std::string> key_file_name(std::string_view key);
// The key a file name stands for; none when the file is no value.
std::optional<std::string> key_of_file(std::string_view name);

[[nodiscard]] base::Result<std::optional<std::string>> read_value(const std::filesystem::path& folder,
                                                                  std::string_view key);
[[nodiscard]] base::Result<void> write_value(const std::filesystem::path& folder, std::string_view key,
                                             std::string_view bytes);
// Whether a value was there.
[[nodiscard]] base::Result<bool> remove_value(const std::filesystem::path& folder, std::string_view key);
std::vector<KeptValue> list_keys(const std::filesystem::path& folder);

}  // namespace artifacts::storage
