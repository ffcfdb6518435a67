#include <gtest/gtest.h>

#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

struct Expect {
    const char* id;
    QRectF bounds;
};

struct LayoutCase {
    const char* name;
    QSizeF window;
    std::function<Element()> build;
    std::vector<Expect> expected;
};

Element box(const char* id) { return div().id(id); }

// Expected boxes worked out by hand from the CSS flexbox rules (and checked
// against a browser where the rules leave room for doubt).
std::vector<LayoutCase> cases() {
    return {
        {"equal shares with basis 0 and a gap",
         {400, 100},
         [] {
             return div().flex_row().gap(px(10)).children({box("a").flex_1(), box("b").flex_1(), box("c").flex_1()});
         },
         {{"a", {0, 0, 380.0 / 3, 100}},
          {"b", {380.0 / 3 + 10, 0, 380.0 / 3, 100}},
          {"c", {2 * (380.0 / 3 + 10), 0, 380.0 / 3, 100}}}},
        {"grow shares the free space by factor",
         {300, 50},
         [] {
             return div().flex_row().items_start().children(
                 {box("a").basis(px(100)).grow(1).h(px(10)), box("b").basis(px(50)).grow(2).h(px(10))});
         },
         {{"a", {0, 0, 150, 10}}, {"b", {150, 0, 150, 10}}}},
        {"shrink by factor times basis, shrink 0 holds",
         {200, 50},
         [] {
             return div().flex_row().children({box("a").w(px(150)).shrink(0), box("b").w(px(150)), box("c").w(px(50))});
         },
         {{"a", {0, 0, 150, 50}}, {"b", {150, 0, 37.5, 50}}, {"c", {187.5, 0, 12.5, 50}}}},
        {"a long word keeps an item at its min-content width",
         {200, 40},
         [] {
             return div().flex_row().children(
                 {box("title").flex_1().child(text("Supercalifragilisticexpialidocious-and-more")),
                  box("icon").w(px(20)).flex_none()});
         },
         {}},
        {"min width 0 lets a truncated title shrink",
         {200, 40},
         [] {
             return div().flex_row().children({box("title").flex_1().min_w(px(0)).truncate().child(
                                                   text("Supercalifragilisticexpialidocious-and-more")),
                                               box("icon").w(px(20)).flex_none()});
         },
         {{"title", {0, 0, 180, 40}}, {"icon", {180, 0, 20, 40}}}},
        {"absolute insets of -1 px reach past the parent",
         {100, 100},
         [] {
             return div().flex_row().items_start().child(
                 box("state")
                     .relative()
                     .flex_none()
                     .p(rem(0.125))
                     .child(div().size(rem(1)))
                     .child(box("dot").absolute().right(px(-1)).bottom(px(-1)).size(rem(0.4375)).rounded_full()));
         },
         {{"state", {0, 0, 20, 20}}, {"dot", {14, 14, 7, 7}}}},
        {"gap with wrap",
         {100, 200},
         [] {
             return div().flex_col().items_start().child(
                 box("wrap").flex_row().flex_wrap().gap(px(10)).w(px(100)).children(
                     {box("i0").size(px(40)).h(px(20)), box("i1").w(px(40)).h(px(20)), box("i2").w(px(40)).h(px(20)),
                      box("i3").w(px(40)).h(px(20)), box("i4").w(px(40)).h(px(20))}));
         },
         {{"wrap", {0, 0, 100, 80}}, {"i1", {50, 0, 40, 20}}, {"i2", {0, 30, 40, 20}}, {"i4", {0, 60, 40, 20}}}},
        {"justify between with centred items",
         {300, 100},
         [] {
             return div().flex_row().items_center().justify_between().children(
                 {box("a").w(px(50)).h(px(20)), box("b").w(px(50)).h(px(20)), box("c").w(px(50)).h(px(20))});
         },
         {{"a", {0, 40, 50, 20}}, {"b", {125, 40, 50, 20}}, {"c", {250, 40, 50, 20}}}},
        {"max width clamps and the rest goes to the others",
         {300, 10},
         [] {
             return div().flex_row().children({box("a").flex_1().max_w(px(50)), box("b").flex_1()});
         },
         {{"a", {0, 0, 50, 10}}, {"b", {50, 0, 250, 10}}}},
        {"fractions, padding and borders",
         {300, 100},
         [] {
             return div().flex_col().items_start().child(
                 box("outer").flex_col().w(fraction(0.5)).p(px(10)).border(2).child(box("inner").h(px(30))));
         },
         {{"outer", {0, 0, 150, 54}}, {"inner", {12, 12, 126, 30}}}},
        {"column children stretch and auto margins of zero",
         {120, 200},
         [] {
             return div().flex_col().p(px(5)).gap(px(4)).children({box("a").h(px(10)), box("b").h(px(10)).mx(px(7))});
         },
         {{"a", {5, 5, 110, 10}}, {"b", {12, 19, 96, 10}}}},
        {"hidden children take no space",
         {200, 20},
         [] {
             return div().flex_row().children({box("a").w(px(50)).hidden(), box("b").w(px(50))});
         },
         {{"b", {0, 0, 50, 20}}}},
    };
}

TEST(Layout, MatchesTheTableOfHandComputedBoxes) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        runtime::TestApp app;
        auto build = c.build;
        testing::TestWindow w(app, make_view(app, [build](Window&) { return build(); }), c.window);
        for (const auto& e : c.expected) {
            SCOPED_TRACE(e.id);
            QRectF b = w.bounds(e.id);
            EXPECT_NEAR(b.x(), e.bounds.x(), 0.01);
            EXPECT_NEAR(b.y(), e.bounds.y(), 0.01);
            EXPECT_NEAR(b.width(), e.bounds.width(), 0.01);
            EXPECT_NEAR(b.height(), e.bounds.height(), 0.01);
        }
    }
}

TEST(Layout, AnItemWithALongWordDoesNotShrinkBelowIt) {
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [](Window&) { return cases()[3].build(); }), {200, 40});
    EXPECT_GT(w.bounds("title").width(), 180);
    EXPECT_GE(w.bounds("icon").left(), w.bounds("title").right() - 0.01);
}

TEST(Layout, TruncatedTextIsCutWithAnEllipsis) {
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [](Window&) { return cases()[4].build(); }), {200, 40});
    const FrameNode& title = w.get("title");
    ASSERT_EQ(title.children.size(), 1u);
    const FrameNode& t = w.frame().nodes[std::size_t(title.children[0])];
    ASSERT_TRUE(t.shaped);
    EXPECT_TRUE(t.shaped->is_elided());
    EXPECT_TRUE(t.shaped->shown_text().endsWith(QChar(0x2026)));
    EXPECT_LE(t.shaped->size().width(), 180.01);
}

TEST(Layout, TextWrapsToTheWidthItIsGiven) {
    runtime::TestApp app;
    testing::TestWindow w(
        app,
        make_view(app,
                  [](Window&) {
                      return div().flex_col().child(div().id("para").w(px(120)).line_height(px(20)).child(
                          text("one two three four five six seven eight nine ten")));
                  }),
        {300, 300});
    EXPECT_EQ(w.bounds("para").width(), 120);
    EXPECT_GE(w.bounds("para").height(), 60);
    EXPECT_EQ(std::fmod(w.bounds("para").height(), 20.0), 0.0);
}

// A row asks its text for its whole width and its least before giving it
// its own: a text that fits is drawn as shaped for its whole width, one
// that wraps is shaped again at its width, and either is drawn as a text
// shaped at its width alone would be.
TEST(Layout, ATextThatFitsIsDrawnAsShapedForItsWholeWidth) {
    struct Case {
        const char* words;
        std::size_t shapings;
        int lines;
    };
    // Shapings: the whole line, the least width, and the own width of a text that wraps.
    for (const Case& c :
         {Case{"one two", 2, 1}, Case{"one two three four five six seven eight nine ten eleven twelve", 3, 4}}) {
        SCOPED_TRACE(c.words);
        auto in_box = [&c](bool row) {
            return [&c, row](Window&) {
                Element box = div().w(px(150));
                if (row) box.flex_row();
                return div().flex_col().child(
                    box.child(div().id("para").min_w(px(0)).line_height(px(20)).child(text(c.words))));
            };
        };
        auto shaped_in = [](testing::TestWindow& w) {
            const FrameNode& para = w.get("para");
            EXPECT_EQ(para.children.size(), 1u);
            return w.frame().nodes[std::size_t(para.children[0])].shaped;
        };
        runtime::TestApp app;
        testing::TestWindow row(app, make_view(app, in_box(true)), {300, 300});
        testing::TestWindow block(app, make_view(app, in_box(false)), {300, 300});
        EXPECT_EQ(row.window().text_system().shapings(), c.shapings);
        const auto in_row = shaped_in(row);
        const auto in_block = shaped_in(block);
        ASSERT_TRUE(in_row && in_block);
        EXPECT_EQ(in_row->line_count(), c.lines);
        EXPECT_EQ(in_row->line_count(), in_block->line_count());
        EXPECT_EQ(in_row->size(), in_block->size());
        for (int i = 0; i < in_row->line_count(); ++i)
            EXPECT_EQ(in_row->layout().lineAt(i).textStart(), in_block->layout().lineAt(i).textStart());
        EXPECT_EQ(row.bounds("para"), block.bounds("para"));

        // Drawn again, nothing is shaped anew.
        row.window().request_frame();
        row.window().draw_frame();
        EXPECT_EQ(row.window().text_system().shapings(), c.shapings);
    }
}

// The least width and the height there are worked out from the text's
// whole line; they must be what breaking the text at that width gives.
TEST(Layout, ATextsLeastSizeIsWhatBreakingItAtThatWidthGives) {
    TextSystem system;
    ResolvedTextStyle style;
    TextStyle heavy;
    heavy.weight = 700;
    const std::vector<ShapedRun> bold{{0, 3, heavy, std::nullopt}};
    for (const QString& words : {QString("one"), QString("a b c d e f g h"), QString("  indented words here"),
                                 QString("first paragraph\n\nthird one after a blank"),
                                 QString("short extraordinarily-long-hyphenated-word tail"),
                                 QString("mixed widths: iiii WWWW iiii WWWW mm")}) {
        for (const auto* runs : {&bold, static_cast<const std::vector<ShapedRun>*>(nullptr)}) {
            SCOPED_TRACE(words.toStdString());
            const std::vector<ShapedRun> none;
            const std::vector<ShapedRun>& r = runs ? *runs : none;
            const QSizeF least = system.min_content_size(words, r, style, 16);
            const auto broken = system.shape(words, r, style, float(least.width()), 16);
            EXPECT_LE(broken->size().width(), least.width() + 0.01);
            EXPECT_EQ(broken->size().height(), least.height());
        }
    }
}

TEST(Layout, NestedScrollAreasTakeTheWheelInnermostFirst) {
    runtime::TestApp app;
    testing::TestWindow w(
        app,
        make_view(app,
                  [](Window&) {
                      return div().flex_col().child(
                          div().id("outer").flex_col().h(px(100)).overflow_y_scroll().children(
                              {div().id("inner").flex_col().h(px(60)).flex_none().overflow_y_scroll().children(
                                   {div().id("r0").h(px(40)).flex_none(), div().id("r1").h(px(40)).flex_none(),
                                    div().id("r2").h(px(40)).flex_none().bg(Qt::red)}),
                               div().id("after").h(px(80)).flex_none().bg(Qt::blue)}));
                  }),
        {200, 200});
    EXPECT_EQ(w.bounds("r2").top(), 80);
    EXPECT_EQ(w.bounds("after").top(), 60);
    const QPointF over_inner(100, 30);
    w.scroll_at(over_inner, {0, -30});
    EXPECT_EQ(w.bounds("r2").top(), 50);
    EXPECT_EQ(w.bounds("after").top(), 60);
    w.scroll_at(over_inner, {0, -100});
    EXPECT_EQ(w.bounds("r2").top(), 20);  // the inner area is at its end
    w.scroll_at(over_inner, {0, -100});
    EXPECT_EQ(w.bounds("after").top(), 20);  // the outer one moves its 40 px
    EXPECT_EQ(w.bounds("r2").top(), -20);
}

}  // namespace
}  // namespace gui::tests
