/*
 * Checks that overlays already on screen take new colours when the theme changes under them. One
 * window shows a segmented tab bar, an open menu and a notification; their backgrounds are sampled
 * in dark mode, the appearance is switched, and the same four places are sampled again after a
 * redraw.
 */
#include <gtest/gtest.h>

#include "kit/appearance.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/tabs.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

TEST(Overlays, FollowASwitchOfTheTheme) {
    runtime::TestApp app;
    install_themes(app, true);
    install_keymap(app);
    auto view = make_view(app, [](gui::Window& w) {
        return gui::div()
            .flex_col()
            .child(TabBar{.id = "views",
                          .tabs = {{.id = "one", .label = "One"}, {.id = "two", .label = "Two"}},
                          .selected = 0,
                          .variant = TabVariant::Segmented}
                       .render(w, w.app()))
            .child(dropdown_menu(
                "menu", gui::div().id("menu-button").w(gui::px(60)).h(gui::px(20)).bg(Qt::gray),
                [](PopupMenu menu, gui::Window&, runtime::Context<PopupMenu>&) {
                    return std::move(menu).item({.label = "Open", .id = "open"});
                },
                w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {600, 400});
    bool dark = true;
    // The window asks this callback for its appearance, so the flag it captures must outlive it
    // and must agree with what is applied to the program.
    WindowTheme follow(w.window(), [&dark](const runtime::App&) {
        return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
    });
    w.click("menu-button");
    notify(w.window(), {.id = "saved", .message = "Saved."});
    w.draw();

    auto colours = [&] {
        // The backgrounds sit on neighbouring nodes, not on the named ones: the menu's on its
        // parent, the card's on its first child. Nodes are looked up on each call because a redraw
        // comes between the two samples.
        const gui::FrameNode& menu_frame = w.frame().nodes[std::size_t(w.get("popup-menu").parent)];
        const gui::FrameNode& card = w.frame().nodes[std::size_t(w.get("saved").children.at(0))];
        return std::vector<QColor>{background_of(menu_frame), background_of(card), background_of(w.get("one")),
                                   background_of(w.get("views"))};
    };
    const std::vector<QColor> in_dark = colours();
    EXPECT_EQ(in_dark[0], color(app, "popover.background"));
    EXPECT_EQ(in_dark[3], color(app, "tab_bar.segmented.background"));

    // Flipped before the appearance is applied, so that the window's own choice is already light
    // when the switch reaches it.
    dark = false;
    theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
    w.draw();
    const std::vector<QColor> in_light = colours();
    EXPECT_EQ(in_light, (std::vector<QColor>{color(app, "popover.background"), color(app, "popover.background"),
                                             color(app, "background"), color(app, "tab_bar.segmented.background")}));
    // Guards against a pass where both themes happen to share a colour; the index names the
    // failing sample.
    for (std::size_t i = 0; i < in_dark.size(); ++i) EXPECT_NE(in_dark[i], in_light[i]) << i;
    EXPECT_TRUE(w.exists("open"));  // the open menu stays open across the switch
}

}  // namespace
}  // namespace kit::tests
