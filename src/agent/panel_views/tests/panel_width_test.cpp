/*
 * Checks how the panel's measured width decides its narrow layout, and how the width menu reaches
 * the application. The first two tests cover the calculation and the stored measurement without a
 * panel. The menu tests click through a drawn panel: an entry dispatches an action, the fixture's
 * handler writes the chat width into the global preferences, and the next draw lays the panel out
 * from them. The last test calls the dispatching function directly, with an index outside the menu
 * and one inside it.
 */
#include "agent/panel_views/panel_width.h"

#include <gtest/gtest.h>

#include "agent/panel_views/tests/panel_views_fixture.h"
#include "gui/keys/dispatch.h"
#include "gui/measure.h"
#include "theme/preferences.h"

namespace agent {
namespace {

// Stand-ins for the application's width actions, which live above the panel.
struct TestWidthNormal {
    // The code that dispatches the choice cannot see these local types, so the action is matched
    // by this name. Changing it would leave the handlers below uncalled.
    static constexpr std::string_view action_name = "workspace::ChatWidthNormal";
    static constexpr std::string_view action_description = "Normal chat width.";
};
struct TestWidthWide {
    static constexpr std::string_view action_name = "workspace::ChatWidthWide";
    static constexpr std::string_view action_description = "Wide chat width.";
};
struct TestWidthFull {
    static constexpr std::string_view action_name = "workspace::ChatWidthFull";
    static constexpr std::string_view action_description = "Full chat width.";
};

TEST(PanelWidth, narrow_below_440_pixels_at_a_16_pixel_rem) {
    struct Case {
        std::optional<float> measured;
        float rem;
        std::optional<float> last_width;
        bool narrow;
    };
    // The width is scaled to a 16 pixel rem before it is compared: 540 at a rem of 20 is 540 * 16
    // / 20 = 432, so narrow, while 600 gives 480. An unmeasured panel counts as not narrow.
    for (const Case& c : {Case{std::nullopt, 16, std::nullopt, false}, Case{439, 16, 439, true},
                          Case{440, 16, 440, false}, Case{540, 20, 432, true}, Case{600, 20, 480, false}}) {
        const PanelWidth got = panel_width(c.measured, c.rem);
        EXPECT_EQ(got.last_width, c.last_width) << c.measured.value_or(-1) << " at " << c.rem;
        EXPECT_EQ(got.narrow, c.narrow) << c.measured.value_or(-1) << " at " << c.rem;
    }
}

TEST(PanelWidth, the_measure_stores_whole_pixels_and_only_a_change_redraws) {
    runtime::TestApp app;
    auto state = app.new_entity<gui::MeasuredWidth>([] { return gui::MeasuredWidth{}; });
    int redraws = 0;
    auto watch = app.observe(state, [&] { ++redraws; });
    struct Step {
        double laid_out;
        float stored;
        // A running total since the start, not the redraws of this step.
        int redraws;
    };
    // The first layout always stores; halves go away from zero.
    for (const Step& s : {Step{600.5, 601, 1}, Step{600.6, 601, 1}, Step{600.4, 600, 2}, Step{600.0, 600, 2}}) {
        gui::record_measured_width(state, QRectF(0, 0, s.laid_out, 10), app);
        // Lets pending notifications arrive before the redraws are counted.
        app.run_until_idle();
        EXPECT_EQ(state.read(app).width, s.stored) << s.laid_out;
        EXPECT_EQ(redraws, s.redraws) << s.laid_out;
    }
}

class ChatWidthMenu : public PanelViewTest {
protected:
    ChatWidthMenu() {
        // The normal width action maps to the preference called Comfortable; the other two keep
        // their names.
        gui::AppActionHandlers handlers;
        handlers.on_action<TestWidthNormal>(
            [this](const TestWidthNormal&, gui::ActionEvent&) { choose(theme::ChatWidth::Comfortable); });
        handlers.on_action<TestWidthWide>(
            [this](const TestWidthWide&, gui::ActionEvent&) { choose(theme::ChatWidth::Wide); });
        handlers.on_action<TestWidthFull>(
            [this](const TestWidthFull&, gui::ActionEvent&) { choose(theme::ChatWidth::Full); });
        app.set_global(std::move(handlers));
    }
    // As the application does: the preference changes and every view reads it.
    void choose(theme::ChatWidth width) {
        // Counts each dispatch, even one that leaves the width as it was, which the preference
        // alone could not show.
        ++dispatched;
        // Changes a copy of the current preferences, so the other settings survive the
        // replacement.
        theme::Preferences prefs = theme::preferences(app);
        prefs.chat_width = width;
        app.set_global(std::move(prefs));
    }
    void pick(gui::testing::TestWindow& w, std::size_t index) {
        w.click("chat-more");
        w.click("more-width");
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(w.exists(fmt::format("chat-width-{}", index)));
        w.click(fmt::format("chat-width-{}", index));
        // The new width must be applied and drawn before the caller reads any bounds.
        app.run_until_idle();
        w.draw();
    }
    int dispatched = 0;
};

TEST_F(ChatWidthMenu, an_entry_sets_the_chat_width_and_the_checked_one_sets_it_again) {
    // Wide enough to tell the widths apart: Full must exceed 1200 pixels, Comfortable must stay
    // near 760.
    auto w = window({1400, 700});
    pick(w, 1);
    EXPECT_EQ(theme::preferences(app).chat_width, theme::ChatWidth::Wide);
    EXPECT_EQ(dispatched, 1);
    w.click("chat-more");
    EXPECT_EQ(w.text("more-width"), "Width: Wide");
    // Closes the menu again, since pick starts by clicking its button.
    w.press("escape");

    // Wide is already set, yet picking it dispatches once more.
    pick(w, 1);
    EXPECT_EQ(dispatched, 2);
    pick(w, 2);
    EXPECT_EQ(theme::preferences(app).chat_width, theme::ChatWidth::Full);
    // Full lets the body's column take the whole width.
    EXPECT_GT(w.bounds("chat-body-column").width(), 1200);
    pick(w, 0);
    EXPECT_EQ(theme::preferences(app).chat_width, theme::ChatWidth::Comfortable);
    // The column is capped at 47.5 rem, 760 pixels here, with half a pixel of tolerance.
    EXPECT_LE(w.bounds("chat-body-column").width(), 47.5 * 16 + 0.5);
}

TEST(ChooseChatWidth, an_index_past_the_entries_does_nothing) {
    runtime::TestApp app;
    int dispatched = 0;
    gui::AppActionHandlers handlers;
    handlers.on_action<TestWidthWide>([&](const TestWidthWide&, gui::ActionEvent&) { ++dispatched; });
    app.set_global(std::move(handlers));
    auto root = gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w(app, root, {200, 100});
    // The entries are 0 to 2, so 3 is the first index past them.
    choose_chat_width(3, w.window(), app);
    EXPECT_EQ(dispatched, 0);
    // A valid index reaches the same handler, so the zero above does not come from a missing
    // registration.
    choose_chat_width(1, w.window(), app);
    EXPECT_EQ(dispatched, 1);
}

}  // namespace
}  // namespace agent
