#include <cstdlib>

#include <gtest/gtest.h>

#include "gui/list_element.h"
#include "gui/long_text.h"
#include "gui/scroll.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// A chat-like list, or a plain scrolling column: a line, one huge
// paragraph, a line.
struct Transcript {
    std::string huge;
    ListState state;
    bool in_list = true;
    ScrollHandle scroll;
    Element row(std::size_t i) const {
        if (i == 1) return div().id("row-1").child(text(huge).id("huge"));
        return div().id("row-" + std::to_string(i)).h(px(30)).child(text("line"));
    }
    Element render(Window&, runtime::Context<Transcript>&) {
        if (!in_list)
            return div().flex_col().size_full().child(
                div().id("rows").flex_col().flex_1().overflow_y_scroll().track_scroll(scroll).children(
                    {row(0), row(1), row(2)}));
        return div().flex_col().size_full().child(
            list(state, [this](std::size_t i, Window&, runtime::App&) { return row(i); }).id("rows").flex_1());
    }
};

// Words far wider than the font's average letter, so that their estimated
// lines are far fewer than their measured ones; numbered, so that no two
// pieces are the same text.
std::string wide_words(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "WMW" + std::to_string(i) + " ";
    return out;
}

// What opening or scrolling a huge text may lay out: a few frames' budgets
// and the pieces they show, whatever the text's length.
constexpr int bounded_layout = 4 * (TextPieces::frame_budget + TextPieces::layout_budget);

struct Fixture {
    explicit Fixture(bool in_list = true, int words = 60000) : in_list(in_list), words(words) {}
    bool in_list;
    int words;
    runtime::TestApp app;
    runtime::Entity<Transcript> rows = app.new_entity<Transcript>([this] {
        return Transcript{wide_words(words), ListState(3, {}), in_list, ScrollHandle()};
    });
    testing::TestWindow w{app, rows, {400, 300}};

    const ShapedText& huge() const { return *w.get("huge").shaped; }
    std::size_t measured() { return w.window().text_system().pieces().measured(); }
    // Whether every piece over the rows of the text that show is measured.
    bool shown_rows_measured() {
        const QRectF clip = w.get("huge").clip;
        const float top = float(w.get("huge").content.top());
        const int first = int((clip.top() - top) / huge().line_height());
        const int last = int((clip.bottom() - top) / huge().line_height());
        return !huge().measure_rows(first, last, first, last, first);
    }
};

TEST(TextInView, AHugeTextMeasuresOnlyThePiecesInAndNearTheViewWhereverItIsScrolledTo) {
    Fixture f;
    const std::size_t pieces = f.huge().pieces();
    ASSERT_GT(pieces, 150u);
    EXPECT_TRUE(f.shown_rows_measured());
    EXPECT_GT(f.huge().pieces_estimated(), pieces * 3 / 4);
    EXPECT_LT(f.measured(), pieces / 4);

    // At the end, the last line of the list and the text's last rows show
    // measured; the middle of the text never was.
    f.rows.update(f.app, [](Transcript& t, runtime::Context<Transcript>& cx) {
        t.state.scroll_to_end();
        cx.notify();
    });
    f.w.draw();
    EXPECT_EQ(f.w.bounds("row-2").bottom(), f.w.bounds("rows").bottom());
    EXPECT_TRUE(f.shown_rows_measured());
    EXPECT_GT(f.huge().pieces_estimated(), pieces / 2);
    EXPECT_LT(f.measured(), pieces / 2);
    // The rows there run on across the pieces' edges, as a reader sees them.
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        f.w.screenshot().save(QString(out) + "/huge-paragraph-at-its-end.png");
}

// Counted where every text is laid out: a line of megabytes costs its
// opening and a scroll to its end what is in and near view, not its length.
TEST(TextInView, AFourMegabyteLineLaysOutOnlyABoundedPartOfItself) {
    const std::uint64_t before = laid_out_units();
    Fixture f(true, 420000);
    ASSERT_GT(f.huge().shown_text().size(), 4'000'000);
    const std::uint64_t opened = laid_out_units() - before;
    EXPECT_GT(opened, 0u);
    EXPECT_LT(opened, std::uint64_t(bounded_layout));
    f.rows.update(f.app, [](Transcript& t, runtime::Context<Transcript>& cx) {
        t.state.scroll_to_end();
        cx.notify();
    });
    f.w.draw();
    EXPECT_TRUE(f.shown_rows_measured());
    EXPECT_LT(laid_out_units() - before - opened, std::uint64_t(bounded_layout));
}

TEST(TextInView, TheLineAtTheTopOfTheViewStaysThereWhenEstimatesAboveItAreReplaced) {
    for (const bool in_list : {true, false}) {
        SCOPED_TRACE(in_list ? "a list" : "a scrolling column");
        Fixture f(in_list);
        // Scrolled into the middle of the text, which is laid out on
        // estimates there: the line the first frame shows at the top stays
        // at the top once the pieces around it are measured, far taller
        // than estimated.
        f.rows.update(f.app, [](Transcript& t, runtime::Context<Transcript>& cx) {
            if (t.in_list)
                t.state.scroll_to({1, 20000});
            else
                t.scroll.set_offset({0, 20000});
            cx.notify();
        });
        f.w.window().draw_frame();
        const double view_top = f.w.bounds("rows").top();
        const double estimated_height = f.w.bounds("huge").height();
        const int at_top = f.huge().offset_at(QPointF(0, view_top - f.w.get("huge").content.top() + 1));
        f.w.draw();
        EXPECT_TRUE(f.shown_rows_measured());
        EXPECT_GT(f.w.bounds("huge").height(), estimated_height);
        const double line = f.huge().line_height();
        const double now = f.w.get("huge").content.top() + f.huge().caret_rect(at_top).top();
        EXPECT_NEAR(now, view_top, 2 * line);
    }
}

// Many short texts, as a long table's cells.
struct Cells {
    int count = 0;
    ScrollHandle scroll;
    Element render(Window&, runtime::Context<Cells>&) {
        std::vector<Element> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(text("cell " + std::to_string(i) + " of the long table").id("cell-" + std::to_string(i)));
        return div().flex_col().size_full().child(
            div().id("cells").flex_col().flex_1().overflow_y_scroll().track_scroll(scroll).children(std::move(rows)));
    }
};

TEST(TextInView, AFrameShapesShortTextsWhileItsBudgetLastsAndThoseShownOnceInView) {
    runtime::TestApp app;
    auto cells = app.new_entity<Cells>([] { return Cells{6000, ScrollHandle()}; });
    testing::TestWindow w{app, cells, {400, 300}};
    const auto estimated = [&](int i) { return w.get("cell-" + std::to_string(i)).shaped->pieces_estimated() > 0; };
    EXPECT_FALSE(estimated(0));
    EXPECT_FALSE(estimated(5));
    EXPECT_TRUE(estimated(5999)) << "past the frame's budget, off view";
    EXPECT_EQ(w.text("cell-5999"), "cell 5999 of the long table");

    cells.update(app, [](Cells& c, runtime::Context<Cells>& cx) {
        c.scroll.set_offset({0, 1e9});
        cx.notify();
    });
    w.draw();
    EXPECT_FALSE(estimated(5999)) << "shown, it is measured";
    EXPECT_LE(w.bounds("cell-5999").bottom(), w.bounds("cells").bottom() + 0.5);
    EXPECT_GE(w.bounds("cell-5999").bottom(), w.bounds("cells").bottom() - 0.5);
    EXPECT_TRUE(estimated(3000));
}

}  // namespace
}  // namespace gui::tests
