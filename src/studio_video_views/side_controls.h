#pragma once

// The rows of choices the video editor's options bar offers: crop ratios,
// output sizes and part speeds, with their labels, and the texts that stand
// beside them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "studio_video_views/layout.h"
#include "studio_views/editor_tables.h"

namespace studio {

// A label and a width over height; none is "Free".
using CropChoice = CropRatio;
extern const std::array<CropChoice, 5> crop_choices;

struct SizeChoice {
    std::string_view label;
    // The length of the shorter side; none keeps the source's size.
    std::optional<std::uint32_t> shorter_side;
};
extern const std::array<SizeChoice, 4> size_choices;

inline constexpr std::array<float, 6> speed_choices = {0.5f, 1, 2, 4, 8, 16};

// The speed in its shortest decimal form and "×": "0.5×", "16×".
std::string speed_label(float speed);
// Whether the choice is the current one: "Free" while no ratio is locked, a
// ratio while exactly that one is.
bool crop_choice_current(const CropChoice& choice, bool ratio_locked, float ratio);
// "Original" without an output size; with one, the size that the result's
// shorter side has.
bool size_choice_current(const SizeChoice& choice, bool has_output_size, Size result);

// What a mark tool asks of the user; empty for the other tools.
std::string_view mark_tool_hint(EditorTool tool);
inline constexpr std::string_view video_help_line =
    "Space plays \u00b7 \u2190 \u2192 steps a frame \u00b7 S splits \u00b7 click a part of the timeline to speed it "
    "up or cut it";

}  // namespace studio
