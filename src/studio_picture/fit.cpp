/*
 * Encodes a picture under its export settings and, under a size cap, gives up quality, colours and
 * then pixels until the bytes fit. Each round of encode_for_export encodes the current size,
 * through encode_jpeg_under for JPEG, and on a miss resizes the original by a factor estimated
 * from the overshoot. Rounds are limited, and the stop check is asked at the start of each.
 * thin_stroke is separate and only reduces point lists.
 */
#include "studio_picture/fit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "studio_picture/encode.h"

namespace studio {

namespace {

constexpr int most_attempts = 6;
constexpr std::uint8_t jpeg_floor = 30;

// Converting an out-of-range double to an integer is undefined, so both ends are handled first.
// The negated comparison also turns NaN into 0.
std::uint32_t rounded_side(double v) {
    const double r = std::round(v);
    if (!(r > 0)) return 0;
    return r > 4294967295.0 ? 4294967295u : std::uint32_t(r);
}

struct Attempt {
    std::string bytes;
    std::uint8_t quality = 0;
};

// The result may still exceed the budget: if even the floor quality is too large, that encoding is
// returned and the caller compares sizes. A quality already at or below the floor is used as it
// is.
base::Result<Attempt> encode_jpeg_under(const Picture& picture, std::uint8_t quality, std::size_t budget,
                                        const StopCheck& stop) {
    auto first = encode_picture(picture, Format::Jpeg, quality, false);
    if (!first) return base::fail(std::move(first).error());
    if (quality <= jpeg_floor || first->size() <= budget) return Attempt{std::move(*first), quality};
    auto floor = encode_picture(picture, Format::Jpeg, jpeg_floor, false);
    if (!floor) return base::fail(std::move(floor).error());
    if (floor->size() > budget) return Attempt{std::move(*floor), jpeg_floor};
    int low = jpeg_floor, high = quality;
    std::string best = std::move(*floor);
    // low always fits and best holds its bytes; high is always too large. The search ends at a gap
    // of two, so one quality may stay untried. From 30 and 90, with everything up to 68 fitting,
    // it tries 60, 75, 67, 71 and 69 and returns 67.
    while (high - low > 2) {
        if (stop()) return base::fail("stopped");
        const int middle = (low + high) / 2;
        auto bytes = encode_picture(picture, Format::Jpeg, std::uint8_t(middle), false);
        if (!bytes) return base::fail(std::move(bytes).error());
        if (bytes->size() <= budget) {
            low = middle;
            best = std::move(*bytes);
        } else {
            high = middle;
        }
    }
    return Attempt{std::move(best), std::uint8_t(low)};
}

}  // namespace

base::Result<EncodedPicture> encode_for_export(const Picture& picture, const ExportSettings& settings,
                                               const StopCheck& stop) {
    if (!settings.max_kb) {
        auto bytes = encode_picture(picture, settings.format, settings.quality, settings.palette);
        if (!bytes) return base::fail(std::move(bytes).error());
        return EncodedPicture{std::move(*bytes), std::nullopt, picture.width, picture.height};
    }
    const std::size_t budget = std::size_t(*settings.max_kb) * 1024;
    const std::string cap_error =
        fmt::format("it cannot be made {} KB or smaller; allow more, or choose JPEG", *settings.max_kb);
    // Kept across rounds: once a PNG needed the palette, smaller sizes use it from the start.
    bool palette = settings.palette;
    std::optional<Picture> scaled;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= most_attempts) return base::fail(cap_error);
        if (stop()) return base::fail("stopped");
        const Picture& current = scaled ? *scaled : picture;
        Attempt taken{{}, settings.quality};
        if (settings.format == Format::Jpeg) {
            auto jpeg = encode_jpeg_under(current, settings.quality, budget, stop);
            if (!jpeg) return base::fail(std::move(jpeg).error());
            taken = std::move(*jpeg);
        } else {
            auto bytes = encode_picture(current, settings.format, settings.quality, palette);
            if (!bytes) return base::fail(std::move(bytes).error());
            if (settings.format == Format::Png && bytes->size() > budget && !palette) {
                palette = true;
                bytes = encode_picture(current, settings.format, settings.quality, palette);
                if (!bytes) return base::fail(std::move(bytes).error());
            }
            taken.bytes = std::move(*bytes);
        }
        std::vector<std::string> changes;
        if (settings.format == Format::Jpeg && taken.quality != settings.quality)
            changes.push_back(fmt::format("quality {}", taken.quality));
        if (settings.format == Format::Png && palette && !settings.palette) changes.push_back("256 colors");
        if (current.width != picture.width || current.height != picture.height)
            changes.push_back(fmt::format("{} × {}", current.width, current.height));
        if (taken.bytes.size() <= budget) {
            std::optional<std::string> note;
            if (!changes.empty()) note = fmt::format("{}", fmt::join(changes, ", "));
            return EncodedPicture{std::move(taken.bytes), std::move(note), current.width, current.height};
        }
        // Bytes are taken to grow with area, so the sides shrink by the square root, with 0.92 as
        // margin. Four times over budget gives 0.5 × 0.92 = 0.46, so 1000 pixels become 460.
        const double scale = std::clamp(std::sqrt(double(budget) / double(taken.bytes.size())) * 0.92, 0.3, 0.95);
        const std::uint32_t width = rounded_side(current.width * scale);
        const std::uint32_t height = rounded_side(current.height * scale);
        if (width < 16 || height < 16) return base::fail(cap_error);
        // Resizing starts from the original, so resampling losses do not add up, though the factor
        // applies to the current size.
        scaled = resize_picture(picture, width, height, Filter::Lanczos3);
    }
}

std::vector<Point> thin_stroke(std::vector<Point> points) {
    const std::size_t n = points.size();
    if (n <= pen_most_points) return points;
    // Rounds n / 4999 up, so the stride keeps at most 4999 points and leaves room for the last.
    // 5001 points give k = 2 and 2501 kept.
    const std::size_t k = (n + pen_most_points - 2) / (pen_most_points - 1);
    std::vector<Point> kept;
    kept.reserve(pen_most_points);
    for (std::size_t i = 0; i < n; i += k) kept.push_back(points[i]);
    if (!(points.back() == kept.back())) kept.push_back(points.back());
    return kept;
}

}  // namespace studio
