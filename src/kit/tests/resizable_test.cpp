/*
 * Tests a group of two resizable panels by dragging its handle and resizing the window, then
 * measuring the panels drawn. The view reads a Split by reference each time it renders, so a test
 * changes a field, notifies the view and draws again. The first test covers initial sizes and
 * limits; the second covers sizes that outlive frames in which the group is absent.
 */
#include <gtest/gtest.h>

#include "kit/resizable.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

using gui::px;

struct Split {
    bool shown = true;
    float right_min = 100;
    // Empty in the first test; the second puts its own state entity here, so that it can also read
    // the sizes directly.
    std::optional<runtime::Entity<ResizableState>> kept;
};

gui::Element split(gui::Window& w, const Split& s) {
    return ResizablePanelGroup{
        .id = "split",
        .panels = {{.id = "left",
                    .content = gui::div().id("left-body").size_full(),
                    .initial = px(200),
                    .min = px(100),
                    .max = px(300)},
                   {.id = "right", .content = gui::div().id("right-body").size_full(), .min = px(s.right_min)}},
        .state = s.kept}
        .render(w, w.app());
}

TEST(ResizablePanels, StartAtTheirInitialSizesAndDragWithinTheirBounds) {
    runtime::TestApp app;
    install_themes(app);
    Split s;
    auto view = make_view(app, [&](gui::Window& w) { return gui::div().size_full().child(split(w, s)); });
    // The panels take 200 and 400 of the 601 pixels, which leaves one between them for the handle.
    gui::testing::TestWindow w(app, view, {601, 300});
    w.draw();
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 200);
    EXPECT_FLOAT_EQ(float(w.bounds("right").width()), 400);  // the last panel takes the rest

    const QPointF handle = w.bounds("split-handle-0").center();
    w.drag(handle, handle + QPointF(50, 0));
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 250);
    const QPointF moved = w.bounds("split-handle-0").center();
    // 250 + 200 would be 450, so the panel stops at 300. The handle's centre was read again
    // because the first drag moved it.
    w.drag(moved, moved + QPointF(200, 0));
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 300);  // its maximum
    w.drag(w.bounds("split-handle-0").center(), QPointF(5, 150));
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 100);  // its minimum

    // The last panel's minimum bounds what the others may take.
    s.right_min = 450;
    app.notify(view.entity_id());
    w.draw();
    // Of the 600 pixels shared, 450 are kept for the right panel, so the left one stops at 150,
    // well before its own maximum of 300.
    w.drag(w.bounds("split-handle-0").center(), QPointF(400, 150));
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 150);
    EXPECT_FLOAT_EQ(float(w.bounds("right").width()), 450);

    // A narrower window squeezes the first panel to keep the last one's
    // minimum, and gives its size back when it widens again.
    w.resize({501, 300});
    w.draw();
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 100);
    EXPECT_FLOAT_EQ(float(w.bounds("right").width()), 400);
    w.resize({801, 300});
    w.draw();
    // The size that comes back is the 150 from the last drag, not the initial 200.
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 150);
}

TEST(ResizablePanels, KeepTheirSizesByIdAcrossFramesAndWhileNotDrawn) {
    runtime::TestApp app;
    install_themes(app);
    Split s;
    s.kept = app.new_entity<ResizableState>();
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div().size_full().when(s.shown, [&](gui::Element& e) { e.child(split(w, s)); });
    });
    gui::testing::TestWindow w(app, view, {601, 300});
    w.draw();
    const QPointF handle = w.bounds("split-handle-0").center();
    w.drag(handle, handle + QPointF(-60, 0));
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 140);
    // Each frame builds the group anew with an initial size of 200, which must not replace the
    // dragged 140.
    for (int frame = 0; frame < 3; ++frame) {
        app.notify(view.entity_id());
        w.draw();
    }
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 140);

    s.shown = false;
    app.notify(view.entity_id());
    w.draw();
    EXPECT_FALSE(w.exists("left"));
    s.shown = true;
    app.notify(view.entity_id());
    w.draw();
    EXPECT_FLOAT_EQ(float(w.bounds("left").width()), 140);
    EXPECT_EQ(s.kept->read(app).size_of("left"), std::optional<float>(140));
}

}  // namespace
}  // namespace kit::tests
