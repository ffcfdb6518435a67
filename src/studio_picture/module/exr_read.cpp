// OpenEXR pictures through the library's RGBA interface, read from memory.
// The library reports failures by exceptions; none leaves this module.

#include <Iex.h>
#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "studio_picture/exr_module.h"

namespace {

// Reads from the caller's bytes through a view without copying them, so those bytes must outlive
// the stream.
class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(std::string_view bytes) : Imf::IStream("picture"), m_bytes(bytes) {}
    bool read(char c[], int n) override {
        if (n < 0 || m_at + std::uint64_t(n) > m_bytes.size()) throw Iex::InputExc("the file ends early");
        std::memcpy(c, m_bytes.data() + m_at, std::size_t(n));
        m_at += std::uint64_t(n);
        // By the library's convention, false means the last byte has just been consumed, not that
        // the read failed.
        return m_at < m_bytes.size();
    }
    std::uint64_t tellg() override { return m_at; }
    void seekg(std::uint64_t pos) override { m_at = pos; }

private:
    std::string_view m_bytes;
    std::uint64_t m_at = 0;
};

// Linear light to 8-bit display values: clipped at 1, the usual 2.2 gamma.
std::uint8_t display(float v) {
    // NaN and the infinities become 0 before the power is taken. For example, 0.5 gives about
    // 0.73, stored as 186.
    const float clipped = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return std::uint8_t(std::lround(std::pow(clipped, 1 / 2.2f) * 255));
}

}  // namespace

namespace exr = studio::exr_module;

extern "C" __attribute__((visibility("default"))) exr::Outcome quillmarch_read_exr(const char* bytes, std::size_t size,
                                                                                   exr::TakeSize take_size, void* asker,
                                                                                   char* failure,
                                                                                   std::size_t failure_size) {
    try {
        MemoryStream stream(std::string_view(bytes, size));
        Imf::RgbaInputFile file(stream);
        const Imath::Box2i window = file.dataWindow();
        // Widened before subtracting, since the window's ends may lie too far apart for an int;
        // both ends belong to the window, hence the + 1.
        const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
        const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0) return exr::NoPixels;
        // The caller judges the size and supplies the output, width × height × 4 bytes, before the
        // pixel array is allocated; null refuses.
        std::uint8_t* out = take_size(asker, std::uint64_t(width), std::uint64_t(height));
        if (out == nullptr) return exr::Refused;
        Imf::Array2D<Imf::Rgba> pixels(height, width);
        // The library finds pixel (x, y) at base + x + y × width in window coordinates, so the
        // base is moved back. For a window starting at (10, 20) with width 100 it moves by 10 +
        // 2000, and (10, 20) lands on pixels[0][0].
        file.setFrameBuffer(&pixels[0][0] - window.min.x - std::ptrdiff_t(window.min.y) * width, 1, std::size_t(width));
        file.readPixels(window.min.y, window.max.y);
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x) {
                const Imf::Rgba& px = pixels[y][x];
                std::uint8_t* to = out + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                to[0] = display(px.r);
                to[1] = display(px.g);
                to[2] = display(px.b);
                const float a = px.a;
                to[3] = std::uint8_t(std::lround(std::clamp(std::isfinite(a) ? a : 1.0f, 0.0f, 1.0f) * 255));
            }
        return exr::Read;
    } catch (const std::exception& e) {
        // A long message is cut to leave room for the closing zero; with a size of 0 nothing is
        // written.
        if (failure_size > 0) {
            const std::size_t n = std::min(std::strlen(e.what()), failure_size - 1);
            std::memcpy(failure, e.what(), n);
            failure[n] = '\0';
        }
        return exr::Failed;
    }
}
