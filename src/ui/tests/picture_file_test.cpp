/*
 * Checks how one picture file is decoded for display, from bytes in memory and from disk, and how
 * SVG text is searched for outside links. Qt encodes the ordinary pictures; the EXIF block and the
 * small GIF are assembled byte by byte, so a GIF can claim a huge screen while holding a single
 * pixel. Results are flattened into an Outcome, so one table can hold both successes and refusals.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "ui/images_safe/checks.h"
#include "ui/images_safe/picture_file.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// ASSERT_TRUE does not compile in a function that returns a value, so a failed save is recorded
// with EXPECT_TRUE and the test carries on.
std::string encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

QImage filled(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 20));
    return image;
}

// A JPEG with an EXIF block holding only its orientation tag, put right
// after the start marker.
std::string jpeg_turned(int w, int h, int orientation) {
    const std::string plain = encode(filled(w, h), "jpeg");
    // The length 0x22 is 34: 2 bytes for itself, 6 for the Exif mark, 8 for the TIFF header, 2 for
    // the entry count, 12 for the entry and 4 for the next directory's offset. MM means high byte
    // first, so the orientation is a zero and then the number, padded with two zeros. The s suffix
    // keeps the zero bytes.
    std::string exif = "\xFF\xE1\x00\x22"s + "Exif\0\0"s + "MM\x00\x2A\x00\x00\x00\x08"s + "\x00\x01"s +
                       "\x01\x12\x00\x03\x00\x00\x00\x01"s + static_cast<char>(0) + static_cast<char>(orientation) +
                       "\x00\x00"s + "\x00\x00\x00\x00"s;
    return plain.substr(0, 2) + exif + plain.substr(2);
}

std::string gif_of_screen(int w, int h) {
    std::string g = "GIF89a";
    for (const int v : {w, h}) {
        // GIF stores sizes low byte first: 8193 is 0x2001 and goes out as 01 20.
        g.push_back(static_cast<char>(v & 0xFF));
        g.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    // Two colours, then one frame of a single pixel.
    return g + "\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"s + "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"s +
           "\x02\x02\x44\x01\x00\x3B"s;
}

struct Outcome {
    std::string message;  // empty when shown
    QSizeF size;
    QSize decoded;
};

Outcome outcome(base::Result<ui::PictureFile> result) {
    if (!result) return {result.error().message(), {}, {}};
    return {"", result->size, result->picture->frames.front().image.size()};
}

TEST(PictureFile, shows_by_content_within_the_limits_turned_and_reduced) {
    const std::string too_large = "This image is too large to show here (try Open in Default App).";
    struct Case {
        const char* name;
        std::string bytes;
        Outcome expected;
    };
    // Orientations 6 and 8 are quarter turns and swap the axes; 3 is a half turn. The reduced JPEG
    // still reports its full upright size, while its longer side is decoded at 4096 and the other
    // follows: 3000 * 4096 / 5000 = 2457.6, rounded to 2458.
    const std::vector<Case> cases = {
        {"a PNG of any name", encode(filled(30, 20), "png"), {"", {30, 20}, {30, 20}}},
        {"EXIF 6 turns it upright", jpeg_turned(100, 50, 6), {"", {50, 100}, {50, 100}}},
        {"EXIF 3 keeps its axes", jpeg_turned(100, 50, 3), {"", {100, 50}, {100, 50}}},
        {"a huge JPEG is decoded reduced, turned", jpeg_turned(5000, 3000, 8), {"", {3000, 5000}, {2458, 4096}}},
        {"wider than 16384", encode(filled(16385, 1), "png"), {too_large + " It is 16385 \u00D7 1 pixels.", {}, {}}},
        {"a GIF wider than 8192", gif_of_screen(8193, 100), {too_large + " It is 8193 \u00D7 100 pixels.", {}, {}}},
        {"a GIF of 8192", gif_of_screen(8192, 100), {"", {8192, 100}, {}}},
        {"text", "just some words\n", {"This image format cannot be shown.", {}, {}}},
        {"QOI", "qoif\x00\x00\x00\x04"s, {"This image format cannot be shown.", {}, {}}},
        {"a PNG's signature alone", "\x89PNG\r\n\x1A\n"s, {"The image could not be read.", {}, {}}},
    };
    for (const Case& c : cases) {
        const Outcome got = outcome(ui::decode_picture_file(c.bytes));
        EXPECT_EQ(got.message, c.expected.message) << c.name;
        EXPECT_EQ(got.size, c.expected.size) << c.name;
        // Empty braces make an invalid QSize, so the refusals skip this check, as does the
        // 8192-wide GIF.
        if (c.expected.decoded.isValid()) {
            EXPECT_EQ(got.decoded, c.expected.decoded) << c.name;
        }
    }
}

TEST(PictureFile, reads_the_file_whole_only_up_to_its_limit) {
    qm_test::TempDir dir;
    // PNG bytes under a .jpg name: the kind must come from the content.
    const fs::path png = dir.path() / "photo.jpg";
    {
        std::ofstream out(png, std::ios::binary);
        out << encode(filled(8, 8), "png");
    }
    auto shown = ui::load_picture_file(png);
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_EQ(shown->kind, ui::PictureKind::Png);
    EXPECT_EQ(ui::picture_kind_name(shown->kind), "PNG");
    EXPECT_EQ(shown->bytes, fs::file_size(png));

    // Sparse: the size is refused before anything is read.
    const fs::path huge = dir.path() / "huge.png";
    { std::ofstream(huge, std::ios::binary) << "\x89PNG\r\n\x1A\n"; }
    fs::resize_file(huge, ui::picture_file_limit + 1);
    EXPECT_EQ(outcome(ui::load_picture_file(huge)).message,
              "This image is too large to show here (try Open in Default App).");
    // At exactly the limit the size check passes and decoding is reached, which fails because only
    // zeros follow the signature.
    fs::resize_file(huge, ui::picture_file_limit);
    EXPECT_EQ(outcome(ui::load_picture_file(huge)).message, "The image could not be read.");

    EXPECT_TRUE(
        outcome(ui::load_picture_file(dir.path() / "gone.png")).message.starts_with("Could not read the image: "));
}

TEST(SvgLinks, anything_the_renderer_would_read_from_outside_is_refused) {
    // The flag is true when the text links outside. The raw strings need the svg delimiter because
    // some contain a bracket followed by a quote, which would end a plain raw literal early.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"svg(<image href="pic.png"/>)svg", true},
        {R"svg(<image xlink:href = 'pic.png'/>)svg", true},
        {R"svg(<image href="#a"/><use xlink:href="data:image/png;base64,AA"/>)svg", false},
        {R"svg(<a href="HTTPS://example.com"/>)svg", false},
        {R"svg(<rect fill="url(#grad)" style="fill: url( 'data:x' )"/>)svg", false},
        {R"svg(<rect style="fill:url(other.svg#g)"/>)svg", true},
        {R"svg(<style>@import "theme.css";</style>)svg", true},
        {R"svg(<svg width="10" height="10"><rect/></svg>)svg", false},
    };
    for (const auto& [text, links] : cases) EXPECT_EQ(ui::svg_links_to_files(text), links) << text;
}

}  // namespace
