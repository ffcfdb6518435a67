#pragma once

// The picture editor's fixed tables: its tools with their strip rows and
// keys, its fifteen knobs, the crop ratios, the frame backgrounds and the
// export formats' menu rows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "studio/edit/image_edit.h"
#include "studio/export_path.h"

namespace studio {

// 0 to 10 the mark kinds in their order, then the five other tools.
using StudioTool = std::uint8_t;
inline constexpr StudioTool tool_select = 11;
inline constexpr StudioTool tool_crop = 12;
inline constexpr StudioTool tool_adjust = 13;
inline constexpr StudioTool tool_resize = 14;
inline constexpr StudioTool tool_frame = 15;
inline constexpr StudioTool tool_text = 5;
inline constexpr StudioTool tool_step = 6;
inline constexpr StudioTool tool_highlight = 7;

inline bool is_mark_tool(StudioTool tool) { return tool < tool_select; }
// Select, Adjust, Resize and Frame pick and move marks.
inline bool is_selecting_tool(StudioTool tool) { return tool == tool_select || tool >= tool_adjust; }

// One row of the tool strip; a divider has no tool.
struct ToolRow {
    std::string_view label;
    std::string_view icon;
    std::optional<StudioTool> tool;
    // The letter that picks it, or 0.
    char key = 0;
};
extern const std::array<ToolRow, 19> tool_rows;

// The tool a letter picks, upper or lower case; none for any other text.
std::optional<StudioTool> tool_for_key(std::string_view key_text);
// "Select and move (V)", or the bare label of a row without a key.
std::string tool_tooltip(const ToolRow& row);

inline constexpr std::string_view mark_kind_names[] = {"Rectangle", "Ellipse",  "Arrow",         "Line",
                                                       "Pen",       "Text",     "Numbered step", "Highlight",
                                                       "Blur",      "Pixelate", "Spotlight"};

// The knobs: one slider each, made when the editor is.
enum class SideSlider : std::uint8_t {
    Brightness,
    Contrast,
    Saturation,
    Blur,
    Sharpen,
    Padding,
    Corners,
    Shadow,
    Quality,
    LineWidth,
    TextSize,
    StepSize,
    Dim,
    Strength,
    SquareSize,
};
inline constexpr std::size_t knob_count = 15;

struct Knob {
    // Shown beside the slider, and the label of the step it records.
    std::string_view name;
    float min = 0;
    float max = 0;
    float step = 1;
};
extern const std::array<Knob, knob_count> knobs;
inline const Knob& knob(SideSlider s) { return knobs[static_cast<std::size_t>(s)]; }

struct CropRatio {
    std::string_view label;
    std::optional<float> ratio;
};
extern const std::array<CropRatio, 6> crop_ratios;

struct FrameBackground {
    std::string_view label;
    std::optional<Paint> paint;
};
extern const std::array<FrameBackground, 8> frame_backgrounds;

// "PNG  ·  Exact; best for screenshots" and the others, in format order.
std::string format_menu_label(Format format);

}  // namespace studio
