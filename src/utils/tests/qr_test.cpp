/*
 * Checks QR codes from text to finished picture. Encoding chooses the version and fills a square
 * grid of modules, and the PNG step scales that grid and adds a white margin. The last test hands
 * a saved picture to an outside scanner, so it would also notice a grid that has the right size
 * but the wrong contents.
 */
#include <cstdlib>
#include <fstream>

#include <QImage>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "utils/cert_qr.h"

namespace utils {
namespace {

TEST(QrCode, the_smallest_version_that_holds_the_text) {
    struct Case {
        std::string text;
        QrLevel level;
        std::int16_t version;
    };
    // At level Medium, version 1 holds 14 bytes, so the first three rows fit it. At level Low it
    // holds 17, so 19 bytes need version 2 at either level. 2953 bytes is the most that version 40
    // can take, and only at level Low.
    const Case cases[] = {
        {"a", QrLevel::Medium, 1},
        {" ", QrLevel::Medium, 1},
        {std::string(14, 'a'), QrLevel::Medium, 1},
        {std::string(19, 'a'), QrLevel::Medium, 2},
        {std::string(19, 'a'), QrLevel::Low, 2},
        {std::string(2953, 'a'), QrLevel::Low, 40},
    };
    for (const Case& c : cases) {
        auto made = encode_qr(c.text, c.level);
        ASSERT_TRUE(made) << c.text.size();
        EXPECT_EQ(made->version, c.version) << c.text.size();
        // Version 1 is 21 modules wide and each further version adds 4, so version 2 has 25 and
        // version 40 has 177.
        EXPECT_EQ(made->width, 21u + 4u * static_cast<std::size_t>(c.version - 1));
        EXPECT_EQ(made->modules.size(), made->width * made->width);
    }
    // The first text is one byte over the largest code; the second would fit at level Low but not
    // with the heavier error correction of High.
    for (auto [size, level] : {std::pair{2954, QrLevel::Low}, std::pair{2953, QrLevel::High}}) {
        auto refused = encode_qr(std::string(static_cast<std::size_t>(size), 'a'), level);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Cannot make a QR code of this (data too long): it may be too long.");
    }
    EXPECT_EQ(encode_qr("", QrLevel::Medium).error().message(), "Type the text or link to encode.");
}

TEST(QrCode, pictures_are_scaled_with_a_white_quiet_zone) {
    auto made = encode_qr(std::string(19, 'a'), QrLevel::Medium);
    ASSERT_TRUE(made);
    // 19 bytes give version 2, 25 modules wide, plus 4 margin modules on each side: 33 in total.
    // The sides are therefore 33 times 12 = 396 and 33 times 16 = 528 pixels.
    for (auto [scale, side] : {std::pair{qr_copy_scale, 396}, std::pair{qr_save_scale, 528}}) {
        auto png = qr_png(*made, scale);
        ASSERT_TRUE(png);
        EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
        QImage picture;
        ASSERT_TRUE(
            picture.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"));
        EXPECT_EQ(picture.width(), side);
        EXPECT_EQ(picture.height(), side);
        EXPECT_TRUE(picture.allGray());
        const int margin = 4 * static_cast<int>(scale);
        for (int i = 0; i < side; ++i) {
            // Checks the outermost and innermost line of the margin on all four sides, along the
            // full length of the picture.
            for (int p : {0, margin - 1, side - margin, side - 1}) {
                EXPECT_EQ(qGray(picture.pixel(i, p)), 255);
                EXPECT_EQ(qGray(picture.pixel(p, i)), 255);
            }
        }
        // The top-left finder pattern starts right inside the margin.
        EXPECT_EQ(qGray(picture.pixel(margin, margin)), 0);
    }
}

// A reader of QR codes gets the text back from the saved picture.
TEST(QrCode, a_scanner_reads_the_picture_back) {
    // The scanner is an outside program, so the test is skipped where it cannot be started.
    if (std::system("zbarimg --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    const std::string text = "https://example.com/dev?x=1 and more";
    auto png = qr_png(*encode_qr(text, QrLevel::Quartile), qr_save_scale);
    ASSERT_TRUE(png);
    qm_test::TempDir dir;
    const auto file = dir.path() / "qr-code.png";
    // The temporary stream is closed at the end of this statement, so the picture is fully written
    // before the scanner opens it.
    std::ofstream(file, std::ios::binary) << *png;
    // The single quotes keep a path with spaces together in the shell.
    const std::string command = "zbarimg -q --raw '" + file.string() + "' > '" + (dir.path() / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream read(dir.path() / "out", std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration. Newlines at the
    // end are then removed, since the scanner's output ends with one that is not part of the text.
    std::string decoded((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    while (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
    EXPECT_EQ(decoded, text);
}

}  // namespace
}  // namespace utils
