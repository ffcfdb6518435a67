/*
 * Lays out small element trees in test windows and compares the resulting boxes, text shapings and
 * scroll offsets with values worked out beforehand. One table pairs element builders with expected
 * rectangles; a single test walks it, and two further tests reuse entries by their index for what
 * a rectangle cannot state. The other tests build their own views or drive a TextSystem directly,
 * counting shapings to tell a reused text from one shaped anew. Where a test changes scrolling or
 * asks for a redraw, a frame has to be drawn before the results are read.
 */
#include <gtest/gtest.h>

#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// One box to check: its id as given in the tree, and its rectangle in window coordinates, not
// relative to its parent. In the padding case, for instance, the inner box stands at 12, 12
// because its parent starts at 0, 0.
struct Expect {
    const char* id;
    QRectF bounds;
};

// One row of the table. Boxes left out of the expected list are simply not checked, and an empty
// list makes the case a mere run through the layout without any comparison.
struct LayoutCase {
    const char* name;
    // The room the root box is laid out in. Percentages and stretching start from this size, so
    // changing it changes the expected numbers too.
    QSizeF window;
    // A function rather than a finished element, so that a view can ask for a new tree whenever it
    // renders.
    std::function<Element()> build;
    std::vector<Expect> expected;
};

// A box that can be looked up by its id later. Without further calls it has no content, so its
// automatic minimum size is zero and it can shrink away entirely.
Element box(const char* id) { return div().id(id); }
// Content of a fixed size, as an unwrapped text is.
Element leaf(float w, float h) { return div().w(px(w)).h(px(h)).flex_none(); }
// Three leaves, 120 px high in one column, of which just the last has an id. Where it ends up
// tells whether the column broke: at a height of 100, two leaves take 80 and the third starts a
// second column, 30 px further right.
std::vector<Element> three_leaves(const char* last) { return {leaf(30, 40), leaf(30, 40), leaf(30, 40).id(last)}; }

// Expected boxes worked out by hand from the CSS flexbox rules (and checked
// against a browser where the rules leave room for doubt).
std::vector<LayoutCase> cases() {
    // The order matters: two tests below fetch entries 3 and 4, counted from zero, by index. A new
    // case put before them would silently give those tests another tree, so add cases after them
    // or adjust the indices.
    return {
        {"equal shares with basis 0 and a gap",
         {400, 100},
         [] {
             // The two gaps come off first: 400 - 20 leaves 380, a third of it for each box. Each
             // box then starts one width and one gap after the one before.
             return div().flex_row().gap(px(10)).children({box("a").flex_1(), box("b").flex_1(), box("c").flex_1()});
         },
         {{"a", {0, 0, 380.0 / 3, 100}},
          {"b", {380.0 / 3 + 10, 0, 380.0 / 3, 100}},
          {"c", {2 * (380.0 / 3 + 10), 0, 380.0 / 3, 100}}}},
        {"grow shares the free space by factor",
         {300, 50},
         [] {
             // The bases take 100 + 50 of 300. The free 150 is split 1 to 2, so a gets 100 + 50
             // and b gets 50 + 100, which is 150 for both.
             return div().flex_row().items_start().children(
                 {box("a").basis(px(100)).grow(1).h(px(10)), box("b").basis(px(50)).grow(2).h(px(10))});
         },
         {{"a", {0, 0, 150, 10}}, {"b", {150, 0, 150, 10}}}},
        {"shrink by factor times basis, shrink 0 holds",
         {200, 50},
         [] {
             // The widths add up to 350, which is 150 too much. Box a gives nothing; b and c share
             // the loss by 150 to 50, so b loses 112.5 and keeps 37.5, and c loses 37.5 and keeps
             // 12.5.
             return div().flex_row().children({box("a").w(px(150)).shrink(0), box("b").w(px(150)), box("c").w(px(50))});
         },
         {{"a", {0, 0, 150, 50}}, {"b", {150, 0, 37.5, 50}}, {"c", {187.5, 0, 12.5, 50}}}},
        {"a long word keeps an item at its min-content width",
         {200, 40},
         [] {
             // No boxes are listed because the width of the word depends on the font.
             // AnItemWithALongWordDoesNotShrinkBelowIt builds this same entry and checks it by
             // inequalities instead.
             return div().flex_row().children(
                 {box("title").flex_1().child(text("Supercalifragilisticexpialidocious-and-more")),
                  box("icon").w(px(20)).flex_none()});
         },
         {}},
        {"min width 0 lets a truncated title shrink",
         {200, 40},
         [] {
             // The stated minimum of 0 replaces the automatic one that held the title at its word
             // in the case before, so it gets exactly 200 - 20 = 180.
             return div().flex_row().children({box("title").flex_1().min_w(px(0)).truncate().child(
                                                   text("Supercalifragilisticexpialidocious-and-more")),
                                               box("icon").w(px(20)).flex_none()});
         },
         {{"title", {0, 0, 180, 40}}, {"icon", {180, 0, 20, 40}}}},
        {"absolute insets of -1 px reach past the parent",
         {100, 100},
         [] {
             // With 16 px to the rem, the padding is 2 px and the child 16, which makes the parent
             // 20 px. The dot is 7 px, and its right and bottom edges lie 1 px outside, at 21, so
             // it starts at 14.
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
             // Two items and a gap take 90 of the 100 px; a third would need 140. That makes three
             // lines of 20 with two gaps of 10, 80 in height. For i0 the later height must win
             // over the one from size, or the first line would be 40 high and i2 would not start
             // at 30.
             return div().flex_col().items_start().child(
                 box("wrap").flex_row().flex_wrap().gap(px(10)).w(px(100)).children(
                     {box("i0").size(px(40)).h(px(20)), box("i1").w(px(40)).h(px(20)), box("i2").w(px(40)).h(px(20)),
                      box("i3").w(px(40)).h(px(20)), box("i4").w(px(40)).h(px(20))}));
         },
         {{"wrap", {0, 0, 100, 80}}, {"i1", {50, 0, 40, 20}}, {"i2", {0, 30, 40, 20}}, {"i4", {0, 60, 40, 20}}}},
        {"justify between with centred items",
         {300, 100},
         [] {
             // The free 150 px make two gaps of 75, which puts b at 125 and c at 250. Across, (100
             // - 20) / 2 puts them at 40.
             return div().flex_row().items_center().justify_between().children(
                 {box("a").w(px(50)).h(px(20)), box("b").w(px(50)).h(px(20)), box("c").w(px(50)).h(px(20))});
         },
         {{"a", {0, 40, 50, 20}}, {"b", {125, 40, 50, 20}}, {"c", {250, 40, 50, 20}}}},
        {"max width clamps and the rest goes to the others",
         {300, 10},
         [] {
             // An equal share would be 150 each. Once a is held at 50, the space has to be shared
             // again among the remaining items, so b gets 250 and not 150.
             return div().flex_row().children({box("a").flex_1().max_w(px(50)), box("b").flex_1()});
         },
         {{"a", {0, 0, 50, 10}}, {"b", {50, 0, 250, 10}}}},
        // A maximum bounds a room the box is given, never a measurement of
        // its content: measured at its least width, the wrapping row wraps.
        // (Chromium's boxes.)
        {"a wrapping row with a maximum wraps inside a column that shrinks",
         {300, 100},
         [] {
             // The bases are 250 and 135 + 64 = 199, together 149 too wide. Shrinking by base
             // would leave b about 133, less than its widest leaf, so b is held at 135 and a takes
             // the remaining 165. At 135 the second leaf no longer fits beside the first and goes
             // below it, at 35.
             return div().flex_row().children(
                 {box("a").basis(px(250)),
                  box("b").flex_col().child(box("c").flex_row().flex_wrap().max_w(px(1000)).children(
                      {leaf(135, 35).id("l1"), leaf(64, 25).id("l2")}))});
         },
         {{"a", {0, 0, 165, 100}},
          {"b", {165, 0, 135, 100}},
          {"c", {165, 0, 135, 60}},
          {"l1", {165, 0, 135, 35}},
          {"l2", {165, 35, 64, 25}}}},
        {"fractions, padding and borders",
         {300, 100},
         [] {
             // A stated width includes padding and border: outer is half of 300 wide, and its
             // content starts 10 + 2 px in. That leaves inner 150 - 24 = 126, while the automatic
             // height is 30 + 24 = 54.
             return div().flex_col().items_start().child(
                 box("outer").flex_col().w(fraction(0.5)).p(px(10)).border(2).child(box("inner").h(px(30))));
         },
         {{"outer", {0, 0, 150, 54}}, {"inner", {12, 12, 126, 30}}}},
        // A box measured at one width and then at another (here its
        // max-content width, then the row's) answers each anew where its
        // height follows the width: a vertical padding of a fraction...
        {"a vertical padding of a fraction follows each width a box is measured at",
         {400, 200},
         [] {
             // The padding of b is a tenth of the width of a, also at the top. At the final 400 px
             // that is 40, and with the leaf of 20 the height is 60; a height kept from a narrower
             // measurement would be too small.
             return div().flex_row().items_start().child(box("x").flex_row().grow(1).child(
                 box("a").flex_row().grow(1).child(box("b").pt(fraction(0.1)).child(leaf(30, 20)))));
         },
         {{"x", {0, 0, 400, 60}}, {"a", {0, 0, 400, 60}}, {"b", {0, 0, 30, 60}}}},
        // ...and where its width follows a height it is given: proportions.
        {"a column as wide as its item's proportions make its flexed height",
         {400, 200},
         [] {
             // The item first grows to the column's height of 100, and its ratio of 2 then makes
             // it 200 wide. The column has no other source for its width, so it must learn the
             // flexed height before it can answer.
             return div().flex_row().items_start().child(
                 box("col").flex_col().h(px(100)).child(box("p").aspect_ratio(2).grow(1)));
         },
         {{"col", {0, 0, 200, 100}}, {"p", {0, 0, 200, 100}}}},
        {"column children stretch and auto margins of zero",
         {120, 200},
         [] {
             // Box b starts at 5 + 10 + 4 = 19. Its side margins of 7 come off the stretched width
             // of 110, which leaves 96 from x = 12.
             return div().flex_col().p(px(5)).gap(px(4)).children({box("a").h(px(10)), box("b").h(px(10)).mx(px(7))});
         },
         {{"a", {5, 5, 110, 10}}, {"b", {12, 19, 96, 10}}}},
        {"hidden children take no space",
         {200, 20},
         [] {
             // The position of b is the whole check: had the hidden box kept its width, b would
             // start at 50 and not at 0.
             return div().flex_row().children({box("a").w(px(50)).hidden(), box("b").w(px(50))});
         },
         {{"b", {0, 0, 50, 20}}}},
        {"a maximum bounds the automatic minimum, a stated minimum wins over it",
         {200, 100},
         [] {
             // The content of a would demand 50 px, but the maximum cuts that automatic minimum
             // down to 20. For b the two limits contradict each other, and the minimum of 40 wins.
             return div().flex_row().children(
                 {box("a").max_w(px(20)).child(leaf(50, 10)), box("b").min_w(px(40)).max_w(px(20))});
         },
         {{"a", {0, 0, 20, 100}}, {"b", {20, 0, 40, 100}}}},
        {"a row of content width sums what its items contribute, not their bases",
         {200, 100},
         [] {
             // Box a has no content and so contributes 0 to r1 in spite of its basis of 100, then
             // shrinks to that width. Box b contributes its stated 120, although its basis is 0,
             // and afterwards grows from 0 to fill the row.
             return div().flex_col().items_start().children(
                 {box("r1").flex_row().child(box("a").basis(px(100)).h(px(10))),
                  box("r2").flex_row().child(box("b").grow(1).basis(px(0)).w(px(120)).h(px(10)))});
         },
         {{"r1", {0, 0, 0, 10}}, {"a", {0, 0, 0, 10}}, {"r2", {0, 10, 120, 10}}, {"b", {0, 10, 120, 10}}}},
        {"in a row of content width, an item that cannot grow is held below its basis and one that cannot shrink above",
         {400, 100},
         [] {
             // Box a would contribute 262 but cannot grow past its basis of 0, so r1 is 0 wide.
             // Box b would contribute 20 but cannot shrink below 50. Box c may grow, so its 262
             // counts in full and it fills the row again from a basis of 0.
             return div().flex_col().items_start().children(
                 {box("r1").flex_row().child(box("a").basis(px(0)).w(px(262)).h(px(10))),
                  box("r2").flex_row().child(box("b").shrink(0).basis(px(50)).w(px(20)).h(px(10))),
                  box("r3").flex_row().child(box("c").grow(1).shrink(0).basis(px(0)).w(px(262)).h(px(10)))});
         },
         {{"r1", {0, 0, 0, 10}},
          {"a", {0, 0, 0, 10}},
          {"r2", {0, 10, 50, 10}},
          {"b", {0, 10, 50, 10}},
          {"r3", {0, 20, 262, 10}},
          {"c", {0, 20, 262, 10}}}},
        {"a row of automatic width in narrower room is never squeezed below its min-content width",
         {500, 100},
         [] {
             // A row of two boxes with stated widths, of which the first can be looked up. Its
             // least width is their sum, plus the gap if the caller adds one.
             auto pair = [](const char* row, const char* first, float second) {
                 return box(row).flex_row().children({box(first).w(px(80)).h(px(10)), div().w(px(second)).h(px(10))});
             };
             // The five columns take 460 of the 500 px, so none shrinks and they start 100 px
             // apart. The row of 160 px centred in 100 sticks out by 30 on both sides, hence -30.
             // In p5 the row may wrap, so its least width is one item of 80, and its two lines
             // make it 20 high.
             return div().flex_row().items_start().children(
                 {box("p1").flex_col().w(px(100)).items_center().child(pair("c1", "a", 80)),
                  box("p2").flex_col().w(px(100)).items_start().child(pair("c2", "d", 40).gap(px(10))),
                  box("p3").flex_col().w(px(100)).h(px(50)).child(pair("c3", "e", 80).absolute()),
                  box("p4").flex_col().flex_wrap().w(px(100)).h(px(50)).child(pair("c4", "f", 80)),
                  box("p5").flex_col().w(px(60)).items_start().child(box("c5").flex_row().flex_wrap().children(
                      {box("g").w(px(80)).h(px(10)), box("h").w(px(80)).h(px(10))}))});
         },
         {{"c1", {-30, 0, 160, 10}},
          {"a", {-30, 0, 80, 10}},
          {"c2", {100, 0, 130, 10}},
          {"d", {100, 0, 80, 10}},
          {"c3", {200, 0, 160, 10}},
          {"e", {200, 0, 80, 10}},
          {"c4", {300, 0, 160, 10}},
          {"f", {300, 0, 80, 10}},
          {"c5", {400, 0, 80, 20}},
          {"h", {400, 10, 80, 10}}}},
        {"a wrapping row widened to its min-content width breaks its lines at that width",
         {100, 100},
         [] {
             // Box a forces the row to 120 px in a room of 100. The lines must then be broken at
             // 120: b and c, 110 together, share the second line. Broken at 100, they would take a
             // line each and the row would be 30 high.
             return div().flex_col().items_start().child(box("w").flex_row().flex_wrap().children(
                 {box("a").w(px(120)).h(px(10)), box("b").w(px(50)).h(px(10)), box("c").w(px(60)).h(px(10))}));
         },
         {{"w", {0, 0, 120, 20}}, {"a", {0, 0, 120, 10}}, {"b", {0, 10, 50, 10}}, {"c", {50, 10, 60, 10}}}},
        {"a wrapping row counts as its widest item, not its one line, in its container's min-content width",
         {100, 60},
         [] {
             // On one line this takes 100 + 15 + 100 = 215 px, but its least width is 100, one
             // leaf. The gap is horizontal only, so the second line follows at 10 without any
             // space between.
             auto wrapping = [](const char* id, const char* second) {
                 return box(id).flex_row().flex_wrap().gap_x(px(15)).children(
                     {leaf(100, 10), leaf(100, 10).id(second)});
             };
             // Both outer rows offer 100 px. In the first, p shrinks to 100 and its content wraps.
             // In the second, k needs 100 and e another 20, so q stops shrinking at 120 and sticks
             // out; counting the one line of 215 as the minimum would make it far wider.
             return div().flex_col().children(
                 {div().flex_row().h(px(30)).items_start().child(box("p").flex_row().child(wrapping("w", "b"))),
                  div().flex_row().h(px(30)).items_start().child(box("q").flex_row().children(
                      {box("k").flex_col().child(wrapping("v", "d")), leaf(20, 10).id("e")}))});
         },
         {{"p", {0, 0, 100, 20}},
          {"w", {0, 0, 100, 20}},
          {"b", {0, 10, 100, 10}},
          {"q", {0, 30, 120, 20}},
          {"k", {0, 30, 100, 20}},
          {"v", {0, 30, 100, 20}},
          {"d", {0, 40, 100, 10}},
          {"e", {100, 30, 20, 10}}}},
        {"an absolute child without insets on an axis sits by justify and align",
         {200, 100},
         [] {
             // Box a has a left inset and so ignores the centring along the row, but still sits at
             // the bottom, at 80. Box c aligns itself: with its margin it takes 24 of 100 px,
             // which leaves 38 above, and the margin moves it down to 42.
             return div().flex_row().justify_center().items_end().children(
                 {box("a").absolute().left(px(10)).size(px(20)), box("b").absolute().size(px(20)),
                  box("c").absolute().size(px(20)).self_center().mt(px(4))});
         },
         {{"a", {10, 80, 20, 20}}, {"b", {90, 80, 20, 20}}, {"c", {90, 42, 20, 20}}}},
        {"shrinking goes by the base inside padding and border",
         {50, 100},
         [] {
             // The bases exceed the column by 60. Box a counts with 80 - 30 = 50 and b with 80, so
             // a loses 60 * 50 / 130 = 23.077 and b loses 36.923. Weighing the full 80 for both
             // would wrongly give 50 each.
             return div().flex_col().children({box("a").basis(px(80)).pt(px(30)), box("b").basis(px(80))});
         },
         {{"a", {0, 0, 50, 56.923}}, {"b", {0, 56.923, 50, 43.077}}}},
        {"a column of automatic height is as tall as its content, room or not",
         {200, 100},
         [] {
             // The column is not stretched, so the window's 100 px do not limit it. Its two items
             // keep their 80 px each and it runs past the bottom edge.
             return div().flex_row().items_start().child(
                 box("c").flex_col().children({box("a").w(px(10)).h(px(80)), box("b").w(px(10)).h(px(80))}));
         },
         {{"c", {0, 0, 10, 160}}, {"a", {0, 0, 10, 80}}, {"b", {0, 80, 10, 80}}}},
        {"the flex base is not clamped by the item's own minimum",
         {400, 10},
         [] {
             // Both start from a base of 0 and share 400 equally, and a meets its minimum anyway.
             // Starting a from 100 would share out just 300 and give 250 and 150.
             return div().flex_row().children({box("a").grow(1).min_w(px(100)), box("b").grow(1)});
         },
         {{"a", {0, 0, 200, 10}}, {"b", {200, 0, 200, 10}}}},
        {"a wrapping column is as wide as its columns but needs only its widest item",
         {10, 100},
         [] {
             // At a height of 100 the leaves make two columns, 60 px wide. In a row of 10 px, c
             // may shrink down to one leaf, 30, and its second column sticks out, while d cannot
             // shrink and keeps 60. So y lies at 30 + 30 = 60.
             return div().flex_row().children(
                 {box("c").flex_col().flex_wrap().h(px(100)).children(three_leaves("x")),
                  box("d").flex_col().flex_wrap().h(px(100)).flex_none().children(three_leaves("y"))});
         },
         {{"c", {0, 0, 30, 100}}, {"d", {30, 0, 60, 100}}, {"y", {60, 0, 30, 40}}}},
        {"space around and space evenly put overflowing items at the start",
         {100, 20},
         [] {
             // The items need 160 of 100 px, so the free space is -60. Spread around the items, it
             // would push the first one to the left of the row; instead the items start at 0 and
             // overflow at the end.
             return div().flex_col().children({div().flex_row().h(px(10)).justify_around().children(
                                                   {box("a").w(px(80)).flex_none(), box("b").w(px(80)).flex_none()}),
                                               div().flex_row().h(px(10)).justify_evenly().children(
                                                   {box("c").w(px(80)).flex_none(), box("d").w(px(80)).flex_none()})});
         },
         {{"a", {0, 0, 80, 10}}, {"b", {80, 0, 80, 10}}, {"c", {0, 10, 80, 10}}, {"d", {80, 10, 80, 10}}}},
        {"a wrapping column breaks only at a height or maximum height of its own",
         {200, 100},
         [] {
             // The window's height of 100 is not a limit of the column itself, so the first one
             // stays in one column of 120. The second breaks after two leaves because of its own
             // maximum, and is then 80 high, as its taller column is, not 100.
             return div().flex_row().items_start().children(
                 {box("one").flex_col().flex_wrap().children(three_leaves("x")),
                  box("two").flex_col().flex_wrap().max_h(px(100)).children(three_leaves("y"))});
         },
         {{"one", {0, 0, 30, 120}}, {"x", {0, 80, 30, 40}}, {"two", {30, 0, 60, 80}}, {"y", {60, 0, 30, 40}}}},
        {"a percentage of a height from content counts as auto, of a stretched or stated one resolves",
         {200, 100},
         [] {
             // In p1 and p2 the height comes from the content, so half of it counts as automatic
             // and the empty boxes stay 0 high. The leaf makes the row r 40 high and s is
             // stretched to that, which is a known height, so t is 20. In p3 the basis of 60 is
             // such a base as well, and t3 is 30.
             return div().flex_row().items_start().children(
                 {box("p1").flex_col().children({box("x1").w(px(10)).h(fraction(0.5)), leaf(10, 40)}),
                  box("p2").flex_col().children({box("x2").w(px(10)).basis(fraction(0.5)), leaf(10, 40)}),
                  box("r").flex_row().children({leaf(10, 40), box("s").child(box("t").w(px(10)).h(fraction(0.5)))}),
                  box("p3").flex_col().child(
                      box("s3").w(px(10)).basis(px(60)).child(box("t3").w(px(10)).h(fraction(0.5))))});
         },
         {{"p1", {0, 0, 10, 40}},
          {"x1", {0, 0, 10, 0}},
          {"x2", {10, 0, 10, 0}},
          {"s", {30, 0, 10, 40}},
          {"t", {30, 0, 10, 20}},
          {"p3", {40, 0, 10, 60}},
          {"t3", {40, 0, 10, 30}}}},
        // Boxes as a browser lays them out.
        {"a fractional basis counts as auto while its row's width comes from content, then resolves against it",
         {213, 714},
         [] {
             // While the widths are being worked out, the basis has nothing to be a fraction of,
             // so the stated 251 sizes a and b. Afterwards it resolves: a quarter of 251 is 62.75.
             // The row keeps its 251, even though the window has just 213.
             return div().flex_row().child(
                 box("a").flex_row().child(box("b").flex_row().child(box("c").basis(fraction(0.25)).w(px(251)))));
         },
         {{"a", {0, 0, 251, 714}}, {"b", {0, 0, 251, 714}}, {"c", {0, 0, 62.75, 714}}}},
        {"a whole basis one level down takes the item's width",
         {213, 714},
         [] { return div().flex_row().child(box("a").flex_row().child(box("c").basis(full()).w(px(111)))); },
         {{"a", {0, 0, 111, 714}}, {"c", {0, 0, 111, 714}}}},
        {"a fractional basis in a column of height not known yet counts as the content's height, not the stated one",
         {610, 327},
         [] {
             // Unlike the row two cases before, a column falls back to the content's height here,
             // not to the stated 298. Box c is empty, so the whole chain is 0 high.
             return div().flex_col().child(box("a").flex_col().w(px(190)).child(
                 box("b").flex_col().child(box("c").basis(fraction(0.25)).h(px(298)))));
         },
         {{"a", {0, 0, 190, 0}}, {"b", {0, 0, 190, 0}}, {"c", {0, 0, 190, 0}}}},
        {"an absolute column of content height does not take a whole basis at its item's stated height",
         {439, 391},
         [] {
             // The column's height comes from its content, so the whole basis of b counts as
             // content, which is 0, and the stated 110 is not used. Basis and grow on a itself
             // have no effect, since an absolute box is not flexed by its parent.
             return div().flex_row().child(box("a")
                                               .absolute()
                                               .top(px(3))
                                               .flex_col()
                                               .grow(0)
                                               .basis(px(0))
                                               .max_h(px(147))
                                               .gap(px(12))
                                               .justify_around()
                                               .child(box("b").basis(full()).h(px(110))));
         },
         {{"a", {0, 3, 0, 0}}, {"b", {0, 3, 0, 0}}}},
        {"a fractional basis resolves against the stretched height once it is known, and shrinks there",
         {206, 292},
         [] {
             // The margins make a 206 - 1 + 3 = 208 wide and 292 + 4 - 9 = 287 high, and b is
             // stretched to that height. A quarter of it, 71.75, would be the size of d, but c
             // holds its minimum of 233, so d shrinks to 287 - 233 = 54.
             return div().flex_col().child(
                 box("a").flex_row().grow(2).basis(px(0)).mt(px(-4)).mr(px(-3)).mb(px(9)).ml(px(1)).child(
                     box("b").flex_col().children(
                         {box("c").min_h(px(233)), box("d").basis(fraction(0.25)).h(px(256))})));
         },
         {{"a", {1, -4, 208, 287}}, {"b", {1, -4, 0, 287}}, {"c", {1, -4, 0, 233}}, {"d", {1, 229, 0, 54}}}},
        {"a column of content height that wraps breaks at a height of its own in pixels",
         {199, 359},
         [] {
             // Box b with its margin takes 13 + 190 = 203 of the 206 px, so the 11 px of d go to a
             // second column, and the two columns share the width, 99.5 each. Box a and half of
             // 359 are too much together; a shrinks no further than its content's 203, which
             // leaves e 156.
             return div().flex_col().children(
                 {box("a").flex_col().flex_wrap().h(px(206)).children(
                      {box("b").mt(px(13)).child(box("c").h(px(285)).max_h(px(190))), box("d").pt(px(11))}),
                  box("e").h(fraction(0.5))});
         },
         {{"a", {0, 0, 199, 203}},
          {"b", {0, 13, 99.5, 190}},
          {"c", {0, 13, 0, 190}},
          {"d", {99.5, 0, 99.5, 11}},
          {"e", {0, 203, 199, 156}}}},
        {"a column's fractional basis counts as its content's height, which breaks at its stated height",
         {119, 104},
         [] {
             // The whole basis counts as content, yet the columns of b still break at its stated
             // 234: 16 + 293 is more than that, so d goes beside c. The content is then as high as
             // the taller column, 293, and b takes that and not 234.
             return div().flex_row().flex_wrap().child(
                 box("a").flex_col().child(box("b").flex_col().flex_wrap().basis(full()).h(px(234)).children(
                     {box("c").child(leaf(1, 16)), box("d").basis(px(293))})));
         },
         {{"a", {0, 0, 1, 293}}, {"b", {0, 0, 1, 293}}, {"c", {0, 0, 1, 16}}, {"d", {1, 0, 0, 293}}}},
        {"a stretched item of a wrapping column has its height taken at its fit-content width",
         {584, 117},
         [] {
             // Box a gets its height before it is stretched. Its content width is 69 + 82 = 151,
             // where the bases of 69 and 133 do not fit on one line, so it is 37 + 102 = 139 high.
             // Stretched to 584 it holds both on one line and b is just 102, but the 139 stays.
             return div().flex_col().flex_wrap().child(
                 box("a").flex_col().child(box("b").flex_row().flex_wrap().children(
                     {box("c").child(leaf(69, 37)), box("d").basis(px(133)).child(leaf(82, 102))})));
         },
         {{"a", {0, 0, 584, 139}}, {"b", {0, 0, 584, 102}}, {"c", {0, 0, 69, 102}}, {"d", {69, 0, 133, 102}}}},
        {"a wrapping column of content width fits the room it is offered, but never below its widest item",
         {194, 196},
         [] {
             // In e, 8 + 14 px exceed the maximum of 20, so f and g make two columns, 124 wide
             // together. The room is 114, but f needs 118, so e is 118 and g sticks out. In r the
             // columns want 104 + 76 = 180; the room of 155 is enough for the wider one, so r
             // takes 155.
             return div().flex_col().items_start().children(
                 {box("p").flex_col().items_start().w(px(114)).child(
                      box("e").flex_col().flex_wrap().max_h(px(20)).children(
                          {box("f").w(px(118)).pb(px(8)), box("g").child(div().pt(px(14)).pl(px(6)))})),
                  box("q").flex_col().items_start().w(px(155)).child(box("r").flex_col().flex_wrap().h(px(43)).children(
                      {box("s").child(leaf(104, 63)), box("t").child(leaf(76, 39))}))});
         },
         {{"p", {0, 0, 114, 14}},
          {"e", {0, 0, 118, 14}},
          {"f", {0, 0, 118, 8}},
          {"g", {118, 0, 6, 14}},
          {"q", {0, 14, 155, 43}},
          {"r", {0, 14, 155, 43}},
          {"t", {104, 14, 76, 39}}}},
        {"a height flexed from content in a column of unknown height is no base for percentages, whatever height is "
         "stated",
         {448, 229},
         [] {
             // The basis is a fraction of an unknown height and counts as content: 59 from the
             // leaf, not the stated 174. That 59 is no base for k either, which stays 0 high. The
             // centring gives (229 - 59) / 2 = 85.
             return div().flex_row().items_center().child(
                 box("h").flex_col().child(box("i")
                                               .basis(fraction(0))
                                               .h(px(174))
                                               .children({box("j").child(leaf(14, 59)), box("k").h(fraction(0.75))})));
         },
         {{"h", {0, 85, 14, 59}}, {"i", {0, 85, 14, 59}}, {"j", {0, 85, 14, 59}}, {"k", {14, 85, 0, 0}}}},
        {"a wrapping row breaks within its maximum width even where an item is wider",
         {130, 275},
         [] {
             // Lines break at 66: 10 + 59 is 69, so c goes below b. The 161 px of d do not widen
             // the row; d gets a line of its own and shrinks to 66. It is empty, so it adds
             // nothing to the height of 10 + 58.
             return div().flex_col().flex_wrap().child(box("a").flex_row().flex_wrap().max_w(px(66)).children(
                 {box("b").child(div().pb(px(10)).pl(px(10))), box("c").child(leaf(59, 58)), box("d").w(px(161))}));
         },
         {{"a", {0, 0, 66, 68}}, {"b", {0, 0, 10, 10}}, {"c", {0, 10, 59, 58}}, {"d", {0, 68, 66, 0}}}},
        {"a wrapping row of content width is as wide as its widest item, whatever its items' bases and margins",
         {400, 300},
         [] {
             // In the first row c contributes its stated 211, although it is laid out at its basis
             // of 192. In the second the negative margin would bring the sum down to 94, but the
             // widest item keeps d at 97. In the third, the basis of h counts as content while g
             // is measured, which gives 122, and resolves to 0 afterwards, so i sticks out of h.
             return div().flex_col().items_start().children(
                 {box("a").flex_row().child(box("b").flex_row().flex_wrap().child(box("c").basis(px(192)).w(px(211)))),
                  box("d").flex_row().flex_wrap().children({box("e").child(leaf(97, 109)), box("f").mr(px(-3))}),
                  div().flex_row().child(box("g").flex_row().child(
                      box("h").flex_row().flex_wrap().basis(fraction(0)).child(box("i").basis(px(122)).shrink(0))))});
         },
         {{"a", {0, 0, 211, 0}},
          {"b", {0, 0, 211, 0}},
          {"c", {0, 0, 192, 0}},
          {"d", {0, 0, 97, 109}},
          {"f", {97, 0, 0, 109}},
          {"g", {0, 109, 122, 0}},
          {"h", {0, 109, 0, 0}},
          {"i", {0, 109, 122, 0}}}},
        {"a wrapping row of content width takes its items on one line, then fits the room",
         {231, 180},
         [] {
             // On one line the items take 74 + 34 = 108, more than the 96 offered, so the row
             // takes 96 and wraps. Its height must be taken at that width: 34 + 93 = 127.
             return div().flex_row().child(
                 box("a").flex_col().items_start().w(px(96)).child(box("b").flex_row().flex_wrap().children(
                     {box("c").child(leaf(74, 34)), box("d").child(leaf(34, 93))})));
         },
         {{"a", {0, 0, 96, 180}}, {"b", {0, 0, 96, 127}}, {"c", {0, 0, 74, 34}}, {"d", {0, 34, 34, 93}}}},
        {"an absolute child with an alignment of its own sits between its top and bottom insets, kept inside",
         {261, 440},
         [] {
             // The empty b ends at its bottom inset, 440 - 22 = 418. Box d sits midway between 17
             // and 435, at 226, although its parent is a column: with both insets given, the
             // alignment works vertically. Box e is 16 high, so the insets of f leave it no room,
             // and it is put at the top and not at 50.
             return div().flex_row().children(
                 {box("a").flex_row().child(box("b").absolute().top(px(13)).bottom(px(22)).self_end()),
                  box("c").flex_col().child(box("d").absolute().top(px(17)).bottom(px(5)).self_center()),
                  box("e").flex_row().max_h(px(16)).child(
                      box("f").absolute().top(px(50)).bottom(px(42)).self_start().child(leaf(80, 56))),
                  box("g").flex_col().child(box("h").flex_row().child(
                      box("i").absolute().top(px(45)).bottom(px(-2)).self_stretch().mb(px(14))))});
         },
         {{"b", {0, 418, 0, 0}},
          {"d", {0, 226, 0, 0}},
          {"f", {0, 0, 80, 56}},
          {"h", {0, 0, 0, 0}},
          {"i", {0, 31, 0, 0}}}},
        {"an absolute child of content size fits the room from its start to the far inset or edge, less its margins",
         {676, 624},
         [] {
             // Box a is held at 94, and the margin leaves b 84; its items need 55 + 14 + 21 = 90,
             // so it wraps and is 84 wide. Box e has 338 - 41 = 297 and needs 291, so nothing
             // wraps. The padding of p must not come off that room: 285 would be too little.
             return div().flex_row().children(
                 {box("a")
                      .flex_row()
                      .basis(fraction(0.5))
                      .max_w(px(94))
                      .child(box("b").absolute().flex_row().flex_wrap().ml(px(10)).gap_x(px(14)).children(
                          {box("c").w(px(55)), box("d").child(leaf(21, 66))})),
                  box("p").flex_row().flex_none().w(px(338)).pr(px(12)).child(
                      box("e").absolute().left(px(41)).flex_row().children(
                          {box("f").w(px(116)),
                           box("g").flex_row().flex_wrap().children(
                               {div().child(leaf(29, 33)), box("h").child(leaf(91, 28))}),
                           box("i").w(px(55))}))});
         },
         {{"a", {0, 0, 94, 624}},
          {"b", {10, 0, 84, 66}},
          {"c", {10, 0, 55, 0}},
          {"d", {10, 0, 21, 66}},
          {"p", {94, 0, 338, 624}},
          {"e", {135, 0, 291, 33}},
          {"f", {135, 0, 116, 33}},
          {"g", {251, 0, 120, 33}},
          {"h", {280, 0, 91, 33}},
          {"i", {371, 0, 55, 33}}}},
        {"an absolute child's height is taken at its width, and insets leave no less than no room",
         {587, 504},
         [] {
             // Box b is sized by its content, 101 + 97 = 198, with the full width of c counting as
             // automatic. Then c fills the line and pushes d below it, so the height must be taken
             // again at 198: 107 + 11. Box e is 0 wide, so the insets of f leave no room, counted
             // as 0 and not as -17; the margin of -6 then makes f 6 wide.
             return div().flex_row().children(
                 {box("a").flex_row().grow(1).child(box("b").absolute().flex_row().flex_wrap().children(
                      {box("c").w(full()).child(leaf(101, 107)), box("d").child(leaf(97, 11))})),
                  box("e").flex_row().child(box("f").absolute().right(px(6)).left(px(11)).ml(px(-6)))});
         },
         {{"a", {0, 0, 587, 504}},
          {"b", {0, 0, 198, 118}},
          {"c", {0, 0, 198, 107}},
          {"d", {0, 107, 97, 11}},
          {"f", {592, 0, 6, 0}}}},
        {"automatic margins take the free space before justify does, shared between them",
         {300, 100},
         [] {
             // In the first row the margin of a takes the whole free 200 px, which leaves nothing
             // to centre. In the second, 150 px are shared by the margins of c and d, 75 each;
             // they meet between the two boxes, so d starts at 50 + 150 = 200.
             return div().flex_col().children(
                 {div().flex_row().h(px(20)).justify_center().children(
                      {box("a").w(px(50)).flex_none().ml(auto_length()), box("b").w(px(50)).flex_none()}),
                  div().flex_row().h(px(10)).children({box("c").w(px(50)).flex_none().mr(auto_length()),
                                                       box("d").w(px(50)).flex_none().ml(auto_length()),
                                                       box("e").w(px(50)).flex_none()})});
         },
         {{"a", {200, 0, 50, 20}}, {"b", {250, 0, 50, 20}}, {"c", {0, 20, 50, 10}}, {"d", {200, 20, 50, 10}}}},
        {"automatic margins across centre or push an item instead of stretching it",
         {300, 100},
         [] {
             // Along the row, the free 150 px go to the two side margins of a, 75 each, so b
             // starts at 250. Across, a is centred at 30. The top margin of b takes the free
             // height, so b keeps its content's 20 px at the bottom and is not stretched.
             return div().flex_row().children({box("a").w(px(100)).h(px(40)).m(auto_length()),
                                               box("b").w(px(50)).mt(auto_length()).child(leaf(10, 20))});
         },
         {{"a", {75, 30, 100, 40}}, {"b", {250, 80, 50, 20}}}},
        {"an item that overflows its line keeps to the start whatever margin is automatic",
         {100, 50},
         [] {
             // The boxes are 30 px higher than the row, so there is no free height for a margin to
             // take. They start at 0 and not at the -15 that centring would give.
             return div().flex_row().items_center().children(
                 {box("a").w(px(30)).h(px(80)).flex_none().my(auto_length()),
                  box("b").w(px(30)).h(px(80)).flex_none().mb(auto_length()),
                  box("c").w(px(30)).h(px(80)).flex_none().mt(auto_length())});
         },
         {{"a", {0, 0, 30, 80}}, {"b", {30, 0, 30, 80}}, {"c", {60, 0, 30, 80}}}},
        {"a card with automatic margins sits in the middle of a scrolling column when it fits, at the top when not",
         {400, 400},
         [] {
             // A scrolling column of a given height, with a card 100 px high and at most 200 wide
             // inside. The padding leaves 380 px across, and the card is centred there: 10 + 90 =
             // 100.
             auto column = [](const char* card, float height) {
                 return div()
                     .flex_col()
                     .flex_none()
                     .w(px(400))
                     .h(px(height))
                     .items_center()
                     .overflow_y_scroll()
                     .py(px(20))
                     .px(px(10))
                     .child(box(card).w_full().max_w(px(200)).my(auto_length()).child(leaf(10, 100)));
             };
             // The first column has 260 px inside its padding, so the card gets 80 above it and
             // starts at 100. The second has 60, less than the card, which therefore starts right
             // below the padding, at 300 + 20. Centred, its top would lie above the column's
             // start, where scrolling cannot reach.
             return div().flex_col().children({column("fits", 300), column("overflows", 100)});
         },
         {{"fits", {100, 100, 200, 100}}, {"overflows", {100, 320, 200, 100}}}},
        {"an absolute child's height from insets is a base for percentages, one from content is not",
         {200, 100},
         [] {
             // The two insets fix s at 80 px, so t is 40. Box u has no bottom inset and is as high
             // as its leaf, so half of that counts as automatic and the empty v is 0 high.
             return div().flex_row().children(
                 {box("s").absolute().top(px(10)).bottom(px(10)).w(px(20)).child(box("t").w(px(10)).h(fraction(0.5))),
                  box("u").absolute().top(px(10)).left(px(50)).w(px(20)).children(
                      {box("v").w(px(10)).h(fraction(0.5)), leaf(10, 30)})});
         },
         {{"s", {0, 10, 20, 80}}, {"t", {0, 10, 10, 40}}, {"u", {50, 10, 20, 30}}, {"v", {50, 10, 10, 0}}}},
        {"an absolute child of content width fits the room its one inset leaves, or the room from where it sits",
         {400, 100},
         [] {
             // On one line this takes 300 px, wrapped at least 150. Both rooms below lie between
             // the two, so the width found is the room itself.
             auto wrapping = [](const char* id) {
                 return box(id).flex_row().flex_wrap().children(
                     {div().w(px(150)).h(px(10)), div().w(px(150)).h(px(10))});
             };
             // With a right inset the room is measured from the parent's edge, across its padding:
             // 200 - 10 = 190. Without insets the child sits where the parent's content does, so
             // the padding counts: 200 - 30 = 170.
             return div().flex_col().items_start().children(
                 {div().flex_row().flex_none().w(px(200)).h(px(40)).pl(px(20)).child(
                      wrapping("inset_right").absolute().right(px(10))),
                  div().flex_row().flex_none().w(px(200)).h(px(40)).justify_end().pr(px(30)).child(
                      wrapping("no_inset").absolute())});
         },
         {{"inset_right", {0, 0, 190, 20}}, {"no_inset", {0, 40, 170, 20}}}},
        {"a wrapping column of content width is as wide as the columns its flexed height makes",
         {469, 726},
         [] {
             // At first the basis of b counts as content, and one column is 14 + 31 = 45 high.
             // Against that 45 the whole basis resolves, b no longer fits below a and starts a
             // second column. The width must be taken after this step, 141 + 114 = 255, or it
             // would be 141.
             return div().flex_col().items_start().child(
                 box("wrap").flex_col().shrink(1).min_w(px(114)).min_h(px(0)).flex_wrap().children(
                     {box("a").child(leaf(141, 14)), box("b").basis(fraction(1)).child(leaf(114, 31))}));
         },
         {{"wrap", {0, 0, 255, 45}}, {"a", {0, 0, 141, 14}}, {"b", {141, 0, 114, 45}}}},
        {"a row item is as wide as the columns a wrapping column of a share of its flexed height makes",
         {649, 251},
         [] {
             // While wrap has an unknown height, it needs 35 + 181 px, with its margins 230, which
             // sets the least height of row; c then goes to a second column. A quarter of 230 is
             // 57.5, so wrap breaks in two and is 14 + 71 = 85 wide, 96 with its margins. The free
             // 649 - 96 - 8 = 545 is shared by the two outer columns, 272.5 each.
             return div().flex_col().flex_wrap().w(px(649)).h(px(251)).children(
                 {box("row").flex_row().basis(px(0)).child(
                      box("wrap")
                          .flex_col()
                          .flex_wrap()
                          .h(fraction(0.25))
                          .mt(px(2))
                          .mr(px(5))
                          .mb(px(12))
                          .ml(px(6))
                          .children({box("a").child(leaf(14, 35)), box("b").h(px(181)).child(leaf(71, 28))})),
                  box("c").child(leaf(8, 22))});
         },
         {{"row", {0, 0, 368.5, 230}},
          {"wrap", {6, 2, 85, 57.5}},
          {"a", {6, 2, 14, 35}},
          {"b", {20, 2, 71, 57.5}},
          {"c", {368.5, 0, 280.5, 22}}}},
        {"a column of content width takes a wrapping column's one column, its percentage counting as auto, and "
         "lets the second stick out",
         {711, 344},
         [] {
             // Measured for its width, wrap is a single column, as wide as b, 119, and 19 + 30 =
             // 49 high. Laid out at that height, the whole basis makes a 49 high and b moves
             // beside it, at 8. Unlike two cases before, outer keeps its 119 and b runs past it.
             return div().flex_row().w(px(711)).h(px(344)).child(
                 box("outer").flex_col().shrink(1).h(px(89)).gap(px(6)).child(
                     box("wrap").flex_col().flex_wrap().children(
                         {box("a").basis(fraction(1)).child(leaf(8, 19)), box("b").child(leaf(119, 30))})));
         },
         {{"outer", {0, 0, 119, 89}}, {"wrap", {0, 0, 119, 49}}, {"a", {0, 0, 8, 49}}, {"b", {8, 0, 119, 30}}}},
    };
}

// Walks the table with a new app and window per case, so that nothing measured in one case can
// reach the next. The traces name the case and the box when a comparison fails.
TEST(Layout, MatchesTheTableOfHandComputedBoxes) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        runtime::TestApp app;
        // The view keeps its own copy of the builder, so it does not depend on the table entry
        // while it renders.
        auto build = c.build;
        testing::TestWindow w(app, make_view(app, [build](Window&) { return build(); }), c.window);
        for (const auto& e : c.expected) {
            SCOPED_TRACE(e.id);
            QRectF b = w.bounds(e.id);
            // The tolerance covers thirds and expected values rounded to three decimals, such as
            // 56.923. It is far below a pixel, so a wrong share of space still shows.
            EXPECT_NEAR(b.x(), e.bounds.x(), 0.01);
            EXPECT_NEAR(b.y(), e.bounds.y(), 0.01);
            EXPECT_NEAR(b.width(), e.bounds.width(), 0.01);
            EXPECT_NEAR(b.height(), e.bounds.height(), 0.01);
        }
    }
}

// Checks table entry 3 by inequalities, since the width of its word depends on the font. The
// window size is written out again because just the builder is taken from the entry.
TEST(Layout, AnItemWithALongWordDoesNotShrinkBelowIt) {
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [](Window&) { return cases()[3].build(); }), {200, 40});
    // 180 is what the title would get if it could shrink: the 200 px of the window less the icon's
    // 20.
    EXPECT_GT(w.bounds("title").width(), 180);
    EXPECT_GE(w.bounds("icon").left(), w.bounds("title").right() - 0.01);
}

// Checks table entry 4 beyond its boxes: that the text inside the narrowed title was really
// shortened to the 180 px there are.
TEST(Layout, TruncatedTextIsCutWithAnEllipsis) {
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [](Window&) { return cases()[4].build(); }), {200, 40});
    const FrameNode& title = w.get("title");
    ASSERT_EQ(title.children.size(), 1u);
    // A node names its children by their index in the frame's list of nodes, so the text has to be
    // fetched from there.
    const FrameNode& t = w.frame().nodes[std::size_t(title.children[0])];
    // Fatal, unlike the checks after it, because those go through this pointer.
    ASSERT_TRUE(t.shaped);
    EXPECT_TRUE(t.shaped->is_elided());
    // U+2026 is the single ellipsis character, so three separate dots would not pass.
    EXPECT_TRUE(t.shaped->shown_text().endsWith(QChar(0x2026)));
    EXPECT_LE(t.shaped->size().width(), 180.01);
}

// The font decides where lines break, so no exact height is expected: at least three lines of 20
// px, and a whole number of them.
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
    // A remainder would mean that something other than the line height of 20 had gone into the
    // height.
    EXPECT_EQ(std::fmod(w.bounds("para").height(), 20.0), 0.0);
}

// A row asks its text for its whole width and its least before giving it
// its own: a text that fits is drawn as shaped for its whole width, one
// that wraps or is cut is shaped again at its width, and either is drawn
// as a text shaped at its width alone would be.
TEST(Layout, ATextThatFitsIsDrawnAsShapedForItsWholeWidth) {
    // One kind of text: whether it is truncated, how many shapings the row's window may need for
    // it, and how many lines it ends up with in 150 px.
    struct Case {
        const char* words;
        bool cut;
        std::size_t shapings;
        int lines;
    };
    constexpr const char* long_words = "one two three four five six seven eight nine ten eleven twelve";
    // Shapings: the whole line, the least width (none for a cut text), and
    // the own width of a text that wraps or is cut.
    for (const Case& c : {Case{"one two", false, 2, 1}, Case{long_words, false, 3, 4}, Case{"one two", true, 1, 1},
                          Case{long_words, true, 2, 1}}) {
        SCOPED_TRACE(std::string(c.words) + (c.cut ? ", cut" : ""));
        // Makes the view for either window, so that the two trees differ in nothing but the row
        // call. The case is captured by reference, which holds because the windows live no longer
        // than one pass of the loop.
        auto in_box = [&c](bool row) {
            return [&c, row](Window&) {
                Element box = div().w(px(150));
                if (row) box.flex_row();
                // The minimum of 0 lets the paragraph become narrower than its text, which a cut
                // text in a row needs.
                Element para = div().id("para").min_w(px(0)).line_height(px(20));
                if (c.cut) para.truncate();
                return div().flex_col().child(box.child(std::move(para).child(text(c.words))));
            };
        };
        // Finds the text drawn inside the paragraph. It uses a check that is not fatal, because
        // gtest's fatal ones cannot be used in a function that returns a value.
        auto shaped_in = [](testing::TestWindow& w) {
            const FrameNode& para = w.get("para");
            EXPECT_EQ(para.children.size(), 1u);
            return w.frame().nodes[std::size_t(para.children[0])].shaped;
        };
        runtime::TestApp app;
        testing::TestWindow row(app, make_view(app, in_box(true)), {300, 300});
        testing::TestWindow block(app, make_view(app, in_box(false)), {300, 300});
        // Counted before the extra frames below, so this is the cost of the first layout alone.
        EXPECT_EQ(row.window().text_system().shapings(), c.shapings);
        const auto in_row = shaped_in(row);
        const auto in_block = shaped_in(block);
        ASSERT_TRUE(in_row && in_block);
        EXPECT_EQ(in_row->line_count(), c.lines);
        EXPECT_EQ(in_row->line_count(), in_block->line_count());
        EXPECT_EQ(in_row->size(), in_block->size());
        // Truncating alone does not cut: "one two" fits in 150 px and must stay whole. The
        // string_view makes this a comparison of the characters, not of two pointers.
        EXPECT_EQ(in_row->is_elided(), c.cut && std::string_view(c.words) == long_words);
        EXPECT_EQ(in_row->shown_text(), in_block->shown_text());
        EXPECT_EQ(in_row->line_starts(), in_block->line_starts());
        EXPECT_EQ(row.bounds("para"), block.bounds("para"));

        // Drawn again, nothing is shaped anew; nor when the view renders
        // again after that frame took all of it over.
        row.window().request_frame();
        row.window().draw_frame();
        EXPECT_EQ(row.window().text_system().shapings(), c.shapings);
        // This makes the view render a new tree, while the request above drew again without asking
        // for one. The count must stay the same in both cases.
        row.window().redraw();
        row.window().draw_frame();
        EXPECT_EQ(row.window().text_system().shapings(), c.shapings);
    }
}

// A text no frame draws stays shaped a while, so that a dialog opened again
// finds it; the idle texts drawn longest ago go once they weigh too much.
TEST(Layout, ATextLeftOutOfAFrameStaysShapedUntilNewerIdleTextsCrowdItOut) {
    // Drives the text system without a window, ending frames by hand, so that it is certain which
    // texts each frame used.
    TextSystem system;
    const ResolvedTextStyle style;
    // Shapes a text without a width limit. The result is dropped on purpose: what counts is
    // whether the system still has the text later.
    auto shape = [&](const QString& text) { (void)system.shape(text, {}, style, std::nullopt, 16); };
    shape("Appearance");
    // The first call ends the frame that used the text, and the next two pass without it. Finding
    // it again must therefore not raise the count above 1.
    system.end_frame();
    system.end_frame();
    system.end_frame();
    shape("Appearance");
    EXPECT_EQ(system.shapings(), 1u);

    // Ends the frame that used the text a second time. From here on it is idle, and older than the
    // fillers that follow.
    system.end_frame();
    const QString filler(1000, QChar('x'));
    // Enough texts to exceed the budget counted in characters. With a budget of 10,000, for
    // example, it would be 12 texts of at least 1001 characters each.
    const std::size_t others = TextSystem::idle_budget / std::size_t(filler.size()) + 2;
    for (std::size_t i = 0; i < others; ++i) {
        // The number makes each text different; equal ones would be found again and would not add
        // up. Ending the frame at once makes each of them idle in turn.
        shape(filler + QString::number(i));
        system.end_frame();
    }
    // Taken after the fillers, so that the two checks below depend on single lookups and not on
    // how many texts were shaped before.
    const std::size_t before = system.shapings();
    // The newest idle text is still there; the oldest is shaped anew.
    shape(filler + QString::number(others - 1));
    EXPECT_EQ(system.shapings(), before);
    // This lookup comes last because it shapes a text and so changes the count that the check
    // before it relies on.
    shape("Appearance");
    EXPECT_EQ(system.shapings(), before + 1);
}

// The least width and the height there are worked out from the text's
// whole line; they must be what breaking the text at that width gives.
TEST(Layout, ATextsLeastSizeIsWhatBreakingItAtThatWidthGives) {
    TextSystem system;
    ResolvedTextStyle style;
    TextStyle heavy;
    heavy.weight = 700;
    // Covers the first three characters, so "one" is bold throughout while the longer samples
    // change weight inside the line.
    const std::vector<ShapedRun> bold{{0, 3, heavy, std::nullopt}};
    for (const QString& words : {QString("one"), QString("a b c d e f g h"), QString("  indented words here"),
                                 QString("first paragraph\n\nthird one after a blank"),
                                 QString("short extraordinarily-long-hyphenated-word tail"),
                                 QString("mixed widths: iiii WWWW iiii WWWW mm")}) {
        // The null pointer stands for no runs at all. It needs the cast because both entries of
        // the list must have the same type for the loop to deduce it.
        for (const auto* runs : {&bold, static_cast<const std::vector<ShapedRun>*>(nullptr)}) {
            SCOPED_TRACE(words.toStdString());
            const std::vector<ShapedRun> none;
            const std::vector<ShapedRun>& r = runs ? *runs : none;
            const QSizeF least = system.min_content_size(words, r, style, 16);
            const auto broken = system.shape(words, r, style, float(least.width()), 16);
            // The width may turn out smaller but not larger, or a word would stick out of its
            // least width. The height must match exactly, since one line more or less would move
            // whatever is laid out below.
            EXPECT_LE(broken->size().width(), least.width() + 0.01);
            EXPECT_EQ(broken->size().height(), least.height());
        }
    }
}

// The inner area shows 60 of 120 px and can scroll by 60; the outer one shows 100 of 60 + 80 = 140
// and can scroll by 40. The steps below use up the first and then the second.
TEST(Layout, NestedScrollAreasTakeTheWheelInnermostFirst) {
    runtime::TestApp app;
    testing::TestWindow w(
        app,
        make_view(app,
                  [](Window&) {
                      // Keeping the boxes from shrinking matters: squeezed into their areas, they
                      // would leave nothing to scroll.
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
    // A negative delta moves the content up. The inner area takes all 30 px, so r2 goes from 80 to
    // 50 while the box after the inner area stays.
    w.scroll_at(over_inner, {0, -30});
    EXPECT_EQ(w.bounds("r2").top(), 50);
    EXPECT_EQ(w.bounds("after").top(), 60);
    // The inner area has just 30 px left and takes those. The other 70 are not handed on within
    // the same event: had the outer area moved as well, r2 would be higher than 20.
    w.scroll_at(over_inner, {0, -100});
    EXPECT_EQ(w.bounds("r2").top(), 20);  // the inner area is at its end
    w.scroll_at(over_inner, {0, -100});
    EXPECT_EQ(w.bounds("after").top(), 20);  // the outer one moves its 40 px
    EXPECT_EQ(w.bounds("r2").top(), -20);
}

// Ten tabs of 50 px in 200 can scroll by 300, and ten rows of 20 px in 60 by 140. Going to the
// last child must reach just these ends, each handle along its own axis.
TEST(Layout, ScrollingToAChildBringsItIntoViewAlongEachAxisThatScrolls) {
    runtime::TestApp app;
    // Declared before the window because its view captures the handles by reference, and so they
    // have to outlive it.
    ScrollHandle across;
    ScrollHandle down;
    testing::TestWindow w(
        app,
        make_view(app,
                  [&](Window&) {
                      // Filled anew at each render, since the elements are moved into the tree
                      // below and cannot be used twice.
                      std::vector<Element> tabs;
                      std::vector<Element> rows;
                      for (int i = 0; i < 10; ++i) {
                          tabs.push_back(div().id("tab" + std::to_string(i)).w(px(50)).h(px(20)).flex_none());
                          rows.push_back(div().id("row" + std::to_string(i)).h(px(20)).flex_none());
                      }
                      return div().flex_col().children(
                          {div().id("tabs").flex_row().w(px(200)).overflow_x_scroll().track_scroll(across).children(
                               std::move(tabs)),
                           div().id("rows").flex_col().h(px(60)).overflow_y_scroll().track_scroll(down).children(
                               std::move(rows))});
                  }),
        {300, 200});
    // Children are counted from zero, so this is the last one. The offsets are read after a
    // requested frame has been drawn, when the new position has been laid out.
    across.scroll_to_child(9);
    down.scroll_to_child(9);
    w.window().request_frame();
    w.draw();
    EXPECT_EQ(across.offset(), QPointF(300, 0));
    EXPECT_EQ(down.offset(), QPointF(0, 140));
    // Checks the drawn boxes as well as the offset: the last tab ends exactly where its area does.
    EXPECT_EQ(w.bounds("tab9").right(), w.bounds("tabs").right());
    // Back to the first: the offsets return to the start.
    across.scroll_to_child(0);
    down.scroll_to_child(0);
    w.window().request_frame();
    w.draw();
    EXPECT_EQ(across.offset(), QPointF(0, 0));
    EXPECT_EQ(down.offset(), QPointF(0, 0));
}

}  // namespace
}  // namespace gui::tests
