/*
 * Builds tiny pictures in many file formats, writes them to a temporary folder and checks what
 * load_picture makes of them. The helpers produce the same red and blue pair through Qt, the
 * studio encoder, OpenEXR or bytes put together by hand, so one table can hold the results to the
 * same expectations. Further tests cover the EXIF turn, the refusals with their messages, sides of
 * zero pixels and the size of the display copy. A file has to be closed before load_picture reads
 * it, which the tests get by writing through a temporary stream.
 */
#include "studio_picture/open.h"

#include <gtest/gtest.h>

#include <fstream>

#include <ImfRgbaFile.h>
#include <QBuffer>
#include <QImage>

#include "studio_picture/encode.h"
#include "test_support/temp_dir.h"

namespace studio {
namespace {

// Encodes in memory with Qt's writer for the named format. The result of save is not looked at: if
// Qt has no writer for the format the string stays empty, and the table test then writes no file
// for that case, so its load fails.
std::string qt_file(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data.toStdString();
}

// Highest byte first, as the QOI, farbfeld and big-endian TIFF headers need it: 2 becomes 00 00 00
// 02.
void put_be32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(char((v >> s) & 0xff));
}

// A 2 × 1 picture: red then blue, both opaque.
QImage red_blue() {
    QImage image(2, 1, QImage::Format_RGBA8888);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    return image;
}

std::string qoi_red_blue() {
    std::string out = "qoif";
    put_be32(out, 2);
    put_be32(out, 1);
    out += '\4';
    // Added as a char, because a "\0" literal would count as an empty string and add nothing.
    out += '\0';
    // The tag fe carries red, green and blue but no alpha, which stays at the 255 a QOI decoder
    // starts with. The explicit length keeps the zero bytes in the string.
    out += std::string("\xfe\xff\x00\x00", 4);
    out += std::string("\xfe\x00\x00\xff", 4);
    // The end marker of a QOI stream: seven zero bytes and a one.
    out += std::string("\0\0\0\0\0\0\0\1", 8);
    return out;
}

std::string farbfeld_red_blue() {
    std::string out = "farbfeld";
    put_be32(out, 2);
    put_be32(out, 1);
    // Farbfeld stores four big-endian 16-bit channels per pixel, so ffff 0000 0000 ffff is opaque
    // red.
    out += std::string("\xff\xff\0\0\0\0\xff\xff", 8);
    out += std::string("\0\0\0\0\xff\xff\xff\xff", 8);
    return out;
}

// Depth 3 means the file has no alpha, yet the table expects 255 there, so the loader has to fill
// it in.
std::string pam_red_blue() {
    return std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") +
           std::string("\xff\0\0\0\0\xff", 6);
}

// The size line names the height before the width, and the two pixels follow as plain groups of
// four bytes without run lengths.
std::string radiance_red_blue() {
    // RGBE with exponent 129: mantissa 255 is just under 1.
    return std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n") +
           std::string("\xff\0\0\x81\0\0\xff\x81", 8);
}

// One frame: no animation to lose.
std::string gif_red_blue() {
    Picture p(2, 1);
    p.pixels = {255, 0, 0, 255, 0, 0, 255, 255};
    // Goes through encode_picture, so the GIF case is a round trip through the studio's own writer
    // and reader.
    return *encode_picture(p, Format::Gif, 85, false);
}

void put_le32(std::string& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(char((v >> s) & 0xff));
}

// Fields sit at fixed offsets counted from the start of the file: height at 12, width at 16, pixel
// format at 76, pixels at 128. Adding or dropping a field before a resize shifts what follows it.
std::string dds_red_blue() {
    std::string out = "DDS ";
    put_le32(out, 124);
    put_le32(out, 0x100f);
    put_le32(out, 1);  // height
    put_le32(out, 2);  // width
    out.resize(76, '\0');
    put_le32(out, 32);
    put_le32(out, 0x41);
    put_le32(out, 0);
    put_le32(out, 32);
    for (std::uint32_t mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u}) put_le32(out, mask);
    // Four bytes of magic and the 124-byte header end here.
    out.resize(128, '\0');
    // The masks put blue in the lowest byte of a little-endian word, so a pixel is stored as blue,
    // green, red, alpha: 00 00 ff ff is opaque red.
    return out + std::string("\0\0\xff\xff\xff\0\0\xff", 8);
}

// Writes straight to a path instead of returning bytes. The file is complete once the local output
// object is destroyed, so it can be loaded as soon as this returns.
void exr_red_blue(const std::filesystem::path& path) {
    Imf::Rgba pixels[2] = {Imf::Rgba(1, 0, 0, 1), Imf::Rgba(0, 0, 1, 1)};
    Imf::RgbaOutputFile file(path.c_str(), 2, 1, Imf::WRITE_RGBA);
    // Strides are counted in pixels: 1 to the next column, 2 to the next row.
    file.setFrameBuffer(pixels, 1, 2);
    file.writePixels(1);
}

// Orientation 6 (turn clockwise) in an APP1 block right after the start.
std::string with_exif_turn(std::string jpeg) {
    std::string tiff = std::string("MM\0*", 4);
    // Offset of the first directory, directly after the 8-byte TIFF header.
    put_be32(tiff, 8);
    // One directory entry: tag 0x0112, type 3 (a 16-bit number), count 1, value 6, and then a zero
    // offset for no further directory.
    tiff += std::string("\0\1\x01\x12\0\3\0\0\0\1\0\6\0\0\0\0\0\0", 18);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    std::string app1 = "\xff\xe1";
    // The segment length counts its own two bytes but not the marker. The body is 6 + 26 = 32
    // bytes, so 34 is written as 00 22.
    app1 += char((body.size() + 2) >> 8);
    app1 += char((body.size() + 2) & 0xff);
    app1 += body;
    // Two bytes in is just past the JPEG start marker ff d8.
    return jpeg.insert(2, app1);
}

TEST(PictureOpening, every_readable_format_gives_its_pixels_format_and_kind) {
    // The colours are full or zero in each channel, so they survive the step down from 16 bits
    // exactly and the case can compare pixels although a loss is reported.
    QImage deep(2, 1, QImage::Format_RGBA64);
    deep.setPixel(0, 0, qRgb(255, 0, 0));
    deep.setPixel(1, 0, qRgb(0, 0, 255));
    struct Case {
        const char* name;
        std::string bytes;
        // Empty where a picture opens with a kind but without a Format, as for QOI.
        std::optional<Format> format;
        std::string_view kind;
        std::optional<std::string_view> loss;
        // False skips the pixel comparison. Besides the lossy writers that covers PGM and PBM,
        // which hold no colour: 76 and 29 are the rounded greys of red and blue.
        bool exact = true;
    };
    const Case cases[] = {
        {"png", qt_file(red_blue(), "PNG"), Format::Png, "PNG", std::nullopt},
        {"jpeg", qt_file(red_blue(), "JPEG"), Format::Jpeg, "JPEG", std::nullopt, false},
        {"bmp", qt_file(red_blue(), "BMP"), Format::Bmp, "BMP", std::nullopt},
        {"tiff", qt_file(red_blue(), "TIFF"), Format::Tiff, "TIFF", std::nullopt},
        {"webp", qt_file(red_blue(), "WEBP"), Format::Webp, "WebP", std::nullopt, false},
        {"16-bit png", qt_file(deep, "PNG"), Format::Png, "PNG", "its 16-bit colour"},
        {"qoi", qoi_red_blue(), std::nullopt, "QOI", std::nullopt},
        {"farbfeld", farbfeld_red_blue(), std::nullopt, "Farbfeld", "its 16-bit colour"},
        {"pam", pam_red_blue(), std::nullopt, "PAM", std::nullopt},
        {"ppm", qt_file(red_blue(), "PPM"), std::nullopt, "PPM", std::nullopt},
        {"pgm", std::string("P2\n2 1\n255\n76 29\n"), std::nullopt, "PGM", std::nullopt, false},
        {"pbm", std::string("P1\n2 1\n0 1\n"), std::nullopt, "PBM", std::nullopt, false},
        {"radiance", radiance_red_blue(), std::nullopt, "HDR", "its 16-bit colour", false},
        {"dds", dds_red_blue(), std::nullopt, "DDS", std::nullopt},
        {"gif", gif_red_blue(), Format::Gif, "GIF", std::nullopt},
        {"exr", "", std::nullopt, "EXR", "its 16-bit colour"},
    };
    qm_test::TempDir dir;
    // Written before the loop, since this case has empty bytes and the loop leaves its file alone.
    exr_red_blue(dir.path() / "exr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names have no extension, so the format cannot come from one.
        const auto path = dir.path() / c.name;
        if (!c.bytes.empty()) std::ofstream(path, std::ios::binary) << c.bytes;
        auto loaded = load_picture(path);
        ASSERT_TRUE(loaded) << loaded.error().with_causes();
        EXPECT_EQ(loaded->width, 2u);
        EXPECT_EQ(loaded->height, 1u);
        EXPECT_EQ(loaded->format, c.format);
        EXPECT_EQ(loaded->kind, c.kind);
        EXPECT_EQ(loaded->loss, c.loss);
        EXPECT_EQ(loaded->bytes, std::filesystem::file_size(path));
        const std::uint8_t* first = loaded->full->at(0, 0);
        const std::uint8_t* second = loaded->full->at(1, 0);
        // Lossy writers blend two pixels' colours; only the exact ones are
        // compared.
        if (c.exact) {
            EXPECT_EQ(std::vector<int>(first, first + 4), (std::vector<int>{255, 0, 0, 255}));
            EXPECT_EQ(std::vector<int>(second, second + 4), (std::vector<int>{0, 0, 255, 255}));
        }
        EXPECT_EQ(loaded->image.width, 2u);
    }
}

TEST(PictureOpening, the_exif_turn_is_applied) {
    QImage image(32, 16, QImage::Format_RGBA8888);
    image.fill(QColor(0, 0, 255));
    // The red square covers x and y 0 to 7. Turning 32 × 16 clockwise sends (x, y) to (15 - y, x),
    // so it ends up at x 8 to 15, y 0 to 7.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    qm_test::TempDir dir;
    const auto path = dir.path() / "phone.jpg";
    std::ofstream(path, std::ios::binary) << with_exif_turn(qt_file(image, "JPEG"));
    auto loaded = load_picture(path);
    ASSERT_TRUE(loaded) << loaded.error().with_causes();
    EXPECT_EQ(loaded->width, 16u);
    EXPECT_EQ(loaded->height, 32u);
    // Turned clockwise, the old top-left corner is at the top right.
    EXPECT_GT(loaded->full->at(12, 2)[0], 200);
    // This pixel comes from (2, 13), below the red square. The bounds 60 and 200 in place of 0 and
    // 255 leave room for JPEG loss.
    EXPECT_LT(loaded->full->at(2, 2)[0], 60);
}

TEST(PictureOpening, refusals_come_before_the_pixels) {
    qm_test::TempDir dir;
    const auto huge = dir.path() / "huge.png";
    std::ofstream(huge, std::ios::binary) << "\x89PNG";
    // Grows the file to one byte over the limit without writing a real picture. The expected
    // message gives no dimensions, unlike the next one.
    std::filesystem::resize_file(huge, picture_most_file_bytes + 1);
    auto refused = load_picture(huge);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "this picture is too large to edit here");

    const auto wide = dir.path() / "wide.png";
    // Just 16385 pixels in total, so it is the length of the side that gets refused.
    QImage line(16385, 1, QImage::Format_RGBA8888);
    line.fill(Qt::white);
    std::ofstream(wide, std::ios::binary) << qt_file(line, "PNG");
    refused = load_picture(wide);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "this picture is too large to edit here (16385 × 1 pixels)");

    const auto avif = dir.path() / "a.avif";
    // The head of a media file with the brand avif. The literal is split because a hex escape
    // swallows following hex digits, and the f of ftyp would become part of the number.
    std::ofstream(avif, std::ios::binary) << std::string(
                                                 "\0\0\0\x1c"
                                                 "ftypavif",
                                                 12)
                                          << std::string(20, '\0');
    refused = load_picture(avif);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "this picture's format cannot be edited");

    const auto text = dir.path() / "notes.png";
    std::ofstream(text, std::ios::binary) << "hello";
    refused = load_picture(text);
    ASSERT_FALSE(refused);
    // with_causes adds the reason after the outer message. The .png name does not help, as the
    // content decides.
    EXPECT_EQ(refused.error().with_causes(), "this picture's format cannot be edited: the format is unrecognised");

    refused = load_picture(dir.path() / "missing.png");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("could not read ")) << refused.error().message();
}

TEST(PictureOpening, a_picture_with_a_side_of_no_pixels_is_refused) {
    qm_test::TempDir dir;
    std::string qoi = "qoif";
    put_be32(qoi, 0);
    put_be32(qoi, 5);
    qoi += std::string("\4\0\0\0\0\0\0\0\0\0\0\1", 12);
    std::string farbfeld = "farbfeld";
    put_be32(farbfeld, 0);
    put_be32(farbfeld, 5);
    std::string dds = dds_red_blue();
    // The width follows the magic, the header size, the flags and the height, four bytes each,
    // hence offset 16.
    dds.replace(16, 4, std::string(4, '\0'));  // width 0 over height 1
    // The width is 0 in each case while the height is not, so a check of the height alone would
    // let them through.
    const std::pair<const char*, std::string> cases[] = {
        {"a.qoi", qoi},
        {"a.ff", farbfeld},
        {"a.dds", dds},
        {"a.pam", "P7\nWIDTH 0\nHEIGHT 5\nDEPTH 3\nMAXVAL 255\nENDHDR\n"},
        {"a.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 5 +X 0\n"},
    };
    for (const auto& [name, bytes] : cases) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        auto refused = load_picture(path);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), "this picture's format cannot be edited") << name;
    }
}

TEST(PictureOpening, a_large_picture_gets_a_smaller_display_copy) {
    // Scaled by 2048 / 4096 = 0.5. The next case would shrink its height to about 0.02 and is held
    // at 1, and a side of exactly 2048 stays as it is.
    EXPECT_EQ(preview_size(4096, 1000), (std::pair<std::uint32_t, std::uint32_t>{2048, 500}));
    EXPECT_EQ(preview_size(100000, 1), (std::pair<std::uint32_t, std::uint32_t>{2048, 1}));
    EXPECT_EQ(preview_size(2048, 2048), (std::pair<std::uint32_t, std::uint32_t>{2048, 2048}));
}

}  // namespace
}  // namespace studio
