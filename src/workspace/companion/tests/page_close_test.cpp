#include "workspace/companion/page_close.h"

#include <gtest/gtest.h>

#include "gui/window.h"
#include "workspace/app/app_actions.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/tests/companion_windows_fixture.h"

namespace workspace {
namespace {

struct Page {
    gui::Element render(gui::Window&, runtime::Context<Page>&) { return gui::div().size_full(); }
};

class PageCloseTest : public testing::CompanionWindowsTest {
protected:
    gui::Window& open_window() {
        auto opened = open_companion_window(app, gui::AnyView(app.new_entity<Page>()), CompanionKind::Board, "Board");
        EXPECT_TRUE(opened);
        return **opened;
    }
    void press(gui::Window& window, const char* id) {
        window.draw_frame();
        const auto* button = window.frame().find(id);
        ASSERT_NE(button, nullptr) << id;
        const QPointF at = button->bounds.center();
        window.dispatch_mouse_down(
            {.position = at, .button = gui::MouseButton::Left, .modifiers = {}, .click_count = 1});
        window.dispatch_mouse_up({.position = at, .button = gui::MouseButton::Left, .modifiers = {}});
        settle();
    }
};

// The page is asked once per close; what it answers, or its silence, decides.
TEST_F(PageCloseTest, a_close_waits_for_the_pages_last_save_and_asks_when_it_failed_or_no_answer_came) {
    gui::Window& window = open_window();
    const std::uint64_t id = window.id();
    int asked = 0;
    int discarded = 0;
    auto close = PageClose::install(
        window,
        [&](runtime::App&) {
            ++asked;
            return true;
        },
        app, [&](runtime::App&) { ++discarded; });
    close->page_ready();

    close_by_hand(window);
    ASSERT_NE(find_companion_window(id), nullptr) << "the close waits for the page";
    EXPECT_EQ(asked, 1);
    close_by_hand(window);
    EXPECT_EQ(asked, 1) << "a second close while waiting asks nothing again";

    close->page_settled(false, app);
    settle();
    ASSERT_NE(find_companion_window(id), nullptr);
    EXPECT_EQ(window.dialog_count(), 1u);
    press(window, "page-close-cancel");
    EXPECT_EQ(window.dialog_count(), 0u);
    ASSERT_NE(find_companion_window(id), nullptr) << "Keep open keeps it";
    EXPECT_EQ(discarded, 0) << "kept open, the page's work is still the program's to keep";

    // A page that never answers: after the limit the user is asked.
    close_by_hand(window);
    EXPECT_EQ(asked, 2);
    app.advance_clock(page_settle_limit + std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(window.dialog_count(), 1u);
    close->page_settled(true, app);
    settle();
    ASSERT_NE(find_companion_window(id), nullptr) << "an answer after the question leaves it to the user";
    press(window, "page-close-confirm");
    EXPECT_EQ(find_companion_window(id), nullptr);
    EXPECT_EQ(discarded, 1) << "the user chose to lose it: nothing keeps it for a later ending";
}

// The answer arrives as the page tells it.
TEST_F(PageCloseTest, a_page_that_says_all_is_saved_closes_its_window_without_a_question) {
    gui::Window& window = open_window();
    const std::uint64_t id = window.id();
    auto close = PageClose::install(
        window, [](runtime::App&) { return true; }, app);
    ASSERT_TRUE(close->take_page_message(base::Json{{"settle", "ready"}}, app));
    close_by_hand(window);
    ASSERT_NE(find_companion_window(id), nullptr);
    ASSERT_TRUE(close->take_page_message(base::Json{{"settled", {{"saved", true}}}}, app));
    settle();
    EXPECT_EQ(find_companion_window(id), nullptr);
}

// Neither a window whose page was never made nor one whose page has not
// said it answers has anything of the user's to wait for.
TEST_F(PageCloseTest, a_window_without_a_page_or_with_one_not_ready_closes_at_once) {
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made ? "not ready" : "no page");
        gui::Window& window = open_window();
        const std::uint64_t id = window.id();
        auto close = PageClose::install(
            window, [made](runtime::App&) { return made; }, app);
        if (!made) close->page_ready();
        close_by_hand(window);
        EXPECT_EQ(find_companion_window(id), nullptr);
    }
}

// Ctrl+Q at once after a change: the page inside its typing pause sends
// it first. Not saved, or no word within the limit, the quit asks; saved,
// the program ends.
TEST_F(PageCloseTest, a_quit_waits_for_each_ready_page_to_settle_and_asks_when_it_did_not_save) {
    install_page_quit_question(app);
    gui::Window& window = open_window();
    int asked = 0;
    auto close = PageClose::install(
        window,
        [&](runtime::App&) {
            ++asked;
            return true;
        },
        app);
    close->page_ready();
    for (const int answer : {0, -1, 1}) {
        SCOPED_TRACE(answer);
        const int before = asked;
        quit_when_allowed(app);
        settle();
        EXPECT_EQ(asked, before + 1);
        EXPECT_FALSE(app.is_quitting());
        quit_when_allowed(app);
        settle();
        EXPECT_EQ(asked, before + 1) << "a second Ctrl+Q while the page settles asks it nothing again";
        if (answer >= 0)
            close->page_settled(answer == 1, app);
        else
            app.advance_clock(page_settle_limit + std::chrono::milliseconds(100));
        settle();
        if (answer == 1) break;
        EXPECT_FALSE(app.is_quitting());
        ASSERT_EQ(window.dialog_count(), 1u);
        press(window, "quit-page-unsaved-cancel");
        EXPECT_FALSE(app.is_quitting());
    }
    EXPECT_TRUE(app.is_quitting());
}

// A signal just after a change: nobody can be asked, but the page still
// sends what its typing pause holds before the program ends; one that
// says nothing holds the end for the shorter limit alone.
TEST_F(PageCloseTest, an_ending_nobody_answers_still_waits_for_each_page_to_settle_within_its_limit) {
    gui::Window& window = open_window();
    int asked = 0;
    auto close = PageClose::install(
        window,
        [&](runtime::App&) {
            ++asked;
            return true;
        },
        app);
    close->page_ready();
    end_program(app, Ending::Signal);
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(app.is_quitting()) << "the page has its turn first";
    end_program(app, Ending::Asked);
    settle();
    EXPECT_EQ(window.dialog_count(), 0u) << "no question once nobody can answer";
    app.advance_clock(unasked_settle_limit + std::chrono::milliseconds(200));
    settle();
    EXPECT_TRUE(app.is_quitting()) << "a page with no word holds the end no longer than the limit";
}

// A signal while a page settles for an asked quit waits for the same
// answer: the page's change is its file's before the program ends.
TEST_F(PageCloseTest, a_signal_while_a_page_settles_for_an_asked_quit_waits_for_that_pages_answer) {
    install_page_quit_question(app);
    gui::Window& window = open_window();
    int asked = 0;
    auto close = PageClose::install(
        window,
        [&](runtime::App&) {
            ++asked;
            return true;
        },
        app);
    close->page_ready();
    end_program(app, Ending::Asked);
    settle();
    ASSERT_EQ(close->stage(), PageClose::Stage::Waiting);
    end_program(app, Ending::Signal);
    settle();
    EXPECT_EQ(asked, 1) << "asked once";
    EXPECT_FALSE(app.is_quitting()) << "the signal waits for the page as the quit does";
    close->page_settled(true, app);
    settle();
    EXPECT_TRUE(app.is_quitting()) << "its answer ends the wait, with no time run out";
    EXPECT_EQ(window.dialog_count(), 0u);
}

// A quit while the window's close waits for its page takes that wait over:
// one question, the quit's, once the page answered or said nothing.
TEST_F(PageCloseTest, a_quit_while_a_close_waits_for_the_page_asks_one_question) {
    install_page_quit_question(app);
    gui::Window& window = open_window();
    const std::uint64_t id = window.id();
    int asked = 0;
    auto close = PageClose::install(
        window,
        [&](runtime::App&) {
            ++asked;
            return true;
        },
        app);
    close->page_ready();
    close->page_unsaved(true);
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "the page says nothing" : "the page answers not saved");
        const int before = asked;
        window.widget()->window()->close();
        settle();
        ASSERT_EQ(close->stage(), PageClose::Stage::Waiting);
        quit_when_allowed(app);
        settle();
        EXPECT_EQ(asked, before + 1) << "the quit waits for the close's question to the page";
        EXPECT_EQ(window.dialog_count(), 0u) << "nothing is asked before the page's answer";
        if (silent)
            app.advance_clock(page_settle_limit + std::chrono::milliseconds(100));
        else
            close->page_settled(false, app);
        settle();
        ASSERT_NE(find_companion_window(id), nullptr);
        EXPECT_EQ(window.dialog_count(), 1u) << "one question";
        window.draw_frame();
        EXPECT_EQ(window.frame().find("page-close-confirm"), nullptr) << "the close's own question is not asked";
        press(window, "quit-page-unsaved-cancel");
        EXPECT_FALSE(app.is_quitting());
        ASSERT_NE(find_companion_window(id), nullptr) << "Cancel keeps the window";
        app.advance_clock(page_settle_limit + std::chrono::milliseconds(100));
        settle();
        EXPECT_EQ(window.dialog_count(), 0u) << "nor later";
    }
}

}  // namespace
}  // namespace workspace
