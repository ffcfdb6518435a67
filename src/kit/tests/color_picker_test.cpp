/*
 * Drives a colour picker by pointer and keyboard and checks the colour its owner ends up with. The
 * owner keeps the colour outside the picker: on_change stores the new one and notifies the view,
 * and the next build hands it back to the picker. The picker's parts are reached by ids made of
 * its own id and a suffix for the area, the strips and the hex field.
 */
#include <gtest/gtest.h>

#include "kit/color_picker.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

struct Owner {
    theme::Hsla value{0.5f, 0.5f, 0.5f, 1.0f};
    int changes = 0;
};

// The view's callbacks capture this, so a fixture must stay where it was built. The window is
// declared last and so is destroyed first, before the view and app it uses.
struct Fixture {
    runtime::TestApp app;
    Owner owner;
    runtime::Entity<FnView> view;
    std::unique_ptr<gui::testing::TestWindow> w;

    explicit Fixture(bool alpha = true) {
        install_themes(app);
        install_keymap(app);
        view = make_view(app, [this, alpha](gui::Window& w) {
            return gui::div().child(ColorPicker{.id = "accent-picker",
                                                .value = owner.value,
                                                .on_change =
                                                    [this](const theme::Hsla& c, gui::Window&, runtime::App& app) {
                                                        owner.value = c;
                                                        ++owner.changes;
                                                        app.notify(view.entity_id());
                                                    },
                                                .alpha = alpha}
                                        .render(w, w.app()));
        });
        w = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF{400, 400});
        w->draw();
    }
    std::string hex() const { return w->get("accent-picker-hex").element->input->model.text(); }
    // Turns fractions of an element's bounds into a window point. Fractions above 1 are allowed
    // and land outside it, which the drag test uses.
    QPointF at(std::string_view id, double fx, double fy) const {
        const QRectF r = w->bounds(id);
        return {r.left() + fx * r.width(), r.top() + fy * r.height()};
    }
};

TEST(ColorPicker, TheSquareAndStripsPickWhereThePointerIs) {
    Fixture f;
    f.w->click_at(f.at("accent-picker-area", 0.25, 0.25));
    // Saturation grows to the right and lightness grows upwards, so a point a quarter of the way
    // down gives 0.75.
    EXPECT_NEAR(f.owner.value.s, 0.25, 0.02);
    EXPECT_NEAR(f.owner.value.l, 0.75, 0.02);
    EXPECT_FLOAT_EQ(f.owner.value.h, 0.5f);

    f.w->click_at(f.at("accent-picker-hue", 0.75, 0.5));
    EXPECT_NEAR(f.owner.value.h, 0.75, 0.02);
    f.w->click_at(f.at("accent-picker-alpha", 0.1, 0.5));
    EXPECT_NEAR(f.owner.value.a, 0.1, 0.02);

    // A drag follows the pointer and stops at the square's edges.
    f.w->drag(f.at("accent-picker-area", 0.5, 0.5), f.at("accent-picker-area", 1.3, 1.6));
    EXPECT_FLOAT_EQ(f.owner.value.s, 1.0f);
    EXPECT_FLOAT_EQ(f.owner.value.l, 0.0f);
    EXPECT_NEAR(f.owner.value.h, 0.75, 0.02);
    // Lightness 0 is black at any hue, and an alpha near 0.1 is about 25.5 of 255, written as 1a
    // (26).
    EXPECT_EQ(f.hex(), "#0000001a");  // the field follows
}

TEST(ColorPicker, TheHexFieldFollowsTheColourAndSetsItWhenItReads) {
    Fixture f;
    EXPECT_EQ(f.hex(), color_picker_hex(f.owner.value, true));
    f.w->click("accent-picker-hex");
    f.w->press("secondary-a backspace");
    f.w->type("#zz");
    EXPECT_FLOAT_EQ(f.owner.value.h, 0.5f);  // unchanged
    // The border is drawn by the node around the input. A node stores its parent as an index into
    // the frame's nodes.
    const gui::FrameNode& field = f.w->frame().nodes[std::size_t(f.w->get("accent-picker-hex").parent)];
    EXPECT_EQ(field.style().border_color, color(f.app, "danger.background"));

    f.w->press("secondary-a backspace");
    f.w->type("#ff000080");
    EXPECT_NEAR(f.owner.value.h, 0.0, 1e-4);
    EXPECT_NEAR(f.owner.value.s, 1.0, 1e-4);
    EXPECT_NEAR(f.owner.value.l, 0.5, 1e-4);
    // The last two digits are the alpha: hex 80 is 128, so about 0.502.
    EXPECT_NEAR(f.owner.value.a, 128.0 / 255.0, 1e-3);
    const gui::FrameNode& read = f.w->frame().nodes[std::size_t(f.w->get("accent-picker-hex").parent)];
    EXPECT_EQ(read.style().border_color, color(f.app, "input.border"));

    // A grey keeps the hue the strip was at.
    f.w->click_at(f.at("accent-picker-hue", 0.5, 0.5));
    f.w->click("accent-picker-hex");
    f.w->press("secondary-a backspace");
    f.w->type("#808080");
    EXPECT_FLOAT_EQ(f.owner.value.s, 0.0f);
    // Red had left the hue at 0, so the strip was moved to 0.5 first; a grey that reset the hue to
    // 0 would fail here.
    EXPECT_NEAR(f.owner.value.h, 0.5, 0.02);
}

TEST(ColorPicker, WritesTheAlphaOnlyWhenItHasAnAlphaStrip) {
    const theme::Hsla half_red{0, 1, 0.5f, 0.5f};
    EXPECT_EQ(color_picker_hex(half_red, true), "#ff000080");
    EXPECT_EQ(color_picker_hex(half_red, false), "#ff0000");
    Fixture f(false);
    EXPECT_FALSE(f.w->exists("accent-picker-alpha"));
    f.w->click("accent-picker-hex");
    f.w->press("secondary-a backspace");
    f.w->type("#00ff0040");  // the alpha typed is not taken
    // Hex 40 would have been an alpha of about 0.25, but the owner's 1 stays.
    EXPECT_FLOAT_EQ(f.owner.value.a, 1.0f);
}

}  // namespace
}  // namespace kit::tests
