/*
 * Draws the rules of one folder in a dialog and lets the user take back those that are not shared.
 * open_rules_card reads the folder into an entity and hands the dialog a body that draws it;
 * render then builds one row per rule. A click on a row's button goes through a weak handle to the
 * card, changes its RulesView and asks for a new drawing, so what is shown follows from that one
 * state.
 */
#include "agent/panel_views/rules_card.h"

#include <fmt/format.h>

#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/theme.h"

namespace agent {

using gui::px;
using gui::rem;

gui::Element RulesCard::render(gui::Window& window, runtime::Context<RulesCard>& cx) {
    const runtime::App& app = cx.app();
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element card =
        gui::div()
            .id("claude-rules-card")
            .flex_col()
            .gap(rem(0.5))
            .child(gui::div()
                       .id("claude-rules-about")
                       .text_xs()
                       .text_color(muted)
                       .child("What Claude Code does in this folder without asking. An approval answered \"always\" "
                              "adds a rule here (.claude/settings.local.json). The project's own rules are in "
                              ".claude/settings.json."));
    // Shared rules count too, so this line shows only when neither kind is there.
    if (rules.rules.empty())
        card.child(gui::div()
                       .id("claude-rules-none")
                       .text_sm()
                       .text_color(muted)
                       .py(rem(0.75))
                       .child("Nothing is always allowed here: Claude Code asks, as its mode says."));
    gui::Element list = gui::div().id("claude-rules").flex_col().max_h(rem(22.5)).overflow_y_scroll();
    // The rows keep the order of the rules, and their index goes into the element ids, so an id
    // belongs to a place in the list and not to a rule.
    for (std::size_t i = 0; i < rules.rules.size(); ++i) list.child(rule_row(window, cx, i, rules.rules[i]));
    card.child(std::move(list));
    // The error stands below the list, not in its place: the rules that are held stay visible with
    // it.
    if (rules.error)
        card.child(gui::div()
                       .id("claude-rules-notice")
                       .text_xs()
                       .text_color(kit::color(app, "danger.background"))
                       .child(*rules.error));
    return card;
}

gui::Element RulesCard::rule_row(gui::Window& window, runtime::Context<RulesCard>& cx, std::size_t index,
                                 const ClaudeRule& rule) {
    const runtime::App& app = cx.app();
    gui::Element row = gui::div()
                           .id(fmt::format("claude-rule-{}", index))
                           .flex_row()
                           .items_center()
                           .gap(rem(0.5))
                           .px(rem(0.5))
                           .h(rem(2))
                           .rounded(px(kit::active_theme(app).radius))
                           .child(gui::div()
                                      .id(fmt::format("claude-rule-text-{}", index))
                                      .flex_1()
                                      .min_w(px(0))
                                      .truncate()
                                      .font_family(kit::active_theme(app).mono_font_family)
                                      .text_xs()
                                      .child(rule.text));
    // A shared rule leaves here with a label in place of the button, so this card offers no way to
    // take it back.
    if (rule.shared)
        return row.child(
            gui::div().flex_none().text_xs().text_color(kit::color(app, "muted.foreground")).child("the project's"));
    // The handler keeps a copy of the rule's text, not its index or a reference: the list can
    // change between the drawing and the click, and the index could then mean another rule.
    return row.child(kit::icon_button(window, fmt::format("rule-take-back-{}", index), "icons/close.svg")
                         .xsmall()
                         .tooltip("Take it back: Claude Code asks again")
                         .on_click([weak = cx.weak_entity(), text = rule.text](const gui::ClickEvent&, gui::Window&,
                                                                               runtime::App& app) {
                             (void)weak.update(app, [&](RulesCard& card, runtime::Context<RulesCard>& cx) {
                                 card.rules.take_back(text);
                                 // Asks for the card to be drawn again after the change.
                                 cx.notify();
                             });
                         })
                         .build()
                         .label("Take back " + rule.text));
}

// The folder is moved into the view, so it must not be read after this call. The dialog's body
// holds its own handle to the card, beside the one returned to the caller.
runtime::Entity<RulesCard> open_rules_card(gui::Window& window, runtime::App& app, std::filesystem::path folder) {
    auto card = app.new_entity<RulesCard>([&] { return RulesCard{RulesView::open(std::move(folder))}; });
    kit::open_dialog(window, kit::Dialog{.id = "claude-rules-dialog",
                                         .title = "Always allowed for Claude Code",
                                         .body = [card](gui::Window&, runtime::App&) { return gui::view(card); },
                                         .width = rem(32.5)});
    return card;
}

}  // namespace agent
