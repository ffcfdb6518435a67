#include "studio_video_views/layout.h"

#include <cmath>

#include <fmt/format.h>

#include "studio_video/compose.h"

namespace studio {

const std::array<ToolEntry, 15> video_tools = {{
    {"Select and move", "icons/mouse-pointer-2.svg", EditorTool::Select, 'V'},
    {},
    {"Crop", "icons/crop.svg", EditorTool::Crop, 'C'},
    {"Resize", "icons/scaling.svg", EditorTool::Resize, 0},
    {},
    {"Arrow", "icons/move-up-right.svg", EditorTool::Arrow, 'A'},
    {"Rectangle", "icons/square.svg", EditorTool::Rectangle, 'R'},
    {"Ellipse", "icons/circle.svg", EditorTool::Ellipse, 'O'},
    {"Text", "icons/type.svg", EditorTool::Text, 'T'},
    {"Numbered step", "icons/hash.svg", EditorTool::Step, 'N'},
    {"Highlight", "icons/highlighter.svg", EditorTool::Highlight, 'H'},
    {},
    {"Blur (hide an area)", "icons/droplet.svg", EditorTool::Blur, 'B'},
    {"Pixelate (hide an area)", "icons/grid-3x3.svg", EditorTool::Pixelate, 'X'},
    {"Spotlight (dim the rest)", "icons/focus.svg", EditorTool::Spotlight, 0},
}};

std::string video_tool_tooltip(const ToolEntry& entry) {
    if (entry.key == 0) return std::string(entry.label);
    return fmt::format("{} ({})", entry.label, entry.key);
}

std::optional<EditorTool> video_tool_for_key(std::string_view key_text) {
    if (key_text.size() != 1) return std::nullopt;
    char c = key_text.front();
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const ToolEntry& entry : video_tools)
        if (entry.tool && entry.key != 0 && entry.key == c) return entry.tool;
    return std::nullopt;
}

std::string clock_text(double seconds) {
    // A time that is no number is shown as the start rather than as "nan".
    const double t = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const double minutes = std::floor(t / 60);
    return fmt::format("{}:{:06.3f}", static_cast<std::uint64_t>(minutes), t - 60 * minutes);
}

Size result_frame_size(const VideoProbe& probe, const VideoEdit& edit) {
    std::uint32_t w = probe.width, h = probe.height;
    if (edit.resize) {
        w = edit.resize->width;
        h = edit.resize->height;
    } else if (edit.crop) {
        const Rect c = edit.crop->clamp_to(float(probe.width), float(probe.height));
        w = saturate_side(std::round(c.width));
        h = saturate_side(std::round(c.height));
    }
    return {even_side(w), even_side(h)};
}

std::string info_line_text(const VideoProbe& probe, const VideoEdit& edit) {
    const Size out = result_frame_size(probe, edit);
    const char* reader = std::holds_alternative<FfmpegBackend>(probe.backend) ? "ffmpeg" : "the FFmpeg libraries";
    return fmt::format("{} \u00d7 {} \u00b7 {:.0f} fps \u00b7 {} \u00b7 read with {}   \u2192   {} \u00d7 {} \u00b7 {}",
                       probe.width, probe.height, probe.frame_rate, clock_text(probe.duration), reader, out.width,
                       out.height, clock_text(edit.result_length(probe.duration)));
}

}  // namespace studio
