/*
 * Turns a decoded video frame into the output frame for a time t. The frame is cropped, blur and
 * pixelate overlays change its pixels, the result is scaled to the output size, and the remaining
 * visible overlays are drawn over it as one layer. FrameComposer keeps the last such layer, so
 * consecutive frames with the same overlays and fade levels reuse it. Overlay positions are in
 * source pixels and are mapped to the frame or the output where they are used. Still frames take
 * the same path through a composer of their own, and single marks can be drawn as sprites.
 */
#include "studio_video/compose.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "studio_picture/marks_render.h"
#include "studio_picture/pixels.h"

namespace studio {

namespace {

std::uint8_t scaled_alpha(std::uint8_t a, float factor) {
    return std::uint8_t(std::clamp(std::round(float(a) * factor), 0.0f, 255.0f));
}

// These two rework the pixels under them, so they are applied to the frame itself, while the
// others go into the drawn layer.
bool is_hiding(const MarkKind& kind) {
    return std::holds_alternative<MarkKind::Blur>(kind.shape) || std::holds_alternative<MarkKind::Pixelate>(kind.shape);
}

// The crop clamped into the source frame, or the whole frame.
Rect clamped_crop(const VideoEdit& edit, std::uint32_t sw, std::uint32_t sh) {
    if (!edit.crop) return {0, 0, float(sw), float(sh)};
    const Rect& c = *edit.crop;
    // The start stays at least one pixel inside the right edge, and the outer max keeps it at 0
    // even for a source without width. In a source 1920 wide, x = 2000 becomes 1919 and leaves a
    // width of 1.
    const float x = std::max(std::min(c.x, float(sw) - 1), 0.0f);
    const float y = std::max(std::min(c.y, float(sh) - 1), 0.0f);
    const float w = std::max(std::min(c.width, std::max(float(sw) - x, 1.0f)), 1.0f);
    const float h = std::max(std::min(c.height, std::max(float(sh) - y, 1.0f)), 1.0f);
    return {x, y, w, h};
}

// The crop in the pixels of a frame of that size.
struct PixelBox {
    std::uint32_t x = 0, y = 0, width = 1, height = 1;
};

PixelBox crop_pixels(const FrameComposer& composer, std::uint32_t frame_width, std::uint32_t frame_height) {
    // The decoded frame may be smaller than the source. The same factor serves both axes, so the
    // frame has to keep the source's proportions.
    const float k = float(frame_width) / float(std::max(composer.source_width, 1u));
    const Rect crop = clamped_crop(composer.edit, composer.source_width, composer.source_height);
    PixelBox box;
    // With a source of 1920 and a frame of 960, a crop at x = 101 gives 50.5 and rounds to 51.
    // Keeping x below the frame width also stops the unsigned subtraction for the width below from
    // wrapping.
    box.x = std::min(saturate_side(std::round(k * crop.x)), frame_width ? frame_width - 1 : 0);
    box.y = std::min(saturate_side(std::round(k * crop.y)), frame_height ? frame_height - 1 : 0);
    box.width = std::max(std::min(saturate_side(std::round(k * crop.width)), frame_width - box.x), 1u);
    box.height = std::max(std::min(saturate_side(std::round(k * crop.height)), frame_height - box.y), 1u);
    return box;
}

}  // namespace

// Tells whether render_output_frame would hand the frame back unchanged, so its conditions have to
// follow that function: same size, a crop that covers the frame, no visible overlay.
bool leaves_frame_as_is(const FrameComposer& composer, std::uint32_t frame_width, std::uint32_t frame_height, double t,
                        std::uint32_t out_width, std::uint32_t out_height) {
    if (frame_width != out_width || frame_height != out_height) return false;
    // Compared after rounding to pixels, so a crop that is off by a fraction of a pixel still
    // counts as the whole frame.
    const PixelBox box = crop_pixels(composer, frame_width, frame_height);
    if (box.x != 0 || box.y != 0 || box.width != frame_width || box.height != frame_height) return false;
    return std::none_of(composer.edit.overlays.begin(), composer.edit.overlays.end(),
                        [&](const Overlay& o) { return overlay_visible(o, t); });
}

float fade_opacity(const Overlay& o, double t) {
    // Written as a negation so that a NaN fade also means no fade.
    if (!(o.fade > 0)) return 1;
    // One ramp up from the start and one down to the end; the smaller wins. With start 2, end 10
    // and fade 0.5, t = 2.25 gives 0.5. An overlay shorter than two fades does not reach full
    // opacity.
    const double a = (t - o.start) / o.fade, b = (o.end - t) / o.fade;
    // If one ramp is NaN, the other decides alone.
    double v = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    return float(std::clamp(v, 0.0, 1.0));
}

// Both ends belong to the span, but with a fade the opacity there is 0 and the overlay does not
// count as visible.
bool overlay_visible(const Overlay& o, double t) { return o.start <= t && t <= o.end && fade_opacity(o, t) > 0; }

// Rounds the opacity to steps of a twentieth, so that neighbouring frames can share a cached
// layer: 0.51 × 20 = 10.2 becomes 10. A faint but visible overlay can land on level 0.
std::uint8_t fade_level(const Overlay& o, double t) {
    if (!(o.fade > 0)) return 20;
    return std::uint8_t(std::min(std::round(fade_opacity(o, t) * 20.0f), 255.0f));
}

// Works on a copy and multiplies into the existing alpha, so a fill of 128 at factor 0.5 becomes
// 64.
MarkKind faded(const MarkKind& kind, float factor) {
    factor = std::clamp(factor, 0.0f, 1.0f);
    MarkKind out = kind;
    std::visit(
        [&](auto& shape) {
            using S = std::decay_t<decltype(shape)>;
            // Picks up any shape with a color member at compile time. Fills, backgrounds and
            // dimming need their own branches below, as would a new kind of see-through field.
            if constexpr (requires { shape.color; }) shape.color.a = scaled_alpha(shape.color.a, factor);
            if constexpr (std::is_same_v<S, MarkKind::Rect> || std::is_same_v<S, MarkKind::Ellipse>)
                if (shape.fill) shape.fill->a = scaled_alpha(shape.fill->a, factor);
            if constexpr (std::is_same_v<S, MarkKind::Text>)
                if (shape.background) shape.background->a = scaled_alpha(shape.background->a, factor);
            if constexpr (std::is_same_v<S, MarkKind::Spotlight>) shape.dim = scaled_alpha(shape.dim, factor);
        },
        out.shape);
    return out;
}

Picture render_output_frame(FrameComposer& composer, const Picture& frame, double t, std::uint32_t out_width,
                            std::uint32_t out_height) {
    const VideoEdit& edit = composer.edit;
    const float k = float(frame.width) / float(std::max(composer.source_width, 1u));
    const Rect crop = clamped_crop(edit, composer.source_width, composer.source_height);
    const auto [x0, y0, cw, ch] = crop_pixels(composer, frame.width, frame.height);
    Picture image;
    if (x0 == 0 && y0 == 0 && cw == frame.width && ch == frame.height) {
        image = frame;
    } else {
        image = Picture(cw, ch);
        // The row count and the copy length are also bounded by the frame, because the box is at
        // least 1 × 1 even for an empty frame.
        for (std::uint32_t y = 0; y < ch && y0 + y < frame.height; ++y)
            std::copy_n(frame.at(x0, y0 + y), std::size_t(std::min(cw, frame.width - x0)) * 4, image.at(0, y));
    }
    // Done before scaling, so the resize already works on hidden pixels. The fade only decides
    // whether the overlay applies: while visible it works at full strength, since a partial one
    // would let the content show through.
    for (const Overlay& o : edit.overlays) {
        if (!is_hiding(o.kind) || !overlay_visible(o, t)) continue;
        // From source to cropped frame: with k = 0.5 and a crop at 100, a blur at x = 300 starts
        // at 100. Pixelate cells keep a size of at least 2, as smaller ones would hide nothing.
        if (const auto* blur = std::get_if<MarkKind::Blur>(&o.kind.shape))
            blur_region(image, {(blur->x - crop.x) * k, (blur->y - crop.y) * k, blur->width * k, blur->height * k},
                        blur->strength * k);
        else if (const auto* cells = std::get_if<MarkKind::Pixelate>(&o.kind.shape))
            pixelate_region(image,
                            {(cells->x - crop.x) * k, (cells->y - crop.y) * k, cells->width * k, cells->height * k},
                            std::max(cells->size * k, 2.0f));
    }
    if (out_width != image.width || out_height != image.height)
        image = resize_picture(image, std::max(out_width, 1u), std::max(out_height, 1u), Filter::Triangle);
    if (edit.overlays.empty()) return image;
    std::vector<OverlayKey> keys;
    for (const Overlay& o : edit.overlays)
        if (!is_hiding(o.kind) && overlay_visible(o, t)) keys.push_back({o.id, fade_level(o, t)});
    if (keys.empty()) return image;
    auto& cache = composer.cache;
    // The key consists of ids, fade levels and output size. Overlay contents, crop and source size
    // are not part of it, so they must stay the same for as long as the cache is kept.
    if (cache && cache->keys == keys && cache->width == out_width && cache->height == out_height) {
        draw_over(image, cache->layer);
        return image;
    }
    std::vector<Mark> marks;
    for (const OverlayKey& key : keys) {
        // Takes the first overlay with that id, so ids need to be unique within an edit.
        const auto it =
            std::find_if(edit.overlays.begin(), edit.overlays.end(), [&](const Overlay& o) { return o.id == key.id; });
        if (it == edit.overlays.end()) continue;
        // Uses the rounded level and not the exact opacity, so the layer fits the later frames
        // that share its key.
        marks.push_back({key.id, faded(it->kind, std::min(float(key.level) / 20.0f, 1.0f))});
    }
    // Maps source pixels straight to the output: a crop 960 wide shown at 1920 scales by 2. The
    // clamped crop is at least 1 wide and high, so the division is defined.
    const MarkMapping mapping{crop.x, crop.y, float(out_width) / crop.width, float(out_height) / crop.height};
    ++composer.drawn_layers;
    auto layer = mark_layer(out_width, out_height, marks, mapping);
    // Without a layer the frame goes out with no drawn marks, and the cache is emptied so the next
    // frame tries again.
    if (!layer) {
        cache.reset();
        return image;
    }
    draw_over(image, *layer);
    // Comes last because it moves the keys and the layer away.
    cache = FrameComposer::Cache{std::move(keys), out_width, out_height, std::move(*layer)};
    return image;
}

std::pair<std::uint32_t, std::uint32_t> still_frame_size(std::uint32_t sw, std::uint32_t sh, const VideoEdit& edit,
                                                         std::uint32_t max_side) {
    std::uint32_t w = sw, h = sh;
    // A resize wins over the crop, which then has no say in the size.
    if (edit.resize) {
        w = edit.resize->width;
        h = edit.resize->height;
    } else if (edit.crop) {
        const Rect c = clamped_crop(edit, sw, sh);
        w = saturate_side(std::round(c.width));
        h = saturate_side(std::round(c.height));
    }
    w = even_side(w);
    h = even_side(h);
    // Only ever shrinks. 1921 × 1081 is first made even, 1920 × 1080, and a limit of 500 then
    // gives 500 × 281, so the final sides may be odd again.
    const double f = std::min(double(max_side) / double(std::max(w, h)), 1.0);
    return {std::max(saturate_side(std::round(w * f)), 1u), std::max(saturate_side(std::round(h * f)), 1u)};
}

Picture compose_frame(const Picture& frame, std::uint32_t sw, std::uint32_t sh, const VideoEdit& edit, double t,
                      std::uint32_t max_side) {
    const auto [w, h] = still_frame_size(sw, sh, edit, max_side);
    // Starts without a cached layer and is dropped after this one frame.
    FrameComposer composer{edit, sw, sh, std::nullopt, 0};
    return render_output_frame(composer, frame, t, w, h);
}

// Finds the part of the frame a sprite has to cover, in source pixels. The margin leaves room for
// what is drawn beyond the bounds: 40, or 4 × 2 + 24 = 32 for a stroke of 2. A spotlight takes the
// whole frame.
Rect sprite_placement(const MarkKind& kind, std::uint32_t fw, std::uint32_t fh) {
    if (std::holds_alternative<MarkKind::Spotlight>(kind.shape)) return {0, 0, float(fw), float(fh)};
    float margin = 40;
    std::visit(
        [&](const auto& shape) {
            using S = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<S, MarkKind::Rect> || std::is_same_v<S, MarkKind::Ellipse> ||
                          std::is_same_v<S, MarkKind::Arrow> || std::is_same_v<S, MarkKind::Line> ||
                          std::is_same_v<S, MarkKind::Pen>)
                margin = 4 * shape.stroke + 24;
        },
        kind.shape);
    Rect b = kind.bounds();
    if (const auto* text = std::get_if<MarkKind::Text>(&kind.shape)) {
        // Text gets a further 0.6 of its size on each side, so at size 20 that is 12 on top of the
        // margin of 40.
        const float g = 0.6f * text->size;
        b = {b.x - g, b.y - g, b.width + 2 * g, b.height + 2 * g};
    }
    const float left = std::max(b.x - margin, 0.0f), top = std::max(b.y - margin, 0.0f);
    const float right = std::min(b.x + b.width + margin, float(fw)),
                bottom = std::min(b.y + b.height + margin, float(fh));
    // A mark wholly outside the frame would give a negative size, so it is held at 1.
    return {left, top, std::max(right - left, 1.0f), std::max(bottom - top, 1.0f)};
}

std::optional<MarkSprite> mark_sprite(const MarkKind& kind, std::uint32_t fw, std::uint32_t fh, float r) {
    const Rect place = sprite_placement(kind, fw, fh);
    // Rounded up so that a partly covered last pixel is kept: 10.2 becomes 11.
    const std::uint32_t w = std::max(saturate_side(std::ceil(r * place.width)), 1u);
    const std::uint32_t h = std::max(saturate_side(std::ceil(r * place.height)), 1u);
    const Mark mark{1, kind};
    auto layer = mark_layer(w, h, std::span(&mark, 1), MarkMapping{place.x, place.y, r, r});
    if (!layer) return std::nullopt;
    // Straight alpha and blue-first order are what goes to bgra_image. The placement is returned
    // in source pixels, not multiplied by r.
    unpremultiply(*layer);
    swap_red_blue(*layer);
    return MarkSprite{media::bgra_image(w, h, std::move(layer->pixels)), place};
}

std::uint32_t saturate_side(double v) {
    // Also catches NaN, which compares false. Converting it, a negative or a too large value
    // straight to an unsigned integer would be undefined.
    if (!(v > 0)) return 0;
    if (v >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    // Cuts off the fraction, which is why the callers round first.
    return std::uint32_t(v);
}

std::uint32_t even_side(std::uint32_t v) {
    // Clears the lowest bit: 7 becomes 6, and 0 or 1 is raised to 2.
    v &= ~1u;
    return v < 3 ? 2 : v;
}

void swap_red_blue(Picture& picture) {
    // The bound i + 3 skips an incomplete pixel at the end.
    for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) std::swap(picture.pixels[i], picture.pixels[i + 2]);
}

}  // namespace studio
