/*
 * Draws kit buttons in a test window and checks the nodes that come out: their colours, ring,
 * size, and what a click or key does. Each test installs the themes in a fresh TestApp, makes a
 * view whose lambda builds the buttons, and opens a TestWindow over it. The lambdas capture the
 * test's locals by reference, so a changed flag reaches the button once app.notify and w.draw have
 * built the view again. Expected colours are looked up in the app's theme by token name, so no
 * test depends on a colour's actual value.
 */
#include <gtest/gtest.h>

#include "kit/button.h"
#include "kit/tests/kit_fixture.h"

namespace kit::tests {
namespace {

using gui::testing::TestWindow;

// One row of the variant table: the theme tokens the button must show in each state. The views
// point at string literals, so a row never outlives its text.
struct VariantCase {
    ButtonVariant variant;
    std::string_view background;  // empty: no fill of its own
    std::string_view hover;
    std::string_view pressed;
    std::string_view text;
};

TEST(Button, each_variant_takes_its_colours_from_the_theme_at_rest_under_the_pointer_and_pressed) {
    // Ghost and Outline expect the same tokens: no fill at rest, then the shared secondary fills
    // once the pointer is involved.
    const VariantCase cases[] = {
        {ButtonVariant::Secondary, "button.secondary.background", "button.secondary.hover.background",
         "button.secondary.active.background", "button.secondary.foreground"},
        {ButtonVariant::Primary, "button.primary.background", "button.primary.hover.background",
         "button.primary.active.background", "button.primary.foreground"},
        {ButtonVariant::Danger, "button.danger.background", "button.danger.hover.background",
         "button.danger.active.background", "button.danger.foreground"},
        {ButtonVariant::Ghost, "", "secondary.hover.background", "secondary.active.background", "foreground"},
        {ButtonVariant::Outline, "", "secondary.hover.background", "secondary.active.background", "foreground"},
    };
    for (const auto& c : cases) {
        // Every pass uses the same id "b", so the variant's number is what tells one failing row
        // from another.
        SCOPED_TRACE(static_cast<int>(c.variant));
        runtime::TestApp app;
        install_themes(app);
        auto view = make_view(app, [&](gui::Window& w) {
            return gui::div().p(gui::px(20)).child(button(w, "b").label("Save").variant(c.variant));
        });
        TestWindow w(app, view, {300, 100});
        const auto& node = w.get("b");
        // No fill means an unset background, not a transparent one, so the optional itself is
        // checked before any colour is read.
        if (c.background.empty())
            EXPECT_FALSE(node.style().background.has_value());
        else
            EXPECT_EQ(background_of(node), color(app, c.background));
        EXPECT_EQ(node.text.color, color(app, c.text));

        w.hover("b");
        // style() served for the look at rest; the hover and pressed looks are read through
        // effective_style, on a node fetched again after the pointer has moved.
        EXPECT_EQ(w.window().effective_style(w.get("b")).background->color, color(app, c.hover));
        // The button is held down while its colour is read and released only afterwards, as a full
        // click would already be over.
        w.press_at(w.bounds("b").center());
        EXPECT_EQ(w.window().effective_style(w.get("b")).background->color, color(app, c.pressed));
        w.release_at(w.bounds("b").center());
    }
}

TEST(Button, clicks_unless_disabled_and_a_selected_one_keeps_the_pressed_look) {
    runtime::TestApp app;
    install_themes(app);
    int clicks = 0;
    bool disabled = false;
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div()
            .p(gui::px(20))
            .gap(gui::px(8))
            .child(button(w, "b").label("Run").disabled(disabled).on_click([&](auto&, auto&, auto&) { ++clicks; }))
            .child(button(w, "sel").label("Pinned").ghost().selected());
    });
    TestWindow w(app, view, {300, 100});
    w.click("b");
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(w.enabled("b"));

    // The lambda reads this flag on the next build. The handler stays attached, so a count still
    // at 1 shows that the disabled state stopped the click.
    disabled = true;
    app.notify(view.entity_id());
    w.draw();
    w.click("b");
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(w.enabled("b"));

    EXPECT_TRUE(w.get("sel").element->selected);
    // The pointer was last on "b", and a ghost button has no fill at rest, so this fill can only
    // come from selected().
    EXPECT_EQ(background_of(w.get("sel")), color(app, "secondary.active.background"));
}

TEST(Button, a_disabled_button_of_every_look_turns_the_same_grey_in_both_themes) {
    for (bool dark : {true, false}) {
        runtime::TestApp app;
        install_themes(app, dark);
        for (ButtonVariant variant : {ButtonVariant::Primary, ButtonVariant::Danger, ButtonVariant::Secondary,
                                      ButtonVariant::Ghost, ButtonVariant::Outline}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + std::to_string(static_cast<int>(variant)));
            // The app is shared by the five variants of one theme, but each variant gets its own
            // view and window, so no hover carries over.
            auto view = make_view(app, [&](gui::Window& w) {
                return gui::div().p(gui::px(20)).child(button(w, "b").label("Save").variant(variant).disabled());
            });
            TestWindow w(app, view, {300, 100});
            const auto& node = w.get("b");
            EXPECT_EQ(node.text.color, color(app, "muted.foreground"));
            // Ghost and Outline have no fill to turn grey. The same flag is expected again under
            // the pointer, so a hover fill appearing on either of them fails too.
            const bool filled = variant != ButtonVariant::Ghost && variant != ButtonVariant::Outline;
            if (filled)
                EXPECT_EQ(background_of(node), color(app, "muted.background"));
            else
                EXPECT_FALSE(node.style().background.has_value());
            EXPECT_FLOAT_EQ(node.style().opacity, 1.0f) << "a faded accent still looks pressable";
            w.hover("b");
            EXPECT_EQ(w.window().effective_style(w.get("b")).background.has_value(), filled) << "no hover look";
        }
    }
}

TEST(Button, a_loading_button_turns_a_spinner_in_place_of_its_icon_and_takes_no_clicks) {
    runtime::TestApp app;
    install_themes(app);
    bool loading = true;
    int clicks = 0;
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div()
            .p(gui::px(20))
            .child(button(w, "b")
                       .label("Push")
                       .icon("icons/cloud-upload.svg")
                       .loading(loading)
                       .on_click([&](auto&, auto&, auto&) { ++clicks; }));
    });
    TestWindow w(app, view, {300, 100});
    // The parts of a button are found by its own id plus a suffix, here "b-spinner" and "b-icon".
    EXPECT_TRUE(w.exists("b-spinner"));
    EXPECT_FALSE(w.exists("b-icon"));
    w.click("b");
    EXPECT_EQ(clicks, 0);
    // The same handler is clicked again once loading ends; its count of 1 proves that the earlier
    // zero came from the loading state.
    loading = false;
    app.notify(view.entity_id());
    w.draw();
    EXPECT_TRUE(w.exists("b-icon"));
    w.click("b");
    EXPECT_EQ(clicks, 1);
}

TEST(Button, a_focused_button_shows_the_ring_and_clicks_with_enter_and_space) {
    runtime::TestApp app;
    install_themes(app);
    gui::FocusHandle focus;
    int clicks = 0;
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div()
            .p(gui::px(20))
            .child(button(w, "b").label("Go").track_focus(focus).on_click([&](auto&, auto&, auto&) { ++clicks; }));
    });
    TestWindow w(app, view, {300, 100});
    // Checked before the focus moves, so that finding the ring colour below means something.
    EXPECT_NE(w.get("b").style().border_color, color(app, "ring"));
    focus.focus(w.window());
    // The border belongs to the drawn style, so the new focus shows only in a new frame.
    w.draw();
    EXPECT_EQ(w.get("b").style().border_color, color(app, "ring"));
    w.press("enter");
    w.press("space");
    w.press("shift-enter");
    // Three presses give two clicks: enter and space count, while enter with shift held does not.
    EXPECT_EQ(clicks, 2);
}

TEST(Button, sizes_set_the_height_and_an_icon_button_is_square_with_its_tooltip) {
    runtime::TestApp app;
    install_themes(app);
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div()
            .items_start()
            .gap(gui::px(8))
            .child(button(w, "xs").label("A").xsmall())
            .child(button(w, "sm").label("A").small())
            .child(button(w, "md").label("A"))
            .child(button(w, "lg").label("A").large())
            .child(button(w, "px").label("A").size(Size::pixels(40)))
            .child(icon_button(w, "close", "icons/close.svg").small().tooltip("Close"));
    });
    TestWindow w(app, view, {600, 100});
    EXPECT_FLOAT_EQ(w.size_in_rem("xs").height(), 1.25f);
    EXPECT_FLOAT_EQ(w.size_in_rem("sm").height(), 1.5f);
    EXPECT_FLOAT_EQ(w.size_in_rem("md").height(), 1.75f);
    EXPECT_FLOAT_EQ(w.size_in_rem("lg").height(), 2.25f);
    // The 40 px button measures 2.5 rem, so one rem is 16 px here and the default height of 1.75
    // rem is 28 px.
    EXPECT_FLOAT_EQ(w.size_in_rem("px").height(), 2.5f);
    // Small is 1.5 rem, or 24 px, and without text the width equals the height.
    EXPECT_EQ(w.bounds("close").size(), QSizeF(24, 24));
    EXPECT_TRUE(w.exists("close-icon"));
    // No label was given to this button, so its element's label comes from the tooltip.
    EXPECT_EQ(w.get("close").element->label, "Close");
    w.hover("close");
    // The tooltip waits for the pointer to rest; moving the test clock on by the delay avoids a
    // real wait.
    w.advance(gui::Window::tooltip_delay);
    EXPECT_EQ(w.tooltip_text(), "Close");
}

}  // namespace
}  // namespace kit::tests
