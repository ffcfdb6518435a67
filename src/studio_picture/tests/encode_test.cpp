/*
 * Tests the encoders by reading their output back, through Qt or ffprobe, and by looking at single
 * header bytes where a decoder would hide the layout. Small computed pictures give known pixel
 * values, so expected colours can be worked out by hand. Later tests cover exports under a size
 * cap, which give up quality, colours or size in turn, and the thinning of pen strokes.
 */
#include "studio_picture/encode.h"

#include <gtest/gtest.h>

#include <fstream>

#include <QBuffer>
#include <QImage>

#include "media/tests/outside_tools.h"
#include "media/tests/png_chunks.h"
#include "studio_picture/fit.h"
#include "test_support/temp_dir.h"

namespace studio {
namespace {

// A ramp of colours; one pixel of alpha 254 unless `opaque`.
Picture fixture(std::uint32_t width, std::uint32_t height, bool opaque) {
    Picture p(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = p.at(x, y);
            px[0] = std::uint8_t(x * 7);
            px[1] = std::uint8_t(y * 13);
            px[2] = std::uint8_t((x + y) * 5);
            px[3] = 255;
        }
    if (!opaque) p.at(3, 2)[3] = 254;
    return p;
}

// Bytes Qt cannot read give a null image, which callers check for.
QImage read_back(const std::string& bytes) {
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    return image;
}

std::vector<std::uint8_t> as_vector(const std::string& s) { return {s.begin(), s.end()}; }

// Reads `n` bytes, at most 4, lowest first: 10 03 in hex gives 0x0310. The cast keeps bytes of
// 0x80 and above from being sign-extended.
std::uint32_t le(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

TEST(PictureEncoder, every_format_reads_back_at_its_size) {
    const Picture picture = fixture(33, 17, false);
    for (Format format : {Format::Png, Format::Jpeg, Format::Webp, Format::Bmp, Format::Tiff}) {
        SCOPED_TRACE(int(format));
        auto bytes = encode_picture(picture, format, 85, false);
        ASSERT_TRUE(bytes) << bytes.error().with_causes();
        const QImage image = read_back(*bytes);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), 33);
        EXPECT_EQ(image.height(), 17);
        // These three must keep colours exactly, WebP at quality 85 included. JPEG is lossy and is
        // checked for its size alone.
        if (format == Format::Png || format == Format::Webp || format == Format::Tiff) {
            EXPECT_TRUE(image.hasAlphaChannel());
            EXPECT_EQ(qAlpha(image.pixel(3, 2)), 254);
            // The OR sets alpha to 255, as `qRgb` does, so that only the colours are compared.
            EXPECT_EQ(image.pixel(10, 5) | 0xff000000u, qRgb(70, 65, 75));
        }
        if (format == Format::Bmp) {
            EXPECT_EQ(image.pixel(10, 5), qRgb(70, 65, 75));
        }
    }

    auto gif = encode_picture(picture, Format::Gif, 85, false);
    ASSERT_TRUE(gif);
    qm_test::TempDir dir;
    const auto path = dir.path() / "out.gif";
    std::ofstream(path, std::ios::binary) << *gif;
    const auto probe = media::testing::run_tool(
        "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + path.string() + "'");
    // 127 is the shell's exit code for a command it cannot find.
    if (probe.exit_code == 127) GTEST_SKIP() << "ffprobe is not installed: " << probe.output;
    EXPECT_EQ(probe.output, "gif,33,17\n");
    EXPECT_EQ(gif->substr(0, 6), "GIF89a");
}

TEST(PictureEncoder, png_and_tiff_layouts_follow_the_alpha) {
    const Picture opaque = fixture(33, 17, true), partial = fixture(33, 17, false);
    // Byte 25 is the PNG colour type: 8 bytes of signature, 8 of chunk length and name, 4 each for
    // width and height, 1 for the bit depth. 2 is RGB, 6 is RGB with alpha, 3 is a palette.
    auto colour_type = [](const std::string& png) { return int(static_cast<unsigned char>(png[25])); };
    EXPECT_EQ(colour_type(*encode_picture(opaque, Format::Png, 85, false)), 2);
    EXPECT_EQ(colour_type(*encode_picture(partial, Format::Png, 85, false)), 6);

    const auto chunks = [](const std::string& png) { return media::testing::png_chunks(as_vector(png)); };
    const std::string palette_opaque = *encode_picture(opaque, Format::Png, 85, true);
    const std::string palette_partial = *encode_picture(partial, Format::Png, 85, true);
    EXPECT_EQ(colour_type(palette_opaque), 3);
    EXPECT_EQ(chunks(palette_opaque), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(chunks(palette_partial), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    // A 256-entry palette: 768 bytes of PLTE right after the header.
    EXPECT_EQ(palette_opaque.substr(37, 4), "PLTE");
    // The header chunk ends at byte 33, so the next length takes bytes 33 to 36; its low two bytes
    // are enough for 768 = 256 * 3.
    EXPECT_EQ(static_cast<unsigned char>(palette_opaque[35]) << 8 | static_cast<unsigned char>(palette_opaque[36]),
              768);

    const std::string tiff = *encode_picture(opaque, Format::Tiff, 85, false);
    const QImage back = read_back(tiff);
    EXPECT_TRUE(back.hasAlphaChannel());
    // SamplesPerPixel (277) holds 4 even for an opaque picture.
    const std::uint32_t directory = le(tiff, 4, 4);
    bool found = false;
    for (std::uint32_t i = 0; i < le(tiff, directory, 2); ++i) {
        const std::size_t entry = directory + 2 + i * 12;
        if (le(tiff, entry, 2) == 277) {
            found = true;
            EXPECT_EQ(le(tiff, entry + 8, 2), 4u);
        }
    }
    // Without this the test would pass if the tag were missing, since the loop would compare
    // nothing.
    EXPECT_TRUE(found);
}

TEST(PictureEncoder, jpeg_keeps_full_chroma_and_flattens_over_white) {
    Picture picture(16, 16);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) picture.pixels[i + 3] = 0;
    // Quality 0 and a reduced palette are the harshest settings, and the chroma must still be
    // whole.
    const std::string jpeg = *encode_picture(picture, Format::Jpeg, 0, true);
    const std::size_t sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    ASSERT_EQ(jpeg[sof + 9], 3);
    // From the FF C0 marker, the component count is 9 bytes in and each component takes 3 bytes
    // from byte 10, its sampling second. 0x11 means one by one, so no channel is stored at a lower
    // resolution.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(int(jpeg[sof + 11 + c * 3]), 0x11) << c;
    EXPECT_GE(qRed(read_back(jpeg).pixel(5, 5)), 250);

    Picture half(1, 1);
    const std::uint8_t red[4] = {255, 0, 0, 128};
    std::copy(red, red + 4, half.pixels.begin());
    // Over white, green and blue become 255 * (255 - 128) / 255 = 127, while red stays 255.
    EXPECT_EQ(flatten_to_rgb(half).pixels, (std::vector<std::uint8_t>{255, 127, 127}));
}

TEST(PictureEncoder, icons_keep_the_sizes_that_fit) {
    struct Case {
        std::uint32_t width, height;
        std::vector<std::uint32_t> edges;
    };
    const Case cases[] = {
        {100, 60, {16, 24, 32, 48, 64}},
        {300, 300, {16, 24, 32, 48, 64, 128, 0}},
        {10, 10, {10}},
    };
    for (const Case& c : cases) {
        const std::string ico = *encode_picture(fixture(c.width, c.height, true), Format::Ico, 85, false);
        // The count of images is at byte 4; the entries follow from byte 6, 16 bytes each, with
        // the width first.
        ASSERT_EQ(le(ico, 4, 2), c.edges.size());
        for (std::size_t i = 0; i < c.edges.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(ico[6 + i * 16]), c.edges[i]) << c.width << " #" << i;
        EXPECT_FALSE(read_back(ico).isNull());
    }
    const std::uint32_t small_set[] = {16, 32, 48};
    const std::string favicon = *encode_ico(fixture(20, 20, true), small_set);
    // Of 16, 32 and 48 only 16 fits in a 20 pixel picture; nothing is enlarged to fill the set.
    EXPECT_EQ(le(favicon, 4, 2), 1u);

    // The picture sits in the middle of its transparent square.
    const Picture square = square_canvas(fixture(100, 60, true));
    // A 100 by 60 picture leaves 40 rows over, 20 above and 20 below, so it covers rows 20 to 79.
    EXPECT_EQ(square.at(0, 19)[3], 0);
    EXPECT_EQ(square.at(0, 20)[3], 255);
    EXPECT_EQ(square.at(0, 80)[3], 0);
}

// A photo-like picture that JPEG cannot squeeze much without giving up.
Picture noisy(std::uint32_t side) {
    Picture p(side, side);
    std::uint32_t seed = 7;
    for (auto& b : p.pixels) {
        // A fixed seed gives the same noise on every run. The higher bits are taken because the
        // low bits of such a generator repeat quickly.
        seed = seed * 1103515245 + 12345;
        b = std::uint8_t(seed >> 16);
    }
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    return p;
}

TEST(SizeCap, fitting_gives_up_quality_then_colours_then_size) {
    const auto never = [] { return false; };
    const Picture photo = noisy(128);
    const std::size_t at_90 = encode_picture(photo, Format::Jpeg, 90, false)->size();
    const std::size_t at_30 = encode_picture(photo, Format::Jpeg, 30, false)->size();
    // The cap, in whole KB, lies midway between the sizes at quality 90 and 30: 90 is too big, and
    // a lower quality fits without making the picture smaller, hence the width of 128 below.
    ExportSettings jpeg{Format::Jpeg, 90, std::uint32_t((at_30 + at_90) / 2 / 1024), false};
    auto fitted = encode_for_export(photo, jpeg, never);
    ASSERT_TRUE(fitted) << fitted.error().with_causes();
    ASSERT_TRUE(fitted->note);
    EXPECT_TRUE(fitted->note->starts_with("quality ")) << *fitted->note;
    EXPECT_EQ(fitted->width, 128u);

    // Few colours scattered: the palette PNG fits where the full-colour one
    // does not.
    Picture banded(256, 256);
    std::uint32_t seed = 3;
    for (std::size_t i = 0; i < banded.pixels.size(); i += 4) {
        seed = seed * 1103515245 + 12345;
        const std::uint32_t colour = (seed >> 16) % 200;
        // Each channel wraps to a byte, but 37 is odd and `colour` stays below 200, so the reds
        // all differ. The 200 colours at most fit in a palette of 256.
        banded.pixels[i] = std::uint8_t(colour * 37);
        banded.pixels[i + 1] = std::uint8_t(colour * 91);
        banded.pixels[i + 2] = std::uint8_t(colour * 53);
        banded.pixels[i + 3] = 255;
    }
    const std::size_t quantised = encode_picture(banded, Format::Png, 85, true)->size();
    ASSERT_LT(quantised, encode_picture(banded, Format::Png, 85, false)->size());
    // Rounded up to the next KB, so the palette version is sure to fit.
    ExportSettings png{Format::Png, 85, std::uint32_t(quantised / 1024 + 1), false};
    fitted = encode_for_export(banded, png, never);
    ASSERT_TRUE(fitted) << fitted.error().with_causes();
    EXPECT_EQ(fitted->note, "256 colors");

    ExportSettings tiny{Format::Png, 85, 1, false};
    auto refused = encode_for_export(noisy(100), tiny, never);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "it cannot be made 1 KB or smaller; allow more, or choose JPEG");

    int asked = 0;
    // Says no the first time and yes from the second, so the export must ask again between its
    // tries and give up when told to. The capped JPEG needs more than one try.
    refused = encode_for_export(photo, jpeg, [&] { return ++asked > 1; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "stopped");

    ExportSettings uncapped{Format::Bmp, 85, std::nullopt, false};
    // Without a cap the question must not be asked at all: the throw would fail the test.
    fitted = encode_for_export(photo, uncapped, [] -> bool { throw std::logic_error("asked"); });
    ASSERT_TRUE(fitted);
    EXPECT_FALSE(fitted->note);
}

TEST(PenStroke, thinning_keeps_the_ends_and_at_most_5000_points) {
    struct Case {
        std::size_t count, want;
    };
    // The counts match keeping every nth point plus the last. 9998 points by twos give 4999 and
    // the last makes 5000; 10000 by twos would give 5001, so the step becomes 3 and leaves 3334.
    for (const Case c : {Case{5000, 5000}, Case{5001, 2501}, Case{9998, 5000}, Case{10000, 3334}}) {
        std::vector<Point> points;
        for (std::size_t i = 0; i < c.count; ++i) points.push_back({float(i), 0});
        const auto thinned = thin_stroke(points);
        EXPECT_EQ(thinned.size(), c.want) << c.count;
        EXPECT_EQ(thinned.front(), points.front());
        EXPECT_EQ(thinned.back(), points.back());
    }
}

}  // namespace
}  // namespace studio
