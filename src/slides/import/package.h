#pragma once

// Reading a PowerPoint package: every entry of the ZIP archive, in index
// order and under its exact name, into a map of parts held in memory. The
// archive is untrusted: entry counts, declared and real sizes, the total
// and the names are bounded and checked before anything is kept.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace slides {

// Part name (no leading "/", case as stored) to bytes, sorted by the names'
// bytes.
using PartMap = std::map<std::string, std::string>;

inline constexpr std::uint64_t package_entry_limit = 5000;
inline constexpr std::uint64_t package_part_limit = 209'715'200;
inline constexpr std::uint64_t package_total_limit = 1'073'741'824;
// A tree costs about six times its text, and slides are parsed whole: an
// XML part beyond this is refused before it is read.
inline constexpr std::uint64_t package_xml_part_limit = 32ull * 1024 * 1024;

// The entry name as UTF-8 when it is valid UTF-8, else as code page 437.
std::string zip_entry_name(std::string_view raw);

[[nodiscard]] base::Result<PartMap> read_package(const std::filesystem::path& path);

}  // namespace slides
