/*
 * Draws marks onto a copy of a picture by writing pixels straight into an RGBA buffer. burn_marks
 * copies the frame, derives the stroke sizes from its longer side and hands the marks to a Canvas
 * in turn, so a later mark covers an earlier one. Canvas breaks shapes into lines and lines into
 * overlapping discs, while pin numbers come from a bitmap font. The sizes must be set before the
 * first draw, as they start at zero.
 */
#include "media/annotate.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace media::annotate {

namespace {

// Three columns a row, the highest bit the left one; five rows a digit.
constexpr std::array<std::array<std::uint8_t, 5>, 10> digit_font{{
    {0b111, 0b101, 0b101, 0b101, 0b111},
    {0b010, 0b110, 0b010, 0b010, 0b111},
    {0b111, 0b001, 0b111, 0b100, 0b111},
    {0b111, 0b001, 0b111, 0b001, 0b111},
    {0b101, 0b101, 0b111, 0b001, 0b001},
    {0b111, 0b100, 0b111, 0b001, 0b111},
    {0b111, 0b100, 0b111, 0b101, 0b111},
    {0b111, 0b001, 0b010, 0b010, 0b010},
    {0b111, 0b101, 0b111, 0b101, 0b111},
    {0b111, 0b101, 0b111, 0b001, 0b111},
}};

// A line of absurd length (a host's outline far off the picture) would
// otherwise stamp discs for ever; no real line comes near this.
constexpr float most_samples = 1'000'000.0f;

// Borrows the buffer, which must outlive it. Sizes are in picture pixels: r is the radius of a
// stroke's discs, d the most that two of them lie apart.
struct Canvas {
    RgbaBuffer& buffer;
    float r = 0, d = 0, head = 0, pin = 0, cell = 0;
    int block = 0;

    // Checks no bounds: i and j must lie inside the picture, which disc and label ensure by
    // cutting their loops.
    void set(int i, int j, const std::array<std::uint8_t, 4>& color) {
        std::uint8_t* p = buffer.pixels.data() + (std::size_t(j) * buffer.width + std::size_t(i)) * 4;
        std::copy(color.begin(), color.end(), p);
    }

    // The whole pixels from floor(v - q) to ceil(v + q), cut to the picture.
    static std::pair<int, int> span(float v, float q, std::uint32_t side) {
        // Cut while still floats, because casting a huge float to int is undefined. With side 100
        // and q 4, v 150 gives 100 to 99, an empty range that disc drops; v -50 gives 0 to 0,
        // where the distance test rejects the pixels.
        float lo = std::floor(v - q), hi = std::ceil(v + q);
        const float last = float(side) - 1.0f;
        if (hi > last) hi = last;
        lo = std::clamp(lo, 0.0f, float(side));
        hi = std::max(hi, 0.0f);
        return {int(lo), int(hi)};
    }

    void disc(PicturePoint at, float q, const std::array<std::uint8_t, 4>& color) {
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || buffer.width == 0 || buffer.height == 0) return;
        const auto [top, bottom] = span(at.y, q, buffer.height);
        const auto [left, right] = span(at.x, q, buffer.width);
        if (bottom < top || right < left) return;
        const float qq = q * q;
        for (int j = top; j <= bottom; ++j)
            for (int i = left; i <= right; ++i) {
                const float dx = float(i) - at.x, dy = float(j) - at.y;
                if (dx * dx + dy * dy <= qq) set(i, j, color);
            }
    }

    void line(PicturePoint p, PicturePoint q) {
        const float dx = q.x - p.x, dy = q.y - p.y;
        float n = std::ceil(std::sqrt(dx * dx + dy * dy) / d);
        // The negated test also catches NaN. A zero length becomes one step, so it still leaves a
        // dot and the division by steps never meets zero.
        if (!(n >= 1.0f)) n = 1.0f;
        n = std::min(n, most_samples);
        const auto steps = std::uint32_t(n);
        for (std::uint32_t i = 0; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            disc({p.x + dx * t, p.y + dy * t}, r, mark_red);
        }
    }

    // Negative values and NaN become 0; the cap leaves label room to add block without overflowing
    // int.
    static int whole(float v) {
        if (!(v > 0.0f)) return 0;
        return int(std::min(std::trunc(v), 2.0e9f));
    }

    void label(PicturePoint at, std::uint32_t number) {
        const std::string digits = std::to_string(number);
        const float m = float(digits.size());
        const float c = cell;
        // Each digit takes three cells and a gap, less the gap after the last: two digits at c 2
        // span 14 pixels, the second starting 8 after the first.
        const float width = m * 4 * c - c;
        const float left = at.x - width / 2;
        const float top = at.y - 2.5f * c;
        for (std::size_t j = 0; j < digits.size(); ++j) {
            const auto& rows = digit_font[std::size_t(digits[j] - '0')];
            const float start = left + 4 * c * float(j);
            for (int t = 0; t < 5; ++t)
                for (int col = 0; col < 3; ++col) {
                    if (!(rows[std::size_t(t)] & (0b100 >> col))) continue;
                    const int x0 = whole(start + float(col) * c), y0 = whole(top + float(t) * c);
                    for (int y = y0; y < y0 + block && y < int(buffer.height); ++y)
                        for (int x = x0; x < x0 + block && x < int(buffer.width); ++x) set(x, y, label_white);
                }
        }
    }

    void draw(const LiveMark& m) {
        if (const auto* box = std::get_if<mark::Box>(&m)) {
            const float l = std::min(box->a.x, box->b.x), rgt = std::max(box->a.x, box->b.x);
            const float t = std::min(box->a.y, box->b.y), b = std::max(box->a.y, box->b.y);
            line({l, t}, {rgt, t});
            line({rgt, t}, {rgt, b});
            line({rgt, b}, {l, b});
            line({l, b}, {l, t});
        } else if (const auto* arrow = std::get_if<mark::Arrow>(&m)) {
            line(arrow->from, arrow->to);
            // The barbs run back from the tip, half a radian to either side of the shaft. Equal
            // ends give angle 0, so the barbs lie as for an arrow pointing right.
            const float theta = std::atan2(arrow->to.y - arrow->from.y, arrow->to.x - arrow->from.x);
            for (float turn : {-0.5f, 0.5f})
                line(arrow->to,
                     {arrow->to.x - head * std::cos(theta + turn), arrow->to.y - head * std::sin(theta + turn)});
        } else if (const auto* stroke = std::get_if<mark::Freehand>(&m)) {
            for (std::size_t i = 1; i < stroke->points.size(); ++i) line(stroke->points[i - 1], stroke->points[i]);
        } else if (const auto* pin_mark = std::get_if<mark::NumberedPin>(&m)) {
            disc(pin_mark->at, pin, mark_red);
            label(pin_mark->at, pin_mark->number);
        }
    }
};

}  // namespace

SurfaceFrame burn_marks(const SurfaceFrame& frame, std::span<const LiveMark> marks) {
    RgbaBuffer buffer = frame_rgba(frame);
    // A 1920 by 1080 picture gives s 6.4, hence r 3.2 and a head of 32.
    const float s = std::clamp(float(std::max(frame.width, frame.height)) / 300.0f, 2.0f, 8.0f);
    Canvas canvas{buffer};
    canvas.r = std::max(s * 0.5f, 0.5f);
    canvas.d = std::max(s / 3.0f, 0.5f);
    canvas.head = 5.0f * s;
    canvas.pin = std::max(4.0f * s, 0.5f);
    canvas.cell = std::max(4.0f * s / 4.0f, 1.0f);
    // Rounded up because label truncates where cells start: cells of 2.5 may start at 0, 2 and 5,
    // and a block of 2 would leave pixel 4 bare.
    canvas.block = int(std::ceil(canvas.cell));
    for (const LiveMark& m : marks) canvas.draw(m);
    const std::uint32_t width = buffer.width, height = buffer.height;
    return rgba_image(width, height, std::move(buffer.pixels));
}

}  // namespace media::annotate
