/*
 * Draws the tour's pictures in a test window and checks geometry, loop periods, reduced motion,
 * redraw rate and agent icons. Most tests go through the fixture's show, which installs a theme,
 * opens a fresh window around a builder function and draws it once; the test then reads nodes,
 * bounds or screenshots from that window. The motion tests advance the window's time instead of
 * sleeping. The icon test needs no window and looks at the element directly.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "agent/setup/installed.h"
#include "agent/setup_views/agent_icon.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "platform/environment.h"
#include "workspace/tour/art/kit.h"
#include "workspace/tour/cards.h"

namespace workspace::tour {
namespace {

class ArtTest : public ::testing::Test {
protected:
    ArtTest() { kit::use_builtin_icons(); }
    // The view keeps the builder and may run it again on later draws, so what it captures by
    // reference has to outlive the window. The tests capture entries of CARDS, which has static
    // storage.
    void show(std::function<gui::Element(gui::Window&)> build, bool dark = true, QSizeF size = {660, 300}) {
        kit::tests::install_themes(app, dark);
        // emplace evaluates make_view before it destroys an old window; the reset makes sure that
        // the old one is gone by then.
        window.reset();
        window.emplace(app, kit::tests::make_view(app, std::move(build)), size);
        window->draw();
    }
    static const TourCard& card(std::string_view id) {
        for (const TourCard& c : CARDS)
            if (c.id == id) return c;
        return CARDS.front();
    }
    const gui::FrameNode& node(std::string_view id) { return window->get(id); }
    // Declared before window, which is built on it: members are destroyed in reverse order, so the
    // window goes first.
    runtime::TestApp app;
    std::optional<gui::testing::TestWindow> window;
};

TEST_F(ArtTest, the_kit_pieces_keep_their_geometry) {
    // The padding and the frame's left margin keep its corner away from the window's, so a pointer
    // placed relative to the window instead of the frame would fail the check below.
    show([](gui::Window& w) {
        const art::ArtPalette p = art_inputs(w, w.app()).palette;
        return gui::div()
            .flex_col()
            .p(gui::px(40))
            .child(art::window_bar(p, false).id("bar-plain"))
            .child(art::window_bar(p, true).id("bar-titled"))
            .child(art::check_badge(22, p).id("badge"))
            .child(gui::div()
                       .id("frame")
                       .relative()
                       .ml(gui::px(30))
                       .w(gui::px(100))
                       .h(gui::px(60))
                       .child(art::pointer(0, 0, p).id("pointer")))
            .child(gui::div()
                       .w(gui::px(80))
                       .h(gui::px(40))
                       .child(art::backdrop(Qt::red, Qt::blue, QColor(0, 0, 0, 0), 0).id("square")));
    });
    EXPECT_EQ(node("bar-plain").children.size(), 3u);
    EXPECT_EQ(node("bar-titled").children.size(), 4u);
    // A rem is 16 px here, so the 22 px badge measures 22 / 16 = 1.375.
    EXPECT_FLOAT_EQ(window->size_in_rem("badge").width(), 1.375f);
    // Children are stored as indices into the frame's node list, not as pointers. The expected
    // 0.935 rem is 14.96 px, or 68 percent of the 22 px badge.
    const gui::FrameNode& check = window->frame().nodes[std::size_t(node("badge").children.front())];
    EXPECT_FLOAT_EQ(float(check.bounds.width()) / 16.0f, 0.935f);
    EXPECT_EQ(window->bounds("pointer").topLeft(), window->bounds("frame").topLeft());
    EXPECT_EQ(node("square").style().radius.top_left.value, 0.0f);
    EXPECT_EQ(node("square").style().overflow_x, gui::Overflow::Hidden);
    EXPECT_TRUE(window->exists("square/art-sheen"));
}

TEST_F(ArtTest, each_card_loops_over_its_own_period) {
    const std::pair<std::string_view, int> periods[] = {
        {"agents", 11},    {"places", 9},      {"preview", 10}, {"tests", 10},    {"review", 11},
        {"artifacts", 11}, {"whiteboard", 10}, {"studio", 11},  {"everyday", 10},
    };
    // Stops the test on a mismatch, so that the loop cannot index past the end of periods.
    ASSERT_EQ(std::size(periods), CARDS.size());
    for (std::size_t i = 0; i < CARDS.size(); ++i) {
        EXPECT_EQ(CARDS[i].id, periods[i].first);
        EXPECT_EQ(CARDS[i].period_seconds, periods[i].second) << CARDS[i].id;
    }
}

TEST_F(ArtTest, under_reduced_motion_the_picture_stands_still_at_its_end) {
    for (const TourCard& c : CARDS) {
        SCOPED_TRACE(std::string(c.id));
        show([&c](gui::Window& w) { return gui::div().w_full().h_full().child(illustration(c, w, w.app())); });
        // show has already drawn once with the window's initial setting, so a second draw is
        // needed before the reference screenshot.
        window->window().set_reduced_motion(true);
        window->draw();
        const QImage first = window->screenshot();
        // Two seconds are about a fifth of a loop, 2 / 10 = 0.2 for a 10 second card, so a picture
        // that still followed the clock would have moved on.
        window->advance(std::chrono::seconds(2));
        window->draw();
        EXPECT_EQ(window->screenshot(), first);
        // The new window is not switched to reduced motion, so this also checks that a picture
        // drawn at still_phase looks the same by either route.
        show([&c](gui::Window& w) {
            return gui::div().w_full().h_full().child(picture_at(c, art_inputs(w, w.app()), still_phase));
        });
        EXPECT_EQ(window->screenshot(), first);
    }
}

TEST_F(ArtTest, the_moving_picture_redraws_at_most_thirty_times_a_second) {
    // One card is enough, since illustration passes the same frame cap for all of them.
    show([](gui::Window& w) { return gui::div().w_full().h_full().child(illustration(CARDS[1], w, w.app())); });
    const std::uint64_t before = window->window().frame_number();
    window->advance(std::chrono::milliseconds(1000));
    const std::uint64_t frames = window->window().frame_number() - before;
    // One second at 30 frames gives about 30 redraws; the 31st allows for one at the edge of the
    // interval. The lower bound catches a picture that does not move at all, which would pass the
    // upper one.
    EXPECT_LE(frames, 31u);
    EXPECT_GE(frames, 20u);
}

TEST_F(ArtTest, every_picture_draws_at_its_phases_in_both_themes) {
    // Null when the variable is not set, and then no files are written; the checks run either way.
    const char* folder = std::getenv("QM_TOUR_SHOTS");
    // Two themes, nine cards and three phases make 54 pictures, each in its own window.
    for (bool dark : {false, true})
        for (const TourCard& c : CARDS)
            for (float t : {0.0f, 0.5f, 0.95f}) {
                SCOPED_TRACE(std::string(c.id) + " " + std::to_string(t) + (dark ? " dark" : " light"));
                show(
                    [&c, t](gui::Window& w) {
                        return gui::div().w_full().h_full().child(picture_at(c, art_inputs(w, w.app()), t));
                    },
                    dark);
                EXPECT_TRUE(window->exists("tour-" + std::string(c.id)));
                const QImage shot = window->screenshot();
                EXPECT_FALSE(shot.isNull());
                // The phase goes into the name as a whole percentage, so the "tests" card at 0.5
                // in the dark theme becomes tests-50-dark.png.
                if (folder)
                    shot.save(QString::fromStdString(
                        fmt::format("{}/{}-{}-{}.png", folder, c.id, int(t * 100), dark ? "dark" : "light")));
            }
}

TEST_F(ArtTest, every_agent_draws_its_logo_and_an_unknown_one_its_kinds_icon_in_its_colour) {
    for (const agent::SupportedAgent& row : agent::supported_agents()) {
        SCOPED_TRACE(std::string(row.id));
        for (float size : {0.75f, 2.0f}) {
            const gui::Element picture = agent::agent_icon(row, size);
            EXPECT_EQ(picture.node()->kind, gui::ElementKind::Img);
            EXPECT_EQ(picture.node()->style.width, gui::rem(size));
        }
    }
    // A copy of a real entry with only the id changed, so the fallback to an Svg icon can come
    // only from the unknown id.
    agent::SupportedAgent stranger = agent::supported_agents().front();
    stranger.id = "nobody";
    const gui::Element icon = agent::agent_icon(stranger, 1.0f);
    ASSERT_EQ(icon.node()->kind, gui::ElementKind::Svg);
    // If no colour is set, the invalid QColor fails the saturation and lightness checks below
    // instead of an empty optional being read.
    const QColor paint = icon.node()->style.text.color.value_or(QColor());
    EXPECT_NEAR(paint.hslHueF(), 0.0410, 0.0005);
    EXPECT_NEAR(paint.hslSaturationF(), 0.6311, 0.0005);
    EXPECT_NEAR(paint.lightnessF(), 0.5961, 0.0005);
    EXPECT_FLOAT_EQ(paint.alphaF(), 1.0f);
}

}  // namespace
}  // namespace workspace::tour
