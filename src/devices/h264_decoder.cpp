#include "devices/h264_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "av/load.h"
#include "base/log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace devices::h264 {

namespace {

constexpr std::string_view log_target = "qm_devices::screen";
constexpr std::size_t held_limit = 1 << 20;

std::string av_error_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

// libavcodec reports damaged units on stderr by default; they belong in our
// log, and only when asked for, since a damaged stream is an ordinary event.
void route_library_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback([](void*, int level, const char* format, va_list arguments) {
            if (level > AV_LOG_WARNING) return;
            std::array<char, 512> line{};
            std::vsnprintf(line.data(), line.size(), format, arguments);
            std::string_view text = line.data();
            while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            QM_LOG_TO(log_target, base::log::Level::Debug, "libavcodec: {}", text);
        });
    });
}

std::uint8_t limit(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// A pixel is written as one little-endian word: B, G, R, A in memory.
static_assert(std::endian::native == std::endian::little);

#if defined(__x86_64__) && defined(__GNUC__)
#define QM_AVX2_ROWS 1
// One colour of sixteen pixels: the products of the pairs, the rest added,
// and the result narrowed with saturation. Unpacking and packing both stay
// inside each 128-bit lane, so the pixels come out in order.
__attribute__((target("avx2"))) inline __m256i channel_avx2(__m256i first, __m256i second, __m256i factors,
                                                            __m256i add_lo, __m256i add_hi) {
    const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), factors), add_lo);
    const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), factors), add_hi);
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 8), _mm256_srai_epi32(hi, 8));
}

// Sixteen pixels a step where the processor has AVX2, chosen at run time:
// the same arithmetic as below, in lanes twice as wide. Returns how many
// pixels it did.
__attribute__((target("avx2"))) std::uint32_t convert_row_avx2(const std::uint8_t* luma, const std::uint8_t* cb,
                                                               const std::uint8_t* cr, std::uint32_t* out,
                                                               std::uint32_t width) {
    const __m256i y_offset = _mm256_set1_epi16(16);
    const __m256i uv_offset = _mm256_set1_epi16(128);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i rounding = _mm256_set1_epi32(128);
    const __m256i b_factors = _mm256_set1_epi32(298 | (516 << 16));
    const __m256i g_factors = _mm256_set1_epi32(298 | (-100 << 16));
    const __m256i g_v_factors = _mm256_set1_epi32((-208 & 0xffff) | (128 << 16));
    const __m256i r_factors = _mm256_set1_epi32(298 | (409 << 16));
    const __m256i opaque = _mm256_set1_epi16(255);
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i c = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x))), y_offset);
        const __m128i cb8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
        const __m128i cr8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
        // Each chroma sample serves two pixels side by side.
        const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cb8, cb8)), uv_offset);
        const __m256i e = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cr8, cr8)), uv_offset);
        const __m256i g_v_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(e, one), g_v_factors);
        const __m256i g_v_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(e, one), g_v_factors);
        const __m256i b = channel_avx2(c, d, b_factors, rounding, rounding);
        const __m256i g = channel_avx2(c, d, g_factors, g_v_lo, g_v_hi);
        const __m256i r = channel_avx2(c, e, r_factors, rounding, rounding);
        const __m256i bg = _mm256_packus_epi16(b, g);
        const __m256i ra = _mm256_packus_epi16(r, opaque);
        const __m256i bg_pairs = _mm256_unpacklo_epi8(bg, _mm256_unpackhi_epi64(bg, bg));
        const __m256i ra_pairs = _mm256_unpacklo_epi8(ra, _mm256_unpackhi_epi64(ra, ra));
        const __m256i first = _mm256_unpacklo_epi16(bg_pairs, ra_pairs);
        const __m256i second = _mm256_unpackhi_epi16(bg_pairs, ra_pairs);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8), _mm256_permute2x128_si256(first, second, 0x31));
    }
    return x;
}
#endif

// Eight pixels at a time where the processor has SSE2; the same integer
// arithmetic, so pictures do not depend on the machine.
void convert_row(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, std::uint32_t* out,
                 std::uint32_t width) {
    std::uint32_t x = 0;
#if defined(QM_AVX2_ROWS)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) x = convert_row_avx2(luma, cb, cr, out, width);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i y_offset = _mm_set1_epi16(16);
    const __m128i uv_offset = _mm_set1_epi16(128);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i rounding = _mm_set1_epi32(128);
    const __m128i b_factors = _mm_setr_epi16(298, 516, 298, 516, 298, 516, 298, 516);
    const __m128i g_factors = _mm_setr_epi16(298, -100, 298, -100, 298, -100, 298, -100);
    const __m128i g_v_factors = _mm_setr_epi16(-208, 128, -208, 128, -208, 128, -208, 128);
    const __m128i r_factors = _mm_setr_epi16(298, 409, 298, 409, 298, 409, 298, 409);
    const __m128i opaque = _mm_set1_epi16(255);
    for (; x + 8 <= width; x += 8) {
        const __m128i c = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + x)), zero), y_offset);
        std::int32_t cb4, cr4;
        std::memcpy(&cb4, cb + x / 2, 4);
        std::memcpy(&cr4, cr + x / 2, 4);
        __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(cb4), zero), uv_offset);
        __m128i e = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(cr4), zero), uv_offset);
        d = _mm_unpacklo_epi16(d, d);
        e = _mm_unpacklo_epi16(e, e);
        const auto channel = [&](__m128i first, __m128i second, __m128i factors, bool with_g_v) {
            __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(first, second), factors);
            __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(first, second), factors);
            if (with_g_v) {
                // -208·E and the rounding 128 (as 128·1) in one more pass.
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(e, one), g_v_factors));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(e, one), g_v_factors));
            } else {
                lo = _mm_add_epi32(lo, rounding);
                hi = _mm_add_epi32(hi, rounding);
            }
            return _mm_packs_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8));
        };
        const __m128i b = channel(c, d, b_factors, false);
        const __m128i g = channel(c, d, g_factors, true);
        const __m128i r = channel(c, e, r_factors, false);
        // Saturating packs limit each value to 0..255.
        const __m128i bg = _mm_packus_epi16(b, g);
        const __m128i ra = _mm_packus_epi16(r, opaque);
        const __m128i bg_pairs = _mm_unpacklo_epi8(bg, _mm_unpackhi_epi64(bg, bg));
        const __m128i ra_pairs = _mm_unpacklo_epi8(ra, _mm_unpackhi_epi64(ra, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(bg_pairs, ra_pairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(bg_pairs, ra_pairs));
    }
#endif
    for (; x < width; ++x) {
        const int c = 298 * (luma[x] - 16) + 128;
        const int d = cb[x / 2] - 128;
        const int e = cr[x / 2] - 128;
        out[x] = std::uint32_t{limit((c + 516 * d) >> 8)} | std::uint32_t{limit((c - 100 * d - 208 * e) >> 8)} << 8 |
                 std::uint32_t{limit((c + 409 * e) >> 8)} << 16 | 0xff000000u;
    }
}

}  // namespace

namespace pixel_cache {

namespace {

// Smaller buffers are cheap to make; three covers the picture being made,
// the one waiting for the screen and the one shown.
constexpr std::size_t smallest = std::size_t{1} << 20;
constexpr std::size_t slots = 3;

struct Cache {
    std::mutex mutex;
    std::array<std::pair<void*, std::size_t>, slots> kept{};
};

Cache& cache() {
    // Never destroyed: pictures may be freed by threads still ending at exit.
    static Cache* const one = new Cache;
    return *one;
}

}  // namespace

void* take(std::size_t bytes) {
    if (bytes < smallest) return nullptr;
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    for (auto& [block, size] : c.kept) {
        if (block && size == bytes) return std::exchange(block, nullptr);
    }
    return nullptr;
}

bool keep(void* block, std::size_t bytes) {
    if (bytes < smallest || block == nullptr) return false;
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    for (auto& [held, size] : c.kept) {
        if (held) continue;
        held = block;
        size = bytes;
        return true;
    }
    return false;
}

}  // namespace pixel_cache

Picture bgra_from_i420(Plane y, Plane u, Plane v, std::uint32_t width, std::uint32_t height) {
    Picture picture{width, height, PixelBytes(std::size_t{width} * height * 4)};
    auto* out = reinterpret_cast<std::uint32_t*>(picture.bgra.data());
    for (std::uint32_t row = 0; row < height; ++row) {
        convert_row(y.data + row * y.stride, u.data + (row / 2) * u.stride, v.data + (row / 2) * v.stride, out, width);
        out += width;
    }
    return picture;
}

struct Decoder::Codec {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* newest = nullptr;
    // The Annex B bytes of one access unit, kept to reuse its allocation.
    std::string annex_b;
    // Parameter sets and other units that came without a slice: libavcodec
    // refuses a packet with no picture in it, so they go in front of the
    // next one.
    std::string held;

    ~Codec() {
        av_frame_free(&newest);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    // Everything finished so far, converting only the newest: a slow screen
    // must never fall behind the device.
    base::Result<std::optional<Picture>> drain() {
        bool got = false;
        while (true) {
            const int received = avcodec_receive_frame(context, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
            if (received < 0) {
                av_frame_unref(newest);
                return base::fail(failure(received));
            }
            av_frame_unref(newest);
            av_frame_move_ref(newest, frame);
            got = true;
        }
        if (!got) return std::optional<Picture>{};
        if (newest->format != AV_PIX_FMT_YUV420P && newest->format != AV_PIX_FMT_YUVJ420P) {
            av_frame_unref(newest);
            return base::fail("the decoder's picture is not in the I420 layout");
        }
        auto picture =
            bgra_from_i420({newest->data[0], static_cast<std::size_t>(newest->linesize[0])},
                           {newest->data[1], static_cast<std::size_t>(newest->linesize[1])},
                           {newest->data[2], static_cast<std::size_t>(newest->linesize[2])},
                           static_cast<std::uint32_t>(newest->width), static_cast<std::uint32_t>(newest->height));
        av_frame_unref(newest);
        return std::optional<Picture>(std::move(picture));
    }

    static base::Error failure(int code) { return base::Error("decoding the video: " + av_error_text(code)); }
};

Decoder::Decoder(std::unique_ptr<Codec> codec) : m_codec(std::move(codec)) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

base::Result<Decoder> Decoder::make() {
    if (auto loaded = av::load(); !loaded)
        return base::fail(std::move(loaded).error().context("this computer has no H.264 decoder"));
    route_library_log();
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (h264 == nullptr) return base::fail("this computer has no H.264 decoder");
    auto codec = std::make_unique<Codec>();
    codec->context = avcodec_alloc_context3(h264);
    codec->packet = av_packet_alloc();
    codec->frame = av_frame_alloc();
    codec->newest = av_frame_alloc();
    if (codec->context == nullptr || codec->packet == nullptr || codec->frame == nullptr || codec->newest == nullptr)
        return base::fail("this computer has no H.264 decoder");
    // Each packet is a whole access unit: without this the decoder holds
    // pictures back for reordering that a device's stream never needs.
    codec->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Frame threads would each hold one more picture back.
    codec->context->thread_count = 1;
    if (const int opened = avcodec_open2(codec->context, h264, nullptr); opened < 0)
        return base::fail(base::Error(av_error_text(opened)).context("this computer has no H.264 decoder"));
    return Decoder(std::move(codec));
}

base::Result<std::optional<Picture>> Decoder::decode(const AccessUnit& units) {
    if (units.empty()) return std::optional<Picture>{};
    const bool has_slice = std::ranges::any_of(units, [](const NalUnit& unit) {
        const auto type = unit.empty() ? 0 : static_cast<unsigned char>(unit[0]) & 0x1f;
        return type >= 1 && type <= 5;
    });
    std::string& bytes = has_slice ? m_codec->annex_b : m_codec->held;
    if (has_slice) bytes.assign(m_codec->held);
    for (const auto& unit : units) {
        bytes.append("\0\0\0\1", 4);
        bytes.append(unit);
    }
    if (!has_slice) {
        // A stream of slice-less units must not grow without end.
        if (bytes.size() > held_limit) bytes.clear();
        return std::optional<Picture>{};
    }
    m_codec->held.clear();
    AVPacket* packet = m_codec->packet;
    packet->data = reinterpret_cast<std::uint8_t*>(bytes.data());
    packet->size = static_cast<int>(bytes.size());
    int sent = avcodec_send_packet(m_codec->context, packet);
    std::optional<Picture> earlier;
    if (sent == AVERROR(EAGAIN)) {
        // The decoder is full: take what it finished and offer the unit once
        // more.
        auto drained = m_codec->drain();
        if (!drained) return base::fail(std::move(drained).error());
        earlier = std::move(*drained);
        sent = avcodec_send_packet(m_codec->context, packet);
    }
    packet->data = nullptr;
    packet->size = 0;
    if (sent < 0) return base::fail(Codec::failure(sent));
    auto drained = m_codec->drain();
    if (!drained) return drained;
    if (*drained) return drained;
    return earlier;
}

}  // namespace devices::h264
