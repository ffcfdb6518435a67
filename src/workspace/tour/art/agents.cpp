/*
 * Draws one frame of the scene from the loop position t and keeps nothing between calls. Five
 * tiles fade in one after the other, then a chat window opens below them; its body is a chat until
 * 0.5, a terminal until 0.8 and a chat again to the end. Two ripples mark the presses on the tabs
 * around those switches. What was found on this computer changes only the badges and the legend,
 * never the timing.
 */
#include <algorithm>
#include <cmath>

#include "agent/setup_views/agent_icon.h"
#include "workspace/tour/art/pictures.h"

// The five agents as tiles with the ones found here marked, then one loop of
// a chat with Claude Code that moves to its own command line and back.

namespace workspace::tour::art {

namespace {

// Far more than half the side of the tabs, their track and the dot, so their corners close into
// half circles.
constexpr float round_full = 9999.0f;

// While the search has no answer yet, each agent counts as not installed, so no badge shows too
// early. Agents are compared by id rather than by address.
bool is_installed(const InstalledAgents& installed, std::string_view id) {
    return installed && std::ranges::any_of(*installed, [&](const agent::SupportedAgent* a) { return a->id == id; });
}

gui::Element agent_tile(const agent::SupportedAgent& row, int i, float t, const ArtPalette& p,
                        const InstalledAgents& installed) {
    const float s = 0.02f + 0.04f * float(i);
    const float e = 0.10f + 0.04f * float(i);
    const float k = ramp(t, s, e);
    auto tile = floating_window(p, 40 + 109 * float(i), 18 + 12 * (1 - k), 96, 92)
                    .id("agents-tile-" + std::string(row.id))
                    .flex_col()
                    .items_center()
                    .justify_center()
                    .gap(px(8))
                    .opacity(k);
    // 0.26 is the moment the fifth tile has fully arrived (0.10 + 4 × 0.04), so the first one is
    // singled out only when the row is complete. This border replaces the thin one from
    // floating_window.
    if (i == 0 && t > 0.26f) tile.border(2).border_color(p.primary);
    tile.child(agent::agent_icon(row, 2.0f));
    tile.child(text(std::string(row.name), 11.5f, 500, p.foreground));
    // The badge is absolute, which keeps it out of the column: icon and name stay centred whether
    // or not it is there.
    if (is_installed(installed, row.id))
        tile.child(gui::div()
                       .id("agents-found-" + std::string(row.id))
                       .absolute()
                       .top(px(-8))
                       .right(px(-8))
                       .child(check_badge(22, p)));
    return tile;
}

// The id has to be built before the label is moved into the text. Chosen or not, a tab differs
// only in colours, so switching does not shift its neighbour.
gui::Element mode_tab(const ArtPalette& p, std::string label, bool chosen) {
    auto tab = gui::div().id("agents-tab-" + label).py(px(2)).px(px(9)).rounded(gui::px(round_full));
    if (chosen) tab.bg(p.primary);
    return tab.child(text(std::move(label), 10.5f, 500, chosen ? p.primary_foreground : p.muted_foreground));
}

// The outer row takes the full width and pushes the bubble to the right edge; the tint is thinned
// to 16 % so that the text stays readable on it.
gui::Element user_bubble(QColor text_colour, QColor tint, std::string message) {
    return gui::div().flex_row().items_center().justify_end().child(
        gui::div()
            .py(px(2))
            .px(px(9))
            .rounded(px(9))
            .bg(at(tint, 16))
            .child(text(std::move(message), 11, 500, text_colour)));
}

// The cursor is a block after the text in the same row, so it moves right by itself as the typed
// part grows.
gui::Element prompt_line(QColor text_colour, QColor prompt, std::string typed, bool cursor) {
    auto line = gui::div()
                    .flex_row()
                    .items_center()
                    .gap(px(6))
                    .child(text(">", 11, 700, prompt))
                    .child(text(std::move(typed), 11, 400, text_colour));
    if (cursor) line.child(gui::div().w(px(6)).h(px(12)).flex_none().bg(at(text_colour, 70)));
    return line;
}

}  // namespace

gui::Element agents(gui::Element container, const ArtPalette& p, const InstalledAgents& installed,
                    const std::string& mono_family, float t) {
    auto scene = backdrop(p.red, p.green, p.yellow, p.radius);
    const auto rows = agent::supported_agents();
    // The scene has room for five: the fifth tile spans 476 to 572 px, and its fade ends just when
    // the first is marked. With fewer agents the rest of the row stays empty.
    for (std::size_t i = 0; i < rows.size() && i < 5; ++i) scene.child(agent_tile(rows[i], int(i), t, p, installed));

    // Half open on purpose: at exactly 0.8 the chat is back, and the last bubble below uses the
    // same bound to appear with it.
    const bool cli = t >= 0.5f && t < 0.8f;
    // Before 0.5 the body needs no fade of its own, because the whole window fades in. After each
    // switch the new body gets a fresh fade of 0.05.
    const float body_opacity = t < 0.5f ? 1.0f : cli ? eased(t, 0.50f, 0.55f) : eased(t, 0.80f, 0.85f);
    auto header = gui::div().flex_row().items_center().gap(px(8));
    // The lookup can come back null; the header then has its name but no icon.
    if (const agent::SupportedAgent* claude = agent::supported_agent("claude"))
        header.child(agent::agent_icon(*claude, 1.125f));
    header.child(text("Claude Code", 12.5f, 600, p.foreground))
        .child(
            pill("Same conversation", at(p.success, 16), p.success).id("agents-same").opacity(eased(t, 0.55f, 0.60f)))
        .child(gui::div().flex_1())
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .p(px(2))
                   .rounded(gui::px(round_full))
                   .bg(p.muted)
                   .child(mode_tab(p, "Chat", !cli))
                   .child(mode_tab(p, "CLI", cli)));

    // The fade sits on the body alone, so header and tabs stay steady while the content below them
    // changes.
    gui::Element body = gui::div().id("agents-body").flex_col().flex_1().opacity(body_opacity);
    if (cli) {
        const std::string typed = "Add a test";
        // 10 is the length of the typed text and has to change with it. At an eased value of 0.5,
        // lround gives 5 and the line reads "Add a". The min below guards against a count beyond
        // the text, and cutting by bytes works because the text is plain ASCII.
        const auto n = std::size_t(std::lround(10.0f * eased(t, 0.60f, 0.72f)));
        body.child(
            gui::div()
                .id("agents-terminal")
                .flex_col()
                .gap(px(5))
                .py(px(7))
                .px(px(10))
                .rounded(px(7))
                .bg(p.muted)
                .font_family(mono_family)
                .child(prompt_line(p.foreground, p.success, "Fix the login bug", false))
                .child(gui::div()
                           .flex_row()
                           .items_center()
                           .gap(px(6))
                           .child(gui::div().w(px(7)).h(px(7)).rounded(gui::px(round_full)).flex_none().bg(p.success))
                           .child(text("Fixed in auth.rs", 11, 400, p.foreground)))
                .child(prompt_line(p.foreground, p.success, typed.substr(0, std::min(n, typed.size())), true)
                           .id("agents-typed")));
    } else {
        // This branch draws both chat phases. The fades between 0.30 and 0.44 are long over at
        // 0.8, so the chat returns complete. The last bubble is present but transparent until then
        // and keeps its place, so nothing jumps when it shows.
        body.child(gui::div()
                       .id("agents-chat")
                       .flex_col()
                       .gap(px(5))
                       .child(user_bubble(p.foreground, p.primary, "Fix the login bug").opacity(eased(t, 0.30f, 0.35f)))
                       .child(gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(px(6))
                                  .opacity(eased(t, 0.38f, 0.44f))
                                  .child(gui::svg("icons/sparkles.svg").size(px(12)).text_color(p.primary))
                                  .child(text("Fixed in auth.rs", 11, 400, p.foreground))
                                  .child(check_badge(12, p)))
                       .child(user_bubble(p.foreground, p.primary, "Add a test").opacity(t >= 0.8f ? 1 : 0)));
    }
    scene.child(floating_window(p, 86, 122, 440, 130)
                    .id("agents-window")
                    .flex_col()
                    .gap(px(8))
                    .py(px(12))
                    .px(px(16))
                    .opacity(eased(t, 0.22f, 0.28f))
                    .child(std::move(header))
                    .child(std::move(body)));
    // Each ripple's span is centred on its switch: 0.46 to 0.54 around 0.5, 0.76 to 0.84 around
    // 0.8. The positions are in scene coordinates over the two tabs, so they must be moved along
    // with the window or its padding. Outside its span a ripple is transparent, so both can be
    // added on every frame.
    scene.child(ripple(493, 145, eased(t, 0.46f, 0.54f), p.primary).id("agents-ripple-cli"));
    scene.child(ripple(457, 145, eased(t, 0.76f, 0.84f), p.primary).id("agents-ripple-chat"));

    auto legend = gui::div()
                      .id("agents-legend")
                      .flex_row()
                      .items_center()
                      .gap(px(6))
                      .py(px(4))
                      .px(px(12))
                      .rounded(gui::px(round_full))
                      .bg(at(p.background, 92));
    // Three states are told apart: no answer yet, an answer with no agents, and at least one
    // found. Only the last gets the check mark.
    const char* said = "Looking for your agents…";
    if (installed) {
        said = installed->empty() ? "None on this computer yet" : "On this computer";
        if (!installed->empty()) legend.child(check_badge(16, p));
    }
    legend.child(text(said, 11.5f, 400, p.foreground));
    // A full-width row centres the legend whatever its text. Its top at 262 lies 10 px below the
    // window, which ends at 122 + 130 = 252.
    scene.child(gui::div()
                    .absolute()
                    .top(px(262))
                    .left(gui::px(0))
                    .w_full()
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .child(std::move(legend)));
    return container.child(std::move(scene));
}

}  // namespace workspace::tour::art
