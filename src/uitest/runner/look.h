#pragma once

// The look comparison: a screen just taken against the look the user
// accepted, where it changed, a picture of the changes and a copy of the
// accepted picture beside it; and the one-line summary of a test's run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uitest/report.h"

namespace uitest {

// Pixels as 4 bytes B, G, R, A, rows packed from the top.
struct LookPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> pixels = {};
};

// Boxes around the changes, at most this many: later ones merge into the last.
inline constexpr std::size_t kMaxLookAreas = 12;

namespace look {

// The data folder's "test-baselines", the project id, the test key and the
// variant key.
std::filesystem::path accepted_folder(std::int64_t project_id, std::string_view test_key, std::string_view variant_key);
// The comparison alone: no `diff`, no `accepted`, no `ignorable`.
Visual compare_pictures(const LookPicture& accepted, const LookPicture& fresh, std::span<const Area> ignored);
// Reads and compares two picture files; when the look differs it writes the
// picture of the changes (same size only) and copies the accepted picture
// beside it. None when either picture does not read. Blocking.
std::optional<Visual> compare_files(const std::filesystem::path& accepted, const std::filesystem::path& fresh,
                                    std::span<const Area> ignored, const std::filesystem::path& diff);

}  // namespace look

// "Phone 390×844"; a device's name with underscores as spaces.
std::string variant_label(const Variant& variant);

struct RunSummary {
    std::string text;
    // The run failed or a look differs.
    bool attention = false;
};
RunSummary run_summary(const std::vector<Report>& reports);

// The widened boxes a review may leave out of later checks, one per changed
// area, each joined with the page element's box at its centre when known.
std::vector<Area> ignorable_areas(const std::vector<Area>& changed, const std::vector<std::optional<Area>>& boxes);

}  // namespace uitest
