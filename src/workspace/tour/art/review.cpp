/*
 * Draws a list of pull requests beside an agent window, both computed from t alone. The agent
 * window runs in a fixed order: diff lines and progress bar up to 0.26, findings from 0.30, ticks
 * at 0.56 and 0.62, and the post button, which changes at 0.8. The helpers share no state, so that
 * order rests only on the numbers passed to them or written in them. The last ring is placed in
 * scene coordinates over the post button and has to follow it if the layout changes.
 */
#include "workspace/tour/art/pictures.h"

// A pull request waiting for the user is read by an agent, whose findings
// the user ticks before the review is posted to GitHub.

namespace workspace::tour::art {

namespace {

// The negative margin cancels the row's own padding, so the highlight reaches 8 px past the
// content on both sides while the icon stays in line with the heading above. The avatar is a
// circle because bar rounds its 18 × 18 box fully.
gui::Element pull_request_row(const ArtPalette& p, bool selected, float title_width, QColor avatar) {
    auto row = gui::div().flex_row().items_center().h(px(46)).px(px(8)).mx(px(-8)).gap(px(9)).rounded(px(8));
    if (selected) row.bg(at(p.primary, 12));
    return row.child(gui::svg("icons/git-pull-request.svg").size(px(15)).text_color(p.success))
        .child(gui::div()
                   .flex_col()
                   .flex_1()
                   .gap(px(6))
                   .child(bar(title_width, 6, at(p.foreground, 75)))
                   .child(bar(0.55f * title_width, 5, at(p.muted_foreground, 45))))
        .child(bar(18, 18, avatar));
}

// One line of the mock diff: `sign` is the mark drawn in front, `colour` tints both mark and bar,
// and `width` is the bar's length in px.
struct DiffLine {
    const char* sign;
    QColor colour;
    float width;
};

gui::Element diff_row(const DiffLine& line, int i, float t) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(px(6))
        .opacity(std::max(0.25f, ramp(t, 0.08f + 0.05f * float(i), 0.08f + 0.05f * float(i) + 0.05f)))
        .child(text(line.sign, 10, 700, line.colour))
        .child(bar(line.width, 5, at(line.colour, 55)));
}

// With `tickable` false the box never ticks and `tick_at` is ignored, which is why the third
// finding can pass 0. The border width is set for both states and only the colours differ, so
// ticking does not move the row. The margins line up box and dot: 1 + 7 and 4 + 4 both put the
// centre at 8 px.
gui::Element finding_row(float t, const ArtPalette& p, float start, bool tickable, float tick_at, QColor dot,
                         float width) {
    const bool ticked = tickable && t >= tick_at;
    auto box = gui::div()
                   .w(px(14))
                   .h(px(14))
                   .mt(px(1))
                   .flex_none()
                   .rounded(px(4))
                   .border(1)
                   .flex_row()
                   .items_center()
                   .justify_center();
    if (ticked)
        box.bg(p.primary).border_color(p.primary).child(
            gui::svg("icons/check.svg").size(px(10)).text_color(p.primary_foreground));
    else
        box.border_color(at(p.muted_foreground, 50));
    return gui::div()
        .flex_row()
        .items_start()
        .gap(px(8))
        .opacity(ramp(t, start, start + 0.06f))
        .child(std::move(box))
        .child(bar(8, 8, dot).mt(px(4)))
        .child(gui::div()
                   .flex_col()
                   .gap(px(5))
                   .child(bar(width, 6, at(p.muted_foreground, 70)))
                   .child(bar(0.68f * width, 6, at(p.muted_foreground, 40))));
}

// The button is dimmed to 0.35 until the second tick at 0.62, then reaches full strength at 0.68.
// From 0.8 it is the posted notice, with no opacity set.
gui::Element post_button(float t, const ArtPalette& p) {
    auto button = gui::div().id("review-post").flex_row().items_center().gap(px(6)).py(px(5)).px(px(10)).rounded(px(7));
    if (t < 0.8f)
        return button.bg(p.primary)
            .opacity(std::max(0.35f, eased(t, 0.62f, 0.68f)))
            .child(text("Post review", 11, 600, p.primary_foreground));
    return button.bg(at(p.success, 16))
        .child(gui::svg("icons/github.svg").size(px(13)).text_color(p.success))
        .child(text("Posted to GitHub", 11, 600, p.success));
}

}  // namespace

gui::Element review(gui::Element container, const ArtPalette& p, float t) {
    auto list = floating_window(p, 22, 18, 236, 264)
                    .id("review-list")
                    .flex_col()
                    .p(px(14))
                    .gap(px(3))
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .gap(px(7))
                               .pb(px(7))
                               .child(gui::svg("icons/github.svg").size(px(17)).text_color(p.foreground))
                               .child(text("Waiting for you", 12.5f, 600, p.foreground))
                               .child(gui::div().flex_1())
                               .child(pill("3", at(p.warning, 20), p.warning)))
                    .child(pull_request_row(p, t >= 0.05f, 120, p.red).id("review-pr-0"))
                    .child(pull_request_row(p, false, 98, p.yellow))
                    .child(pull_request_row(p, false, 134, p.magenta));

    // The bar and the status share k, so “3 findings” replaces the reading notice just when the
    // bar is full, at t = 0.26. The findings themselves follow from 0.30.
    const float k = eased(t, 0.08f, 0.26f);
    const DiffLine lines[] = {{"−", p.danger, 150}, {"+", p.success, 186}, {"+", p.success, 122}};
    auto diff = gui::div().flex_col().gap(px(4)).py(px(7)).px(px(9)).rounded(px(7)).bg(p.muted);
    for (int i = 0; i < 3; ++i) diff.child(diff_row(lines[i], i, t));
    // The progress bar is never narrower than 2 %, so a trace of it shows before reading starts.
    auto agent =
        floating_window(p, 270, 18, 320, 264)
            .id("review-agent")
            .flex_col()
            .p(px(14))
            .gap(px(8))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(px(7))
                       .child(gui::svg("icons/sparkles.svg").size(px(14)).text_color(p.primary))
                       .child(text("Agent review", 12.5f, 600, p.foreground))
                       .child(gui::div().flex_1())
                       .child(text(k < 1 ? "Reading the changes…" : "3 findings", 10.5f, 400, p.muted_foreground)
                                  .id("review-status")))
            .child(gui::div()
                       .w_full()
                       .h(px(4))
                       .rounded(gui::px(9999))
                       .bg(p.muted)
                       .child(gui::div()
                                  .id("review-progress")
                                  .h_full()
                                  .w(gui::fraction(std::max(k, 0.02f)))
                                  .rounded(gui::px(9999))
                                  .bg(p.primary)))
            .child(std::move(diff))
            .child(finding_row(t, p, 0.30f, true, 0.56f, p.danger, 190))
            .child(finding_row(t, p, 0.38f, true, 0.62f, p.warning, 160))
            .child(finding_row(t, p, 0.46f, false, 0, p.muted_foreground, 176))
            .child(gui::div().flex_1())
            .child(gui::div().flex_row().items_center().child(gui::div().flex_1()).child(post_button(t, p)));
    // The agent window's content ends at 270 + 320 − 14 = 576 across and 18 + 264 − 14 = 268 down.
    // The ring's centre is 40 px left of that edge and 13 px above it, on the post button. It
    // spreads from 0.72 to 0.82, so the button changes to “Posted to GitHub” under it.
    return container.child(backdrop(p.magenta, p.blue, p.red, p.radius)
                               .child(std::move(list))
                               .child(std::move(agent))
                               .child(ripple(536, 255, eased(t, 0.72f, 0.82f), p.primary).id("review-ripple")));
}

}  // namespace workspace::tour::art
