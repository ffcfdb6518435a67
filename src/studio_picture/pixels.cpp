/*
 * Blurs, hides, converts and layers RGBA pictures, four bytes to a pixel with alpha last. One line
 * routine does the work of the blurs, run along rows with a stride of one pixel and then along
 * columns with a stride of one row. The region functions first cut their rectangle to whole pixels
 * inside the picture. Qt paints with premultiplied colours, so pictures are converted on the way
 * to and from it, and the shadow chains these steps: blur, premultiply, paint.
 */
#include "studio_picture/pixels.h"

#include <algorithm>
#include <cmath>

namespace studio {

// Slides a running sum along the line, adding one pixel and dropping one at each step, so a larger
// radius makes only the first sum dearer.
void box_blur_line(std::vector<std::uint8_t>& pixels, std::size_t start, std::size_t stride, std::size_t count,
                   std::size_t radius, std::vector<std::uint8_t>& scratch) {
    if (count == 0 || radius == 0) return;
    scratch.resize(count * 4);
    // The window still needs the old values of pixels already overwritten, so it reads from this
    // copy.
    for (std::size_t i = 0; i < count; ++i) std::copy_n(&pixels[start + i * stride], 4, &scratch[i * 4]);
    const auto clamped = [count](std::ptrdiff_t i) {
        return std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(count) - 1));
    };
    const auto r = std::ptrdiff_t(radius);
    std::uint32_t sum[4] = {0, 0, 0, 0};
    // Fills the window around pixel 0. With radius 2 on a longer line, places -2, -1 and 0 are all
    // pixel 0, which is therefore counted three times, plus pixels 1 and 2.
    for (std::ptrdiff_t k = -r; k <= r; ++k)
        for (int c = 0; c < 4; ++c) sum[c] += scratch[clamped(k) * 4 + c];
    const std::uint32_t span = std::uint32_t(2 * radius + 1);
    for (std::size_t i = 0; i < count; ++i) {
        // The span is odd, so adding the radius rounds to the nearest value: radius 1 and a sum of
        // 5 give 6 / 3 = 2.
        for (int c = 0; c < 4; ++c) pixels[start + i * stride + c] = std::uint8_t((sum[c] + radius) / span);
        const std::size_t in = clamped(std::ptrdiff_t(i) + r + 1), out = clamped(std::ptrdiff_t(i) - r);
        for (int c = 0; c < 4; ++c) sum[c] = sum[c] + scratch[in * 4 + c] - scratch[out * 4 + c];
    }
}

void blur_picture(Picture& picture, float strength) {
    const float r = std::round(strength * 0.6f);
    // Written as a negation so that NaN also leaves here. A strength of 0.8 gives 0.48, rounds to
    // 0 and changes nothing.
    if (!(r >= 1)) return;
    const auto radius = std::size_t(r);
    std::vector<std::uint8_t> scratch;
    const std::size_t row = std::size_t(picture.width) * 4;
    // Repeated box passes come close to a Gaussian blur without its per-pixel weights.
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t y = 0; y < picture.height; ++y)
            box_blur_line(picture.pixels, y * row, 4, picture.width, radius, scratch);
        for (std::uint32_t x = 0; x < picture.width; ++x)
            box_blur_line(picture.pixels, std::size_t(x) * 4, row, picture.height, radius, scratch);
    }
}

namespace {

struct Span {
    std::uint32_t x0, y0, x1, y1;
};

// Converting a NaN, negative or too large double to an integer is undefined, so those are settled
// before the cast.
std::uint32_t saturate(double v) {
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 4294967295u : std::uint32_t(v);
}

// Rounds outwards, so a pixel that is partly covered counts: x 1.5 with width 2 covers columns 1
// up to, not including, 4. The right edge uses the x as given, so x -3 with width 5 still ends at
// 2.
std::optional<Span> clamp_region(const Picture& picture, Rect r) {
    const Span s{saturate(std::floor(std::max(r.x, 0.0f))), saturate(std::floor(std::max(r.y, 0.0f))),
                 std::min(saturate(std::ceil(double(r.x) + r.width)), picture.width),
                 std::min(saturate(std::ceil(double(r.y) + r.height)), picture.height)};
    if (s.x0 >= s.x1 || s.y0 >= s.y1) return std::nullopt;
    return s;
}

}  // namespace

void blur_region(Picture& picture, Rect region, float strength) {
    const auto s = clamp_region(picture, region);
    if (!s) return;
    // Works on a cut-out, so colours outside the rectangle do not bleed into it.
    Picture part(s->x1 - s->x0, s->y1 - s->y0);
    for (std::uint32_t y = 0; y < part.height; ++y)
        std::copy_n(picture.at(s->x0, s->y0 + y), std::size_t(part.width) * 4, part.at(0, y));
    // A strength under 2 is raised to 2, which gives radius 1, so a weak setting still blurs.
    blur_picture(part, std::max(strength, 2.0f));
    blur_picture(part, std::max(strength, 2.0f));
    for (std::uint32_t y = 0; y < part.height; ++y)
        std::copy_n(part.at(0, y), std::size_t(part.width) * 4, picture.at(s->x0, s->y0 + y));
}

void pixelate_region(Picture& picture, Rect region, float cell) {
    const auto s = clamp_region(picture, region);
    if (!s) return;
    // A cell of 1 would leave the pixels as they are, and 0 would keep the loops from advancing.
    const std::uint32_t c = std::max(saturate(std::round(cell)), 2u);
    for (std::uint32_t cy = s->y0; cy < s->y1; cy += c)
        for (std::uint32_t cx = s->x0; cx < s->x1; cx += c) {
            // Cells start at the region's corner and the last is cut at its edge: a width of 10
            // with cells of 4 gives 4, 4 and 2.
            const std::uint32_t ex = std::min(cx + c, s->x1), ey = std::min(cy + c, s->y1);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint32_t y = cy; y < ey; ++y)
                for (std::uint32_t x = cx; x < ex; ++x)
                    for (int k = 0; k < 4; ++k) sum[k] += picture.at(x, y)[k];
            const std::uint64_t n = std::uint64_t(ex - cx) * (ey - cy);
            std::uint8_t mean[4];
            for (int k = 0; k < 4; ++k) mean[k] = std::uint8_t(sum[k] / n);
            for (std::uint32_t y = cy; y < ey; ++y)
                for (std::uint32_t x = cx; x < ex; ++x) std::copy_n(mean, 4, picture.at(x, y));
        }
}

// The size test also protects the loop below, which steps four bytes at a time. At the greatest
// width a row is 2147483644 bytes, which still fits a signed 32-bit int.
std::optional<Picture> premultiply(const Picture& picture) {
    if (picture.width == 0 || picture.height == 0 || picture.width > layer_most_width ||
        picture.pixels.size() != std::size_t(picture.width) * picture.height * 4)
        return std::nullopt;
    Picture out = picture;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        const std::uint32_t a = out.pixels[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) out.pixels[i + c] = std::uint8_t((out.pixels[i + c] * a + 127) / 255);
    }
    return out;
}

// Alpha 0 has no colour left to recover and would divide by zero. Rounding makes the trip lossy:
// 200 at alpha 128 is stored as 100 and comes back as 199.
void unpremultiply(Picture& picture) {
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        const std::uint32_t a = picture.pixels[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c)
            picture.pixels[i + c] =
                std::uint8_t(std::min<std::uint32_t>((picture.pixels[i + c] * 255 + a / 2) / a, 255));
    }
}

void draw_over(Picture& frame, const Picture& overlay) {
    if (frame.width != overlay.width || frame.height != overlay.height) return;
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
        const std::uint32_t sa = overlay.pixels[i + 3];
        if (sa == 0) continue;
        const std::uint32_t da = frame.pixels[i + 3];
        const std::uint32_t oa = sa + ((255 - sa) * da + 127) / 255;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t dc = frame.pixels[i + c], sc = overlay.pixels[i + c];
            // The frame's colour is premultiplied here, weakened by the layer's alpha and added to
            // the layer's ready-made colour. The next line divides by the joint alpha to make it
            // straight again. A layer value of 100 at alpha 128 over an opaque 50 gives 25 + 100 =
            // 125.
            const std::uint32_t mixed = ((dc * da / 255) * (255 - sa) + 127) / 255 + sc;
            frame.pixels[i + c] = std::uint8_t(std::min<std::uint32_t>(mixed * 255 / oa, 255));
        }
        frame.pixels[i + 3] = std::uint8_t(std::min<std::uint32_t>(oa, 255));
    }
}

QImage premultiplied_image(const Picture& p) {
    QImage image(int(p.width), int(p.height), QImage::Format_RGBA8888_Premultiplied);
    for (std::uint32_t y = 0; y < p.height; ++y)
        std::copy_n(p.at(0, y), std::size_t(p.width) * 4, image.scanLine(int(y)));
    return image;
}

// Copies four bytes a pixel, so the image must be in an RGBA format of that size. The result stays
// premultiplied until unpremultiply is called on it.
Picture picture_of(const QImage& image) {
    Picture p(std::uint32_t(image.width()), std::uint32_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), std::size_t(image.width()) * 4, p.at(0, std::uint32_t(y)));
    return p;
}

void draw_soft_shadow(QPainter& painter, const QImage& silhouette, float share, float strength, float drop) {
    Picture shadow = picture_of(silhouette);
    unpremultiply(shadow);
    for (std::size_t i = 0; i < shadow.pixels.size(); i += 4) {
        const auto a = std::uint8_t(std::clamp(share * shadow.pixels[i + 3], 0.0f, 255.0f));
        shadow.pixels[i] = shadow.pixels[i + 1] = shadow.pixels[i + 2] = 0;
        shadow.pixels[i + 3] = a;
    }
    blur_picture(shadow, strength);
    const auto ready = premultiply(shadow);
    if (!ready) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving before scaling keeps the drop in full-size pixels; after the scale it would count
    // four times over.
    painter.translate(0, drop);
    painter.scale(4, 4);
    painter.drawImage(QPointF(0, 0), premultiplied_image(*ready));
    painter.restore();
}

}  // namespace studio
