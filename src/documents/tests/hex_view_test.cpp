/*
 * Checks the byte view of files that are not text, first the reader and then the window.
 * read_hex_head gives at most a fixed number of bytes along with the file's full size, or an error
 * with its causes. The view lays those bytes out in rows of an offset, hex pairs and characters. A
 * file removed before a reload must turn the view into a message.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "preview/hex.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(HexHead, reads_at_most_the_limit_and_keeps_the_files_size) {
    qm_test::TempDir dir;
    // Five bytes over the limit, so the bytes read and the reported size must differ.
    const fs::path big = dir.write("big.bin", std::string(preview::max_hex_bytes + 5, '\x01'));
    auto head = read_hex_head(big);
    ASSERT_TRUE(head) << head.error().with_causes();
    EXPECT_EQ(head->bytes->size(), preview::max_hex_bytes);
    EXPECT_EQ(head->file_size, preview::max_hex_bytes + 5);
    // An empty file is a success with no bytes, unlike a missing one, which is an error.
    auto empty = read_hex_head(dir.write("empty.bin", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes->empty());
    auto missing = read_hex_head(dir.path() / "missing.bin");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().with_causes().find("No such file"), std::string::npos);
}

TEST(HexView, a_file_that_is_not_text_shows_its_bytes_and_a_failed_reload_says_why) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
    // The s suffix keeps the zero byte inside the string. The first 16 bytes (4 of header, 12 of
    // "hello, world") fill row 0, and the other 3 start row 1 at offset 0x10.
    const fs::path file = f.dir.write("blob.bin", "MZ\x90\0hello, world\x01\x02\xff"s);
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {640, 200});
    f.app.run_until_idle();
    window.draw();
    ASSERT_TRUE(window.exists("hex-view"));
    EXPECT_EQ(window.text("hex-header"), "Windows executable · 19 bytes");
    EXPECT_EQ(window.text("hex-row-0"),
              "00000000"
              "4d 5a 90 00 68 65 6c 6c  6f 2c 20 77 6f 72 6c 64 "
              "MZ\u00b7\u00b7hello, world");
    EXPECT_EQ(window.text("hex-row-1"),
              "00000010"
              "01 02 ff "
              "\u00b7\u00b7\u00b7");
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "hex_view.png").string()));
    // A pane narrower than a row scrolls across to the text column, never cutting it.
    const auto text_column = [&] {
        // The third child of a row is its character column. The node is looked up at each call,
        // since every draw makes new positions.
        return window.frame().nodes[std::size_t(window.get("hex-row-0").children.at(2))].bounds;
    };
    window.resize({420, 200});
    window.draw();
    EXPECT_LE(text_column().right(), window.bounds("hex-row-0").right() + 0.5);
    window.scroll("hex-across", {-2000, 0});
    window.draw();
    // The scroll asks for far more than the row's width; it must stop with the column's end at the
    // 420-wide pane's edge and its start still in view.
    EXPECT_LE(text_column().right(), 420.5);
    EXPECT_GT(text_column().left(), 0);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "hex_view_narrow.png").string()));

    fs::remove(file);
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    f.app.run_until_idle();
    window.draw();
    EXPECT_TRUE(window.text("hex-message").starts_with("Could not read the file: ")) << window.text("hex-message");
}

}  // namespace
}  // namespace documents
