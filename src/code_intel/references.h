#pragma once

// The places of a find-references answer: the server's locations, or,
// when it named none, a literal whole-word search of the project's files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace code_intel {

struct Place {
    std::filesystem::path path;
    // The place's line as the file holds it.
    std::string text;
    // Counted from 0.
    std::uint32_t line = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

struct Places {
    std::vector<Place> places;
    // The search stopped at its limit.
    bool more = false;
};

inline constexpr std::size_t reference_search_limit = 500;
// Larger files are not searched.
inline constexpr std::uintmax_t reference_file_bytes = 4 * 1024 * 1024;

// Each Location of the answer whose URI names a file, with its line's text.
std::vector<Place> places_from_locations(const base::Json& answer);
// The name as a whole word, literally and with case, in the files under the
// root that the ignore rules keep; sorted by path and line.
Places search_references(const std::filesystem::path& root, std::string_view name,
                         std::size_t limit = reference_search_limit);

}  // namespace code_intel
