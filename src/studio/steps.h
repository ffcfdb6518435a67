#pragma once

// The user's edit steps: each changes a copy of a document's edit, checks
// it, and records it under its label only when it differs. They run inside
// an update of the document; none reports a failure, a refused copy is
// simply dropped. Each answers whether it recorded a step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/clock.h"
#include "studio/document.h"

namespace studio {

// How a step's record meets the one before it in the history.
enum class MergeClass {
    // Records of one label close together are one step.
    Joins,
    // A new step, which the records after it may join.
    Starts,
    // Always a step of its own.
    Alone,
};

// The mark properties that sliders change; each reaches only the kinds that
// have it.
enum class MarkProperty { LineWidth, Size, Dim, Strength, SquareSize };

// Drag handles: corners and edges clockwise from the top-left (0..7), then
// an arrow's or line's start (8) and end (9).
using Handle = std::uint8_t;

// ----- What the steps do to a mark, shared by both editors

void offset_mark(MarkKind& kind, float dx, float dy);
void drag_handle(MarkKind& kind, Handle handle, Point pointer);
void set_property(MarkKind& kind, MarkProperty property, float value);
// A highlight takes the colour's red, green and blue and keeps its alpha.
void set_mark_color(MarkKind& kind, Color color);
void set_text_box(MarkKind& kind, std::optional<Color> box);
void set_text_align(MarkKind& kind, TextAlign align);
void set_text(MarkKind& kind, std::string text);
bool is_empty_text(const MarkKind& kind);
// The box a text gets when its box is turned on: dark behind light letters,
// light behind dark ones.
Color text_box_color(Color text);

// ----- Picture steps

enum class AdjustSlider { Brightness, Contrast, Saturation, Blur, Sharpen };
enum class FrameSlider { Padding, Corners, Shadow };
enum class AdjustToggle { Grayscale, Invert };
enum class TypedSide { Width, Height };

struct PictureSteps {
    ImageDocument& doc;
    runtime::Instant now;

    bool turn(Transform step);
    bool toggle(AdjustToggle which, bool on);
    bool adjust(AdjustSlider slider, float value);
    bool frame_slider(FrameSlider slider, float value);
    bool reset_adjustments();
    bool frame_on(bool on);
    bool frame_background(std::optional<Paint> background);
    bool remove_crop();
    bool crop_to_ratio(float ratio, std::optional<Rect> region);
    bool size_percent(std::uint32_t percent);
    bool remove_size();
    bool typed_size(TypedSide side, bool keep_proportions, std::uint32_t typed);
    bool line_width(std::uint32_t id, float width);
    bool text_box(std::uint32_t id, std::optional<Color> box);
    bool delete_mark(std::uint32_t id);
    bool reset();
    bool mark_color(std::uint32_t id, Color color);
    bool fill(std::uint32_t id, std::optional<Color> fill);
    bool bold(std::uint32_t id, bool on);
    bool align(std::uint32_t id, TextAlign align);
    bool text(std::uint32_t id, std::string text);
    // `label` is the slider's name: "Size", "Dim", "Strength" or "Square size".
    bool mark_size(std::uint32_t id, std::string_view label, float value);
    // The export quality: no undo step.
    bool export_quality(float value);

    // The canvas's gestures.
    std::optional<std::uint32_t> add_mark(MarkKind kind);
    bool move(std::uint32_t id, float dx, float dy);
    bool resize_mark(std::uint32_t id, Handle handle, Point pointer);
    bool crop(Rect rect);
    bool remove_empty_text(std::uint32_t id);
};

// ----- Video steps

enum class BarPart { Whole, Start, End };

struct VideoSteps {
    VideoDocument& doc;
    runtime::Instant now;

    std::optional<std::uint32_t> add_mark(MarkKind kind, double playhead);
    bool move(std::uint32_t id, float dx, float dy);
    bool resize_mark(std::uint32_t id, Handle handle, Point pointer);
    bool crop(Rect rect);
    bool crop_to_ratio(float ratio);
    bool remove_crop();
    // The shorter side's length, or none for the source's own size.
    bool resize(std::optional<std::uint32_t> shorter_side);
    bool set_mute(bool mute);
    bool flip_mute();
    bool delete_mark(std::uint32_t id);
    bool remove_empty_text(std::uint32_t id);
    bool mark_time(std::uint32_t id, BarPart part, double pointer, double grab_offset);
    bool whole_timeline();
    bool part_speed(std::size_t index, float speed);
    bool split(double time);
    bool delete_part(std::size_t index);
    // A part's edge dropped at a time of the result.
    bool part_edge(std::size_t index, bool end_edge, double pointer);
    bool reset();
    // `label` is the slider's name.
    bool property(std::uint32_t id, std::string_view label, MarkProperty property, float value);
    bool color(std::uint32_t id, Color color);
    bool text_box(std::uint32_t id, std::optional<Color> box);
    bool align(std::uint32_t id, TextAlign align);
    bool text(std::uint32_t id, std::string text);
    bool fade(std::uint32_t id, float fade);
    bool mark_start(std::uint32_t id, double time);
    bool mark_end(std::uint32_t id, double time);
};

}  // namespace studio
