/*
 * Holds the fixed choices of the options bar and tells, from the state it is given, which choice
 * is current and which hint goes with a tool.
 */
#include "studio_video_views/side_controls.h"

#include <algorithm>

#include <fmt/format.h>

namespace studio {

const std::array<CropChoice, 5> crop_choices = {{
    {"Free", std::nullopt},
    {"16:9", 16.0f / 9.0f},
    {"9:16", 9.0f / 16.0f},
    {"1:1", 1.0f},
    {"4:3", 4.0f / 3.0f},
}};

const std::array<SizeChoice, 4> size_choices = {{
    {"Original", std::nullopt},
    {"1080p", 1080},
    {"720p", 720},
    {"480p", 480},
}};

std::string speed_label(float speed) { return fmt::format("{}\u00d7", speed); }

bool crop_choice_current(const CropChoice& choice, bool ratio_locked, float ratio) {
    if (!choice.ratio) return !ratio_locked;
    // The floats compare exactly, so a locked ratio marks a choice only when it is the very value
    // in the table; 1.7778 would not mark 16:9.
    return ratio_locked && *choice.ratio == ratio;
}

bool size_choice_current(const SizeChoice& choice, bool has_output_size, Size result) {
    if (!choice.shorter_side) return !has_output_size;
    // Without an output size only "Original" is current, even for a video
    // whose own shorter side matches a choice.
    return has_output_size && std::min(result.width, result.height) == *choice.shorter_side;
}

std::string_view mark_tool_hint(EditorTool tool) {
    // This test has to come first: the last line answers for whatever tool is left, so a tool that
    // places no marks would be told to drag.
    if (!is_mark_tool(tool)) return {};
    if (tool == EditorTool::Text) return "Click where the text goes; it shows for 3 seconds from here.";
    if (tool == EditorTool::Step) return "Click to place 1, 2, 3\u2026; each shows for 3 seconds.";
    if (tool == EditorTool::Blur || tool == EditorTool::Pixelate)
        return "Drag over what to hide; it stays hidden for 3 seconds (drag its bar to change).";
    return "Drag on the video; it shows for 3 seconds from here.";
}

}  // namespace studio
