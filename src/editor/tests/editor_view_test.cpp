#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <memory>

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>

#include "base/utf8.h"

#include "editor/hover_view.h"
#include "editor/operations.h"
#include "editor/tests/editor_fixture.h"
#include "gui/long_text.h"
#include "kit/dialog.h"

namespace editor::tests {
namespace {

std::string numbered_lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

TEST(EditorInput, typing_the_input_method_and_undo_edit_the_text_at_the_cursor) {
    EditorFixture f("fn main\n");
    f.w->click_at(f.point_of(7));
    EXPECT_TRUE(f.e().focus_handle().is_focused(f.w->window()));
    EXPECT_EQ(f.head(), 7u);
    f.w->type("() {}");
    EXPECT_EQ(f.text(), "fn main() {}\n");
    f.w->press("left backspace");
    EXPECT_EQ(f.text(), "fn main() }\n");

    // The pre-edit shows at the cursor without entering the text; the commit does.
    f.w->input_method(QString::fromUtf8("にほ"));
    EXPECT_EQ(f.text(), "fn main() }\n");
    EXPECT_EQ(f.e().preedit(), "にほ");
    f.w->input_method(QString(), QString::fromUtf8("日本"));
    EXPECT_EQ(f.text(), "fn main() 日本}\n");
    EXPECT_EQ(f.e().preedit(), "");

    f.w->press("enter");
    EXPECT_EQ(f.text(), "fn main() 日本\n}\n");
    f.w->press("ctrl-z");
    EXPECT_EQ(f.text(), "fn main() 日本}\n");
    f.w->press("ctrl-shift-z");
    EXPECT_EQ(f.text(), "fn main() 日本\n}\n");
}

TEST(EditorInput, paste_keeps_the_clipboards_bytes_and_copy_joins_selections_with_line_feeds) {
    EditorFixture f("one two\r\n");
    f.w->click_at(f.point_of(3));
    f.services.clipboard->text = gui::ClipboardText{"a\r\nb\rc\n\xE2\x82\xAC", {}};
    f.w->press("ctrl-v");
    EXPECT_EQ(f.text(), "onea\r\nb\rc\n\xE2\x82\xAC two\r\n");

    f.update([](CodeEditor& e, runtime::Context<CodeEditor>&) {
        e.buffer().set_selections(Selections({Selection::span(0, 3), Selection::span(14, 17)}, 0));
    });
    f.w->press("ctrl-c");
    ASSERT_TRUE(f.services.clipboard->text);
    EXPECT_EQ(f.services.clipboard->text->plain, "one\ntwo");
}

TEST(EditorInput, clicks_select_a_character_place_a_word_or_a_line_and_a_drag_extends) {
    EditorFixture f("alpha beta gamma\nsecond line\n");
    f.press_at(f.point_of(7), 1);
    EXPECT_EQ(f.selection(), (Range{7, 7}));
    f.press_at(f.point_of(7), 2);
    EXPECT_EQ(f.selection(), (Range{6, 10}));
    f.press_at(f.point_of(7), 3);
    EXPECT_EQ(f.selection(), (Range{0, 17}));
    f.press_at(f.point_of(30), 1);
    f.w->drag(f.point_of(1), f.point_of(24));
    EXPECT_EQ(f.selection(), (Range{1, 24}));
    f.w->press("shift-right");
    EXPECT_EQ(f.selection(), (Range{1, 25}));
}

TEST(EditorInput, alt_click_adds_a_further_cursor_unless_a_selection_covers_the_place) {
    EditorFixture f("alpha beta gamma\n");
    f.press_at(f.point_of(2), 1);
    f.press_at(f.point_of(8), 1, Qt::AltModifier);
    f.press_at(f.point_of(13), 2, Qt::AltModifier);  // a double click adds the word
    auto ranges = [&] {
        std::vector<Range> all;
        for (const Selection& s : f.e().buffer().selections()) all.push_back(s.range());
        return all;
    };
    EXPECT_EQ(ranges(), (std::vector<Range>{{2, 2}, {8, 8}, {11, 16}}));
    f.press_at(f.point_of(8), 1, Qt::AltModifier);
    EXPECT_EQ(ranges().size(), 3u) << "a cursor already stands there";
    f.w->type("x");
    EXPECT_EQ(f.e().text().to_string(), "alxpha bexta x\n");
}

TEST(EditorInput, dragging_the_selected_text_moves_it) {
    EditorFixture f("alpha beta gamma\n");
    f.update([](CodeEditor& e, runtime::Context<CodeEditor>&) { e.buffer().select_range(6, 11); });
    f.w->drag(f.point_of(7), f.point_of(16) + QPointF(4, 0));
    EXPECT_EQ(f.text(), "alpha gammabeta \n");
    EXPECT_EQ(f.selection(), (Range{11, 16}));
}

TEST(EditorInput, a_read_only_editor_refuses_typing_pasting_and_deleting) {
    for (const std::string& text : {std::string("kept\n"), std::string("bad \xFF byte\n")}) {
        SCOPED_TRACE(text);
        EditorFixture f(text);
        f.update([](CodeEditor& e, runtime::Context<CodeEditor>&) { e.buffer().set_read_only(true); });
        f.w->click_at(f.point_of(2));
        f.services.clipboard->text = gui::ClipboardText{"pasted", {}};
        f.w->type("xyz");
        f.w->press("backspace delete enter ctrl-v ctrl-x");
        f.w->input_method(QString(), QStringLiteral("ime"));
        EXPECT_EQ(f.text(), text);
    }
}

TEST(EditorOperations, moving_to_a_point_clamps_it_and_centres_a_line_outside_the_view) {
    EditorFixture f(numbered_lines(1000));
    const float lh = f.e().metrics().line_height;
    const float h = float(f.e().layout_facts().text_area.height());
    ASSERT_GT(h, 0);
    f.update([&](CodeEditor& e, EditorContext& cx) { move_to_point(e, 500, 3, f.w->window(), cx); });
    EXPECT_EQ(f.e().text().point_of(f.head()), (Point{500, 3}));
    EXPECT_FLOAT_EQ(float(f.e().scroll_offset().y()), 500 * lh - h / 2);
    EXPECT_TRUE(f.e().focus_handle().is_focused(f.w->window()));
    const QPointF before = f.e().scroll_offset();
    // A line in view moves only the cursor.
    f.update([&](CodeEditor& e, EditorContext& cx) { move_to_point(e, 503, 0, f.w->window(), cx); });
    EXPECT_EQ(f.e().scroll_offset(), before);
    // Near the top the offset stops at 0; past the end the last line is taken.
    f.update([&](CodeEditor& e, EditorContext& cx) { move_to_point(e, 2, 0, f.w->window(), cx); });
    EXPECT_EQ(f.e().scroll_offset().y(), 0);
    f.update([&](CodeEditor& e, EditorContext& cx) { move_to_point(e, 5000, 99, f.w->window(), cx); });
    EXPECT_EQ(f.e().text().point_of(f.head()), (Point{1000, 0}));
    EXPECT_EQ(f.e().layout_facts().end_line, 1001u);
}

TEST(EditorOperations, a_loaded_text_keeps_the_selection_clamped_and_both_scroll_offsets) {
    EditorFixture f(numbered_lines(400));
    f.update([&](CodeEditor& e, EditorContext& cx) {
        e.buffer().select_range(100, 2000);
        e.set_scroll_offset(QPointF(0, 640), cx);
    });
    const QPointF scroll = f.e().scroll_offset();
    f.update(
        [&](CodeEditor& e, EditorContext& cx) { show_loaded_text(e, numbered_lines(150) + "\xE2\x82\xAC", true, cx); });
    const std::size_t size = f.e().text().size();
    EXPECT_EQ(f.selection(), (Range{100, size}));
    EXPECT_EQ(f.e().scroll_offset(), scroll);
    f.update([&](CodeEditor& e, EditorContext& cx) { select_range(e, 3, size - 1, cx); });
    EXPECT_EQ(f.selection(), (Range{3, size - 3}));
}

TEST(EditorOperations, replacing_a_range_goes_through_read_only_and_leaves_it_read_only) {
    EditorFixture f("one two three\n");
    f.update([&](CodeEditor& e, EditorContext&) { e.buffer().set_read_only(true); });
    f.update([&](CodeEditor& e, EditorContext& cx) { replace_range(e, {4, 7}, "2", {0, 3}, cx); });
    EXPECT_EQ(f.text(), "one 2 three\n");
    EXPECT_EQ(f.selection(), (Range{0, 3}));
    EXPECT_TRUE(f.e().buffer().read_only());
}

TEST(EditorLayout, an_edit_shapes_again_only_the_line_it_changed) {
    EditorFixture f(numbered_lines(2000));
    const std::size_t kept = f.e().lines().size();
    EXPECT_LT(kept, 80u);  // the lines in view and a few more, not the text
    f.w->click_at(f.point_of(f.e().text().line_start(5)));
    const std::size_t shaped = f.e().lines().shapings();
    f.w->type("x");
    EXPECT_EQ(f.e().lines().shapings(), shaped + 1);
    EXPECT_EQ(f.e().lines().kept(5)->text(), "xline 5");
}

// The shapings kept across edits draw what shaping everything afresh draws.
TEST(EditorLayout, an_edited_editor_paints_as_a_fresh_one_with_the_same_text) {
    EditorFixture edited(numbered_lines(60));
    edited.w->click_at(edited.point_of(edited.e().text().line_start(3) + 2));
    edited.w->type("abc");
    edited.w->press("enter enter backspace down down ctrl-right");
    edited.w->type("xyz");
    edited.w->press("shift-down shift-down backspace");
    edited.w->input_method(QString(), QString::fromUtf8("é"));
    EditorFixture fresh(edited.text());
    fresh.w->click_at(fresh.point_of(0));
    const Selections selections = edited.e().buffer().selections();
    fresh.update([&](CodeEditor& e, EditorContext&) { e.buffer().set_selections(selections); });
    EXPECT_EQ(edited.w->screenshot(), fresh.w->screenshot());
}

// A line laid out a glyph a character stands where the shaped one does.
TEST(EditorLayout, a_plain_line_measures_as_the_shaped_one) {
    QFont font;
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(14);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const float tab = 4 * float(QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')));
    for (const std::string text : {"int x = 42; // answer", "\tif (a)\t{ b(); }", ""}) {
        SCOPED_TRACE(text);
        const ShapedLine plain(text, {}, font, raw, tab, std::nullopt, 21, 16);
        const ShapedLine shaped(text, {}, font, QRawFont(), tab, std::nullopt, 21, 16);
        ASSERT_TRUE(plain.is_plain());
        ASSERT_FALSE(shaped.is_plain());
        for (std::size_t i = 0; i <= text.size(); ++i) {
            EXPECT_NEAR(plain.caret_point(i).x(), shaped.caret_point(i).x(), 1.0) << i;
            EXPECT_EQ(plain.byte_at_row(0, shaped.caret_point(i).x() + 0.5), i);
        }
    }
    // Text beyond printable ASCII is shaped.
    EXPECT_FALSE(ShapedLine("naïve", {}, font, raw, tab, std::nullopt, 21, 16).is_plain());
}

// Repeats `part` past the length a line is shaped whole to.
std::string long_line_of(const std::string& head, const std::string& part, std::size_t bytes = 7000) {
    std::string out = head;
    while (out.size() < bytes) out += part;
    return out;
}

// A long line is shaped in pieces; where they meet (inside a run of wide
// characters, between combining marks, at tabs the pieces measure from the
// line's stops, beside right-to-left words) its carets, clicks and
// selections are those of one layout of the whole line.
TEST(EditorLayout, a_long_line_in_pieces_measures_as_one_layout_of_it) {
    QFont font;
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(14);
    const float tab = 4 * float(QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')));
    constexpr std::size_t any = ~std::size_t{0};
    struct Case {
        const char* name;
        std::string text;
        bool left_to_right;
        // The pieces shaped to measure the line: those of ideographs, kana,
        // Hangul and spaces are measured from their font's advances.
        std::size_t shaped = any;
    };
    const Case cases[] = {
        {"wide", long_line_of("x = ", "\u4e2d\u6587\u5b57"), true, 1},
        {"combining", long_line_of("y = ", "e\u0301a\u0308\u0323"), true},
        {"kana and hangul", long_line_of("", "\u3072\u3089\u30ab\u30ca \ud55c\uae00\u6f22 "), true, 0},
        {"tabs", long_line_of("abc", std::string(1100, 'x') + "\tyz\t" + std::string(37, 'w') + "\t"), true},
        {"right to left", long_line_of("word ", "call \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 12 "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapedLine line(c.text, {}, font, QRawFont(), tab, std::nullopt, 21, 16);
        ASSERT_GT(line.pieces(), 3u);
        if (c.shaped != any) {
            EXPECT_EQ(line.piece_shapings(), c.shaped);
        }
        QTextLayout whole(QString::fromUtf8(c.text.data(), qsizetype(c.text.size())), font);
        QTextOption option;
        option.setTabStopDistance(tab);
        option.setWrapMode(QTextOption::NoWrap);
        whole.setTextOption(option);
        whole.beginLayout();
        QTextLine row = whole.createLine();
        row.setLineWidth(1e7);
        whole.endLayout();
        // Every character's start in bytes and in UTF-16.
        std::vector<std::pair<std::size_t, int>> places;
        int u = 0;
        for (std::size_t at = 0;;) {
            places.push_back({at, u});
            if (at >= c.text.size()) break;
            const base::Utf8Char ch = base::decode_utf8(c.text, at);
            u += ch.code_point >= 0x10000 ? 2 : 1;
            at += ch.length;
        }
        const auto byte_of = [&](int utf16) {
            return std::lower_bound(places.begin(), places.end(), utf16,
                                    [](const auto& p, int v) { return p.second < v; })
                ->first;
        };
        for (std::size_t i = 0; i < places.size(); ++i) {
            const auto [byte, utf16] = places[i];
            const double x = row.cursorToX(utf16);
            ASSERT_NEAR(line.caret_point(byte).x(), x, 0.5) << byte;
            EXPECT_EQ(line.byte_at_row(0, x + 0.3), byte_of(row.xToCursor(x + 0.3))) << byte;
            if (c.left_to_right && i + 9 < places.size()) {
                const auto [to, to16] = places[i + 9];
                const auto spans = line.spans(byte, to);
                ASSERT_EQ(spans.size(), 1u) << byte;
                EXPECT_NEAR(spans[0].x0, x, 0.5);
                EXPECT_NEAR(spans[0].x1, row.cursorToX(to16), 0.5);
            }
        }
        EXPECT_NEAR(line.width(), row.naturalTextWidth(), 0.5);
    }
}

// Counted where every text is laid out: a line of 4 MB costs its opening
// (or soft wrap turned on), a key on it, a Find's marks and a jump to its end
// what is in and near view, not its length.
TEST(EditorLayout, a_four_megabyte_line_lays_out_only_a_bounded_part_of_itself) {
    // Opening it, and turning wrap on or off, lays out what shows and the
    // caret's piece, with a first screen that gives the rate the rest is
    // counted at; a key and a jump, the pieces they change and show.
    constexpr std::uint64_t what_shows = gui::layout_budget_units / 8;
    constexpr std::uint64_t a_few_pieces = 48 * 1024;
    const auto set_wrap = [](EditorFixture& editor, bool on) {
        editor.update([on](CodeEditor& e, EditorContext& cx) {
            EditorSettings s = e.settings();
            s.soft_wrap = on;
            e.set_settings(s, cx);
        });
        static_cast<void>(editor.w->screenshot());
    };
    // Accented words, tabs and ideographs, so that every piece (and every
    // row) is shaped rather than placed a glyph a character.
    const std::string line = long_line_of("", "call(naïve,\tcafé); 中文 ", 4u << 20);
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrapped" : "one row");
        // Unwrapped, what opening the file lays out; wrapped, what turning
        // wrap on does once it is open.
        const std::uint64_t opening = gui::laid_out_units();
        EditorFixture editor(line + "\nnext\n");
        static_cast<void>(editor.w->screenshot());
        const std::uint64_t before = wrap ? gui::laid_out_units() : opening;
        if (wrap) set_wrap(editor, true);
        const std::uint64_t opened = gui::laid_out_units() - before;
        EXPECT_GT(opened, 0u);
        EXPECT_LT(opened, what_shows);
        if (wrap) {
            EXPECT_GT(editor.e().lines().kept(0)->rows(), 1000);
        }
        // The middle falls between two characters, as a click lands.
        for (const std::size_t at : {line.find("call", line.size() / 2), line.size()}) {
            SCOPED_TRACE(at);
            const std::uint64_t start = gui::laid_out_units();
            editor.jump_and_click(at);
            ASSERT_EQ(editor.head(), at);
            editor.w->type("q");
            EXPECT_EQ(editor.head(), at + 1);
            editor.update([&](CodeEditor& e, EditorContext& cx) {
                std::vector<Range> matches;
                for (std::size_t m = line.find("caf", at / 2); m < at && matches.size() < 100000; m += 97)
                    matches.push_back({m, m + 3});
                e.set_search_matches(std::move(matches), cx);
            });
            static_cast<void>(editor.w->screenshot());
            EXPECT_LT(gui::laid_out_units() - start, a_few_pieces);
        }
        if (wrap) {
            const std::uint64_t start = gui::laid_out_units();
            set_wrap(editor, false);
            const std::uint64_t off = gui::laid_out_units() - start;
            EXPECT_GT(off, 0u);
            EXPECT_LT(off, what_shows);
        }
    }
}

// One wrapped layout of a whole line, as the text engine breaks it, with the
// byte of each UTF-16 place.
struct WholeLayout {
    std::unique_ptr<QTextLayout> layout;
    std::vector<std::size_t> byte_of;
    WholeLayout(const std::string& text, const QFont& font, float tab, float width)
        : layout(std::make_unique<QTextLayout>(QString::fromUtf8(text.data(), qsizetype(text.size())), font)) {
        QTextOption option;
        option.setTabStopDistance(tab);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) row.setLineWidth(width);
        layout->endLayout();
        byte_of.assign(std::size_t(layout->text().size()) + 1, text.size());
        for (std::size_t at = 0, u = 0; at < text.size();) {
            const base::Utf8Char ch = base::decode_utf8(text, at);
            byte_of[u] = at;
            u += ch.code_point >= 0x10000 ? 2 : 1;
            at += ch.length;
        }
    }
};

// A wrapped line past the layout's budget is broken as far as the budget
// goes and counted on with an estimate; its rows, broken as they come into
// view or a jump lands among them, follow on from the ones above, and what a
// jump broke first is joined to them once the rows above are reached: the
// rows are those one layout of the whole line makes.
TEST(EditorLayout, a_wrapped_line_past_the_budget_breaks_its_rows_as_they_are_reached) {
    QFont font;
    font.setPixelSize(14);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const float width = 397;
    const float tab = 4 * float(QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')));
    struct Case {
        const char* name;
        std::string text;
        QRawFont raw;
    };
    // Rows measured from the tables cost less a byte, so their budget goes further.
    const Case cases[] = {
        {"shaped", long_line_of("", "lorem ipsum\t中文 naïve dolor ", 200 * 1024), QRawFont()},
        {"words from the table", long_line_of("", "lorem ipsum dolor sit amet ", 300 * 1024), raw},
        {"wide from the table", long_line_of("", "\u4e2d\u6587\u5b57 ", 300 * 1024), raw},
        // Runs of either direction in a row that fills in the order the text comes.
        {"right to left", long_line_of("", "call \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 12 ", 200 * 1024),
         raw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& text = c.text;
        const ShapedLine line(text, {}, font, c.raw, tab, width, 21, 16);
        const int estimated = line.rows();
        const std::size_t pieces = line.pieces();
        // A jump to the end breaks the stretch there first.
        EXPECT_GT(line.visual_row_of(text.size() - 1), estimated / 2);

        const WholeLayout wrapped(text, font, tab, width);
        const QTextLayout& whole = *wrapped.layout;
        const std::vector<std::size_t>& byte_of = wrapped.byte_of;
        ASSERT_LT(pieces, std::size_t(whole.lineCount()) / 2) << "the line was broken whole";
        EXPECT_NEAR(estimated, whole.lineCount(), whole.lineCount() / 10);
        for (int r = 0; r < whole.lineCount(); ++r)
            ASSERT_EQ(line.row_span(r).first, byte_of[std::size_t(whole.lineAt(r).textStart())]) << "row " << r;
        EXPECT_EQ(line.rows(), whole.lineCount());
    }
}

// A key on a long line measures again only the piece it changed, and what is
// drawn is what a fresh editor of the same text draws.
TEST(EditorLayout, a_key_on_a_long_line_shapes_one_piece_and_paints_as_a_fresh_editor) {
    const std::string line = long_line_of(
        "\t",
        "ab\t" + std::string(900, 'x') + std::string(200, ' ') + "\u4e2d\u6587 e\u0301 \u05e9\u05dc\u05d5\u05dd\t",
        40000);
    EditorFixture edited(line + "\nnext\n");
    const std::size_t middle = line.find("ab\t", 20000) + 1;
    edited.jump_and_click(middle);
    ASSERT_EQ(edited.head(), middle);
    // Typed before a tab: every piece after it moves by a character.
    edited.w->type("q");
    const ShapedLine* shaped = edited.e().lines().kept(0);
    ASSERT_NE(shaped, nullptr);
    EXPECT_GT(shaped->pieces(), 30u);
    EXPECT_LE(shaped->piece_shapings(), 3u);
    // A click on each character near the cursor lands on it.
    for (std::size_t at = middle - 1; at < middle + 8; ++at) {
        edited.w->click_at(edited.point_of(at));
        EXPECT_EQ(edited.head(), at);
    }
    // Two cursors on the line: one change of two edits in it.
    edited.update([&](CodeEditor& e, EditorContext&) {
        e.buffer().set_selections(Selections({Selection::cursor(middle + 2), Selection::cursor(middle + 6)}, 0));
    });
    edited.w->type("zz");
    EXPECT_EQ(edited.text().substr(middle - 1, 11), "aqbzz\txxxzz");
    edited.w->press("shift-right shift-right shift-right");
    EditorFixture fresh(edited.text());
    const Selections selections = edited.e().buffer().selections();
    const QPointF scroll = edited.e().scroll_offset();
    fresh.w->click_at(fresh.point_of(0));
    fresh.update([&](CodeEditor& e, EditorContext& cx) {
        e.buffer().set_selections(selections);
        e.set_scroll_offset(scroll, cx);
    });
    ASSERT_EQ(fresh.e().scroll_offset(), scroll);
    EXPECT_EQ(edited.w->screenshot(), fresh.w->screenshot());
}

// The layout would break a row at these; the buffer does not end a line there.
TEST(EditorLayout, unicode_line_separators_stay_inside_their_line) {
    for (const std::string separator : {"\u2028", "\u2029", "\u0085"}) {
        SCOPED_TRACE(separator);
        const std::string line = "const s = 'a" + separator + "b';";
        EditorFixture f(line + "\nnext\n", {400, 300});
        static_cast<void>(f.w->screenshot());
        EXPECT_EQ(f.e().text().line_count(), 3u);
        const ShapedLine* shaped = f.e().lines().kept(0);
        ASSERT_NE(shaped, nullptr);
        EXPECT_EQ(shaped->rows(), 1);
        const double lh = f.e().metrics().line_height;
        EXPECT_DOUBLE_EQ(f.e().line_top(1), lh);
        // The caret after the separator stands on the same row, further right.
        const std::size_t after = line.find(separator) + separator.size();
        EXPECT_EQ(shaped->visual_row_of(after), 0);
        EXPECT_GT(shaped->caret_point(after).x(), shaped->caret_point(after - separator.size()).x());
        f.w->click_at(f.point_of(after));
        EXPECT_EQ(f.head(), after);
    }
}

TEST(EditorLayout, soft_wrap_breaks_a_long_line_and_the_lines_below_move_down) {
    EditorFixture f(std::string(300, 'a') + "\nnext\n", {400, 300});
    const double lh = f.e().metrics().line_height;
    EXPECT_DOUBLE_EQ(f.e().line_top(1), lh);
    f.update([](CodeEditor& e, EditorContext& cx) {
        EditorSettings s = e.settings();
        s.soft_wrap = true;
        e.set_settings(s, cx);
    });
    f.w->draw();
    const int rows = f.e().lines().kept(0)->rows();
    EXPECT_GT(rows, 2);
    EXPECT_DOUBLE_EQ(f.e().line_top(1), rows * lh);
    // A click on the second line lands there, below the wrapped rows.
    f.w->click_at(f.point_of(f.e().text().line_start(1) + 2));
    EXPECT_EQ(f.head(), 303u);
}

// Under soft wrap a long line breaks its rows where one wrapped layout of
// the whole line breaks them (in plain ASCII from the raw font's advances,
// monospaced or not, in wide characters, in Hangul words, between combining
// marks, at tabs): never early where a piece of it would have ended. A line
// an edit changed breaks as a fresh one of the same text.
TEST(EditorLayout, a_wrapped_long_line_breaks_its_rows_as_one_layout_of_it) {
    QFont font;
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(14);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const float tab = 4 * float(QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')));
    const float width = 397;
    struct Case {
        const char* name;
        std::string text;
        QRawFont raw;
    };
    const Case cases[] = {
        {"words", long_line_of("x ", "lorem ipsum dolor sit amet consectetur adipiscing elit sed do "), raw},
        {"one long word", std::string(9000, 'w'), raw},
        {"words and long words", long_line_of("", "alpha " + std::string(130, 'b') + "  gamma delta "), raw},
        {"shaped words", long_line_of("x ", "lorem ipsum dolor sit amet consectetur "), QRawFont()},
        {"tabs", long_line_of("", "ab\tcdef ghi\t\tjk lmnop "), raw},
        {"wide", long_line_of("x = ", "\u4e2d\u6587\u5b57 "), raw},
        // Ideographs against ASCII and Hangul without a space, and one that a
        // variation selector joins, which is shaped to be measured.
        {"wide without spaces", long_line_of("", "\u4e2d\u6587ab\uac00\ud7a3c\u5b57d\u9fa5\ufe00\u3400 "), raw},
        {"kana", long_line_of("", "\u3072\u3089\u304c\u306a\u3068\u30ab\u30bf\u30ab\u30ca "), raw},
        {"hangul", long_line_of("", "\ud55c\uad6d\uc5b4 \ubb38\uc7a5\uc785\ub2c8\ub2e4. "), raw},
        // Kana and Hangul among ideographs and ASCII, a kana that a voicing
        // mark joins, and the prolonged sound mark, which is common to scripts.
        {"kana and hangul without spaces",
         long_line_of("", "\u304b\u306a\u6f22ab\ud55c\uae00c\u30ab\u30ca\u30fcd\u304b\u3099\u3041\u31f0 "), raw},
        {"combining", long_line_of("y ", "e\u0301a\u0308\u0323 "), raw},
        // Punctuation that a row never starts or ends with beside them.
        {"wide beside punctuation",
         long_line_of("", "\u4e2d\u6587,\u5b57(\u6f22)\u5b57.\"\u304b\"\u306a$\u4e2d\u300c\u6587\u300d\u3001\u5b57"),
         raw},
        {"wide beside punctuation, shaped",
         long_line_of("", "\u4e2d\u6587,\u5b57(\u6f22)\u5b57.\"\u304b\"\u306a$\u4e2d\u300c\u6587\u300d\u3001\u5b57"),
         QRawFont()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapedLine line(c.text, {}, font, c.raw, tab, width, 21, 16);
        const WholeLayout wrapped(c.text, font, tab, width);
        const QTextLayout& whole = *wrapped.layout;
        const std::vector<std::size_t>& byte_of = wrapped.byte_of;
        ASSERT_GT(whole.lineCount(), 20);
        ASSERT_EQ(line.rows(), whole.lineCount());
        for (int r = 0; r < whole.lineCount(); ++r) {
            const QTextLine row = whole.lineAt(r);
            ASSERT_EQ(line.row_span(r).first, byte_of[std::size_t(row.textStart())]) << "row " << r;
            EXPECT_NEAR(line.spans(line.row_span(r).first, line.row_span(r).second).front().x1,
                        row.cursorToX(row.textStart() + row.textLength()), 1.0)
                << "row " << r;
        }
        // An edit inside the line, and one that shortens the first word of a
        // row, which may then join the row above.
        for (const auto& [at, removed, typed] : {std::tuple{c.text.size() / 2, std::size_t(0), std::string("qq ")},
                                                 std::tuple{line.row_span(3).first, std::size_t(4), std::string()}}) {
            std::string edited = c.text;
            edited.replace(at, removed, typed);
            const ShapedLine after(edited, {}, font, c.raw, tab, width, 21, 16, &line);
            const ShapedLine fresh(edited, {}, font, c.raw, tab, width, 21, 16);
            ASSERT_EQ(after.rows(), fresh.rows());
            for (int r = 0; r < fresh.rows(); ++r) ASSERT_EQ(after.row_span(r), fresh.row_span(r)) << "row " << r;
        }
    }
}

TEST(EditorLayout, soft_wrap_goes_through_the_rows_of_a_long_line) {
    const std::string line = long_line_of("", "lorem ipsum \u4e2d\u6587 e\u0301 dolor ", 6000);
    EditorFixture f(line + "\nnext\n", {400, 300});
    f.update([](CodeEditor& e, EditorContext& cx) {
        EditorSettings s = e.settings();
        s.soft_wrap = true;
        e.set_settings(s, cx);
    });
    f.w->draw();
    const ShapedLine* shaped = f.e().lines().kept(0);
    ASSERT_NE(shaped, nullptr);
    ASSERT_GT(shaped->pieces(), 3u);
    const int rows = shaped->rows();
    EXPECT_DOUBLE_EQ(f.e().line_top(1), rows * f.e().metrics().line_height);
    // Down from the start visits every row once, then the line below.
    f.w->click_at(f.point_of(0));
    const auto row_of_head = [&] { return f.e().shaped_line(0, f.app).visual_row_of(f.head()); };
    for (int row = 1; row < rows; ++row) {
        f.w->press("down");
        ASSERT_EQ(row_of_head(), row);
        ASSERT_EQ(f.e().text().line_of(f.head()), 0u);
    }
    f.w->press("down");
    EXPECT_EQ(f.e().text().line_of(f.head()), 1u);
    // A click on a word anywhere lands on it.
    for (std::size_t at = line.find("dolor"); at != std::string::npos; at = line.find("dolor", at + 700)) {
        f.update([&](CodeEditor& e, EditorContext&) {
            e.buffer().set_selections(Selections(Selection::cursor(at)));
            e.reveal_cursor();
        });
        f.w->click_at(f.point_of(at + 1));
        EXPECT_EQ(f.head(), at + 1);
    }
}

TEST(EditorLayout, up_and_down_go_by_the_rows_a_wrapped_line_shows_keeping_their_x) {
    EditorFixture f("ab\n" + std::string(300, 'a') + "\nxy\n", {400, 300});
    f.update([](CodeEditor& e, EditorContext& cx) {
        EditorSettings s = e.settings();
        s.soft_wrap = true;
        e.set_settings(s, cx);
    });
    f.w->draw();
    const int rows = f.e().shaped_line(1, f.app).rows();
    ASSERT_GT(rows, 2);
    const std::size_t second = f.e().text().line_start(1);
    // The row of the caret in the wrapped line, from its shaping as drawn now.
    const auto row_of_head = [&] { return f.e().shaped_line(1, f.app).visual_row_of(f.head() - second); };
    f.w->click_at(f.point_of(second + 5));
    const double x = f.e().caret_rect(second + 5).left();
    f.w->press("down");
    EXPECT_EQ(f.e().text().line_of(f.head()), 1u);
    EXPECT_EQ(row_of_head(), 1);
    EXPECT_NEAR(f.e().caret_rect(f.head()).left(), x, 1.0);
    for (int row = 2; row < rows; ++row) f.w->press("down");
    EXPECT_EQ(row_of_head(), rows - 1);
    f.w->press("down");
    EXPECT_EQ(f.e().text().line_of(f.head()), 2u);
    // Back up: onto the last row, then the rows above it, then the line before.
    f.w->press("up");
    EXPECT_EQ(row_of_head(), rows - 1);
    for (int row = rows - 1; row > 0; --row) f.w->press("up");
    EXPECT_EQ(f.head(), second + 5);
    f.w->press("up");
    EXPECT_EQ(f.e().text().line_of(f.head()), 0u);
    // Shift extends by rows too.
    f.w->press("down shift-down");
    EXPECT_EQ(f.e().buffer().selections().primary().anchor, second + 5);
    EXPECT_EQ(row_of_head(), 1);
}

TEST(EditorLayout, the_position_bar_scrolls_the_view_when_pressed_or_dragged) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
    EditorFixture f(text, {400, 300});
    f.w->draw();
    const QRectF bounds = f.e().layout_facts().bounds;
    const double max_scroll = f.e().content_height() - f.e().metrics().line_height;
    // A press below the thumb brings the thumb's middle under the pointer.
    f.press_at({bounds.right() - 3, bounds.bottom() - 1}, 1);
    EXPECT_NEAR(f.e().scroll_offset().y(), max_scroll, 1.0);
    EXPECT_EQ(f.head(), 0u) << "a press on the bar moves no cursor";
    // Dragging the thumb back to the top scrolls back, the grab point held.
    f.w->drag({bounds.right() - 3, bounds.bottom() - 5}, {bounds.right() - 3, bounds.top() - 50});
    EXPECT_DOUBLE_EQ(f.e().scroll_offset().y(), 0.0);
}

TEST(EditorLayout, the_caret_blinks_on_the_application_clock_while_focused) {
    EditorFixture f("text\n");
    EXPECT_FALSE(f.w->window().caret_blinking());
    f.w->click_at(f.point_of(2));
    EXPECT_TRUE(f.w->window().caret_blinking());
    EXPECT_TRUE(f.w->window().caret_shown(f.e().focus_handle()));
    f.w->advance(gui::Window::caret_blink_interval);
    EXPECT_FALSE(f.w->window().caret_shown(f.e().focus_handle()));
    f.w->type("x");
    EXPECT_TRUE(f.w->window().caret_shown(f.e().focus_handle()));
}

// Draws diagnostics, a fold, a selection and change marks; writes the
// picture where QM_SCREENSHOTS says, for a person to look at.
// Only the matches in view are painted, found by halving: the picture with
// every match of a long line is the picture with just those that show.
TEST(EditorPainting, the_matches_of_a_long_line_paint_as_the_ones_in_view_alone) {
    std::string line(3000, 'w');
    std::vector<Range> every;
    for (std::size_t at = 14; at < line.size(); at += 29) {
        line[at] = 'v';
        every.push_back({at, at + 1});
    }
    EditorFixture f(line + "\nshort v line\n", {480, 200});
    f.use_program_theme();
    every.push_back({3001 + 6, 3001 + 7});
    f.update([&](CodeEditor& e, EditorContext& cx) { e.set_scroll_offset(QPointF(9000, 0), cx); });
    const QRectF view = f.w->bounds("code-editor");
    std::vector<Range> shown;
    for (const Range& r : every)
        if (f.e().caret_rect(r.begin).united(f.e().caret_rect(r.end)).intersects(view)) shown.push_back(r);
    ASSERT_FALSE(shown.empty());
    ASSERT_LT(shown.size(), every.size() / 2);
    f.update([&](CodeEditor& e, EditorContext& cx) { e.set_search_matches({}, cx); });
    const QImage none = f.w->screenshot();
    f.update([&](CodeEditor& e, EditorContext& cx) { e.set_search_matches(shown, cx); });
    const QImage in_view = f.w->screenshot();
    // Given out of order, as a caller might.
    std::reverse(every.begin(), every.end());
    f.update([&](CodeEditor& e, EditorContext& cx) { e.set_search_matches(every, cx); });
    const QImage all = f.w->screenshot();
    EXPECT_NE(all, none) << "the matches show";
    EXPECT_EQ(all, in_view);
}

TEST(EditorPainting, a_diagnostic_is_underlined_and_a_fold_hides_its_lines) {
    EditorFixture f("int main() {\n    int unused = 1;\n    return 0;\n}\nafter\n", {480, 200});
    f.use_program_theme();
    f.update([&](CodeEditor& e, EditorContext& cx) {
        e.set_diagnostics(e.buffer().version(), {{{21, 27}, Severity::Error, "unused variable"}}, cx);
        e.set_change_marks({{1, ChangeMarkKind::Added}}, cx);
    });
    const QImage before = f.w->screenshot();
    const QRectF word = f.e().caret_rect(21).united(f.e().caret_rect(27));
    auto reddish = [](const QImage& image, QRectF band) {
        int count = 0;
        for (int y = int(band.top()); y < int(band.bottom()); ++y)
            for (int x = int(band.left()); x < int(band.right()); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 120 && c.blue() < 120) ++count;
            }
        return count;
    };
    const QRectF underline(word.left(), word.bottom() - 5, word.width(), 5);
    EXPECT_GT(reddish(before, underline), 5);

    f.update([&](CodeEditor& e, EditorContext& cx) {
        e.folds().fold(0, 2);
        e.folds_changed(cx);
    });
    const QImage folded = f.w->screenshot();
    EXPECT_EQ(f.e().line_top(3), f.e().line_top(1));
    EXPECT_TRUE(f.e().folds().is_hidden(1));
    // The squiggle went with its hidden line.
    EXPECT_EQ(reddish(folded, underline.translated(0, 0)), 0);
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        before.save(QString(out) + "/editor-diagnostic.png");
        folded.save(QString(out) + "/editor-fold.png");
        f.update([](CodeEditor& e, EditorContext& cx) {
            e.folds().clear();
            e.folds_changed(cx);
            e.buffer().set_selections(Selections({Selection::span(5, 30), Selection::cursor(52)}, 0));
        });
        f.w->click_at(QPointF(2, 190));  // the focus, for the cursors
        f.update([](CodeEditor& e, EditorContext&) {
            e.buffer().set_selections(Selections({Selection::span(5, 30), Selection::cursor(52)}, 0));
        });
        f.w->screenshot().save(QString(out) + "/editor-selection.png");
    }
}

TEST(EditorFolds, a_candidate_block_folds_whole_by_key_and_by_its_gutter_marker) {
    // Indentation alone would stop before the closing brace.
    EditorFixture f("fn a() {\n    x();\n}\nafter\n", {480, 200});
    f.update([](CodeEditor& e, EditorContext& cx) { e.set_fold_candidates({{0, 2}, {0, 1}, {3, 3}}, cx); });
    EXPECT_EQ(f.e().fold_candidates(), (std::vector<Fold>{{0, 2}}));
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        f.w->screenshot().save(QString(out) + "/editor-fold-candidate.png");
    f.w->click_at(f.point_of(1));
    f.w->press("up ctrl-shift-[");
    EXPECT_EQ(f.e().folds().fold_at(0), (Fold{0, 2}));
    f.w->press("ctrl-shift-[");
    EXPECT_TRUE(f.e().folds().empty());

    // The marker beside the line number folds it too.
    const QPointF line = f.point_of(0);
    f.w->click_at(QPointF(f.e().layout_facts().text_area.left() - f.e().metrics().char_width, line.y()));
    EXPECT_EQ(f.e().folds().fold_at(0), (Fold{0, 2}));

    // Folding switched off takes the candidates away.
    f.update([](CodeEditor& e, EditorContext& cx) {
        EditorSettings settings = e.settings();
        settings.folding = false;
        e.set_settings(settings, cx);
    });
    EXPECT_TRUE(f.e().fold_candidates().empty());
}

TEST(EditorLanguage, the_completion_list_filters_as_the_user_types_and_enter_or_tab_accepts) {
    EditorFixture f("\n");
    auto provider = f.install_provider();
    provider->items = {{"print", "", "fn"}, {"printf", "", "fn"}, {"private", "", "kw"}, {"sprint", "", ""}};
    f.w->click_at(f.point_of(0));
    f.w->type("pr");
    ASSERT_TRUE(f.w->exists("completion"));
    EXPECT_EQ(f.e().completion()->shown.size(), 4u);
    f.w->type("in");
    ASSERT_TRUE(f.w->exists("completion"));
    EXPECT_EQ(f.e().completion()->shown, (std::vector<std::size_t>{0, 1, 3}));
    // The list hangs below the cursor.
    EXPECT_GE(f.w->bounds("completion").top(), f.e().caret_rect(f.head()).bottom());
    EXPECT_NEAR(f.w->bounds("completion").left(), f.e().caret_rect(f.head() - 4).left(), 1.0);
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        f.use_program_theme();
        f.w->screenshot().save(QString(out) + "/editor-completion.png");
    }
    f.w->press("down enter");
    EXPECT_EQ(f.text(), "printf\n");
    EXPECT_FALSE(f.w->exists("completion"));
    f.w->type(" spr");
    f.w->press("tab");
    EXPECT_EQ(f.text(), "printf sprint\n");
    f.w->type(" q");
    EXPECT_FALSE(f.w->exists("completion"));  // nothing matches
    f.w->press("escape");
    f.w->press("enter");
    EXPECT_EQ(f.text(), "printf sprint q\n\n");
}

// Answers when the test says, and keeps how to say a failure.
class LateProvider final : public LanguageProvider {
public:
    std::function<void(std::vector<CompletionItem>)> answer;
    std::function<void(std::string)> failed;
    void completions(const ProviderRequest& request, std::function<void(std::vector<CompletionItem>)> done) override {
        answer = std::move(done);
        failed = request.failed;
    }
};

// A list that comes seconds late shows only where it was asked, and the
// Return pressed as it came is a new line; once in sight a while it is the
// list's. A request that fails says so to the owner.
TEST(EditorLanguage, a_late_completion_shows_only_where_it_was_asked_and_takes_no_key_pressed_before_it_showed) {
    EditorFixture f("\n");
    auto provider = std::make_shared<LateProvider>();
    f.update([&](CodeEditor& e, EditorContext& cx) { e.set_provider(0, provider, cx); });
    std::vector<std::string> failures;
    runtime::Subscription told = f.app.subscribe<RequestFailed>(
        f.editor, [&](const RequestFailed& failed, runtime::App&) { failures.push_back(failed.message); });
    f.w->click_at(f.point_of(0));
    // The pointer rests off the text, asking no hover meanwhile.
    f.w->move_mouse(QPointF(1, 1));
    f.w->type("p");
    f.w->advance(std::chrono::seconds(3));
    provider->answer({{"print", "", ""}});
    f.w->draw();
    ASSERT_TRUE(f.w->exists("completion"));
    f.w->press("enter");
    EXPECT_EQ(f.text(), "p\n\n");
    EXPECT_FALSE(f.w->exists("completion"));

    f.w->type("p");
    f.w->advance(std::chrono::seconds(3));
    provider->answer({{"print", "", ""}});
    f.w->advance(CodeEditor::late_completion_settle);
    f.w->press("enter");
    EXPECT_EQ(f.text(), "p\nprint\n");

    // Asked, then the caret moved with nothing typed: not shown there.
    f.w->type(" p");
    f.w->press("left");
    provider->answer({{"print", "", ""}});
    f.w->draw();
    EXPECT_FALSE(f.w->exists("completion"));

    f.w->press("right");
    f.w->type("i");
    provider->failed("Pyright is not answering (no answer within 4 s); no completions came.");
    f.w->draw();
    EXPECT_EQ(failures,
              std::vector<std::string>{"Pyright is not answering (no answer within 4 s); no completions came."});
}

// Its start is not read back for at every key on a line of megabytes.
TEST(EditorLanguage, a_word_longer_than_any_name_asks_for_no_completion) {
    EditorFixture f(std::string(1000, 'w') + "\nab\n");
    auto provider = f.install_provider();
    f.jump_and_click(1000);
    ASSERT_EQ(f.head(), 1000u);
    f.w->type("w");
    EXPECT_EQ(provider->asked, 0);
    f.update([&](CodeEditor& e, EditorContext&) { e.buffer().set_selections(Selections(Selection::cursor(1004))); });
    f.w->type("c");
    EXPECT_EQ(provider->asked, 1);
}

TEST(EditorLanguage, without_a_provider_nothing_is_asked_or_shown) {
    EditorFixture f("word\n");
    f.w->click_at(f.point_of(4));
    f.w->type("s");
    f.w->press("ctrl-space f12");
    f.w->move_mouse(f.point_of(1));
    f.w->advance(CodeEditor::hover_delay * 2);
    EXPECT_FALSE(f.w->exists("completion"));
    EXPECT_FALSE(f.w->exists("hover"));
    EXPECT_FALSE(f.e().completion());
    EXPECT_EQ(f.text(), "words\n");
}

TEST(EditorLanguage, hover_shows_after_a_pause_and_ctrl_click_goes_to_the_definition) {
    EditorFixture f("let a = b;\nlet b = 1;\n");
    auto provider = f.install_provider();
    provider->hover_answer = HoverInfo{"b: i32", {8, 9}};
    f.w->move_mouse(f.point_of(8));
    EXPECT_FALSE(f.w->exists("hover"));
    f.w->advance(CodeEditor::hover_delay);
    EXPECT_TRUE(f.w->exists("hover"));
    EXPECT_EQ(f.w->text("hover"), "b: i32");

    provider->locations = {{"", {15, 16}}};
    // With Alt or Shift, or pressed twice, the click selects as usual.
    f.press_at(f.point_of(8), 1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(f.selection(), (Range{15, 15}));
    f.press_at(f.point_of(8), 1, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_NE(f.selection(), (Range{15, 15}));
    f.press_at(f.point_of(8), 2, Qt::ControlModifier);
    EXPECT_EQ(f.selection(), (Range{8, 9}));
    f.press_at(f.point_of(8), 1, Qt::ControlModifier);
    EXPECT_EQ(f.selection(), (Range{15, 15}));

    std::vector<Location> requested;
    auto sub =
        f.app.subscribe<DefinitionRequested>(f.editor, [&](const DefinitionRequested& r) { requested = r.locations; });
    provider->locations = {{"src/other.rs", {3, 4}}};
    f.w->press("f12");
    EXPECT_EQ(requested, provider->locations);
}

// A pane beside the editor, as the chat is beside the files in a workspace.
struct BesideAPane {
    runtime::Entity<CodeEditor> editor;
    gui::Element render(gui::Window&, runtime::Context<BesideAPane>&) {
        return gui::div()
            .flex_row()
            .size_full()
            .child(gui::div().id("pane").w(gui::px(200)).h_full().bg(QColor(240, 240, 240)))
            .child(gui::div().flex_1().h_full().child(gui::view(editor)));
    }
};

// The card closes once the pointer is over neither the text nor the card,
// however it got there: a jump from the card to the pane beside or from the
// text out of the window passes over no text that could tell the editor.
TEST(EditorLanguage, the_hover_closes_once_the_pointer_is_over_neither_the_text_nor_its_card) {
    EditorFixture f("let a = b;\nlet b = 1;\n");
    auto host = f.app.new_entity<BesideAPane>([&] { return BesideAPane{f.editor}; });
    f.w = std::make_unique<gui::testing::TestWindow>(f.app, host, QSizeF{700, 400});
    auto provider = f.install_provider();
    provider->hover_answer = HoverInfo{"b: i32", {8, 9}};
    const QPointF pane = f.w->bounds("pane").center();
    const auto shown_after_a_rest = [&] {
        f.w->move_mouse(f.point_of(8));
        f.w->advance(CodeEditor::hover_delay);
        return f.w->exists("hover");
    };

    ASSERT_TRUE(shown_after_a_rest());
    f.w->move_mouse(f.w->bounds("hover").center());
    f.w->draw();
    EXPECT_TRUE(f.w->exists("hover")) << "the pointer in the card keeps it to be read";
    f.w->move_mouse(pane);
    f.w->draw();
    EXPECT_FALSE(f.w->exists("hover")) << "from the card to the pane beside";

    ASSERT_TRUE(shown_after_a_rest());
    f.w->move_mouse({-5, -5});
    f.w->draw();
    EXPECT_FALSE(f.w->exists("hover")) << "from the text out of the window";

    // A rest cut short by leaving opens no card later.
    f.w->move_mouse(f.point_of(8));
    f.w->move_mouse(pane);
    f.w->advance(CodeEditor::hover_delay * 2);
    EXPECT_FALSE(f.w->exists("hover"));
    EXPECT_TRUE(shown_after_a_rest()) << "and coming back asks again";
}

// A server's description of megabytes shows what a card holds and says the
// rest was left out, a code block it cut closed.
TEST(EditorLanguage, a_hover_of_megabytes_shows_what_a_card_holds_and_says_the_rest_is_left_out) {
    EditorFixture f("let a = b;\n");
    auto provider = f.install_provider();
    std::string words;
    for (int i = 0; i < 400'000; ++i) words += "word ";
    provider->hover_answer = HoverInfo{"```text\n" + words, {8, 9}};
    f.w->move_mouse(f.point_of(8));
    f.w->advance(CodeEditor::hover_delay);
    ASSERT_TRUE(f.w->exists("hover"));
    const std::string shown = f.w->text("hover");
    EXPECT_LE(shown.size(), hover_text_limit + 100);
    EXPECT_TRUE(shown.ends_with("\u2026 1938 KB more of this description are left out."))
        << shown.substr(shown.size() - 80);

    EXPECT_EQ(bounded_hover_text("short", true), "short");
    const std::string cut = bounded_hover_text(std::string(hover_text_limit - 1, 'x') + "\u00e9\u00e9", false);
    EXPECT_EQ(cut, std::string(hover_text_limit - 1, 'x') + "\n\n\u2026 1 KB more of this description are left out.");
    EXPECT_TRUE(bounded_hover_text("```c\n" + words, true).find("\n```\n\n\u2026") != std::string::npos);
}

// A server's Markdown is drawn as Markdown, and a card larger than the room
// it has stays inside the window and scrolls.
TEST(EditorLanguage, the_hover_draws_its_markdown_inside_the_window) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "let value_" + std::to_string(i) + " = 1;\n";
    EditorFixture f(text, {420, 260});
    f.use_program_theme();
    f.w->draw();
    auto provider = f.install_provider();
    std::string markdown = "**value** is `i32`\n\n```rust\nlet value: i32 = 1;\n```\n";
    for (int i = 0; i < 30; ++i)
        markdown += "\nA long note about the value that wraps, line " + std::to_string(i) + ".\n";
    provider->hover_answer = HoverInfo{markdown, {0, 3}};
    // A line near the bottom of the window, far to the right.
    const std::size_t low = text.find("value_9");
    f.w->move_mouse(f.point_of(low + 8));
    f.w->advance(CodeEditor::hover_delay);
    ASSERT_TRUE(f.w->exists("hover"));
    const std::string shown = f.w->text("hover");
    EXPECT_TRUE(shown.starts_with("value is i32")) << shown;
    const QRectF card = f.w->bounds("hover");
    EXPECT_GE(card.top(), 0);
    EXPECT_GE(card.left(), 0);
    EXPECT_LE(card.bottom(), 260.5);
    EXPECT_LE(card.right(), 420.5);
    if (const char* out = std::getenv("QM_SCREENSHOTS")) f.w->screenshot().save(QString(out) + "/hover.png");

    // The wheel over the card scrolls it and keeps it open.
    f.w->scroll_at(card.center(), QPointF(0, -120));
    f.w->draw();
    EXPECT_TRUE(f.w->exists("hover"));
    EXPECT_GT(f.e().hover()->scroll.offset().y(), 0);
    EXPECT_EQ(f.e().scroll_offset(), QPointF(0, 0));
    // A dialog over the window hides it.
    kit::prompt(f.w->window(), kit::Prompt{.id = "asked"});
    f.update([](CodeEditor&, runtime::Context<CodeEditor>& cx) { cx.notify(); });
    EXPECT_FALSE(f.w->exists("hover"));
    f.w->press("escape");
    f.w->draw();

    // Plain text stays plain.
    provider->hover_answer = HoverInfo{"a*b*", {0, 3}, false};
    f.w->move_mouse(f.point_of(1));
    f.w->advance(CodeEditor::hover_delay);
    EXPECT_EQ(f.w->text("hover"), "a*b*");
}

}  // namespace
}  // namespace editor::tests
