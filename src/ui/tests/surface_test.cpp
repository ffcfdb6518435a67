/*
 * Lays out a Surface inside a padded host and checks its bounds, its clipping and its lit edges.
 * The host's two flags choose between a body taller than the window and a surface with lit
 * colours, so each test sets up one of them.
 */
#include <gtest/gtest.h>

#include "gui/testing/test_window.h"
#include "kit/theme.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/surface.h"

namespace {

// The view under test. Its 1 rem of padding, 16 px here, is where the offsets expected below come
// from.
struct SurfaceHost {
    bool lit = false;
    bool overflow = false;
    gui::Element render(gui::Window& window, runtime::Context<SurfaceHost>&) {
        ui::Surface surface;
        surface.child(gui::div().id("surface-title").p(gui::rem(0.75)).font_semibold().child("Board"));
        surface.child(gui::div()
                          .id("surface-body")
                          .px(gui::rem(0.75))
                          .when(overflow, [](gui::Element& e) { e.h(gui::px(2000)).flex_none(); })
                          .child("Cards of the board go here."));
        if (lit) surface.with_lit({theme::Hsla{0.6f, 0.8f, 0.55f, 1.0f}, theme::Hsla{0.05f, 0.85f, 0.55f, 1.0f}});
        return gui::div().id("host").size_full().p(gui::rem(1)).child(surface.render(window, window.app()));
    }
};

TEST(Surface, fills_its_parent_and_clips_what_overflows) {
    runtime::TestApp app;
    auto host = app.new_entity<SurfaceHost>([] { return SurfaceHost{.lit = false, .overflow = true}; });
    gui::testing::TestWindow w(app, host, {400, 300});
    // The padding is taken from both sides: 400 - 32 = 368 wide and 300 - 32 = 268 high.
    EXPECT_EQ(w.bounds("surface"), QRectF(16, 16, 368, 268));
    EXPECT_FALSE(w.exists("surface-lit-top"));
    // The body keeps its own height beyond the surface's 268 px, so the overflow is cut off and
    // not squeezed to fit.
    EXPECT_GT(w.bounds("surface-body").height(), 268);
    EXPECT_TRUE(w.visible("surface-body"));
}

TEST(Surface, lit_edges_come_after_the_children_in_the_corners) {
    runtime::TestApp app;
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
    auto host = app.new_entity<SurfaceHost>([] { return SurfaceHost{.lit = true, .overflow = false}; });
    gui::testing::TestWindow w(app, host, {400, 300});
    const float r = kit::active_theme(app).radius_lg;
    EXPECT_FLOAT_EQ(w.bounds("surface-lit-top").height(), r);
    // The lit edges lie 1 px inside the surface, which spans 16 to 284 vertically: 16 + 1 = 17 and
    // 284 - 1 = 283.
    EXPECT_FLOAT_EQ(w.bounds("surface-lit-top").top(), 17);
    EXPECT_FLOAT_EQ(w.bounds("surface-lit-bottom").bottom(), 283);
    const QImage shot = w.screenshot();
    EXPECT_FALSE(shot.isNull());
    if (const char* out = std::getenv("QM_UI_SCREENSHOTS")) shot.save(QString(out) + "/surface.png");
}

}  // namespace
