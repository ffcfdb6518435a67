// OpenEXR pictures through the library's RGBA interface, read from memory.
// The library reports failures by exceptions; none leaves this file.

#include <Iex.h>
#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "studio_picture/raw_formats.h"

namespace studio {

namespace {

class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(std::string_view bytes) : Imf::IStream("picture"), m_bytes(bytes) {}
    bool read(char c[], int n) override {
        if (n < 0 || m_at + std::uint64_t(n) > m_bytes.size()) throw Iex::InputExc("the file ends early");
        std::memcpy(c, m_bytes.data() + m_at, std::size_t(n));
        m_at += std::uint64_t(n);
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
    const float clipped = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return std::uint8_t(std::lround(std::pow(clipped, 1 / 2.2f) * 255));
}

}  // namespace

base::Result<RawPicture> read_exr(std::string_view bytes, const SizeCheck& check) {
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream);
        const Imath::Box2i window = file.dataWindow();
        const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
        const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0)
            return base::fail(base::Error("this picture's format cannot be edited")
                                  .with_cause(base::Error("the OpenEXR picture has no pixels")));
        if (auto ok = check(std::uint64_t(width), std::uint64_t(height)); !ok) return base::fail(std::move(ok).error());
        Imf::Array2D<Imf::Rgba> pixels(height, width);
        file.setFrameBuffer(&pixels[0][0] - window.min.x - std::ptrdiff_t(window.min.y) * width, 1, std::size_t(width));
        file.readPixels(window.min.y, window.max.y);
        RawPicture out{Picture(std::uint32_t(width), std::uint32_t(height)), true};
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x) {
                const Imf::Rgba& px = pixels[y][x];
                std::uint8_t* to = out.picture.at(std::uint32_t(x), std::uint32_t(y));
                to[0] = display(px.r);
                to[1] = display(px.g);
                to[2] = display(px.b);
                const float a = px.a;
                to[3] = std::uint8_t(std::lround(std::clamp(std::isfinite(a) ? a : 1.0f, 0.0f, 1.0f) * 255));
            }
        return out;
    } catch (const std::exception& e) {
        return base::fail(base::Error("could not read the picture").with_cause(base::Error(e.what())));
    }
}

}  // namespace studio
