/*
 * Draws a transcript's list in a test window and checks the frames: where the rows and the jump
 * button stand, how the button fades, and how little of a long table is built. A TranscriptScroll
 * entity holds the position and is shared by test, host and list; the host observes it and asks
 * for a redraw when it changes. So a test scrolls or updates it, lets the app run until idle so
 * that the notice arrives, draws or advances the clock, and then reads the frame.
 */
#include "agent/transcript/transcript_list.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "kit/icons.h"
#include "kit/markdown/view.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

// What a chat panel does: rows 100 px high drawn from the transcript's scroll.
struct Host {
    runtime::Entity<TranscriptScroll> scroll;
    std::shared_ptr<const TranscriptRowRenderer> rows =
        std::make_shared<const TranscriptRowRenderer>([](std::size_t i, gui::Window&, runtime::App&) {
            return gui::div().id("row-" + std::to_string(i)).w_full().h(gui::px(100));
        });
    runtime::Subscription redraw;
    gui::Element render(gui::Window& window, runtime::Context<Host>& cx) {
        return gui::div().size_full().child(
            TranscriptList{.id = "chat-transcript", .scroll = scroll, .render_row = rows}.render(window, cx.app()));
    }
};

class List : public ::testing::Test {
protected:
    runtime::TestApp app;
    gui::testing::FakeServices services;
    // Thirty rows of 100 px are ten times the window's height of 300, so there is plenty to scroll
    // through.
    runtime::Entity<TranscriptScroll> scroll = TranscriptScroll::create(app, 30);
    runtime::Entity<Host> host = make_host();
    std::unique_ptr<gui::testing::TestWindow> w;

    List() {
        services.install(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
        kit::use_builtin_icons();
        w = std::make_unique<gui::testing::TestWindow>(app, host, QSizeF(400, 300));
        w->draw();
    }
    // Called while the fixture's members are still being built, so it may use only what is
    // declared before host: app and scroll must stay above it.
    runtime::Entity<Host> make_host() {
        return app.new_entity<Host>([this](runtime::Context<Host>& cx) {
            Host made{.scroll = scroll, .redraw = {}};
            made.redraw = cx.observe(scroll, [](Host&, runtime::Context<Host>& hcx) { hcx.notify(); });
            return made;
        });
    }
    float opacity() { return w->get("chat-transcript-jump").style().opacity; }
    // How far the button's lower edge stands above the list's, y growing downwards; 16 is its
    // place at rest.
    double lift() { return w->bounds("chat-transcript").bottom() - w->bounds("chat-transcript-jump").bottom(); }
};

TEST_F(List, a_chat_at_its_end_builds_no_jump_layer) {
    EXPECT_TRUE(w->exists("row-29"));
    EXPECT_EQ(w->bounds("row-29").bottom(), w->bounds("chat-transcript").bottom() - 20) << "20 px below the last row";
    EXPECT_FALSE(w->exists("chat-transcript-jump"));
    EXPECT_TRUE(w->exists("chat-transcript-viewport"));
    EXPECT_TRUE(w->exists("chat-transcript-scrollbar"));
}

TEST_F(List, the_jump_button_fades_in_rising_when_the_reader_scrolls_up_and_a_click_goes_back) {
    // A positive y moves towards the older rows, a negative one back to the end.
    w->scroll("chat-transcript-list", {0, 100});
    app.run_until_idle();
    w->draw();
    EXPECT_FALSE(w->exists("chat-transcript-jump")) << "the fade starts from nothing";
    w->advance(100ms);
    ASSERT_TRUE(w->exists("chat-transcript-jump"));
    const float half = opacity();
    EXPECT_GT(half, 0.5f) << "ease-out is past half way at half the time";
    EXPECT_LT(half, 1.0f);
    // 210 ms in all: 100 ms is half of the fade, so this is just past its end.
    w->advance(110ms);
    EXPECT_EQ(opacity(), 1.0f);
    EXPECT_NEAR(lift(), 16, 0.01);
    EXPECT_EQ(w->text("chat-transcript-jump-to-latest"), "Jump to latest");

    w->click("chat-transcript-jump-to-latest");
    app.run_until_idle();
    w->draw();
    EXPECT_TRUE(scroll.read(app).list().is_following());
    EXPECT_EQ(w->bounds("row-29").bottom(), w->bounds("chat-transcript").bottom() - 20);
    // The layer stays in the frame while it fades out, and leaves it once the same 210 ms have
    // gone by.
    w->advance(100ms);
    EXPECT_LT(opacity(), 1.0f);
    w->advance(110ms);
    EXPECT_FALSE(w->exists("chat-transcript-jump"));
}

TEST_F(List, scrolling_back_near_the_end_fades_out_and_a_quick_return_reverses_the_fade) {
    w->scroll("chat-transcript-list", {0, 100});
    app.run_until_idle();
    w->advance(100ms);
    const float reached = opacity();
    w->scroll("chat-transcript-list", {0, -60});  // 40 px from the end
    app.run_until_idle();
    w->draw();
    // Being near the end is enough to send the button away, though the list does not follow again:
    // the two are judged apart.
    EXPECT_FALSE(scroll.read(app).list().is_following());
    // The clock has not been advanced since the turn, so the opacity is still about what was
    // reached. A fade-out begun from full would read 1, one begun from nothing 0.
    EXPECT_GT(opacity(), 0.5f) << "the fade turns back from where it was, " << reached;
    EXPECT_LT(opacity(), 1.0f);
    w->advance(210ms);
    EXPECT_FALSE(w->exists("chat-transcript-jump"));
}

TEST_F(List, a_first_drawing_far_from_the_end_shows_the_button_at_once) {
    scroll.update(app, [](TranscriptScroll& s, TranscriptScroll::Cx& cx) { s.scroll_to_entry(0, cx); });
    // The first window goes and a new host takes up the same scroll, so the second window's first
    // frame finds the chat already far from its end.
    w.reset();
    auto other = make_host();
    gui::testing::TestWindow second(app, other, {400, 300});
    second.draw();
    second.scroll("chat-transcript-list", {0, 50});  // to the very top
    app.run_until_idle();
    second.draw();
    ASSERT_TRUE(second.exists("chat-transcript-jump"));
    EXPECT_EQ(second.get("chat-transcript-jump").style().opacity, 1.0f);
    EXPECT_EQ(second.bounds("row-0").top(), second.bounds("chat-transcript").top() + 8) << "8 px above the first row";
}

// A long table streaming into the last row, as a reply's does: the list
// follows its end, the groups of rows there are built and read right, and
// those scrolled away above are boxes until the reader comes back to them.
TEST(ListOfATable, a_table_streaming_into_the_last_row_builds_only_the_rows_near_what_shows) {
    runtime::TestApp app;
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
    kit::use_builtin_icons();
    auto scroll = TranscriptScroll::create(app, 3);
    auto reply = app.new_entity<kit::markdown::MarkdownView>(
        [] { return kit::markdown::MarkdownView({}, {}, kit::markdown::ViewOptions{.id = "reply"}); });
    struct TableHost {
        runtime::Entity<TranscriptScroll> scroll;
        runtime::Entity<kit::markdown::MarkdownView> reply;
        runtime::Subscription redraw;
        gui::Element render(gui::Window& window, runtime::Context<TableHost>& cx) {
            // The renderer captures its own copy of the reply's handle, not the host's address, so
            // it does not depend on where the host lives.
            auto rows = std::make_shared<const TranscriptRowRenderer>(
                [reply = reply](std::size_t i, gui::Window&, runtime::App&) {
                    if (i == 2) return gui::div().id("row-2").w_full().child(gui::view(reply));
                    return gui::div().id("row-" + std::to_string(i)).w_full().h(gui::px(100));
                });
            return gui::div().size_full().child(
                TranscriptList{.id = "chat-transcript", .scroll = scroll, .render_row = rows}.render(window, cx.app()));
        }
    };
    auto host = app.new_entity<TableHost>([&](runtime::Context<TableHost>& cx) {
        TableHost made{scroll, reply, {}};
        made.redraw = cx.observe(scroll, [](TableHost&, runtime::Context<TableHost>& hcx) { hcx.notify(); });
        return made;
    });
    gui::testing::TestWindow w(app, host, {600, 400});
    const auto push = [&](const std::string& piece) {
        // The order counts: the text grows first, then row 2 alone (2 to 3, the end not included)
        // is marked for measuring, and the frame is drawn last.
        reply.update(app, [&](kit::markdown::MarkdownView& v, auto& cx) { v.push(piece, cx); });
        // The chat measures the reply's row again at every piece.
        scroll.update(app, [](TranscriptScroll& s, TranscriptScroll::Cx& cx) { s.remeasure(2, 3, cx); });
        app.run_until_idle();
        w.draw();
    };
    push("| step | file | result |\n|---|---|---|\n");
    constexpr int rows = 1000;
    for (int i = 0; i < rows; i += 50) {
        std::string piece;
        for (int k = i; k < i + 50; ++k) piece += fmt::format("| {:04} | file_{:04}.txt | ok |\n", k, k);
        push(piece);
    }
    const gui::Frame& frame = w.frame();
    const gui::FrameNode& table = frame.nodes[std::size_t(w.get("reply").children.at(0))];
    // The header and 1000 rows in groups of 32, rounded up: 1001 rows fill 31 groups and leave 9
    // for one more, and (1000 + 1 + 31) / 32 gives 32.
    ASSERT_EQ(table.children.size(), std::size_t((rows + 1 + 31) / 32));
    const QRectF list = w.bounds("chat-transcript");
    std::size_t built = 0;
    for (int c : table.children) {
        const gui::FrameNode& group = frame.nodes[std::size_t(c)];
        // A group without children is the box left in place of rows out of view. As the list is at
        // its end, such boxes can only lie above it.
        if (group.children.empty()) {
            EXPECT_LT(group.bounds.bottom(), list.top()) << "a box shows nowhere";
            continue;
        }
        ++built;
    }
    EXPECT_LE(built, 6u) << "only the groups in and near the view are built";
    const gui::FrameNode& last = frame.nodes[std::size_t(table.children.back())];
    ASSERT_FALSE(last.children.empty());
    // The cells' texts are joined with nothing between them: the last row reads
    // "0999file_0999.txtok".
    EXPECT_EQ(frame.text_of(frame.nodes[std::size_t(last.children.back())]),
              fmt::format("{:04}file_{:04}.txtok", rows - 1, rows - 1));
    EXPECT_LE(last.bounds.bottom(), list.bottom()) << "the end shows";
    // With the check before it, this puts the table's end within the last 60 px of the list: it
    // neither runs out below nor stops short.
    EXPECT_GT(last.bounds.bottom(), list.bottom() - 60);
}

}  // namespace
}  // namespace agent
