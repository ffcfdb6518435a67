/*
 * Checks how diff rows, hunks, change counts and split rows are built, mostly by reading the
 * element trees they return. The fixture installs the themes before each test, since the expected
 * tints are computed from the theme's colours, and a helper gives an element's children by
 * position. Those positions follow the cell order of a row: old number, new number, sign, text,
 * with both number cells gone when the digit count is 0. The last test also draws a hunk in a
 * window, once dark and once light.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "kit/diff/diff_view.h"
#include "kit/tests/kit_fixture.h"
#include "runtime/test_app.h"

namespace {

using kit::DiffRow;
using kit::RowKind;

class DiffViewTest : public ::testing::Test {
protected:
    void SetUp() override { kit::tests::install_themes(app); }
    // Scales the alpha the theme gives instead of replacing it: a colour at alpha 0.5 with factor
    // 0.1 is expected at 0.05.
    QColor colour(std::string_view key, float factor) {
        QColor c = kit::color(app, key);
        c.setAlphaF(c.alphaF() * factor);
        return c;
    }
    // The reference points into the element's node, so a test that reads children over several
    // statements keeps the element in a variable.
    static const std::vector<gui::Element>& children(const gui::Element& e) { return e.node()->children; }
    runtime::TestApp app;
};

TEST_F(DiffViewTest, a_row_has_number_cells_only_with_digits_and_tints_its_gutter) {
    DiffRow plain{.text = "x", .changed = {}, .old_line = {}, .new_line = {}, .kind = RowKind::Context};
    EXPECT_EQ(children(kit::diff_row_element(plain, 0, app)).size(), 2u);
    // Both widths fit 0.625 plus 0.4625 for each digit: 0.625 + 3 * 0.4625 = 2.0125.
    EXPECT_FLOAT_EQ(kit::number_cell_width(3), 2.0125f);
    EXPECT_FLOAT_EQ(kit::number_cell_width(1), 1.0875f);

    // An added line has no old number, yet its old cell stays in place, tinted and empty, so the
    // row still has four cells.
    DiffRow added{.text = "x", .changed = {}, .old_line = {}, .new_line = 7, .kind = RowKind::Added};
    auto row = kit::diff_row_element(added, 1, app);
    ASSERT_EQ(children(row).size(), 4u);
    const auto& old_cell = children(row)[0];
    ASSERT_TRUE(old_cell.node()->style.background);
    EXPECT_EQ(old_cell.node()->style.background->color, colour("success.background", 0.1f));
    EXPECT_TRUE(children(old_cell).empty());
    EXPECT_EQ(children(children(row)[1])[0].node()->text, "7");
    EXPECT_EQ(children(children(row)[2])[0].node()->text, "+");

    // The changed range covers the whole text, but a context row must make no runs from it.
    DiffRow context{.text = "x", .changed = {{0, 1}}, .old_line = 3, .new_line = 4, .kind = RowKind::Context};
    auto context_row = kit::diff_row_element(context, 1, app);
    EXPECT_FALSE(children(context_row)[0].node()->style.background) << "an untinted gutter";
    EXPECT_TRUE(children(children(context_row)[3])[0].node()->runs.empty()) << "context rows are never highlighted";

    DiffRow note{
        .text = "No newline at end of file", .changed = {}, .old_line = {}, .new_line = {}, .kind = RowKind::Note};
    // With 0 digits the sign cell comes first, so index 0 is the one that must be empty.
    auto note_row = kit::diff_row_element(note, 0, app);
    EXPECT_TRUE(children(children(note_row)[0]).empty()) << "no sign";
    EXPECT_EQ(note_row.node()->style.text.italic, true);
}

TEST_F(DiffViewTest, changed_words_are_tinted_and_ranges_past_the_text_are_skipped) {
    // The text has 20 bytes: the range 0 to 3 is tinted, while 10 to 99 ends past the text and is
    // dropped whole, not cut to 20. The other 17 bytes then form one untinted run.
    DiffRow removed{.text = std::string(20, 'a'),
                    .changed = {{0, 3}, {10, 99}},
                    .old_line = {},
                    .new_line = {},
                    .kind = RowKind::Removed};
    auto row = kit::diff_row_element(removed, 0, app);
    const auto& runs = children(children(row)[1])[0].node()->runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "aaa");
    EXPECT_EQ(runs[0].background, colour("danger.background", 0.32f));
    EXPECT_EQ(runs[1].text, std::string(17, 'a'));
    EXPECT_FALSE(runs[1].background);
}

TEST_F(DiffViewTest, hunks_show_headers_rows_and_what_is_left_out) {
    // At most 300 rows are shown, so 301 lines give 300 rows and a closing element that counts the
    // 1 left out. With exactly 300 lines that closing element must be gone.
    std::vector<std::string> lines(301, "+x");
    auto elements = kit::hunk_row_elements("@@ -1,0 +1,301 @@", lines, app);
    ASSERT_EQ(elements.size(), 301u);
    EXPECT_EQ(children(elements.back())[0].node()->text, "\u2026 1 more lines");
    lines.pop_back();
    EXPECT_EQ(kit::hunk_row_elements("@@ -1,0 +1,300 @@", lines, app).size(), 300u);

    std::vector<kit::HunkView> hunks = {kit::hunk_view("@@ -1 +1 @@", std::vector<std::string>{"-a", "+b"}),
                                        kit::hunk_view("@@ -9 +9 @@", std::vector<std::string>{" c"})};
    std::vector<std::pair<std::size_t, std::size_t>> after;
    // The hook runs after each row with the index of the hunk and of the row, here (0, 0), (0, 1)
    // and (1, 0). It adds an element only for (0, 1).
    kit::HunkOptions options{.blocks =
                                 [&](std::size_t h, std::size_t r, const DiffRow&, std::vector<gui::Element>& out) {
                                     after.emplace_back(h, r);
                                     if (h == 0 && r == 1) out.push_back(gui::div().id("note"));
                                 },
                             .header_parts = {},
                             .row_wrap = {},
                             .header_id = {}};
    auto shown = kit::hunk_elements(hunks, 0, app, options);
    // In order: header, -a, +b, the note, header, c. So the note is at index 3 and the second
    // header at 4.
    ASSERT_EQ(shown.size(), 2u + 1u + 2u + 1u);
    EXPECT_EQ(shown[0].node()->style.border_widths.top, 0.0f) << "a file's first hunk";
    EXPECT_EQ(shown[3].node()->id, "note") << "the block follows its row";
    EXPECT_GT(shown[4].node()->style.border_widths.top, 0.0f);
    EXPECT_EQ(after.size(), 3u);
    // With 1 instead of 0 as second argument, even the first header gets a top border.
    EXPECT_GT(kit::hunk_elements(std::span(hunks).first(1), 1, app)[0].node()->style.border_widths.top, 0.0f)
        << "a later section of the same file";
}

TEST_F(DiffViewTest, change_counts_show_each_side_only_when_not_zero) {
    EXPECT_TRUE(children(kit::change_counts_label(0, 0, app)).empty());
    auto added = kit::change_counts_label(5, 0, app);
    ASSERT_EQ(children(added).size(), 1u);
    EXPECT_EQ(children(children(added)[0])[0].node()->text, "+5");
    auto removed = kit::change_counts_label(0, 2, app);
    // The sign is the minus U+2212, not the ASCII hyphen of a diff line.
    EXPECT_EQ(children(children(removed)[0])[0].node()->text, "\u22122");
}

TEST_F(DiffViewTest, split_rows_put_a_removed_run_beside_the_added_run) {
    auto rows = kit::diff_rows(std::vector<std::string>{" a", "-b", "-c", "+d", "+e", "+f", " g"}, std::nullopt);
    auto split = kit::split_rows(rows);
    // Removed and added lines pair up by position: a|a, b|d, c|e, then f with an empty left side
    // as the removed run is shorter, then g|g.
    ASSERT_EQ(split.size(), 5u);
    EXPECT_EQ(split[0].left->text, "a");
    EXPECT_EQ(split[0].right->text, "a");
    EXPECT_EQ(split[1].left->text, "b");
    EXPECT_EQ(split[1].right->text, "d");
    EXPECT_FALSE(split[3].left);
    EXPECT_EQ(split[3].right->text, "f");
}

TEST_F(DiffViewTest, a_hunk_drawn_in_both_themes) {
    const std::vector<std::string> lines = {" fn main() {",
                                            "-    let x = 1;",
                                            "+    let x = 2;",
                                            "+    println!(x);",
                                            " }",
                                            "\\ No newline at end of file"};
    std::vector<kit::HunkView> hunks = {kit::hunk_view("@@ -10,4 +10,5 @@ fn main", lines)};
    for (bool dark : {true, false}) {
        // Comes before the view is made, because the view's elements read the theme's colours
        // while they are built.
        kit::tests::install_themes(app, dark);
        auto view = kit::tests::make_view(app, [&](gui::Window&) {
            auto column = gui::div().id("diff").flex_col().size_full().bg(kit::color(app, "background")).text_sm();
            for (auto& e : kit::hunk_elements(hunks, 0, app)) column.child(std::move(e));
            auto split = kit::split_rows(hunks[0].rows);
            for (const auto& s : split) column.child(kit::split_row_element(s, hunks[0].number_width, app));
            return column;
        });
        gui::testing::TestWindow w(app, view, {520, 300});
        QImage shot = w.screenshot();
        EXPECT_FALSE(shot.isNull());
        // The variable names an existing folder for the pictures; when it is unset, nothing is
        // written.
        if (const char* dir = std::getenv("QM_SCREENSHOTS"))
            shot.save(QString::fromUtf8(dir) + (dark ? "/diff_dark.png" : "/diff_light.png"));
    }
}

}  // namespace
