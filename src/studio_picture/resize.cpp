/*
 * Resamples a picture in two passes, first along the rows and then down the columns, and tells
 * whether a picture is fully opaque. For each axis a table of weights is worked out once, then
 * applied to every row or column. Colours are multiplied by alpha before the first pass and
 * divided by it after the second. Values stay floats in between, so rounding to bytes happens
 * once, at the end.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "studio_picture/picture.h"

namespace studio {

bool Picture::opaque() const {
    // Alpha is every fourth byte, from index 3; a picture without pixels counts as opaque.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255) return false;
    return true;
}

namespace {

double lanczos3(double x) {
    x = std::abs(x);
    // At the centre the formula below would be 0/0; its limit there is 1.
    if (x < 1e-9) return 1;
    if (x >= 3) return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

double triangle(double x) {
    x = std::abs(x);
    return x < 1 ? 1 - x : 0;
}

// For output position o, `first[o]` is the first source index and `count[o]` the number of
// weights, which start at `weights[o * stride]`. The indices from `first[o]` on must stay inside
// the source, since the passes read them unchecked.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;
    std::size_t stride = 0;
};

// Each output pixel the mean of the source span it covers.
Taps area_taps(std::uint32_t from, std::uint32_t to, double ratio) {
    Taps taps;
    taps.stride = std::size_t(std::ceil(ratio)) + 2;
    taps.first.resize(to);
    taps.count.resize(to);
    taps.weights.assign(std::size_t(to) * taps.stride, 0);
    for (std::uint32_t o = 0; o < to; ++o) {
        // Going from 5 to 2, the ratio is 2.5 and output 1 covers 2.5 to 5: source pixel 2 weighs
        // 0.5/2.5 = 0.2, pixels 3 and 4 weigh 0.4 each.
        const double lo = o * ratio, hi = std::min((o + 1) * ratio, double(from));
        const auto first = std::uint32_t(std::floor(lo));
        float* w = &taps.weights[std::size_t(o) * taps.stride];
        std::size_t n = 0;
        for (std::uint32_t i = first; i < from && i < hi && n < taps.stride; ++i, ++n)
            w[n] = float((std::min(hi, i + 1.0) - std::max(lo, double(i))) / (hi - lo));
        taps.first[o] = std::min(first, from - 1);
        taps.count[o] = std::uint32_t(std::max<std::size_t>(n, 1));
        if (n == 0) w[0] = 1;
    }
    return taps;
}

// The weights of every output position along one axis; a shrink widens the
// kernel so that every source pixel counts.
Taps taps_for(std::uint32_t from, std::uint32_t to, Filter filter) {
    const double ratio = double(from) / to;
    if (filter == Filter::Area && ratio >= 1) return area_taps(from, to, ratio);
    // An Area enlargement ends up here too and uses the triangle, as does every filter but
    // Lanczos3.
    const double support = (filter == Filter::Lanczos3 ? 3.0 : 1.0) * std::max(ratio, 1.0);
    const double widen = std::max(ratio, 1.0);
    Taps taps;
    taps.stride = std::size_t(std::ceil(support * 2)) + 2;
    taps.first.resize(to);
    taps.count.resize(to);
    taps.weights.assign(std::size_t(to) * taps.stride, 0);
    for (std::uint32_t o = 0; o < to; ++o) {
        // Pixel centres lie at half positions. With the triangle from 4 to 2, output 0 has its
        // centre at 1 and reads pixels 0 to 2 with 0.75, 0.75 and 0.25, which become 3/7, 3/7 and
        // 1/7 after the division by their sum.
        const double centre = (o + 0.5) * ratio;
        const auto lo = std::int64_t(std::max(0.0, std::floor(centre - support)));
        const auto hi = std::int64_t(std::min(double(from), std::ceil(centre + support)));
        double sum = 0;
        std::size_t n = 0;
        float* w = &taps.weights[std::size_t(o) * taps.stride];
        for (std::int64_t i = lo; i < hi && n < taps.stride; ++i, ++n) {
            const double x = (i + 0.5 - centre) / widen;
            const double v = filter == Filter::Lanczos3 ? lanczos3(x) : triangle(x);
            w[n] = float(v);
            sum += v;
        }
        if (sum == 0) {
            w[0] = 1;
            n = std::max<std::size_t>(n, 1);
            sum = 1;
        }
        // The kernel is cut off at the picture's edges and sampled at uneven spots, so the raw sum
        // varies; dividing by it keeps a flat colour flat.
        for (std::size_t k = 0; k < n; ++k) w[k] = float(w[k] / sum);
        taps.first[o] = std::uint32_t(std::min<std::int64_t>(lo, from - 1));
        taps.count[o] = std::uint32_t(n);
    }
    return taps;
}

// Filtering is done on premultiplied values so that transparent pixels lend
// no colour to their neighbours.
std::vector<float> premultiplied(const Picture& p) {
    std::vector<float> out(p.pixels.size());
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
        // Alpha itself stays on the 0 to 255 scale, which the division at the end of the resize
        // relies on.
        const float a = p.pixels[i + 3] / 255.0f;
        out[i] = p.pixels[i] * a;
        out[i + 1] = p.pixels[i + 1] * a;
        out[i + 2] = p.pixels[i + 2] * a;
        out[i + 3] = p.pixels[i + 3];
    }
    return out;
}

// Lanczos weights can be negative, so a sum may fall below 0 or above 255; without the clamp the
// cast would wrap.
std::uint8_t to_byte(float v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, Filter filter) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    // The same size returns the pixels as they are, even the colours under zero alpha, which a
    // real resize turns to 0.
    if (width == picture.width && height == picture.height) return picture;
    const std::vector<float> source = premultiplied(picture);
    const Taps across = taps_for(picture.width, width, filter);
    std::vector<float> rows(std::size_t(width) * picture.height * 4);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const float* in = &source[std::size_t(y) * picture.width * 4];
        float* out = &rows[std::size_t(y) * width * 4];
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* w = &across.weights[std::size_t(x) * across.stride];
            float acc[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < across.count[x]; ++k) {
                const float* px = in + std::size_t(across.first[x] + k) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += px[c] * w[k];
            }
            std::copy(acc, acc + 4, out + std::size_t(x) * 4);
        }
    }
    const Taps down = taps_for(picture.height, height, filter);
    Picture result(width, height);
    std::vector<float> line(std::size_t(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        const float* w = &down.weights[std::size_t(y) * down.stride];
        for (std::uint32_t k = 0; k < down.count[y]; ++k) {
            const float* in = &rows[std::size_t(down.first[y] + k) * width * 4];
            for (std::size_t i = 0; i < line.size(); ++i) line[i] += in[i] * w[k];
        }
        std::uint8_t* out = result.at(0, y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const float a = std::clamp(line[x * 4 + 3], 0.0f, 255.0f);
            out[x * 4 + 3] = to_byte(a);
            // Undoes the premultiplying: 200 at alpha 128 was carried as about 100.4, and 100.4 *
            // 255 / 128 gives 200 again. Zero alpha has no colour to recover and would divide by
            // zero.
            for (int c = 0; c < 3; ++c) out[x * 4 + c] = a > 0 ? to_byte(line[x * 4 + c] * 255.0f / a) : 0;
        }
    }
    return result;
}

}  // namespace studio
