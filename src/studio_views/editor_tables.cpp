/*
 * Supplies the fixed data that the editor's strip, side panel and export menu are built from, with
 * the small lookups over it. The strip and the key lookup read the same tool rows, so a tool's
 * letter is set in one place. Two of the tables are reached by casting an enum to an index, so
 * their rows must stay in the order of that enum.
 */
#include "studio_views/editor_tables.h"

#include <fmt/format.h>

#include "studio_picture/picture_document.h"

namespace studio {

// An empty row is a divider. The bare numbers are mark kinds, indexes into mark_kind_names: Arrow
// is 2 although it comes first here, so rows can be reordered freely but not renumbered.
const std::array<ToolRow, 19> tool_rows = {{
    {"Select and move", "icons/mouse-pointer-2.svg", tool_select, 'V'},
    {},
    {"Crop and turn", "icons/crop.svg", tool_crop, 'C'},
    {"Adjust colors", "icons/sliders-horizontal.svg", tool_adjust, 0},
    {"Resize", "icons/scaling.svg", tool_resize, 0},
    {"Frame (for docs and slides)", "icons/app-window.svg", tool_frame, 0},
    {},
    {"Arrow", "icons/move-up-right.svg", 2, 'A'},
    {"Rectangle", "icons/square.svg", 0, 'R'},
    {"Ellipse", "icons/circle.svg", 1, 'O'},
    {"Line", "icons/slash.svg", 3, 'L'},
    {"Pen", "icons/pencil.svg", 4, 'P'},
    {"Text", "icons/type.svg", tool_text, 'T'},
    {"Numbered step", "icons/hash.svg", tool_step, 'N'},
    {"Highlight", "icons/highlighter.svg", tool_highlight, 'H'},
    {},
    {"Blur (hide an area)", "icons/droplet.svg", 8, 'B'},
    {"Pixelate (hide an area)", "icons/grid-3x3.svg", 9, 'X'},
    {"Spotlight (dim the rest)", "icons/focus.svg", 10, 'S'},
}};

std::optional<StudioTool> tool_for_key(std::string_view key_text) {
    if (key_text.size() != 1) return std::nullopt;
    char c = key_text.front();
    // Keys in the table are capitals, so "a" becomes 'A' and finds Arrow, 2.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const ToolRow& row : tool_rows)
        if (row.tool && row.key != 0 && row.key == c) return row.tool;
    return std::nullopt;
}

std::string tool_tooltip(const ToolRow& row) {
    if (row.key == 0) return std::string(row.label);
    return fmt::format("{} ({})", row.label, row.key);
}

// Indexed by SideSlider. The two "Size" rows differ by position: 10 is TextSize, 11 is StepSize.
const std::array<Knob, knob_count> knobs = {{
    {"Brightness", -100, 100, 1},
    {"Contrast", -100, 100, 1},
    {"Saturation", -100, 100, 1},
    {"Blur", 0, 50, 0.5f},
    {"Sharpen", 0, 100, 1},
    {"Padding", 0, 256, 1},
    {"Corners", 0, 64, 1},
    {"Shadow", 0, 100, 1},
    {"Quality", 10, 100, 1},
    {"Line width", 1, 60, 0.5f},
    {"Size", 8, 300, 1},
    {"Size", 8, 300, 1},
    {"Dim", 0, 100, 1},
    {"Strength", 2, 100, 1},
    {"Square size", 2, 120, 1},
}};

const std::array<CropRatio, 6> crop_ratios = {{
    {"Free", std::nullopt},
    {"1:1", 1.0f},
    {"4:3", 4.0f / 3.0f},
    {"3:2", 1.5f},
    {"16:9", 16.0f / 9.0f},
    {"9:16", 0.5625f},
}};

namespace {
constexpr Color rgb(std::uint32_t hex) {
    // Each cast keeps the low eight bits: 0x6366F1 gives 0x63, 0x66 and 0xF1.
    return Color{std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), 255};
}
}  // namespace

const std::array<FrameBackground, 8> frame_backgrounds = {{
    {"Violet", Paint(Gradient{rgb(0x6366F1), rgb(0xA855F7)})},
    {"Blue", Paint(Gradient{rgb(0x0EA5E9), rgb(0x3B82F6)})},
    {"Sunset", Paint(Gradient{rgb(0xF43F5E), rgb(0xFB923C)})},
    {"Night", Paint(Gradient{rgb(0x0F172A), rgb(0x334155)})},
    {"Light gray", Paint(Solid{rgb(0xF1F5F9)})},
    {"White", Paint(Solid{rgb(0xFFFFFF)})},
    {"Black", Paint(Solid{rgb(0x18181B)})},
    {"None (see-through)", std::nullopt},
}};

std::string format_menu_label(Format format) {
    const auto i = static_cast<std::size_t>(format);
    return fmt::format("{}  \u00b7  {}", format_names[i], format_descriptions[i]);
}

}  // namespace studio
