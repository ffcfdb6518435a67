#pragma once

// Drawing a picture's marks: the hiding marks change the working pixels
// before the resize; the others are written as an SVG document, drawn into
// a transparent layer over a soft shadow, and laid over the picture.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "studio/edit/marks.h"
#include "studio_picture/picture.h"

namespace studio {

// Edit positions to layer pixels: X = (x − cx) × sx, Y = (y − cy) × sy;
// lengths scale by the mean of sx and sy.
struct MarkMapping {
    float cx = 0, cy = 0, sx = 1, sy = 1;
    float s() const { return (sx + sy) / 2; }
    Point map(Point p) const { return {(p.x - cx) * sx, (p.y - cy) * sy}; }
};

inline constexpr std::string_view svg_fonts =
    "'SF Pro Text', 'Helvetica Neue', 'Segoe UI', Inter, Roboto, Arial, 'DejaVu Sans', sans-serif";

struct TextStyle {
    std::string fill;
    float size = 0;
    float width = 0;
    TextAlign align = TextAlign::Left;
    bool bold = true;
};

// The SVG as written keeps a text's lines as `tspan`s; the renderer here
// does not follow `dy`, so it is handed each line as a `text` of its own.
enum class TextLines { Spans, Elements };

std::string svg_start(std::uint32_t width, std::uint32_t height);
void svg_text(std::string& out, std::string_view id, Point position, const TextStyle& style, std::string_view text,
              TextLines lines = TextLines::Spans);
// `name="#rrggbb"`, with `name-opacity` when the colour is not opaque.
std::string colour_attribute(std::string_view name, Color colour);

struct TextBox {
    std::uint32_t id = 0;
    float x = 0, y = 0, width = 0, height = 0;
};
std::vector<TextBox> measure_text_boxes(std::span<const Mark> marks, const MarkMapping& mapping);

// The marks document and the shadow document of the drawn marks.
struct MarkDocuments {
    std::string marks;
    std::string shadow;
    bool casts_shadow = false;
};
MarkDocuments mark_documents(std::uint32_t width, std::uint32_t height, std::span<const Mark> marks,
                             const MarkMapping& mapping, TextLines lines = TextLines::Spans);

// Blur and pixelate marks, with `scale` working pixels per original pixel.
void hide_marks(Picture& picture, std::span<const Mark> marks, float cx, float cy, float scale);
// Every other mark drawn over its soft shadow into a transparent
// premultiplied layer; none when the marks document cannot be read or the
// size is empty or too wide.
std::optional<Picture> mark_layer(std::uint32_t width, std::uint32_t height, std::span<const Mark> marks,
                                  const MarkMapping& mapping);
// Every other mark, over the picture at its output size.
void draw_marks(Picture& picture, std::span<const Mark> marks, const MarkMapping& mapping);

}  // namespace studio
