/*
 * Draws one frame of a diagram scene from the phase alone, with absolutely positioned nodes,
 * arrows and a comment at precomputed pixel positions. The first three nodes and their arrows are
 * chained by time: an arrow starts once the node before it has faded in and ends as the next one
 * starts. Children of the board are placed relative to it, the ripple and the pointer relative to
 * the backdrop, so moving a node means adjusting its connectors and the pointer's target too. The
 * last fade ends at 0.94, just before still_phase at 0.95, so a still picture shows the finished
 * board.
 */
#include <algorithm>

#include "workspace/tour/art/pictures.h"

// The agent draws the checkout flow node by node, the user comments on the
// "Pay" step, and the agent adds the refund step it asked for.

namespace workspace::tour::art {

namespace {

gui::Element board_node(float t, QColor text_colour, float x, float y, float width, std::string label, QColor colour,
                        float start) {
    // Drives both the fade and a rise of 6 px: with y 44 the top goes from 50 at a = 0 through 47
    // at a = 0.5 to 44.
    const float a = ramp(t, start, start + 0.05f);
    return gui::div()
        .id("board-node-" + label)
        .absolute()
        .left(px(x))
        .top(px(y + 6 * (1 - a)))
        .w(px(width))
        .h(px(40))
        .rounded(px(9))
        .bg(at(colour, 20))
        .border(1)
        .border_color(colour)
        .opacity(a)
        .flex_row()
        .items_center()
        .justify_center()
        .child(text(std::move(label), 12, 500, text_colour));
}

// The 14 px box at top 57 has its middle at 64, like a 40 px node at y 44, so the arrow fits only
// that row. Its full length is 47 + 12 - 5 = 54 px: from 140 it reaches 194, 4 px short of the
// node at 198.
gui::Element board_arrow(float t, QColor colour, float x, float start, float end) {
    // The head sits after the line in the flex row and would travel with its growing end, so it
    // stays hidden until a reaches 1.
    const float a = ramp(t, start, end);
    return gui::div()
        .absolute()
        .left(px(x))
        .top(px(57))
        .h(px(14))
        .flex_row()
        .items_center()
        .opacity(a > 0 ? 1 : 0)
        .child(gui::div().w(px(47 * a)).h(px(2)).rounded(gui::px(9999)).flex_none().bg(colour))
        .child(gui::svg("icons/arrow-right.svg").size(px(12)).text_color(colour).ml(px(-5)).opacity(a >= 1 ? 1 : 0));
}

}  // namespace

gui::Element whiteboard(gui::Element container, const ArtPalette& p, float t) {
    auto request =
        prompt_chip(p, "Draw how checkout works", 28, 16).id("board-request").opacity(eased(t, 0.02f, 0.07f));

    auto comment = shadow_md(gui::div()
                                 .id("board-comment")
                                 .absolute()
                                 .left(px(296))
                                 .top(px(24))
                                 .flex_row()
                                 .items_center()
                                 .gap(px(5))
                                 .py(px(4))
                                 .px(px(9))
                                 .rounded(px(10))
                                 .bg(p.primary)
                                 .opacity(eased(t, 0.56f, 0.62f)))
                       .child(gui::svg("icons/message-square.svg").size(px(11)).text_color(p.primary_foreground))
                       .child(text("What about refunds?", 11, 500, p.primary_foreground));

    // The "Pay" node spans 198 to 302, so its middle is 250 and the 2 px connector starts at 249.
    // It grows from 86, 2 px below that node, to 126, 2 px above "Refund", which starts to fade in
    // at 0.86, when the line is complete.
    auto board = floating_window(p, 28, 52, 556, 224)
                     .id("board")
                     .child(board_node(t, p.foreground, 34, 44, 104, "Cart", p.green, 0.10f))
                     .child(board_arrow(t, p.muted_foreground, 140, 0.16f, 0.22f))
                     .child(board_node(t, p.foreground, 198, 44, 104, "Pay", p.red, 0.22f))
                     .child(board_arrow(t, p.muted_foreground, 304, 0.28f, 0.34f))
                     .child(board_node(t, p.foreground, 362, 44, 124, "Order sent", p.cyan, 0.34f))
                     .child(gui::div()
                                .id("board-line")
                                .absolute()
                                .left(px(249))
                                .top(px(86))
                                .w(px(2))
                                .h(px(40 * eased(t, 0.80f, 0.86f)))
                                .bg(p.muted_foreground))
                     .child(board_node(t, p.foreground, 198, 128, 104, "Refund", p.magenta, 0.86f))
                     .child(std::move(comment))
                     .child(gui::div()
                                .id("board-note")
                                .absolute()
                                .left(px(318))
                                .top(px(138))
                                .flex_row()
                                .items_center()
                                .gap(px(6))
                                .opacity(eased(t, 0.90f, 0.94f))
                                .child(check_badge(14, p))
                                .child(text("Added a refund step", 11, 500, p.muted_foreground)));

    // The ripple shares its point with the pointer's end position. With the board at 28, 52 that
    // is 290, 80 on the board, inside the lower right corner of "Pay".
    auto scene = backdrop(p.cyan, p.yellow, p.magenta, p.radius)
                     .child(std::move(request))
                     .child(std::move(board))
                     .child(ripple(318, 132, eased(t, 0.56f, 0.66f), p.primary).id("board-ring"));
    // The still check matters only to callers of picture_at with a phase of their own, since
    // illustration draws a still picture at 0.95, after the pointer has gone.
    if (t >= 0.44f && t < 0.72f && !p.still) {
        // Moves from 520, 250 at r = 0 to 520 - 202 = 318 and 250 - 118 = 132 at r = 1, arriving
        // at 0.56, when the ripple and the comment begin.
        const float r = eased(t, 0.46f, 0.56f);
        scene.child(pointer(520 - 202 * r, 250 - 118 * r, p).id("board-pointer"));
    }
    return container.child(std::move(scene));
}

}  // namespace workspace::tour::art
