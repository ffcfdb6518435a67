/*
 * Applies a list of edits to a picture, for preview or final output. The order is fixed: orient,
 * crop, adjust colours, hide marks, resize, draw marks, frame. Edits are given in pixels of the
 * original, so one scale, l, takes them to the picture handed in, and another, k, takes the target
 * size to the output. The size calculation repeats the crop, resize and padding rules without
 * touching pixels, so a change to those rules belongs in both places.
 */
#include "studio_picture/render.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

#include "studio_picture/marks_render.h"
#include "studio_picture/pixels.h"

namespace studio {

namespace {

// Halves away from zero, saturating into 32 unsigned bits.
std::uint32_t u32(double v) {
    const double r = std::round(v);
    // NaN fails this comparison too and becomes 0.
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? 4294967295u : std::uint32_t(r);
}

void adjust_colours(Picture& p, const Adjust& a, float l) {
    const bool table_used = a.brightness != 0 || a.contrast != 0;
    // Grayscale wins over saturation. Otherwise -100 gives 0, 0 gives 1 and 100 gives 2, the
    // factor by which colours move away from their own grey.
    const float q = a.grayscale ? 0.0f : a.saturation / 100 + 1;
    if (table_used || q != 1 || a.invert) {
        // Contrast stretches around middle grey and brightness then shifts, so brightness 20 alone
        // adds 25.5. The entries stay fractional, so rounding happens once, after saturation and
        // inversion.
        std::array<float, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[i] = 255 * std::clamp((i / 255.0f - 0.5f) * (a.contrast / 100 + 1) + 0.5f + 0.5f * a.brightness / 100,
                                        0.0f, 1.0f);
        for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
            float v[3];
            for (int c = 0; c < 3; ++c) v[c] = table_used ? table[p.pixels[i + c]] : float(p.pixels[i + c]);
            if (q != 1) {
                // The weights add up to 1, so a grey pixel keeps its value whatever the
                // saturation.
                const float lum = 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2];
                for (float& c : v) c = (c - lum) * q + lum;
            }
            if (a.invert)
                for (float& c : v) c = 255 - c;
            for (int c = 0; c < 3; ++c) p.pixels[i + c] = std::uint8_t(std::clamp(std::round(v[c]), 0.0f, 255.0f));
        }
    }
    // The radius is scaled by l so that a reduced picture looks as soft as the full one.
    // Sharpening comes after and works on the blurred result.
    if (a.blur > 0) blur_picture(p, a.blur * l);
    if (a.sharpen > 0) {
        Picture soft = p;
        // The floor of 1 still gives a blur radius of 1. Without it the soft copy of a small
        // picture would equal the original and sharpening would do nothing.
        blur_picture(soft, std::max(1.5f * l, 1.0f));
        const float amount = a.sharpen / 100 * 1.5f;
        for (std::size_t i = 0; i < p.pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c) {
                const float v = p.pixels[i + c];
                // Pushes each value away from its blurred neighbourhood. With sharpen 50 the
                // amount is 0.75, so 120 against a soft 100 becomes 135. Alpha is left alone.
                p.pixels[i + c] =
                    std::uint8_t(std::clamp(std::round(v + (v - soft.pixels[i + c]) * amount), 0.0f, 255.0f));
            }
    }
}

QPainterPath outline(float left, float top, float right, float bottom, float r) {
    QPainterPath path;
    if (r <= 0) {
        path.addRect(QRectF(left, top, right - left, bottom - top));
        return path;
    }
    // With this control distance a cubic curve closely follows a quarter circle.
    const float k = r * 0.5522848f;
    path.moveTo(left + r, top);
    path.lineTo(right - r, top);
    path.cubicTo(right - r + k, top, right, top + r - k, right, top + r);
    path.lineTo(right, bottom - r);
    path.cubicTo(right, bottom - r + k, right - r + k, bottom, right - r, bottom);
    path.lineTo(left + r, bottom);
    path.cubicTo(left + r - k, bottom, left, bottom - r + k, left, bottom - r);
    path.lineTo(left, top + r);
    path.cubicTo(left, top + r - k, left + r - k, top, left + r, top);
    path.closeSubpath();
    return path;
}

QColor colour_of(Color c) { return QColor(c.r, c.g, c.b, c.a); }

Picture framed(const Picture& picture, const Frame& frame, float k) {
    const std::uint32_t pad = u32(frame.padding * k);
    const std::uint64_t cw = std::uint64_t(picture.width) + 2 * pad, ch = std::uint64_t(picture.height) + 2 * pad;
    // A canvas that is empty or too large, or that Qt cannot allocate, gives the picture back
    // without its frame.
    if (cw == 0 || ch == 0 || cw > layer_most_width || ch > layer_most_width) return picture;
    QImage canvas(int(cw), int(ch), QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull()) return picture;
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    if (frame.background) {
        if (const auto* solid = std::get_if<Solid>(&*frame.background)) {
            painter.fillRect(QRectF(0, 0, cw, ch), colour_of(solid->color));
        } else {
            const auto& g = std::get<Gradient>(*frame.background);
            QLinearGradient gradient(0, 0, qreal(cw), qreal(ch));
            gradient.setColorAt(0, colour_of(g.from));
            gradient.setColorAt(1, colour_of(g.to));
            gradient.setSpread(QGradient::PadSpread);
            painter.fillRect(QRectF(0, 0, cw, ch), gradient);
        }
    }
    // Half the shorter side is the limit, so that opposite corners do not overlap: 100 by 40 with
    // radius 30 gets 20.
    const float r = std::max(0.0f, std::min({float(frame.radius) * k, picture.width / 2.0f, picture.height / 2.0f}));
    const float left = float(pad), top = float(pad);
    const float right = float(pad + picture.width), bottom = float(pad + picture.height);
    if (!std::isfinite(r) || !std::isfinite(right) || !std::isfinite(bottom)) return picture;
    const QPainterPath path = outline(left, top, right, bottom, r);
    // Without padding there is no room around the picture for a shadow to show.
    if (frame.shadow > 0 && pad > 0) {
        // Rounded up so that the quarter-size image still covers the whole canvas.
        const auto sw = std::max(1, int(std::ceil(cw * 0.25))), sh = std::max(1, int(std::ceil(ch * 0.25)));
        QImage small(sw, sh, QImage::Format_RGBA8888_Premultiplied);
        small.fill(Qt::transparent);
        {
            QPainter p(&small);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(0.25, 0.25);
            p.fillPath(path, Qt::black);
        }
        // Shadow 25 with a pad of 40 gives 0.5 × 0.45 × 40 = 9. The blur gets a quarter of that
        // because it runs on the quarter-size image; the drop of 3.15 is in canvas pixels.
        const float g = std::sqrt(frame.shadow / 100.0f) * 0.45f * float(pad);
        draw_soft_shadow(painter, small, frame.shadow / 100.0f * 0.55f, std::max(g * 0.25f, 1.0f), 0.35f * g);
    }
    const auto source = premultiply(picture);
    if (!source) return picture;
    // Filling the outline with the picture as a brush rounds its corners with smooth edges. A
    // brush starts at the canvas origin, so it is moved by the padding to line up with the
    // outline.
    QBrush pattern(premultiplied_image(*source));
    pattern.setTransform(QTransform::fromTranslate(pad, pad));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillPath(path, pattern);
    painter.end();
    Picture out = picture_of(canvas);
    unpremultiply(out);
    return out;
}

}  // namespace

// The corner is settled first because the size depends on what is left beyond it. In a width of
// 100, x 150 with width 20 becomes x 99 with width 1, so the result keeps at least one pixel.
Rect clamp_crop(Rect c, float width, float height) {
    Rect r;
    r.x = std::min(std::max(c.x, 0.0f), std::max(width - 1, 0.0f));
    r.y = std::min(std::max(c.y, 0.0f), std::max(height - 1, 0.0f));
    r.width = std::min(std::max(c.width, 1.0f), std::max(width - r.x, 1.0f));
    r.height = std::min(std::max(c.height, 1.0f), std::max(height - r.y, 1.0f));
    return r;
}

Picture orient(const Picture& picture, bool flipped, std::uint8_t turns) {
    turns %= 4;
    if (!flipped && turns == 0) return picture;
    const Picture* source = &picture;
    // Declared outside the branch because the source pointer goes on using it during the turn.
    Picture mirrored;
    if (flipped) {
        mirrored = Picture(picture.width, picture.height);
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x)
                std::copy_n(picture.at(x, y), 4, mirrored.at(picture.width - 1 - x, y));
        if (turns == 0) return mirrored;
        source = &mirrored;
    }
    const std::uint32_t w = source->width, h = source->height;
    Picture out = turns == 2 ? Picture(w, h) : Picture(h, w);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // One turn is clockwise: in a picture 3 wide and 2 high, the top left pixel goes to
            // (1, 0), the new top right. Three turns send it to the bottom left.
            std::uint8_t* to = turns == 1   ? out.at(h - 1 - y, x)
                               : turns == 2 ? out.at(w - 1 - x, h - 1 - y)
                                            : out.at(y, w - 1 - x);
            std::copy_n(source->at(x, y), 4, to);
        }
    return out;
}

std::pair<std::uint32_t, std::uint32_t> result_size(std::uint32_t original_width, std::uint32_t original_height,
                                                    const ImageEdit& edit) {
    // An odd number of quarter turns swaps the sides, and the crop is measured on the turned
    // picture. So 4000 by 3000 turned once with padding 50 gives 3100 by 4100.
    const bool odd = edit.orientation.turns % 2 == 1;
    const float w0 = float(odd ? original_height : original_width);
    const float h0 = float(odd ? original_width : original_height);
    const Rect crop = edit.crop ? clamp_crop(*edit.crop, w0, h0) : Rect{0, 0, w0, h0};
    std::uint64_t w = edit.resize ? edit.resize->width : std::max(u32(crop.width), 1u);
    std::uint64_t h = edit.resize ? edit.resize->height : std::max(u32(crop.height), 1u);
    if (edit.frame) {
        w += 2ull * edit.frame->padding;
        h += 2ull * edit.frame->padding;
    }
    return {std::uint32_t(std::min<std::uint64_t>(w, 0xffffffffu)),
            std::uint32_t(std::min<std::uint64_t>(h, 0xffffffffu))};
}

Picture render_edit(const Picture& picture, std::uint32_t original_width, std::uint32_t original_height,
                    const ImageEdit& edit, RenderQuality quality) {
    const bool odd = edit.orientation.turns % 2 == 1;
    const float w0 = float(odd ? original_height : original_width);
    const float h0 = float(odd ? original_width : original_height);
    // The picture may be a reduced copy: 1000 wide from an original of 4000 gives 0.25. Both
    // widths are taken before turning, so they match.
    const float l = float(picture.width) / float(original_width == 0 ? 1 : original_width);
    const Rect crop = edit.crop ? clamp_crop(*edit.crop, w0, h0) : Rect{0, 0, w0, h0};

    const double target_w = edit.resize ? edit.resize->width : std::max(u32(crop.width), 1u);
    const double target_h = edit.resize ? edit.resize->height : std::max(u32(crop.height), 1u);
    float k = l;
    if (quality == RenderQuality::Preview) {
        const double padding = edit.frame ? 2.0 * edit.frame->padding : 0.0;
        const double m = std::max(target_w + padding, target_h + padding) * l;
        // Holds a preview's longer side, padding included, to about 2048. A target of 4000 by 3000
        // at l = 1 gives k = 0.512, so 2048 by 1536.
        if (m > 2048) k = float(l * 2048 / m);
    }

    Picture work = orient(picture, edit.orientation.flipped, edit.orientation.turns);
    const std::uint32_t wt = work.width, ht = work.height;
    // Rounding could push the scaled crop past the edge, so the corner stays on the last pixel at
    // most and the size is cut to what remains.
    const std::uint32_t x0 = std::min(u32(l * crop.x), wt > 0 ? wt - 1 : 0);
    const std::uint32_t y0 = std::min(u32(l * crop.y), ht > 0 ? ht - 1 : 0);
    const std::uint32_t cw = std::min(std::max(u32(l * crop.width), 1u), wt - x0);
    const std::uint32_t ch = std::min(std::max(u32(l * crop.height), 1u), ht - y0);
    if (x0 != 0 || y0 != 0 || cw != wt || ch != ht) {
        Picture part(cw, ch);
        for (std::uint32_t y = 0; y < ch; ++y) std::copy_n(work.at(x0, y0 + y), std::size_t(cw) * 4, part.at(0, y));
        work = std::move(part);
    }
    const Adjust& a = edit.adjust;
    if (a.brightness != 0 || a.contrast != 0 || a.saturation != 0 || a.blur != 0 || a.sharpen != 0 || a.grayscale ||
        a.invert)
        adjust_colours(work, a, l);
    // The pixels are still at the input's scale here, hence l and the crop's corner.
    hide_marks(work, edit.marks, crop.x, crop.y, l);

    const std::uint32_t ow = std::max(u32(target_w * k), 1u), oh = std::max(u32(target_h * k), 1u);
    if (work.width != ow || work.height != oh)
        work = resize_picture(work, ow, oh, quality == RenderQuality::Final ? Filter::Lanczos3 : Filter::Triangle);
    // Runs after the resize, so drawn marks are not resampled. The two axes have their own factors
    // because a resize need not keep the proportions.
    draw_marks(work, edit.marks, {crop.x, crop.y, float(ow) / crop.width, float(oh) / crop.height});
    if (edit.frame) return framed(work, *edit.frame, k);
    return work;
}

}  // namespace studio
