#pragma once

// Turns the device's H.264 access units into BGRA pictures on the CPU.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "devices/h264_units.h"

namespace devices::h264 {

// Rows packed without gaps, four bytes a pixel: B, G, R, A (always 255).
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

struct Plane {
    const std::uint8_t* data = nullptr;
    // Bytes from one row to the next.
    std::size_t stride = 0;
};

// Limited-range (16-235) BT.601 in integers; the chroma planes have half the
// rows and columns, rounded up.
Picture bgra_from_i420(Plane y, Plane u, Plane v, std::uint32_t width, std::uint32_t height);

// One per mirroring run, used on one thread only. It keeps parameter sets and
// reference pictures between calls, so a stream is fed through one decoder.
class Decoder {
public:
    // Fails with "this computer has no H.264 decoder" when libavcodec has none
    // or cannot open it; the run then asks for raw frames.
    static base::Result<Decoder> make();

    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;
    ~Decoder();

    // The newest picture the decoder finished with this access unit, if any.
    // A failure leaves the decoder usable for the next unit.
    base::Result<std::optional<Picture>> decode(const AccessUnit& units);

private:
    struct Codec;
    explicit Decoder(std::unique_ptr<Codec> codec);
    std::unique_ptr<Codec> m_codec;
};

}  // namespace devices::h264
