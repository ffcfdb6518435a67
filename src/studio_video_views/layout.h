#pragma once

// The video editor's fixed chrome: the tool rail's one table, the texts the
// rail and the information line show, and the size of the result frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "studio/video/edit.h"
#include "studio_video/probe.h"
#include "studio_video_views/video_editor.h"

namespace studio {

// One entry of the rail; a separator has no tool.
struct ToolEntry {
    std::string_view label;
    std::string_view icon;
    std::optional<EditorTool> tool;
    // The letter that picks it, or 0.
    char key = 0;
};
// Line and pen have no entry: a video's marks are drawn as boxes and arrows.
extern const std::array<ToolEntry, 15> video_tools;

// "Crop (C)", or the bare label of an entry without a key.
std::string video_tool_tooltip(const ToolEntry& entry);
// The tool a letter picks, either case; none for any other text.
std::optional<EditorTool> video_tool_for_key(std::string_view key_text);

// Whole minutes, ":" and the seconds with three decimals padded to six
// characters: 65.25 s is "1:05.250". A negative time counts as 0.
std::string clock_text(double seconds);

// The output size, else the rounded crop, else the frame; each side even
// and at least 2.
Size result_frame_size(const VideoProbe& probe, const VideoEdit& edit);

// "1920 × 1080 · 30 fps · 1:05.250 · read with ffmpeg   →   1280 × 720 · 0:15.000".
std::string info_line_text(const VideoProbe& probe, const VideoEdit& edit);

}  // namespace studio
