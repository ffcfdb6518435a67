#pragma once

// Turns the device's H.264 access units into BGRA pictures on the CPU.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "devices/h264_units.h"

namespace devices::h264 {

namespace pixel_cache {
// A few freed picture buffers wait here for the next picture of their size:
// a fresh buffer of a few megabytes costs the kernel a page fault per page,
// which at 30 pictures a second weighs as much as the decoding.
// `take` gives a kept block of exactly `bytes`, or null; `keep` is false
// when the block is not taken in (too small, or the cache is full).
void* take(std::size_t bytes);
bool keep(void* block, std::size_t bytes);
}  // namespace pixel_cache

// New bytes are left unset, since every picture's buffer is written whole
// right after it is made; large buffers go through the cache above.
template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* kept = pixel_cache::take(n * sizeof(T))) return static_cast<T*>(kept);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (!pixel_cache::keep(block, n * sizeof(T))) std::allocator<T>().deallocate(block, n);
    }
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const PixelAllocator&, const PixelAllocator&) = default;
};
// A size alone gives unset bytes; give a value where they must be cleared.
using PixelBytes = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Rows packed without gaps, four bytes a pixel: B, G, R, A (always 255).
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBytes bgra;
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
