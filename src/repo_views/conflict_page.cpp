/*
 * Draws the conflict resolver from its model and sends the user's choices back to it. Each render
 * takes the blocks once, counts the resolutions made, and builds a fixed header above a scrolling
 * body with one element per block. Blocks and resolutions are matched by index, and the same index
 * is what a block's buttons hand to the model when clicked. The page keeps no copy of the choices:
 * a click changes the model, the model notifies, and the page is drawn again from it.
 */
#include "repo_views/conflict_page.h"

#include <fmt/format.h>

#include "base/text.h"
#include "kit/button.h"
#include "kit/theme.h"

namespace repo_views {

using git::ConflictResolution;
using repo::ConflictView;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;
using Kind = ConflictResolution::Kind;

// The boxes of a row share its width equally, and the zero minimum width together with the hidden
// overflow keeps a long line from widening its box. The trailing white space is dropped from a
// copy made for drawing, so the text of the block or resolution stays whole.
gui::Element render_conflict_side(std::string header, std::string_view text, bool marked, const App& app) {
    return gui::div()
        .flex_col()
        .flex_1()
        .min_w(gui::px(0))
        .rounded(gui::rem(0.375))
        .border(1)
        .border_color(kit::color(app, marked ? "ring" : "border"))
        .overflow_hidden()
        .child(gui::div()
                   .id("conflict-side-header")
                   .px(gui::rem(0.5))
                   .py(gui::rem(0.125))
                   .bg(kit::color(app, "muted.background"))
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(std::move(header)))
        .child(gui::div()
                   .id("conflict-side-text")
                   .px(gui::rem(0.5))
                   .py(gui::rem(0.25))
                   .text_xs()
                   .font_family(kit::active_theme(app).mono_font_family)
                   .child(std::string(base::trim_unicode_space_end(text))));
}

namespace {

// A block without a resolution matches no kind, so none of its buttons is lit and neither side is
// framed.
bool same_kind(const std::optional<ConflictResolution>& chosen, Kind kind) { return chosen && chosen->kind == kind; }

// Makes one small button of a block's controls. The one in force is drawn as primary and the
// others as outlined. The action is moved into the click handler and receives only the app, so
// whatever else it needs it must have captured itself.
kit::Button choice(gui::Window& window, std::string id, std::string label, bool on, bool disabled,
                   std::function<void(App&)> act) {
    kit::Button button = kit::button(window, std::move(id));
    button.label(std::move(label)).xsmall().disabled(disabled);
    if (on)
        button.primary();
    else
        button.outline();
    button.on_click([act = std::move(act)](const gui::ClickEvent&, gui::Window&, App& a) { act(a); });
    return button;
}

// Draws one conflict with its controls and sides. The index must be within the model's
// resolutions, which are read here without a check; the loop in the page's render sees to that.
// The index counts from 0 and the title from 1, so block 0 is shown as "Conflict 1".
gui::Element block_element(gui::Window& window, const App& app, const ConflictView& model,
                           WeakEntity<ConflictView> weak, std::size_t i, const git::ConflictBlock& block) {
    const std::optional<ConflictResolution>& chosen = model.resolutions[i];
    // The merge under way is an optional index; when there is none the comparison is false for
    // each block.
    const bool merging = model.merging == i;
    // Makes the click action for a kind. It captures the weak handle, the index and the kind by
    // value, because it runs long after this function has returned. The text is left empty, as the
    // sides are already in the block; the custom kind, which carries its own text, is not offered
    // through here.
    const auto pick = [weak, i](Kind kind) {
        return [weak, i, kind](App& a) {
            weak.update_if_live(a, [&](ConflictView& c, auto& cx) { c.choose(cx, i, {.kind = kind, .text = {}}); });
        };
    };
    // With both sides taken neither is the one chosen, so neither is framed.
    gui::Element sides = gui::div()
                             .flex_row()
                             .w_full()
                             .gap(gui::rem(0.5))
                             .child(render_conflict_side(fmt::format("Ours \u00b7 {}", block.ours_label), block.ours,
                                                         same_kind(chosen, Kind::Ours), app))
                             .child(render_conflict_side(fmt::format("Theirs \u00b7 {}", block.theirs_label),
                                                         block.theirs, same_kind(chosen, Kind::Theirs), app));
    // An agent's merge lives in the resolution, not in the block, so its box appears only while it
    // is the choice in force, and for that reason it is framed whenever it is drawn. The row is
    // then shared by three boxes instead of two.
    if (same_kind(chosen, Kind::Custom)) sides.child(render_conflict_side("Agent's merge", chosen->text, true, app));
    gui::Element controls = gui::div()
                                .flex_row()
                                .items_center()
                                .gap(gui::rem(0.25))
                                .child(gui::div()
                                           .id(fmt::format("conflict-title-{}", i))
                                           .text_sm()
                                           .font_medium()
                                           .child(fmt::format("Conflict {}", i + 1)))
                                .child(choice(window, fmt::format("use-ours-{}", i), "Ours",
                                              same_kind(chosen, Kind::Ours), model.saving, pick(Kind::Ours)))
                                .child(choice(window, fmt::format("use-theirs-{}", i), "Theirs",
                                              same_kind(chosen, Kind::Theirs), model.saving, pick(Kind::Theirs)))
                                .child(choice(window, fmt::format("use-both-{}", i), "Both",
                                              same_kind(chosen, Kind::Both), model.saving, pick(Kind::Both)));
    if (model.writer) {
        const bool can_merge = repo::agent_can_merge(block);
        // One merge at a time: while block 2 is being merged its button reads "Merging…" and the
        // button of every other block is disabled as well. The buttons for the sides are disabled
        // only by saving, so they still work during a merge. This one is never lit, since a
        // finished merge shows as a box of its own.
        kit::Button ask = choice(window, fmt::format("ask-agent-merge-{}", i), merging ? "Merging\u2026" : "Ask agent",
                                 false, model.merging.has_value() || model.saving || !can_merge, [weak, i](App& a) {
                                     weak.update_if_live(a, [&](ConflictView& c, auto& cx) { c.ask_agent(cx, i); });
                                 });
        if (!can_merge) ask.tooltip("Too long to send to an agent whole: pick Ours, Theirs or Both");
        controls.child(std::move(ask));
    }
    QColor edge = kit::color(app, chosen ? "success.background" : "warning.background");
    // Scales the theme colour's own opacity instead of setting a fixed one, so a colour that is
    // already translucent stays in proportion: 1.0 becomes 0.6 and 0.5 becomes 0.3.
    edge.setAlphaF(edge.alphaF() * 0.6f);
    return gui::div()
        .id(fmt::format("conflict-block-{}", i))
        .flex_col()
        .w_full()
        .gap(gui::rem(0.5))
        .p(gui::rem(0.5))
        .rounded(gui::px(kit::active_theme(app).radius_lg))
        .border(1)
        .border_color(edge)
        .child(std::move(controls))
        .child(std::move(sides));
}

}  // namespace

Entity<ConflictPage> ConflictPage::create(App& app, Entity<ConflictView> conflict) {
    return app.new_entity<ConflictPage>([&](Context<ConflictPage>& cx) {
        ConflictPage page{.conflict = conflict, .drawn = {}, .conflict_observation = {}, .notices = {}};
        // The page holds nothing derived from the model, so a change there needs no more than a
        // new draw.
        page.conflict_observation = cx.observe(conflict, [](ConflictPage&, Context<ConflictPage>& cx) { cx.notify(); });
        page.notices = cx.template subscribe<repo::Notice>(
            conflict, [](ConflictPage& self, const repo::Notice& notice, Context<ConflictPage>&) {
                // Without a window from an earlier draw the notice is dropped.
                if (gui::Window* window = self.drawn.window()) show_notice(*window, notice);
            });
        return page;
    });
}

gui::Element ConflictPage::render(gui::Window& window, Context<ConflictPage>& cx) {
    drawn.drawn_in(window);
    App& app = cx.app();
    const ConflictView& model = conflict.read(app);
    const WeakEntity<ConflictView> weak = conflict.downgrade();
    const QColor muted = kit::color(app, "muted.foreground");
    // Taken once for the whole draw, so the count in the header, the save button's label and the
    // blocks below agree with one another.
    const std::vector<git::ConflictBlock> blocks = model.blocks();
    // Counts the entries that hold a choice: Ours, none and Both for three blocks give "2 of 3
    // resolved".
    const std::size_t resolved =
        static_cast<std::size_t>(std::ranges::count_if(model.resolutions, [](const auto& r) { return r.has_value(); }));
    // Saving waits until the model reports everything resolved and is disabled again while a save
    // runs; going back stays possible throughout. A file without blocks offers "Mark resolved", as
    // there is no choice left to write.
    gui::Element header =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.75))
            .py(gui::rem(0.5))
            .border_b(1)
            .border_color(kit::color(app, "border"))
            .child(kit::button(window, "conflict-back")
                       .label("Back")
                       .icon("icons/arrow-left.svg")
                       .ghost()
                       .xsmall()
                       .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                           weak.update_if_live(a, [](ConflictView& c, auto& cx) { c.back(cx); });
                       })
                       .build())
            .child(gui::div().id("conflict-path").flex_1().min_w(gui::px(0)).truncate().text_sm().child(model.path))
            .child(gui::div()
                       .id("conflict-status")
                       .flex_none()
                       .text_xs()
                       .text_color(muted)
                       .child(fmt::format("{} of {} resolved", resolved, blocks.size())))
            .child(kit::button(window, "conflict-save")
                       .label(model.saving     ? "Saving\u2026"
                              : blocks.empty() ? "Mark resolved"
                                               : "Save and mark resolved")
                       .xsmall()
                       .primary()
                       .disabled(!model.all_resolved() || model.saving)
                       .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                           weak.update_if_live(a, [](ConflictView& c, auto& cx) { c.save(cx); });
                       })
                       .build());
    gui::Element body = gui::div().id("conflicts").flex_col().w_full().gap(gui::rem(0.75)).p(gui::rem(0.75));
    // The error is tested before the empty list, so a failed load that left no blocks is not
    // reported as a file free of conflict markers.
    if (model.load_error)
        body.child(gui::div()
                       .id("conflict-load-error")
                       .text_sm()
                       .whitespace_normal()
                       .text_color(kit::color(app, "danger.background"))
                       .child(*model.load_error));
    else if (blocks.empty())
        body.child(gui::div()
                       .id("conflict-none-left")
                       .text_sm()
                       .text_color(muted)
                       .child("No conflict markers left in this file."));
    // Bounded by both lists, because each block's element reads the resolution at its index. With
    // three blocks and two resolutions only the first two are drawn.
    for (std::size_t i = 0; i < blocks.size() && i < model.resolutions.size(); ++i)
        body.child(block_element(window, app, model, weak, i, blocks[i]));
    // Only the body scrolls, so the header with Back and Save stays in sight. The zero minimum
    // heights let the page and the body become shorter than their content, which the scrolling
    // depends on.
    return gui::div()
        .id("conflict-view")
        .flex_col()
        .flex_1()
        .min_h(gui::px(0))
        .child(std::move(header))
        .child(gui::div().flex_1().min_h(gui::px(0)).overflow_y_scroll().child(std::move(body)));
}

}  // namespace repo_views
