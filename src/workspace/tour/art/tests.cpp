/*
 * Builds one frame of a looping two-panel scene from the palette and the phase t. The function
 * tests lays out both panels and hands t to the row helpers, which compare it with fixed
 * thresholds or turn it into opacity through ramp and eased. Nothing is kept between frames, so a
 * phase can be drawn on its own and in any order. The left panel's beats end at 0.78 and the right
 * panel's run from 0.30 to 0.50, so a changed threshold has to be checked against its neighbours.
 */
#include "workspace/tour/art/pictures.h"

// Tests pass one by one, one fails and is fixed by the agent, a new UI test
// is recorded; beside them a JSON Web Token is decoded in the utilities.

namespace workspace::tour::art {

namespace {

// Far above half of the largest box it is used on, 18 px, so the corners meet and the square
// becomes a circle.
constexpr float tests_round = 9999.0f;

// Has the same 16 px box as the check_badge(16, p) that replaces it, so the bar beside it does not
// move when a row passes.
gui::Element pending_circle(const ArtPalette& p) {
    return gui::div()
        .w(px(16))
        .h(px(16))
        .rounded(gui::px(tests_round))
        .flex_none()
        .border(2)
        .border_color(at(p.muted_foreground, 40));
}

// The icon switches at threshold without a fade: with 0.13 the row shows the circle at t 0.12 and
// the badge from 0.13 on.
gui::Element test_row(float t, const ArtPalette& p, float threshold, float width) {
    return gui::div()
        .flex_row()
        .h(px(30))
        .items_center()
        .gap(px(9))
        .child(t >= threshold ? check_badge(16, p) : pending_circle(p))
        .child(bar(width, 6, at(p.muted_foreground, 60)));
}

// Three states that meet without a gap: pending below 0.2, failing from 0.2 up to but not
// including 0.44, passed from 0.44 on. At 0.44 the tint, the cross and the button therefore go in
// the same frame in which the badge appears.
gui::Element failing_row(float t, const ArtPalette& p) {
    const bool failing = t >= 0.2f && t < 0.44f;
    // The 6 px padding and the -6 px side margins cancel out: the tint reaches past the
    // neighbouring rows while the icon stays in line with theirs.
    auto row = gui::div()
                   .id("tests-failing")
                   .flex_row()
                   .h(px(36))
                   .items_center()
                   .gap(px(9))
                   .px(px(6))
                   .mx(px(-6))
                   .rounded(px(7));
    // The setters and child change row in place, so their results can be dropped here and below.
    if (failing) row.bg(at(p.danger, 10));
    if (t < 0.2f)
        row.child(pending_circle(p));
    else if (failing)
        row.child(gui::div().w(px(16)).h(px(16)).flex_none().child(
            gui::svg("icons/circle-x.svg").size(px(16)).text_color(p.danger)));
    else
        row.child(check_badge(16, p));
    // The empty flex_1 child takes up the free width and so pushes the button added after it to
    // the right edge.
    row.child(bar(84, 6, failing ? at(p.danger, 70) : at(p.muted_foreground, 60))).child(gui::div().flex_1());
    // The button is in the row from 0.2 but fades in only over 0.24 to 0.30, so the failure is
    // seen first.
    if (failing)
        row.child(
            pill("Fix with agent", p.primary, p.primary_foreground).id("tests-fix").opacity(eased(t, 0.24f, 0.30f)));
    return row;
}

gui::Element test_step(const ArtPalette& p, float t, float start, std::string digit) {
    const float e = start + 0.05f;
    return gui::div()
        .w(px(18))
        .h(px(18))
        .rounded(gui::px(tests_round))
        .flex_none()
        .bg(at(p.primary, 16))
        .flex_row()
        .items_center()
        .justify_center()
        .opacity(ramp(t, start, e))
        .child(text(std::move(digit), 10, 600, p.primary));
}

gui::Element recording_bar(float t, const ArtPalette& p) {
    // Has to stay later than the last step's fade, which ends at 0.70 + 0.05 = 0.75; an earlier
    // value would remove the steps before the third is fully shown.
    const bool saved = t >= 0.78f;
    auto row = gui::div()
                   .id("tests-recording")
                   .flex_row()
                   .h(px(34))
                   .items_center()
                   .gap(px(7))
                   .px(px(10))
                   .rounded(px(8))
                   .bg(p.muted)
                   .opacity(eased(t, 0.50f, 0.56f))
                   .child(saved ? check_badge(14, p)
                                : gui::div().w(px(9)).h(px(9)).rounded(gui::px(tests_round)).flex_none().bg(p.danger))
                   .child(text(saved ? "Saved as a UI test" : "Recording", 11, 500, p.foreground))
                   .child(gui::div().flex_1());
    if (!saved)
        row.child(test_step(p, t, 0.58f, "1")).child(test_step(p, t, 0.64f, "2")).child(test_step(p, t, 0.70f, "3"));
    return row;
}

// The id reads name before the last call moves it away. Chained calls run left to right, so the id
// has to stay ahead of the move.
gui::Element tool_chip(const ArtPalette& p, std::string name, bool selected) {
    return gui::div()
        .id("tests-chip-" + name)
        .py(px(3))
        .px(px(8))
        .rounded(px(6))
        .bg(selected ? p.primary : p.muted)
        .child(text(std::move(name), 10.5f, 500, selected ? p.primary_foreground : p.foreground));
}

// The fade of 0.06 is longer than the 0.05 between the starts, so neighbouring rows overlap a
// little: the first runs from 0.34 to 0.40, the second starts at 0.39.
gui::Element token_row(float t, const ArtPalette& p, float start, std::string label, std::string value) {
    const float e = start + 0.06f;
    return gui::div()
        .id("tests-token-" + label)
        .flex_row()
        .items_center()
        .gap(px(6))
        .opacity(ramp(t, start, e))
        .child(text(std::move(label), 10.5f, 400, p.muted_foreground))
        .child(text(std::move(value), 10.5f, 500, p.foreground));
}

gui::Element panel_header(const ArtPalette& p, QString icon, std::string title) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(px(7))
        .child(gui::svg(std::move(icon)).size(px(14)).text_color(p.foreground))
        .child(text(std::move(title), 12.5f, 600, p.foreground));
}

gui::Element chip_row(float t, const ArtPalette& p, std::initializer_list<const char*> names) {
    auto row = gui::div().flex_row().items_center().gap(px(5));
    // The string_view makes this compare characters; == on two const char pointers would compare
    // addresses. The chip lights up at 0.3, just before the first token row at 0.34.
    for (const char* name : names) row.child(tool_chip(p, name, std::string_view(name) == "JWT" && t >= 0.3f));
    return row;
}

}  // namespace

gui::Element tests(gui::Element container, const ArtPalette& p, float t) {
    // The last row's threshold of 0.27 lies inside the failing span, so the run visibly goes on
    // past the failure. The flex_1 child keeps the recording bar at the bottom.
    auto tests_panel = floating_window(p, 24, 22, 304, 256)
                           .id("tests-panel")
                           .flex_col()
                           .p(px(14))
                           .child(panel_header(p, "icons/flask-conical.svg", "Tests").pb(px(4)))
                           .child(test_row(t, p, 0.06f, 150))
                           .child(test_row(t, p, 0.13f, 118))
                           .child(failing_row(t, p))
                           .child(test_row(t, p, 0.27f, 136))
                           .child(gui::div().flex_1())
                           .child(recording_bar(t, p));
    // The token and its three fields are fixed strings; nothing is decoded here.
    auto tools_panel =
        floating_window(p, 340, 22, 250, 256)
            .id("tests-utilities")
            .flex_col()
            .p(px(14))
            .gap(px(9))
            .child(panel_header(p, "icons/wrench.svg", "Utilities"))
            .child(chip_row(t, p, {"JSON", "JWT", "Base64", "Regex"}))
            .child(chip_row(t, p, {"Hash", "UUID", "Cron", "Color"}))
            .child(gui::div().mt(px(2)).py(px(6)).px(px(9)).rounded(px(7)).border(1).border_color(p.border).child(
                text("eyJhbGciOiJIUzI1NiIsInR5cCI6…", 10, 400, p.muted_foreground)))
            .child(gui::div()
                       .flex_col()
                       .flex_1()
                       .gap(px(5))
                       .py(px(8))
                       .px(px(9))
                       .rounded(px(7))
                       .bg(p.muted)
                       .child(token_row(t, p, 0.34f, "alg", "HS256"))
                       .child(token_row(t, p, 0.39f, "user", "ada@example.com"))
                       .child(token_row(t, p, 0.44f, "expires", "in 2 hours")));
    return container.child(
        backdrop(p.cyan, p.yellow, p.magenta, p.radius).child(std::move(tests_panel)).child(std::move(tools_panel)));
}

}  // namespace workspace::tour::art
