/*
 * Tests how a diagram goes from source text to a picture, a failure or an abandoned drawing. The
 * fixture installs a fake renderer that queues each request, so a test creates a diagram, looks at
 * the request, answers it by hand and runs the app until idle before it reads the new state. What
 * is shown is read from a test window by element ids that carry the diagram's entity id. A table
 * test covers the size read from SVG text.
 */
#include "agent/reply/diagram.h"

#include <gtest/gtest.h>

#include "agent/reply/tests/fake_renderer.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace agent {
namespace {

// A size needs both numbers: a width of 300 alone gives 680 by 408, as does a view box of three
// numbers. 100% and 3em are not taken as lengths, so the view box beside them decides, while
// 12pxpx still reads as 12. Single quotes or a line feed after the tag name also lead to the
// default.
TEST(SvgSize, reads_width_and_height_else_the_view_box_else_the_default) {
    struct Case {
        const char* svg;
        float width;
        float height;
    };
    const Case cases[] = {
        {R"(<svg xmlns="x" width="300px" height="200">)", 300, 200},
        {R"(<svg width="12pxpx" height="7.5">)", 12, 7.5f},
        {R"(<svg width="100%" viewBox="0 0 640 480">)", 640, 480},
        {R"(<svg width="100%" viewBox="0,0,640,480">)", 640, 480},
        {R"(<svg width="100%" viewBox="0, 0, 640, 480">)", 640, 480},
        {R"(<svg width="300">)", 680, 408},
        {R"(<svg viewBox="0 0 640">)", 680, 408},
        {R"(<svg width='300' height='200'>)", 680, 408},
        {"<svg\nwidth=\"300\" height=\"200\">", 680, 408},
        {R"(<svg width="3em" height="2em" viewBox="0 0 30 20">)", 30, 20},
        {R"(no picture here)", 680, 408},
        {R"(<svg width="300" height="200")", 680, 408},
    };
    for (const Case& c : cases) {
        const auto [w, h] = svg_natural_size(c.svg);
        EXPECT_FLOAT_EQ(w, c.width) << c.svg;
        EXPECT_FLOAT_EQ(h, c.height) << c.svg;
    }
}

// app must stay declared before mermaid, whose initializer uses it. The tests start in the light
// appearance, which the checks of the dark flag rely on.
class Diagrams : public ::testing::Test {
protected:
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::shared_ptr<test_support::FakeMermaid> mermaid = test_support::install_fake_mermaid(app);

    Diagrams() {
        services.install(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
        kit::use_builtin_icons();
    }
    static std::string id(const char* name, const runtime::Entity<Diagram>& diagram) {
        return std::string(name) + "-" + std::to_string(std::uint64_t(diagram.entity_id()));
    }
};

TEST_F(Diagrams, a_diagram_shows_drawing_then_its_picture) {
    auto diagram = Diagram::create(app, "graph TD\n  a --> b\n");
    gui::testing::TestWindow w(app, diagram, {700, 500});
    ASSERT_EQ(mermaid->asked.size(), 1u);
    EXPECT_EQ(mermaid->asked[0].source, "graph TD\n  a --> b\n");
    EXPECT_FALSE(mermaid->asked[0].dark);
    EXPECT_EQ(w.text(id("diagram", diagram)), "Drawing the diagram\u2026");
    EXPECT_FALSE(w.exists(id("copy-diagram", diagram)));

    mermaid->answer(MermaidSvg{R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="90">)"
                               R"(<rect width="120" height="90" fill="#2563eb"/></svg>)"});
    // The answer only goes into the channel: the waiting task must run before the state changes,
    // and the window must draw again before its elements do.
    app.run_until_idle();
    w.draw();
    const auto* drawn = std::get_if<DiagramDrawn>(&diagram.read(app).state());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->picture->kind, ui::PictureKind::Svg);
    // The SVG states a width of 0, and the drawn state keeps it instead of the 680 default.
    EXPECT_EQ(drawn->width, 0);
    EXPECT_TRUE(w.exists(id("diagram-card", diagram)));
    EXPECT_FALSE(w.exists(id("copy-diagram", diagram)));
}

TEST_F(Diagrams, a_failed_diagram_shows_its_source_the_reason_and_a_copy_button_on_hover) {
    struct Case {
        MermaidOutcome outcome;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {MermaidError{"Parse error on line 2"}, "Not drawn: Parse error on line 2"},
        {MermaidAbnormalEnd{}, "Not drawn: the diagram could not be drawn"},
    };
    for (const Case& c : cases) {
        auto diagram = Diagram::create(app, "graph TD\n  a --\n");
        gui::testing::TestWindow w(app, diagram, {700, 500});
        // answer() takes the oldest request. The one from the previous pass was answered and
        // removed, so this outcome reaches the diagram just made.
        mermaid->answer(c.outcome);
        app.run_until_idle();
        w.draw();
        EXPECT_EQ(w.text(id("diagram-failure", diagram)), c.shown);
        EXPECT_EQ(w.text(id("diagram-source", diagram)), "graph TD\n  a --\n");
        ASSERT_TRUE(w.exists(id("copy-diagram", diagram)));
        // The button is in the frame before the hover but not visible, so the two checks differ on
        // purpose.
        EXPECT_FALSE(w.visible(id("copy-diagram", diagram)));
        w.hover(id("diagram", diagram));
        EXPECT_TRUE(w.visible(id("copy-diagram", diagram)));
        w.click(id("copy-diagram", diagram));
        ASSERT_TRUE(services.clipboard->text);
        EXPECT_EQ(services.clipboard->text->plain, "graph TD\n  a --\n");
    }
}

TEST_F(Diagrams, the_theme_mode_is_read_when_a_diagram_is_made) {
    auto light = Diagram::create(app, "a\n");
    // The appearance changes between the two creations, so only the second request is dark, and
    // the first diagram keeps the mode it was made with.
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    auto dark = Diagram::create(app, "b\n");
    app.run_until_idle();
    ASSERT_EQ(mermaid->asked.size(), 2u);
    EXPECT_FALSE(mermaid->asked[0].dark);
    EXPECT_TRUE(mermaid->asked[1].dark);
    EXPECT_FALSE(light.read(app).dark());
}

TEST_F(Diagrams, a_diagram_released_before_its_drawing_ends_keeps_nothing) {
    auto diagram = Diagram::create(app, "a\n");
    app.run_until_idle();
    ASSERT_EQ(mermaid->asked.size(), 1u);
    // This drops the test's handle. The drawing task ends with the diagram and takes its receiver
    // along, which closes the sender checked below.
    diagram = {};
    app.run_until_idle();
    EXPECT_TRUE(mermaid->asked[0].answer.is_closed()) << "the drawing was abandoned";
    mermaid->answer(MermaidSvg{"<svg/>"});
    app.run_until_idle();
}

TEST_F(Diagrams, without_a_renderer_a_diagram_says_so) {
    // This replaces the fixture's fake with a holder that has no renderer, so the diagram must
    // fail with a message and not wait for an answer.
    app.set_global(DiagramRenderer{});
    auto diagram = Diagram::create(app, "a\n");
    app.run_until_idle();
    const auto* failed = std::get_if<DiagramFailed>(&diagram.read(app).state());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "no diagram renderer is installed");
}

}  // namespace
}  // namespace agent
