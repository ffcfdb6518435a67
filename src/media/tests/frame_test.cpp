/*
 * Takes frames from raw pixels, through fitting and byte order changes, to PNG and back. Pictures
 * are held as BGRA, so the RGBA constructors and frame_rgba swap channels while bgra_image keeps
 * its bytes. A frame's width and height are fields apart from its picture, and several tests check
 * that the two agree or what happens when they don't. The PNG test also runs pngcheck, an outside
 * program.
 */
#include "media/frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include <QBuffer>

#include "media/tests/outside_tools.h"
#include "media/tests/png_chunks.h"
#include "test_support/temp_dir.h"

namespace media {
namespace {

std::vector<std::uint8_t> bytes_of(const SurfaceFrame& f) {
    auto b = f.picture->bytes();
    return {b.begin(), b.end()};
}

// Qt writes this PNG, not encode_frame, so the decoder is tested on a file from another encoder.
std::vector<std::uint8_t> png_of(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {data.begin(), data.end()};
}

TEST(Frame, raw_buffers_keep_their_bytes_or_become_one_transparent_pixel) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::size_t bytes;
        std::uint32_t want_width, want_height;
        std::size_t want_bytes;
    };
    const Case cases[] = {
        {"exact", 2, 2, 16, 2, 2, 16},
        {"short", 2, 2, 15, 1, 1, 4},
        {"longer keeps every byte", 2, 2, 20, 2, 2, 20},
        {"no width", 0, 5, 0, 0, 5, 0},
        {"overflowing size", 0xffffffffu, 0xffffffffu, 4, 1, 1, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels(c.bytes);
        // Counting from 1 keeps the bytes from being zero, so kept pixels can't be mistaken for
        // the transparent one.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i + 1);
        const SurfaceFrame f = bgra_image(c.width, c.height, pixels);
        EXPECT_EQ(f.width, c.want_width) << c.name;
        EXPECT_EQ(f.height, c.want_height) << c.name;
        EXPECT_EQ(f.picture->bytes().size(), c.want_bytes) << c.name;
        // True just for the rows where the buffer was replaced: the result is one pixel wide
        // though more was asked for.
        if (c.want_width == 1 && c.width != 1) {
            EXPECT_EQ(bytes_of(f), std::vector<std::uint8_t>(4, 0)) << c.name;
        } else if (c.bytes > 0) {
            EXPECT_EQ(bytes_of(f), pixels) << c.name;
        }
    }
    // A frame without width can be built, as the table shows; it is encoding that refuses it.
    EXPECT_FALSE(encode_frame(bgra_image(0, 5, {})));
}

TEST(Frame, every_picture_has_a_new_identity_and_a_fitting_frame_keeps_its_own) {
    const SurfaceFrame a = bgra_image(1, 1, {1, 2, 3, 4});
    const SurfaceFrame b = bgra_image(1, 1, {1, 2, 3, 4});
    EXPECT_NE(a.id(), b.id());
    const SurfaceFrame big = bgra_image(800, 600, std::vector<std::uint8_t>(800 * 600 * 4, 7));
    EXPECT_EQ(fit_frame(big, 1280).id(), big.id());
}

TEST(Frame, byte_order_swaps_both_ways) {
    const SurfaceFrame f = rgba_image(1, 1, {10, 20, 30, 40});
    // Red 10 and blue 30 change places; green and alpha stay where they are.
    EXPECT_EQ(bytes_of(f), (std::vector<std::uint8_t>{30, 20, 10, 40}));
    EXPECT_EQ(frame_rgba(f).pixels, (std::vector<std::uint8_t>{10, 20, 30, 40}));
    const std::vector<std::uint8_t> borrowed{10, 20, 30, 40};
    EXPECT_EQ(bytes_of(rgba_slice_image(1, 1, borrowed)), (std::vector<std::uint8_t>{30, 20, 10, 40}));
    // The caller's buffer must be unchanged: the swap is done in the frame's own copy.
    EXPECT_EQ(borrowed[0], 10);
}

TEST(Frame, fitting_scales_the_longer_side_down_and_never_below_one_pixel) {
    struct Case {
        std::uint32_t w, h, max, want_w, want_h;
    };
    // 1080 x 2400 at 720 is scaled by 0.3, giving 324 x 720. For 3000 x 1 the height would be 0.43
    // and is held at 1.
    for (const Case c : {Case{3000, 1, 1280, 1280, 1}, Case{1080, 2400, 720, 324, 720},
                         Case{1920, 1080, 1280, 1280, 720}, Case{800, 600, 1280, 800, 600}}) {
        const SurfaceFrame f = bgra_image(c.w, c.h, std::vector<std::uint8_t>(std::size_t(c.w) * c.h * 4, 200));
        const SurfaceFrame fitted = fit_frame(f, c.max);
        EXPECT_EQ(fitted.width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(fitted.height, c.want_h) << c.w << "x" << c.h;
        EXPECT_EQ(fitted.picture->image.size(), QSize(int(c.want_w), int(c.want_h)));
    }
}

TEST(Frame, decoding_reads_raster_pictures_and_refuses_text_and_vector_data) {
    QImage grey(1, 1, QImage::Format_Grayscale8);
    grey.fill(128);
    auto decoded = decode_image(png_of(grey));
    ASSERT_TRUE(decoded) << decoded.error().with_causes();
    // A grey value goes to all three colour channels, and a picture without alpha becomes opaque.
    EXPECT_EQ(bytes_of(*decoded), (std::vector<std::uint8_t>{128, 128, 128, 255}));

    const std::string text = "just some words, no picture";
    auto failed = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "decoding image");

    // The drawing refers to a local file; because vector data is refused, decoding yields no
    // picture from it.
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                            R"(<image href="file:///etc/hostname" width="4" height="4"/></svg>)";
    EXPECT_FALSE(decode_image(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size())));
}

TEST(Frame, png_files_hold_only_header_data_and_end_and_decode_to_the_same_pixels) {
    const SurfaceFrame one = rgba_image(1, 1, {1, 2, 3, 4});
    auto png = encode_frame(one);
    ASSERT_TRUE(png);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // IHDR's 13 data bytes come after the signature's 8, a length of 4 and a type of 4, hence the
    // range from 16 to 29 below.
    ASSERT_TRUE(std::equal(std::begin(signature), std::end(signature), png->begin()));
    // IHDR: width 1, height 1, depth 8, colour type 6, interlace 0.
    EXPECT_EQ(std::vector<std::uint8_t>(png->begin() + 16, png->begin() + 29),
              (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(testing::png_chunks(*png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    // The fixed seed gives the same noise on each run. Alpha is random too, so a round trip
    // through premultiplied colours would lose bits and fail the comparison.
    std::mt19937 random(7);
    std::vector<std::uint8_t> pixels(37 * 23 * 4);
    for (auto& p : pixels) p = std::uint8_t(random());
    const SurfaceFrame noisy = rgba_image(37, 23, pixels);
    auto encoded = encode_frame(noisy);
    ASSERT_TRUE(encoded);
    // Checked by membership rather than as an exact list, since the data may be split over several
    // IDAT chunks.
    for (const auto& chunk : testing::png_chunks(*encoded))
        EXPECT_TRUE(chunk == "IHDR" || chunk == "IDAT" || chunk == "IEND");
    auto back = decode_image(*encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(bytes_of(*back), bytes_of(noisy));

    qm_test::TempDir temp;
    const auto file = temp.path() / "noisy.png";
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before pngcheck reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded->data()), std::streamsize(encoded->size()));
    const auto checked = testing::run_tool("pngcheck -v '" + file.string() + "'");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_NE(checked.output.find("chunk IHDR"), std::string::npos) << checked.output;
    EXPECT_EQ(checked.output.find("pHYs"), std::string::npos) << checked.output;
}

TEST(Frame, a_frame_whose_buffer_misses_its_size_encodes_its_stand_in_pixel) {
    SurfaceFrame broken = bgra_image(1, 1, {0, 0, 0, 0});
    // The fields now disagree with the picture. An encoder that went by them would want 100 * 100
    // * 4 = 40000 bytes where there are 4.
    broken.width = 100;
    broken.height = 100;
    auto png = encode_frame(broken);
    ASSERT_TRUE(png);
    auto back = decode_image(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1u);
    EXPECT_EQ(back->height, 1u);
}

}  // namespace
}  // namespace media
