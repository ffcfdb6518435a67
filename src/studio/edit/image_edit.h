#pragma once

// A picture's whole non-destructive edit and its export settings: the
// records, their JSON forms, and the rules that keep an edit consistent.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "studio/edit/marks.h"
#include "studio/edit/values.h"

namespace studio {

struct Orientation {
    std::uint8_t turns = 0;
    bool flipped = false;
    friend bool operator==(const Orientation&, const Orientation&) = default;
};

struct Adjust {
    float brightness = 0;
    float contrast = 0;
    float saturation = 0;
    bool grayscale = false;
    bool invert = false;
    float blur = 0;
    float sharpen = 0;
    friend bool operator==(const Adjust&, const Adjust&) = default;
};

struct Gradient {
    Color from;
    Color to;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};
struct Solid {
    Color color;
    friend bool operator==(const Solid&, const Solid&) = default;
};
using Paint = std::variant<Gradient, Solid>;

inline constexpr Gradient default_frame_gradient{{0x63, 0x66, 0xf1, 255}, {0xa8, 0x55, 0xf7, 255}};

struct Frame {
    std::uint32_t padding = 64;
    std::optional<Paint> background = Paint(default_frame_gradient);
    std::uint32_t radius = 12;
    std::uint8_t shadow = 40;
    friend bool operator==(const Frame&, const Frame&) = default;
};

enum class Transform : std::uint8_t { RotateLeft, RotateRight, FlipHorizontal, FlipVertical };
inline constexpr std::string_view transform_tags[] = {"rotate_left", "rotate_right", "flip_horizontal",
                                                      "flip_vertical"};
Read<Transform> read_transform(const Json& value);

inline constexpr std::size_t picture_most_marks = 500;
inline constexpr std::uint32_t result_most_side = 16384;
inline constexpr std::uint64_t result_most_area = 100'000'000;

struct ImageEdit {
    Orientation orientation;
    std::optional<Rect> crop;
    Adjust adjust;
    std::vector<Mark> marks;
    std::optional<Size> resize;
    std::optional<Frame> frame;
    friend bool operator==(const ImageEdit&, const ImageEdit&) = default;

    bool is_empty() const { return *this == ImageEdit{}; }

    Json to_json() const;
    // Closed: an absent key takes the untouched picture's value.
    static Read<ImageEdit> from_json(const Json& value);

    // The picture's size after the turns (w and h swapped for an odd count).
    std::pair<float, float> oriented_size(std::uint32_t width, std::uint32_t height) const;
    // The crop held in the turned picture, or the whole turned picture.
    std::pair<float, float> cropped_size(std::uint32_t width, std::uint32_t height) const;
    // The resize, else the cropped size in whole pixels, each at least 1;
    // without the frame.
    Size output_size(std::uint32_t width, std::uint32_t height) const;
    // The output with the frame's padding around it.
    Size result_size(std::uint32_t width, std::uint32_t height) const;
    // Factors from the cropped picture to the output.
    std::pair<float, float> output_scale(std::uint32_t width, std::uint32_t height) const;

    // One turn or flip of the picture; the crop, marks and resize follow.
    void apply_transform(Transform step, std::uint32_t width, std::uint32_t height);
    // Checks, completes and appends a mark; its new id.
    Read<std::uint32_t> add_mark(MarkKind kind, std::uint32_t width, std::uint32_t height);
    // Brings the edit into range against the picture's size; refuses what
    // cannot be made right. The clamps may stay after a refusal.
    Read<void> normalize(std::uint32_t width, std::uint32_t height);
};

enum class Format : std::uint8_t { Png, Jpeg, Webp, Gif, Bmp, Tiff, Ico };
inline constexpr std::string_view format_tags[] = {"png", "jpeg", "webp", "gif", "bmp", "tiff", "ico"};
// The file extension each format is written with.
inline constexpr std::string_view format_extensions[] = {"png", "jpg", "webp", "gif", "bmp", "tiff", "ico"};
// A picture format by file extension, in either case ("jpg" and "jpeg" both
// name JPEG).
std::optional<Format> picture_format_for_extension(std::string_view extension);

struct ExportSettings {
    Format format = Format::Png;
    std::uint8_t quality = 85;
    std::optional<std::uint32_t> max_kb;
    bool palette = false;
    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;

    Json to_json() const;
    static Read<ExportSettings> from_json(const Json& value);
    // Quality within 1..100, no cap for 0 and at most 1,000,000 kilobytes.
    void normalize();
};

Json orientation_json(const Orientation& orientation);
Json adjust_json(const Adjust& adjust);
Json frame_json(const Frame& frame);
Json paint_json(const std::optional<Paint>& paint);
Read<std::optional<Paint>> read_paint(const Json& value);
Read<std::optional<Frame>> read_frame(const Json& value);

}  // namespace studio
