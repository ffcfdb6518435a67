/*
 * Draws two acts on one backdrop: up to 0.44 the screenshot is marked up, and from 0.46 the video
 * strip below plays. The chat status, the lit tool and the marks on the picture are worked out
 * separately from t, and they agree only because their limits match. The upper windows keep gaps
 * of 12 px and together span 22 to 590, the same as the timeline under them. Nothing is stored
 * between calls.
 */
#include <fmt/format.h>

#include "workspace/tour/art/pictures.h"

// The agent marks up a screenshot step by step while its tool column
// follows along, then a video is sped up, cut and made to fit 10 MB.

namespace workspace::tour::art {

namespace {

// The limits 0.14, 0.26, 0.38 and 0.44 are repeated in studio, where they light the tool in use,
// and 0.44 again in chat_panel. Changing one here means changing it there as well, or words and
// tool drift apart.
std::string studio_status(float t) {
    if (t < 0.14f) return "On it…";
    if (t < 0.26f) return "Blurring the email";
    if (t < 0.38f) return "Drawing the arrow";
    if (t < 0.44f) return "Numbering the step";
    return "Done";
}

gui::Element studio_tool(const ArtPalette& p, QString icon, bool active) {
    return gui::div()
        .w(px(34))
        .h(px(34))
        .flex_none()
        .rounded(px(9))
        .bg(active ? p.primary : p.muted)
        .flex_row()
        .items_center()
        .justify_center()
        .child(gui::svg(std::move(icon)).size(px(17)).text_color(active ? p.primary_foreground : p.foreground));
}

// The check badge replaces the sparkles at 0.44, the same moment the status turns to “Done”. The
// status row has faded in by 0.13, so “On it…” is readable only briefly before the first step at
// 0.14.
gui::Element chat_panel(const ArtPalette& p, float t) {
    gui::Element icon = t < 0.44f ? gui::div().child(gui::svg("icons/sparkles.svg").size(px(13)).text_color(p.primary))
                                  : check_badge(14, p);
    return floating_window(p, 22, 20, 168, 172)
        .id("studio-chat")
        .flex_col()
        .gap(px(9))
        .p(px(12))
        .child(gui::div().flex_row().items_center().justify_end().child(
            gui::div()
                .max_w(px(134))
                .py(px(6))
                .px(px(9))
                .rounded(px(9))
                .bg(at(p.primary, 16))
                .opacity(eased(t, 0.02f, 0.07f))
                .child(gui::div()
                           .text_size(px(10.5f))
                           .font_medium()
                           .text_color(p.foreground)
                           .child("Blur the email, add an arrow"))))
        .child(gui::div().flex_1())
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(px(6))
                   .opacity(eased(t, 0.08f, 0.13f))
                   .child(std::move(icon))
                   .child(text(studio_status(t), 10.5f, 500, p.foreground).id("studio-status")));
}

// The marks are absolute children of the content box, which is relative, and their right and
// bottom offsets are measured from its lower right corner, where the “Pay” button sits. They
// appear in the order blur, box, arrow, number, with the arrow starting while the box is still
// fading in.
gui::Element picture_panel(const ArtPalette& p, float t) {
    // The address fades out by the same value that fades the mosaic in, so at t = 0.20 both are at
    // half strength. The mosaic is absolute, so it lies over the address and adds nothing to the
    // row's width.
    const float blur = eased(t, 0.16f, 0.24f);
    auto mosaic = gui::div().absolute().left(gui::px(0)).top(px(2)).flex_row().items_center().gap(px(2)).opacity(blur);
    // Eleven tiles of 9 px with ten gaps of 2 px make a strip 119 px long. The alternating alpha
    // gives it the look of blurred blocks.
    for (int i = 0; i < 11; ++i)
        mosaic.child(gui::div().w(px(9)).h(px(9)).flex_none().bg(at(p.muted_foreground, i % 2 == 0 ? 50 : 28)));
    // The arrow slides 32 px to the right and 20 px up as it fades in, ending at right 96 and
    // bottom 28. The box around the button has its left edge at 8 + 84 = 92 from the right, so the
    // arrow stops 4 px short of it.
    const float a = eased(t, 0.30f, 0.38f);
    // The box is the button's 72 × 24 px with 6 px added on every side, which gives 84 × 36 at an
    // offset of 14 − 6 = 8. The number's centre lies 10 px from the right and 46 px from the
    // bottom, close to the box's upper right corner at 8 and 44. The box fades through its border
    // colour, the arrow and the number through opacity.
    auto content = gui::div()
                       .relative()
                       .flex_col()
                       .flex_1()
                       .p(px(14))
                       .gap(px(8))
                       .child(bar(110, 8, at(p.foreground, 80)))
                       .child(gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(px(7))
                                  .child(text("Email", 10.5f, 400, p.muted_foreground))
                                  .child(gui::div()
                                             .relative()
                                             .flex_row()
                                             .items_center()
                                             .h(px(14))
                                             .child(text("ada@example.com", 10.5f, 400, p.foreground)
                                                        .id("studio-address")
                                                        .opacity(1 - blur))
                                             .child(std::move(mosaic))))
                       .child(bar(150, 5, at(p.muted_foreground, 50)))
                       .child(gui::div().flex_1())
                       .child(gui::div().flex_row().items_center().justify_end().child(
                           gui::div()
                               .w(px(72))
                               .h(px(24))
                               .rounded(px(6))
                               .bg(p.primary)
                               .flex_row()
                               .items_center()
                               .justify_center()
                               .child(text("Pay", 10.5f, 600, p.primary_foreground))))
                       .child(gui::div()
                                  .id("studio-box")
                                  .absolute()
                                  .right(px(8))
                                  .bottom(px(8))
                                  .w(px(84))
                                  .h(px(36))
                                  .rounded(px(8))
                                  .border(2)
                                  .border_color(at(p.danger, 100 * eased(t, 0.27f, 0.31f))))
                       .child(gui::div()
                                  .id("studio-arrow")
                                  .absolute()
                                  .right(px(128 - 32 * a))
                                  .bottom(px(8 + 20 * a))
                                  .opacity(a)
                                  .child(gui::svg("icons/move-up-right.svg").size(px(34)).text_color(p.danger)))
                       .child(gui::div()
                                  .id("studio-step")
                                  .absolute()
                                  .right(gui::px(0))
                                  .bottom(px(36))
                                  .w(px(20))
                                  .h(px(20))
                                  .rounded(gui::px(9999))
                                  .bg(p.danger)
                                  .flex_row()
                                  .items_center()
                                  .justify_center()
                                  .opacity(eased(t, 0.38f, 0.42f))
                                  .child(text("1", 11, 700, p.background)));
    return floating_window(p, 202, 20, 304, 172)
        .id("studio-picture")
        .flex_col()
        .child(window_bar(p, false))
        .child(std::move(content));
}

// With `grows` the clip takes whatever width the track has left; without it the width is fixed at
// 90 px. The four frames share the clip equally, and overflow is hidden so that their square
// corners follow its rounding.
gui::Element frames(QColor colour, bool grows) {
    auto clip = gui::div().flex_row().h_full().gap(px(2)).overflow_hidden().rounded(px(5));
    if (grows)
        clip.flex_1();
    else
        clip.w(px(90)).flex_none();
    for (float share : {30.0f, 20.0f, 30.0f, 20.0f}) clip.child(gui::div().flex_1().h_full().bg(at(colour, share)));
    return clip;
}

// The track stays 310 px wide throughout. The edits change the pieces inside it and the size label
// beside it.
gui::Element timeline_strip(const ArtPalette& p, float t) {
    auto faster = gui::div().w(px(80)).h_full().flex_none().rounded(px(5)).flex_row().items_center().justify_center();
    if (t >= 0.54f)
        faster.bg(at(p.primary, 22)).child(text("2× faster", 10.5f, 600, p.primary));
    else
        faster.bg(p.muted);
    // The cut piece shrinks from 52 to 16 px between 0.62 and 0.68. The last clip grows by the
    // same 36 px, from 310 − 90 − 80 − 52 − 12 = 76 to 112, so no hole is left. The piece turns
    // red with scissors as soon as c leaves zero and stays that way.
    const float c = eased(t, 0.62f, 0.68f);
    auto cut = gui::div()
                   .id("studio-cut")
                   .w(px(52 - 36 * c))
                   .h_full()
                   .flex_none()
                   .rounded(px(5))
                   .flex_row()
                   .items_center()
                   .justify_center();
    if (c > 0)
        cut.bg(at(p.danger, 16)).child(gui::svg("icons/scissors.svg").size(px(12)).text_color(p.danger));
    else
        cut.bg(p.muted);
    // The playhead travels 308 px, the track's 310 less its own width of 2, so it stops flush with
    // the end at 0.76. Its height of 36 with a top of −5 lets it stand out 5 px above and below
    // the 26 px track.
    auto track = gui::div()
                     .relative()
                     .flex_row()
                     .items_center()
                     .w(px(310))
                     .h(px(26))
                     .flex_none()
                     .gap(px(4))
                     .child(frames(p.green, false))
                     .child(std::move(faster))
                     .child(std::move(cut))
                     .child(frames(p.red, true))
                     .child(gui::div()
                                .id("studio-playhead")
                                .absolute()
                                .left(px(308 * eased(t, 0.46f, 0.76f)))
                                .top(px(-5))
                                .w(px(2))
                                .h(px(36))
                                .rounded(gui::px(9999))
                                .bg(p.foreground));
    // Until 0.80 only “48 MB” is shown. Then it is struck through and a second number counts down
    // as 48 − 39 × d, rounded to whole megabytes, ending at 9, under the limit in the pill. It
    // turns to the success colour only when d reaches 1.
    const float d = eased(t, 0.80f, 0.89f);
    auto size = gui::div().id("studio-size").flex_row().items_center().gap(px(6));
    auto before = text("48 MB", 11, 400, p.muted_foreground);
    if (d > 0) before.line_through();
    size.child(std::move(before));
    if (d > 0)
        size.child(gui::svg("icons/arrow-right.svg").size(px(12)).text_color(p.muted_foreground))
            .child(text(fmt::format("{:.0f} MB", 48 - 39 * d), 13, 700, d < 1 ? p.foreground : p.success));
    // The limit pill is dimmed to 0.3 at first and reaches full strength at 0.80, just as the size
    // begins to fall.
    return floating_window(p, 22, 204, 568, 76)
        .id("studio-timeline")
        .flex_row()
        .items_center()
        .gap(px(12))
        .px(px(14))
        .child(gui::svg("icons/video.svg").size(px(18)).text_color(p.foreground))
        .child(std::move(track))
        .child(gui::div().flex_1())
        .child(gui::div()
                   .flex_col()
                   .items_end()
                   .gap(px(6))
                   .child(gui::div()
                              .flex_row()
                              .items_center()
                              .gap(px(5))
                              .child(pill("At most 10 MB", at(p.primary, 18), p.primary)
                                         .opacity(std::max(eased(t, 0.76f, 0.80f), 0.3f)))
                              .child(pill("MP4", p.muted, p.foreground)))
                   .child(std::move(size)));
}

}  // namespace

// The tool ranges are half open and meet without overlapping, so at most one tool is lit: at t =
// 0.26 the arrow is on and the blur already off. The crop tool is never lit, and from 0.44 none
// is.
gui::Element studio(gui::Element container, const ArtPalette& p, float t) {
    auto tools = floating_window(p, 518, 20, 72, 172)
                     .id("studio-tools")
                     .flex_col()
                     .items_center()
                     .justify_center()
                     .gap(px(7))
                     .child(studio_tool(p, "icons/eye-off.svg", t >= 0.14f && t < 0.26f))
                     .child(studio_tool(p, "icons/move-up-right.svg", t >= 0.26f && t < 0.38f))
                     .child(studio_tool(p, "icons/circle-dot.svg", t >= 0.38f && t < 0.44f))
                     .child(studio_tool(p, "icons/crop.svg", false));
    return container.child(backdrop(p.red, p.yellow, p.green, p.radius)
                               .child(chat_panel(p, t))
                               .child(picture_panel(p, t))
                               .child(std::move(tools))
                               .child(timeline_strip(p, t)));
}

}  // namespace workspace::tour::art
