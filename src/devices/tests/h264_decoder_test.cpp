/*
 * Runs recorded H.264 streams through the decoder and checks the pictures, then tests the colour
 * conversion and the reuse of pixel buffers on their own. A fixture is cut into access units,
 * which go to one decoder in stream order, because it keeps parameter sets from one call to the
 * next. A decode has three outcomes: an error, success without a picture, or success with one, so
 * the tests check the result first and the picture inside it second. Pictures are BGRA with four
 * bytes a pixel.
 */
#include "devices/h264_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/h264_units.h"

using devices::h264::AccessUnit;
using devices::h264::AccessUnits;
using devices::h264::bgra_from_i420;
using devices::h264::Decoder;
using devices::h264::Picture;
using devices::h264::PixelBytes;
namespace pixel_cache = devices::h264::pixel_cache;

namespace {

// Made by ffmpeg from testsrc2 with libx264's baseline profile, Annex B:
// portrait.h264 is 720x1280, two pictures; size_change.h264 is two pictures
// at 160x288 followed by two at 320x176, each part with its own parameter sets.
std::vector<AccessUnit> fixture_units(const std::string& name) {
    // Cuts a whole file into access units. A file that cannot be opened reads as empty and is
    // reported by name; EXPECT is used because ASSERT cannot return from a function that has a
    // value.
    std::ifstream in(std::string(QM_TEST_SOURCE_DIR) + "/tests/video/" + name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(bytes.empty()) << name;
    AccessUnits cutter;
    auto units = cutter.push(bytes);
    // The last unit has no successor to mark its end, so the cutter holds it until finish is
    // called.
    for (auto& unit : cutter.finish()) units.push_back(std::move(unit));
    return units;
}

// Rows follow each other without padding, so the offset is (y * width + x) * 4. The row is widened
// first so that the product is not computed in 32 bits.
std::array<int, 3> bgr_at(const Picture& picture, std::uint32_t x, std::uint32_t y) {
    const auto* p = &picture.bgra[(std::size_t{y} * picture.width + x) * 4];
    return {p[0], p[1], p[2]};
}

// The type is the low five bits of a unit's first byte, which works because the cutter has removed
// the start codes.
int nal_type(const std::string& unit) { return static_cast<unsigned char>(unit[0]) & 0x1f; }

}  // namespace

TEST(H264Decoder, ParameterSetsAloneGiveNothingAndAnIdrGivesTheBars) {
    auto units = fixture_units("portrait.h264");
    ASSERT_EQ(units.size(), 2u);
    auto decoder = Decoder::make();
    ASSERT_TRUE(decoder) << decoder.error().with_causes();

    AccessUnit parameter_sets, idr;
    // Types 7 and 8 are the sequence and picture parameter sets. Everything else in the first
    // access unit goes with the IDR picture.
    for (const auto& unit : units[0])
        (nal_type(unit) == 7 || nal_type(unit) == 8 ? parameter_sets : idr).push_back(unit);
    ASSERT_EQ(parameter_sets.size(), 2u);
    auto nothing = decoder->decode(parameter_sets);
    ASSERT_TRUE(nothing) << nothing.error().with_causes();
    // Success without a picture: parameter sets alone are no error, and neither is an empty access
    // unit.
    EXPECT_FALSE(*nothing);
    EXPECT_FALSE(*decoder->decode({}));

    // Decodes only because the decoder still holds the parameter sets from the earlier call.
    auto picture = decoder->decode(idr);
    ASSERT_TRUE(picture) << picture.error().with_causes();
    ASSERT_TRUE(*picture);
    ASSERT_EQ((*picture)->width, 720u);
    ASSERT_EQ((*picture)->height, 1280u);
    ASSERT_EQ((*picture)->bgra.size(), 720u * 1280 * 4);
    // The six bars, 120 pixels wide, sampled low where nothing crosses them.
    const std::array<std::array<int, 3>, 6> bars = {
        {{0, 0, 255}, {0, 255, 0}, {0, 255, 255}, {255, 0, 0}, {255, 0, 255}, {255, 255, 0}}};
    for (std::uint32_t bar = 0; bar < 6; ++bar) {
        // Samples the middle of each bar, for instance x = 2 * 120 + 60 = 300 for the third. The
        // tolerance below allows for lossy coding and rounding.
        const auto got = bgr_at(**picture, bar * 120 + 60, 1200);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], bars[bar][c], 2) << "bar " << bar << " channel " << c;
    }
    EXPECT_EQ((*picture)->bgra[3], 255);

    auto next = decoder->decode(units[1]);
    ASSERT_TRUE(next && *next);
}

TEST(H264Decoder, FollowsASizeChangeMidStream) {
    auto decoder = Decoder::make();
    ASSERT_TRUE(decoder);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (const auto& unit : fixture_units("size_change.h264")) {
        auto picture = decoder->decode(unit);
        ASSERT_TRUE(picture) << picture.error().with_causes();
        // Units that give no picture are passed over, so the comparison below checks the number
        // and order of pictures as well as their sizes.
        if (*picture) sizes.emplace_back((*picture)->width, (*picture)->height);
    }
    EXPECT_EQ(sizes,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{160, 288}, {160, 288}, {320, 176}, {320, 176}}));
}

TEST(H264Decoder, GarbageFailsAndTheDecoderGoesOn) {
    auto units = fixture_units("portrait.h264");
    auto decoder = Decoder::make();
    ASSERT_TRUE(decoder);
    int failures = 0;
    // By their first bytes these are an IDR slice without parameter sets, then a broken parameter
    // set followed by an ordinary slice. The test asks for at least one failure and does not say
    // which.
    for (const AccessUnit& garbage : {AccessUnit{std::string("\x65\xff\xff\xff\xff\xff\xff", 7)},
                                      AccessUnit{std::string("\x67\xff\xff", 3), std::string("\x41\x9a\x02", 3)}}) {
        if (!decoder->decode(garbage)) ++failures;
    }
    EXPECT_GT(failures, 0);
    // The same decoder must recover here, since this unit brings its own parameter sets and an IDR
    // picture.
    auto picture = decoder->decode(units[0]);
    ASSERT_TRUE(picture) << picture.error().with_causes();
    ASSERT_TRUE(*picture);
    EXPECT_EQ((*picture)->width, 720u);
}

TEST(H264Decoder, ConvertsLimitedRangeBt601) {
    struct Case {
        std::uint8_t y, u, v;
        std::array<int, 3> bgr;
    };
    const std::vector<Case> cases = {
        {16, 128, 128, {0, 0, 0}},
        {235, 128, 128, {255, 255, 255}},
        {255, 128, 128, {255, 255, 255}},
        {0, 128, 128, {0, 0, 0}},
        // Pure red in limited range.
        {81, 90, 240, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        const std::array<std::uint8_t, 1> y{c.y}, u{c.u}, v{c.v};
        // Each plane is a pointer and a stride. For red, c = 65, d = -38 and e = 112: red is
        // (19370 + 45808 + 128) >> 8 = 255, while blue comes to -1 and is clamped to 0.
        const auto picture = bgra_from_i420({y.data(), 1}, {u.data(), 1}, {v.data(), 1}, 1, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(picture.bgra[k], c.bgr[k], 1) << int(c.y) << " " << int(c.u) << " " << int(c.v);
        EXPECT_EQ(picture.bgra[3], 255);
    }

    // Every width, so that the sixteen- and eight-pixel steps and the tail meet
    // extreme values; checked against the arithmetic written out.
    std::uint32_t seed = 12345;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition.
    const auto next = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16); };
    for (std::uint32_t width = 1; width <= 35; ++width) {
        // Two luma rows share one chroma row, and an odd width rounds up: 35 pixels need 18 chroma
        // samples.
        std::vector<std::uint8_t> luma(width * 2), cb((width + 1) / 2), cr((width + 1) / 2);
        for (auto& b : luma) b = next();
        for (auto& b : cb) b = next();
        for (auto& b : cr) b = next();
        // Puts extremes in the first pixel: red reaches 481 before clamping to 255, while blue is
        // (71222 - 66048 + 128) >> 8 = 20.
        luma[0] = 255, cb[0] = 0, cr[0] = 255;
        // With a height of 2 there is a single chroma row, so a chroma stride of 0 is enough.
        const auto picture = bgra_from_i420({luma.data(), width}, {cb.data(), 0}, {cr.data(), 0}, width, 2);
        for (std::uint32_t i = 0; i < width * 2; ++i) {
            const int c = luma[i] - 16, d = cb[(i % width) / 2] - 128, e = cr[(i % width) / 2] - 128;
            const auto limit = [](int v) { return std::clamp(v, 0, 255); };
            const std::array<int, 4> expected = {limit((298 * c + 516 * d + 128) >> 8),
                                                 limit((298 * c - 100 * d - 208 * e + 128) >> 8),
                                                 limit((298 * c + 409 * e + 128) >> 8), 255};
            for (int k = 0; k < 4; ++k) ASSERT_EQ(picture.bgra[i * 4 + k], expected[k]) << width << " " << i;
        }
    }

    // An odd height of 5 with stride 8: the third chroma row serves row 4
    // alone, and columns pair up on the chroma.
    std::array<std::uint8_t, 40> luma{};
    luma.fill(235);
    std::array<std::uint8_t, 12> cb{}, cr{};
    cb.fill(128);
    cr.fill(128);
    // Index 8 is the start of the third chroma row at stride 4.
    cr[8] = 255;  // row 4, columns 0 and 1
    const auto picture = bgra_from_i420({luma.data(), 8}, {cb.data(), 4}, {cr.data(), 4}, 3, 5);
    ASSERT_EQ(picture.bgra.size(), 3u * 5 * 4);
    EXPECT_EQ(bgr_at(picture, 0, 3), (std::array<int, 3>{255, 255, 255}));
    // Only green drops: (298 * 219 - 208 * 127 + 128) >> 8 = 152. Red is clamped and blue does not
    // depend on this plane. Row 3 and column 2 use other samples and stay white.
    EXPECT_EQ(bgr_at(picture, 1, 4), (std::array<int, 3>{255, 152, 255}));
    EXPECT_EQ(bgr_at(picture, 2, 4), (std::array<int, 3>{255, 255, 255}));
}

TEST(H264Decoder, APictureBufferIsReusedForTheNextPictureOfItsSize) {
    // A size no other test makes, so that no earlier block answers.
    const std::size_t picture = 1234 * 1111 * 4;
    const std::uint8_t* first = nullptr;
    {
        // Leaving the scope gives the block up to the cache, where the next buffer of the same
        // size finds it.
        PixelBytes bytes(picture);
        first = bytes.data();
    }
    PixelBytes again(picture);
    // The old pointer is only compared, never read through, since its first owner is gone.
    EXPECT_EQ(again.data(), first);
    // Another size, or a small buffer, is never handed a kept block.
    PixelBytes other(picture + 4);
    EXPECT_NE(other.data(), first);
    EXPECT_EQ(pixel_cache::take(16), nullptr);
    // The refusal leaves the block with its present owner, which still has to release it.
    EXPECT_FALSE(pixel_cache::keep(other.data(), 16));
}
