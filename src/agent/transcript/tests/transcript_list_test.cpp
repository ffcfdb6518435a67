#include "agent/transcript/transcript_list.h"

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "kit/icons.h"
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
    runtime::Entity<Host> make_host() {
        return app.new_entity<Host>([this](runtime::Context<Host>& cx) {
            Host made{.scroll = scroll, .redraw = {}};
            made.redraw = cx.observe(scroll, [](Host&, runtime::Context<Host>& hcx) { hcx.notify(); });
            return made;
        });
    }
    float opacity() { return w->get("chat-transcript-jump").style().opacity; }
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
    w->scroll("chat-transcript-list", {0, 100});
    app.run_until_idle();
    w->draw();
    EXPECT_FALSE(w->exists("chat-transcript-jump")) << "the fade starts from nothing";
    w->advance(100ms);
    ASSERT_TRUE(w->exists("chat-transcript-jump"));
    const float half = opacity();
    EXPECT_GT(half, 0.5f) << "ease-out is past half way at half the time";
    EXPECT_LT(half, 1.0f);
    w->advance(110ms);
    EXPECT_EQ(opacity(), 1.0f);
    EXPECT_NEAR(lift(), 16, 0.01);
    EXPECT_EQ(w->text("chat-transcript-jump-to-latest"), "Jump to latest");

    w->click("chat-transcript-jump-to-latest");
    app.run_until_idle();
    w->draw();
    EXPECT_TRUE(scroll.read(app).list().is_following());
    EXPECT_EQ(w->bounds("row-29").bottom(), w->bounds("chat-transcript").bottom() - 20);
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
    EXPECT_FALSE(scroll.read(app).list().is_following());
    EXPECT_GT(opacity(), 0.5f) << "the fade turns back from where it was, " << reached;
    EXPECT_LT(opacity(), 1.0f);
    w->advance(210ms);
    EXPECT_FALSE(w->exists("chat-transcript-jump"));
}

TEST_F(List, a_first_drawing_far_from_the_end_shows_the_button_at_once) {
    scroll.update(app, [](TranscriptScroll& s, TranscriptScroll::Cx& cx) { s.scroll_to_entry(0, cx); });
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

}  // namespace
}  // namespace agent
