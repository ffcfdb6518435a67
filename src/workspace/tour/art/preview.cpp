/*
 * Puts a chat, a browser and a phone window on one backdrop and moves through the story by
 * comparing t with fixed thresholds. The windows are always present; only the finger and the
 * pointer are added for part of the phase. The click and tap rings, the pointer and the finger are
 * placed in scene coordinates, not inside the windows, so moving or resizing a window or its
 * button means moving them too. The order is pointer from 0.1, purchase at 0.42, switch of browser
 * at 0.5, finger from 0.64 and tap at 0.74.
 */
#include "workspace/tour/art/pictures.h"

// An agent drives a shop page from a chat: the built-in browser first, then
// the user's own Chrome, then a tap on the phone.

namespace workspace::tour::art {

namespace {

constexpr float preview_round = 9999.0f;

// The id is built from the label before the label is moved into the text, so that order has to
// stay.
gui::Element preview_pill(const ArtPalette& p, std::string label, bool filled) {
    auto segment = gui::div().id("preview-switch-" + label).py(px(2)).px(px(7)).rounded(gui::px(preview_round));
    if (filled) segment.bg(p.primary);
    return segment.child(text(std::move(label), 9.5f, 500, filled ? p.primary_foreground : p.muted_foreground));
}

// The box has the same size in both states, so the change from the placeholder bar to the check
// mark does not shift the layout. The bar is 40 % of the width, 35.2 px for a button of 88.
gui::Element preview_button(const ArtPalette& p, float width, bool done) {
    auto button =
        gui::div().w(px(width)).h(px(26)).rounded(px(7)).flex_none().flex_row().items_center().justify_center().bg(
            done ? p.success : p.primary);
    if (done)
        button.child(gui::svg("icons/check.svg").size(px(14)).text_color(p.background));
    else
        button.child(bar(0.4f * width, 5, p.primary_foreground));
    return button;
}

// Only the first tile gets the frame in the primary colour, which marks it as the chosen product.
gui::Element preview_tile(QColor colour, int index, const ArtPalette& p) {
    auto picture = gui::div().w_full().h(px(46)).rounded(px(7)).bg(at(colour, 32));
    if (index == 0) picture.border(2).border_color(p.primary);
    return gui::div()
        .flex_col()
        .w(px(60))
        .flex_none()
        .gap(px(5))
        .child(std::move(picture))
        .child(bar(38, 4, at(p.muted_foreground, 50)));
}

// The limits are tied to the scene: at 0.48 “Order placed” has fully faded in, and at 0.64 the
// finger is added. A phase equal to a limit already gets the next line.
std::string status_of(float t) {
    if (t < 0.1f) return "Opens the page";
    if (t < 0.48f) return "Clicks “Buy”";
    if (t < 0.64f) return "Now in your Chrome";
    return "Taps on your phone";
}

// The empty flex_1 child takes up the spare height and so holds the status line at the bottom of
// the window, whatever its words are.
gui::Element chat_window(const ArtPalette& p, float t) {
    return floating_window(p, 22, 40, 146, 220)
        .id("preview-chat")
        .flex_col()
        .gap(px(9))
        .p(px(12))
        .child(gui::div().flex_row().items_center().justify_end().child(
            gui::div()
                .py(px(5))
                .px(px(8))
                .rounded(px(8))
                .bg(at(p.primary, 16))
                .child(text("Try the checkout", 10.5f, 500, p.foreground))))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(px(6))
                   .child(gui::svg("icons/sparkles.svg").size(px(13)).text_color(p.primary))
                   .child(bar(74, 6, at(p.muted_foreground, 60))))
        .child(bar(104, 6, at(p.muted_foreground, 40)))
        .child(gui::div().flex_1())
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(px(5))
                   .child(gui::svg("icons/mouse-pointer-2.svg").size(px(12)).text_color(p.primary))
                   .child(text(status_of(t), 10.5f, 500, p.foreground).id("preview-status")));
}

// The two switch labels test opposite sides of 0.5, so exactly one is filled at any phase. “Signed
// in” starts to fade in at 0.52, just after the switch to Chrome. It and “Order placed” are laid
// out from the start and hidden by opacity alone, so nothing moves when they appear.
gui::Element browser_window(const ArtPalette& p, float t) {
    auto title =
        gui::div().flex_row().items_center().h(px(30)).flex_none().px(px(10)).gap(px(5)).border_b(1).border_color(
            p.border);
    for (int i = 0; i < 3; ++i) title.child(gui::div().w(px(7)).h(px(7)).rounded(gui::px(preview_round)).bg(p.muted));
    title.child(gui::div().flex_1())
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .p(px(2))
                   .rounded(gui::px(preview_round))
                   .bg(p.muted)
                   .child(preview_pill(p, "Built-in", t < 0.5f))
                   .child(preview_pill(p, "Your Chrome", t >= 0.5f)));
    auto products = gui::div().flex_row().items_center().gap(px(8)).pt(px(4));
    const QColor colours[] = {p.red, p.magenta, p.yellow};
    for (int i = 0; i < 3; ++i) products.child(preview_tile(colours[i], i, p));
    auto page = gui::div()
                    .flex_col()
                    .flex_1()
                    .p(px(16))
                    .gap(px(9))
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .child(bar(128, 10, at(p.foreground, 85)))
                               .child(gui::div().flex_1())
                               .child(gui::div()
                                          .id("preview-signed-in")
                                          .flex_row()
                                          .items_center()
                                          .gap(px(4))
                                          .opacity(eased(t, 0.52f, 0.58f))
                                          .child(check_badge(13, p))
                                          .child(text("Signed in", 10, 500, p.success))))
                    .child(bar(216, 6, at(p.muted_foreground, 50)))
                    .child(bar(170, 6, at(p.muted_foreground, 50)))
                    .child(std::move(products))
                    .child(gui::div().flex_1())
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .gap(px(10))
                               .child(preview_button(p, 88, t >= 0.42f).id("preview-buy"))
                               .child(text("Order placed", 10.5f, 500, p.success)
                                          .id("preview-ordered")
                                          .opacity(eased(t, 0.42f, 0.48f))));
    return floating_window(p, 180, 24, 286, 252)
        .id("preview-browser")
        .flex_col()
        .child(std::move(title))
        .child(std::move(page));
}

// The thicker border replaces the frame that floating_window set. At the default rem size it
// leaves 106 − 2 × 10 − 2 × 2 = 82 px inside, the width of both the picture and the button.
gui::Element phone(const ArtPalette& p, float t) {
    return floating_window(p, 480, 34, 106, 232, 20)
        .id("preview-phone")
        .border(2)
        .border_color(p.border)
        .flex_col()
        .items_center()
        .gap(px(8))
        .p(px(10))
        .child(bar(30, 5, p.muted))
        .child(gui::div().h(px(4)).flex_none())
        .child(bar(66, 8, at(p.foreground, 85)))
        .child(bar(80, 5, at(p.muted_foreground, 50)))
        .child(gui::div().w(px(82)).h(px(64)).flex_none().rounded(px(7)).bg(at(p.red, 32)))
        .child(bar(56, 4, at(p.muted_foreground, 50)))
        .child(gui::div().flex_1())
        .child(preview_button(p, 82, t >= 0.76f).id("preview-phone-buy"));
}

}  // namespace

// The click ring is centred on the browser's button: 180 + 16 + 44 = 240 across and 276 − 16 − 13
// = 247 down. The tap ring's 533 is the middle of the phone, 480 + 53. Both buttons turn to done
// while their ring is still spreading, at 0.42 and 0.76.
gui::Element preview(gui::Element container, const ArtPalette& p, float t) {
    auto scene = backdrop(p.yellow, p.green, p.cyan, p.radius)
                     .child(chat_window(p, t))
                     .child(browser_window(p, t))
                     .child(phone(p, t))
                     .child(ripple(240, 247, eased(t, 0.36f, 0.46f), p.primary).id("preview-click"))
                     .child(ripple(533, 241, eased(t, 0.74f, 0.86f), p.foreground).id("preview-tap"));
    // The finger comes down from top 244 to 230 and arrives at 0.74, when the tap ring starts. Its
    // centre is then 522 + 11 = 533 and 230 + 11 = 241, the same as the ring's. Until 0.66 s0 is
    // 0, so it is present but fully transparent.
    if (t >= 0.64f && t < 0.8f) {
        const float s0 = eased(t, 0.66f, 0.74f);
        scene.child(gui::div()
                        .id("preview-finger")
                        .absolute()
                        .left(px(522))
                        .top(px(230 + 14 * (1 - s0)))
                        .w(px(22))
                        .h(px(22))
                        .rounded(gui::px(preview_round))
                        .bg(at(p.foreground, 100 * std::clamp(0.55f * s0, 0.0f, 1.0f)))
                        .border(2)
                        .border_color(at(p.background, 100 * std::clamp(s0, 0.0f, 1.0f))));
    }
    // The pointer goes from (410, 86) to (232, 240), passing (321, 163) halfway at t = 0.24. It
    // arrives at 0.36, as the click ring starts, and rests there until the browser switch flips at
    // 0.5.
    if (t >= 0.1f && t < 0.5f) {
        const float s1 = eased(t, 0.12f, 0.36f);
        scene.child(pointer(410 - 178 * s1, 86 + 154 * s1, p).id("preview-pointer"));
    }
    return container.child(std::move(scene));
}

}  // namespace workspace::tour::art
