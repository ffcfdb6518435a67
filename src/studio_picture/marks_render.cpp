/*
 * Draws marks onto a picture by writing them as SVG and having Qt render it. draw_marks gets a
 * transparent layer from mark_layer, which has mark_documents write one document of the marks and
 * another of just those that cast a shadow. The shadow goes down first, from a quarter-size
 * raster, then the marks. Text whose placement depends on its width is measured before anything is
 * written. Blur and pixelate marks stay out of the documents; hide_marks applies them directly to
 * the pixels.
 */
#include "studio_picture/marks_render.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "gui/text.h"
#include "studio_picture/pixels.h"

namespace studio {

namespace {

// The returned views point into the caller's text and live no longer than it does. A final newline
// opens no extra line: "a\n" gives one line, "a\n\nb" three, and empty text none. A carriage
// return is dropped only right before a newline.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Escapes XML's five and leaves out control characters and the two
// non-characters U+FFFE and U+FFFF.
void append_escaped(std::string& out, std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        switch (b) {
            case '"':
                out += "&quot;";
                continue;
            case '&':
                out += "&amp;";
                continue;
            case '\'':
                out += "&apos;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            default:
                break;
        }
        // Tabs go too. XML 1.0 forbids most of these bytes, and a single one could make the whole
        // document unreadable.
        if (b < 0x20 || b == 0x7f) continue;
        // U+0080..U+009F are C2 80..C2 9F; U+FFFE and U+FFFF are EF BF BE/BF.
        if (b == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9f) {
            ++i;
            continue;
        }
        // The mask folds BE and BF into one test, while U+FFFD (EF BF BD) passes through. The
        // length test comes first, so a sequence cut off at the end is not read past.
        if (b == 0xef && i + 2 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0xbf &&
            (static_cast<unsigned char>(line[i + 2]) & 0xfe) == 0xbe) {
            i += 2;
            continue;
        }
        out.push_back(char(b));
    }
}

const char* anchor_of(TextAlign align) {
    switch (align) {
        case TextAlign::Center:
            return "middle";
        case TextAlign::Right:
            return "end";
        default:
            return "start";
    }
}

struct Box {
    float left, top, w, h;
};
// Sorts the corners after mapping, so the sides are never negative. If the mapping changes
// nothing, x = 10 with width -4 gives left 6 and width 4.
Box mapped_box(float x, float y, float width, float height, const MarkMapping& m) {
    const Point a = m.map({x, y}), b = m.map({x + width, y + height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// An absent fill must be spelled out, because SVG fills shapes with black by default.
std::string fill_or_none(const std::optional<Color>& fill) {
    return fill ? colour_attribute("fill", *fill) : std::string("fill=\"none\"");
}

const TextBox* box_of(const std::vector<TextBox>& boxes, std::uint32_t id) {
    for (const TextBox& b : boxes)
        if (b.id == id) return &b;
    return nullptr;
}

// Asked both when measuring and when writing, so the two agree on which marks have a box. Plain
// left-aligned text starts at its own position and needs no width.
bool needs_measuring(const MarkKind::Text& t) { return t.background || t.align != TextAlign::Left; }

// Appends one mark's elements to out. A kind without a branch below writes nothing, so a new kind
// stays invisible until it gets one.
void write_mark(std::string& out, const Mark& mark, const MarkMapping& m, std::uint32_t width, std::uint32_t height,
                const std::vector<TextBox>& boxes, TextLines lines) {
    const float s = m.s();
    std::visit(
        [&]<typename K>(const K& k) {
            if constexpr (std::is_same_v<K, MarkKind::Rect>) {
                const Box b = mapped_box(k.x, k.y, k.width, k.height, m);
                out += fmt::format(
                    R"(<rect x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}" rx="{:.2f}" {} {} stroke-width="{:.2f}" stroke-linejoin="round"/>)",
                    b.left, b.top, b.w, b.h, k.radius * s, fill_or_none(k.fill), colour_attribute("stroke", k.color),
                    k.stroke * s);
            } else if constexpr (std::is_same_v<K, MarkKind::Ellipse>) {
                const Box b = mapped_box(k.x, k.y, k.width, k.height, m);
                out += fmt::format(
                    R"(<ellipse cx="{:.2f}" cy="{:.2f}" rx="{:.2f}" ry="{:.2f}" {} {} stroke-width="{:.2f}"/>)",
                    b.left + b.w * 0.5f, b.top + b.h * 0.5f, b.w * 0.5f, b.h * 0.5f, fill_or_none(k.fill),
                    colour_attribute("stroke", k.color), k.stroke * s);
            } else if constexpr (std::is_same_v<K, MarkKind::Arrow>) {
                const Point a = m.map(k.from), b = m.map(k.to);
                const float e = k.stroke * s;
                // The head is 4.5 strokes long and at least 8, but at most 60% of the arrow. A
                // stroke of 4 gives 18 on an arrow 100 long, and 12 on one 20 long.
                float length = std::max(e * 4.5f, 8.0f);
                const float dx = b.x - a.x, dy = b.y - a.y;
                // The lower bound avoids dividing by zero when both ends coincide; the head then
                // collapses to a point.
                const float d = std::max(std::hypot(dx, dy), 0.001f);
                const float ux = dx / d, uy = dy / d;
                length = std::min(length, d * 0.6f);
                // The shaft stops short of the tip but a little inside the head, whose base lies a
                // full length back. The round cap therefore neither shows past the point nor
                // leaves a gap.
                const Point end{b.x - 0.85f * length * ux, b.y - 0.85f * length * uy};
                const Point c{b.x - length * ux, b.y - length * uy};
                // The base corners lie half a head length to either side of the shaft, making the
                // head as wide as it is long.
                const Point p1{c.x + length / 2 * -uy, c.y + length / 2 * ux};
                const Point p2{c.x + length / 2 * uy, c.y + length / 2 * -ux};
                const std::string stroke = colour_attribute("stroke", k.color);
                out += fmt::format(
                    R"(<g><line x1="{:.2f}" y1="{:.2f}" x2="{:.2f}" y2="{:.2f}" {} stroke-width="{:.2f}" stroke-linecap="round"/><polygon points="{:.2f},{:.2f} {:.2f},{:.2f} {:.2f},{:.2f}" {} {} stroke-width="{:.2f}" stroke-linejoin="round"/></g>)",
                    a.x, a.y, end.x, end.y, stroke, e, b.x, b.y, p1.x, p1.y, p2.x, p2.y,
                    colour_attribute("fill", k.color), stroke, std::max(e * 0.5f, 1.0f));
            } else if constexpr (std::is_same_v<K, MarkKind::Line>) {
                const Point a = m.map(k.from), b = m.map(k.to);
                out += fmt::format(
                    R"(<line x1="{:.2f}" y1="{:.2f}" x2="{:.2f}" y2="{:.2f}" {} stroke-width="{:.2f}" stroke-linecap="round"/>)",
                    a.x, a.y, b.x, b.y, colour_attribute("stroke", k.color), k.stroke * s);
            } else if constexpr (std::is_same_v<K, MarkKind::Pen>) {
                std::string points;
                for (const Point& p : k.points.get()) {
                    const Point q = m.map(p);
                    points += fmt::format("{:.2f},{:.2f} ", q.x, q.y);
                }
                out += fmt::format(
                    R"(<polyline points="{}" fill="none" {} stroke-width="{:.2f}" stroke-linecap="round" stroke-linejoin="round"/>)",
                    points, colour_attribute("stroke", k.color), k.stroke * s);
            } else if constexpr (std::is_same_v<K, MarkKind::Text>) {
                const float f = k.size * s;
                const TextBox* measured = needs_measuring(k) ? box_of(boxes, mark.id) : nullptr;
                const Point at = m.map({k.x, k.y});
                const float x = k.align != TextAlign::Left && measured ? measured->x : at.x;
                // Written before the text because SVG paints in document order. The padding is 0.3
                // of the font size per side: size 20 adds 6 on each side, 12 to the width and
                // height.
                if (k.background && measured)
                    out += fmt::format(R"(<rect x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}" rx="{:.2f}" {}/>)",
                                       measured->x - 0.3f * f, measured->y - 0.3f * f, measured->width + 0.6f * f,
                                       measured->height + 0.6f * f, 0.25f * f, colour_attribute("fill", *k.background));
                // Without a measured box the width is 0, and svg_text then anchors the text at the
                // mapped position itself.
                svg_text(out, "", {x, at.y},
                         {colour_attribute("fill", k.color), f, measured ? measured->width : 0, k.align, k.bold},
                         k.text, lines);
            } else if constexpr (std::is_same_v<K, MarkKind::Step>) {
                const Point c = m.map({k.x, k.y});
                const float d = k.size * s, fs = d * 0.55f;
                // Picks a number colour that stands out from the disc: yellow (255, 255, 0) comes
                // to about 0.93 and gets black, pure red to 0.21 and gets white.
                const float luminance =
                    0.2126f * k.color.r / 255 + 0.7152f * k.color.g / 255 + 0.0722f * k.color.b / 255;
                // SVG places text by its baseline, so the number is lowered by 0.36 of its font
                // size to look centred in the disc.
                out += fmt::format(
                    R"(<g><circle cx="{:.2f}" cy="{:.2f}" r="{:.2f}" {} stroke="#ffffff" stroke-width="{:.2f}"/><text x="{:.2f}" y="{:.2f}" text-anchor="middle" font-family="{}" font-size="{:.2f}" font-weight="700" fill="{}">{}</text></g>)",
                    c.x, c.y, d * 0.5f, colour_attribute("fill", k.color), std::max(d * 0.07f, 1.0f), c.x,
                    c.y + fs * 0.36f, svg_fonts, fs, luminance > 0.6f ? "#000000" : "#ffffff", k.number);
            } else if constexpr (std::is_same_v<K, MarkKind::Highlight>) {
                const Box b = mapped_box(k.x, k.y, k.width, k.height, m);
                out += fmt::format(R"(<rect x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}" rx="{:.2f}" {}/>)",
                                   b.left, b.top, b.w, b.h, std::max(2 * s, 1.0f), colour_attribute("fill", k.color));
            } else if constexpr (std::is_same_v<K, MarkKind::Spotlight>) {
                const Box b = mapped_box(k.x, k.y, k.width, k.height, m);
                // The even-odd rule turns the inner box into a hole in the full-size rectangle.
                // Each spotlight darkens everything outside its own box, the openings of other
                // spotlights included. A dim of 60 gives an opacity of 0.600.
                out += fmt::format(
                    R"(<path d="M0 0H{}V{}H0Z M{:.2f} {:.2f}H{:.2f}V{:.2f}H{:.2f}Z" fill-rule="evenodd" fill="#000000" fill-opacity="{:.3f}"/>)",
                    width, height, b.left, b.top, b.left + b.w, b.top + b.h, b.left, float(k.dim) / 100);
            }
        },
        mark.kind.shape);
}

// Blur and pixelate marks would get true here, so is_hiding has to be asked first, as
// mark_documents does.
bool casts_shadow(const MarkKind& kind) {
    if (std::holds_alternative<MarkKind::Highlight>(kind.shape) ||
        std::holds_alternative<MarkKind::Spotlight>(kind.shape))
        return false;
    if (const auto* text = std::get_if<MarkKind::Text>(&kind.shape)) return !text->background;
    return true;
}

bool is_hiding(const MarkKind& kind) {
    return std::holds_alternative<MarkKind::Blur>(kind.shape) || std::holds_alternative<MarkKind::Pixelate>(kind.shape);
}

// Shared by font_for and shaping_style, so the heights and widths of a text box come from the same
// families.
constexpr const char* mark_families =
    "SF Pro Text, Helvetica Neue, Segoe UI, Inter, Roboto, Arial, DejaVu Sans, sans-serif";

QFont font_for(float size, bool bold) {
    QFont font;
    font.setFamilies(QString::fromLatin1(mark_families).split(QStringLiteral(", ")));
    // Qt takes whole pixel sizes above zero here, so the size is rounded and kept at 1 or more.
    // shaping_style keeps the fraction.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setBold(bold);
    return font;
}

gui::ResolvedTextStyle shaping_style(float size, bool bold) {
    gui::ResolvedTextStyle style;
    style.family = mark_families;
    style.size = size;
    style.weight = bold ? 700 : 400;
    style.white_space = gui::WhiteSpace::NoWrap;
    return style;
}

// Draws a document into a premultiplied layer of the given size, the
// document's own size mapped onto it.
std::optional<QImage> rasterise(const std::string& svg, std::uint32_t width, std::uint32_t height,
                                std::uint32_t layer_width, std::uint32_t layer_height) {
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    if (!renderer.isValid()) return std::nullopt;
    QImage layer(int(layer_width), int(layer_height), QImage::Format_RGBA8888_Premultiplied);
    if (layer.isNull()) return std::nullopt;
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    // The view box is the document's size and the target is the layer's, so a 400 × 200 document
    // drawn into 100 × 50 shrinks to a quarter per side.
    renderer.setViewBox(QRectF(0, 0, width, height));
    renderer.render(&painter, QRectF(0, 0, layer_width, layer_height));
    painter.end();
    return layer;
}

}  // namespace

// The name must be a property with an -opacity partner, such as fill or stroke. Opacity is written
// only below 255: an alpha of 128 gives 0.502.
std::string colour_attribute(std::string_view name, Color c) {
    std::string out = fmt::format("{}=\"#{:02x}{:02x}{:02x}\"", name, c.r, c.g, c.b);
    if (c.a < 255) out += fmt::format(" {}-opacity=\"{:.3f}\"", name, float(c.a) / 255);
    return out;
}

// Leaves the svg element open; the caller appends its content and the closing tag.
std::string svg_start(std::uint32_t width, std::uint32_t height) {
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}">)", width, height);
}

// The position is the top left of the text block, and style.width is the width to align within.
// The id and style.fill go into the markup as given, so fill must be a complete attribute; only
// the text itself is escaped.
void svg_text(std::string& out, std::string_view id, Point position, const TextStyle& style, std::string_view text,
              TextLines lines) {
    float x = position.x;
    // Moves x to the point that text-anchor refers to. With position 10 and width 100, centred
    // text is anchored at 60 and right-aligned text at 110.
    if (style.align == TextAlign::Center) x = position.x + style.width * 0.5f;
    if (style.align == TextAlign::Right) x = position.x + style.width;
    // SVG wants the baseline, taken as 0.88 of the font size below the top. measure_text_boxes
    // repeats this factor and the 1.25 line step, so they must change together.
    const float y = position.y + style.size * 0.88f;
    const auto open = [&](float at_y) {
        out += fmt::format(
            R"(<text id="{}" x="{:.2f}" y="{:.2f}" text-anchor="{}" font-family="{}" font-size="{:.2f}" font-weight="{}" {} xml:space="preserve">)",
            id, x, at_y, anchor_of(style.align), svg_fonts, style.size, style.bold ? 700 : 400, style.fill);
    };
    const auto split = text_lines(text);
    // One element per line, each with its own absolute y. Qt's renderer follows SVG Tiny, where a
    // tspan carries no position of its own, so mark_layer asks for this form.
    if (lines == TextLines::Elements) {
        for (std::size_t k = 0; k < split.size(); ++k) {
            open(y + float(k) * style.size * 1.25f);
            append_escaped(out, split[k]);
            out += "</text>";
        }
        return;
    }
    open(y);
    for (std::size_t k = 0; k < split.size(); ++k) {
        // dy counts from the line before, so it is constant after the first line: 20 for a size of
        // 16. Repeating x brings each line back to the anchor.
        out += fmt::format(R"(<tspan x="{:.2f}" dy="{:.2f}">)", x, k == 0 ? 0.0f : style.size * 1.25f);
        append_escaped(out, split[k]);
        out += "</tspan>";
    }
    out += "</text>";
}

// Returns boxes in mapped coordinates for just the marks that need one. The list does not run
// parallel to the marks, so look boxes up by mark id.
std::vector<TextBox> measure_text_boxes(std::span<const Mark> marks, const MarkMapping& mapping) {
    std::vector<TextBox> boxes;
    for (const Mark& mark : marks) {
        const auto* text = std::get_if<MarkKind::Text>(&mark.kind.shape);
        if (!text || !needs_measuring(*text)) continue;
        const float size = text->size * mapping.s();
        const QFontMetricsF metrics(font_for(size, text->bold));
        const auto split = text_lines(text->text);
        // Through the one text door: a mark's text is the user's, of any
        // length, and a long one is measured in pieces that give their
        // glyphs back.
        const gui::ShapedText shaped(QString::fromUtf8(text->text.data(), qsizetype(text->text.size())), {},
                                     shaping_style(size, text->bold), std::nullopt, size);
        const qreal width = shaped.size().width();
        const Point at = mapping.map({text->x, text->y});
        const float baseline = at.y + size * 0.88f;
        // Empty text counts as one line, so its box keeps a line's height. Three lines at size 20
        // add 2 × 25 = 50 to the height of the first.
        const float lines = float(std::max<std::size_t>(split.size(), 1));
        boxes.push_back({mark.id, at.x, baseline - float(metrics.ascent()), float(width),
                         float(metrics.ascent() + metrics.descent()) + (lines - 1) * size * 1.25f});
    }
    return boxes;
}

// Marks are written in list order, so later ones cover earlier ones. Both documents are complete
// SVG even when no mark was written; casts_shadow tells whether the second has anything to draw.
MarkDocuments mark_documents(std::uint32_t width, std::uint32_t height, std::span<const Mark> marks,
                             const MarkMapping& mapping, TextLines lines) {
    const std::vector<TextBox> boxes = measure_text_boxes(marks, mapping);
    MarkDocuments docs{svg_start(width, height), svg_start(width, height), false};
    for (const Mark& mark : marks) {
        if (is_hiding(mark.kind)) continue;
        write_mark(docs.marks, mark, mapping, width, height, boxes, lines);
        if (casts_shadow(mark.kind)) {
            write_mark(docs.shadow, mark, mapping, width, height, boxes, lines);
            docs.casts_shadow = true;
        }
    }
    docs.marks += "</svg>";
    docs.shadow += "</svg>";
    return docs;
}

// Subtracts cx and cy before multiplying by l: x = 50 with cx = 10 and l = 2 lands at 80. Marks
// apply in order, so where two overlap the later one works on pixels already changed. Pixelate
// cells are never smaller than 2.
void hide_marks(Picture& picture, std::span<const Mark> marks, float cx, float cy, float l) {
    for (const Mark& mark : marks) {
        if (const auto* blur = std::get_if<MarkKind::Blur>(&mark.kind.shape))
            blur_region(picture, {(blur->x - cx) * l, (blur->y - cy) * l, blur->width * l, blur->height * l},
                        blur->strength * l);
        else if (const auto* cells = std::get_if<MarkKind::Pixelate>(&mark.kind.shape))
            pixelate_region(picture, {(cells->x - cx) * l, (cells->y - cy) * l, cells->width * l, cells->height * l},
                            std::max(cells->size * l, 2.0f));
    }
}

std::optional<Picture> mark_layer(std::uint32_t w, std::uint32_t h, std::span<const Mark> marks,
                                  const MarkMapping& mapping) {
    const MarkDocuments docs = mark_documents(w, h, marks, mapping, TextLines::Elements);
    // Tested before the layer is allocated. The warning is logged here because the caller sees
    // just an empty result.
    if (!QSvgRenderer(QByteArray::fromStdString(docs.marks)).isValid()) {
        QM_LOG(::base::log::Level::Warn, "drawing marks failed: the marks document could not be read");
        return std::nullopt;
    }
    if (w == 0 || h == 0 || w > layer_most_width) return std::nullopt;
    QImage layer(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
    if (layer.isNull()) return std::nullopt;
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    const float s = mapping.s();
    if (docs.casts_shadow) {
        // A quarter of each side, rounded up and never zero: 10 pixels become 3. The shadow is
        // soft, so the lost detail does not show, and there are far fewer pixels to process.
        const auto sw = std::uint32_t(std::max(1.0, std::ceil(w * 0.25))),
                   sh = std::uint32_t(std::max(1.0, std::ceil(h * 0.25)));
        // A shadow that cannot be rasterised is left out and the marks are still drawn.
        if (auto small = rasterise(docs.shadow, w, h, sw, sh))
            draw_soft_shadow(painter, *small, 0.35f, std::max(std::max(2 * s, 1.0f) * 0.25f, 1.0f),
                             std::max(1.5f * s, 1.0f));
    }
    QSvgRenderer renderer(QByteArray::fromStdString(docs.marks));
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, w, h));
    // Painting has to end before picture_of reads the layer's pixels.
    painter.end();
    return picture_of(layer);
}

// Returns early when there are only blur and pixelate marks, which saves a full-size layer. If the
// layer cannot be made, the picture stays as it was.
void draw_marks(Picture& picture, std::span<const Mark> marks, const MarkMapping& mapping) {
    const bool any = std::any_of(marks.begin(), marks.end(), [](const Mark& m) { return !is_hiding(m.kind); });
    if (!any) return;
    if (auto layer = mark_layer(picture.width, picture.height, marks, mapping)) draw_over(picture, *layer);
}

}  // namespace studio
