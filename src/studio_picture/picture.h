#pragma once

// A studio picture in memory: 8-bit straight RGBA, rows packed top to
// bottom. Decoded pictures are shared read-only between the document and
// its background jobs.

#include <cstdint>
#include <memory>
#include <vector>

namespace studio {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    Picture() = default;
    Picture(std::uint32_t width, std::uint32_t height)
        : width(width), height(height), pixels(std::size_t(width) * height * 4) {}

    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (std::size_t(y) * width + x) * 4;
    }
    bool opaque() const;
};

using SharedPicture = std::shared_ptr<const Picture>;

// Lanczos with three lobes, the triangle filter for quick previews, or the
// mean of the covered span (for shrinking only; it enlarges as a triangle).
enum class Filter { Lanczos3, Triangle, Area };
// A separable resample to an exact size; both sides at least 1.
Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, Filter filter);

}  // namespace studio
