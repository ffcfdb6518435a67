// The Walkthrough tab.

#include "pull_views/pull_page_parts.h"

#include <utility>

#include <fmt/format.h>

#include "gui/services.h"
#include "kit/button.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "pulls/walkthrough_view.h"
#include "repo_views/agent_text_views.h"
#include "ui/tip.h"

namespace pull_views::page {

// Draws the Walkthrough tab from the view's WalkthroughView, in one of three forms. Without that
// model the tab is an empty area; with a model but no walkthrough it explains what one is and
// offers to ask for it, or tells that the agent is writing. With a walkthrough it shows a bar of
// facts and buttons above the scrolling text. Both ways of asking share one click handler that
// calls ask on the model, and nothing is changed while drawing.
gui::Element walkthrough_tab(gui::Window& window, App& app, const PullView& view) {
    gui::Element tab = gui::div().id("pull-walkthrough").flex_col().flex_1().min_h(gui::px(0));
    // The bare container still fills the space and keeps its id, so the page's layout is the same
    // before the model exists.
    if (!view.walkthrough) return tab;
    const pulls::WalkthroughView& model = view.walkthrough->read(app);
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor warning = kit::color(app, "warning.background");
    // Made once and given to whichever of the two asking buttons is drawn. It holds the model
    // weakly, so a click that arrives after the model is gone does nothing.
    auto ask = [weak = view.walkthrough->downgrade()](const gui::ClickEvent&, gui::Window&, App& a) {
        weak.update_if_live(a, [](pulls::WalkthroughView& w, auto& cx) { w.ask(cx); });
    };
    if (!model.walkthrough) {
        gui::Element empty =
            gui::div()
                .id("walkthrough-none")
                .flex_col()
                .gap(gui::rem(0.5))
                .p(gui::rem(0.75))
                .child(gui::div().text_base().font_medium().child("Understand this pull request before you review it"))
                .child(gui::div().text_sm().text_color(muted).whitespace_normal().child(
                    "An agent reads the change and the code around it, and writes a short briefing "
                    "in plain words: what changes and why, how this part of the system works today, "
                    "what is different after (with diagrams), how it is done, what it affects, where "
                    "to look closely, how it is tested and what to ask the author."));
        // Separate from the choice below: the note can stand above the progress text as well as
        // above the button.
        if (model.unreadable)
            empty.child(gui::div()
                            .id("walkthrough-unreadable")
                            .text_sm()
                            .text_color(warning)
                            .whitespace_normal()
                            .child("The walkthrough made by an earlier version is not shown: ask for a new one."));
        // While the agent writes, the button is left out altogether, so a second request cannot be
        // started from here. Otherwise it is drawn, but stays disabled until the model has its
        // pull request.
        if (model.in_progress)
            empty.child(gui::div()
                            .id("walkthrough-writing")
                            .text_sm()
                            .text_color(muted)
                            .whitespace_normal()
                            .child("The agent is reading the change and writing the briefing (in the chat "
                                   "beside)\u2026"));
        else
            empty
                .child(gui::div().flex_row().child(kit::button(window, "walk-ask")
                                                       .label("Explain this pull request")
                                                       .icon("icons/sparkles.svg")
                                                       .primary()
                                                       .small()
                                                       .disabled(!model.pull)
                                                       .on_click(ask)))
                .when(!model.agent_name.empty(), [&](gui::Element& e) {
                    // Added only when the agent's name is known, so that the line never ends after
                    // "Written by".
                    e.child(gui::div()
                                .id("walk-author")
                                .text_xs()
                                .text_color(muted)
                                .child("Written by " + model.agent_name));
                });
        return tab.child(std::move(empty));
    }
    // The branch above has returned when there is no walkthrough, so the value can be read from
    // here on.
    const pulls::LoadedWalkthrough& shown = *model.walkthrough;
    // Names the commit the text was written for by the first eight characters of its sha, so that
    // a reader can tell which version it describes.
    gui::Element facts = gui::div()
                             .id("walk-facts")
                             .flex_row()
                             .items_center()
                             .gap(gui::rem(0.5))
                             .text_xs()
                             .text_color(muted)
                             .child(fmt::format("At {}", shown.head_sha.substr(0, 8)));
    // An outdated walkthrough is still shown in full; only this note in the warning colour tells
    // that the branch has moved on.
    if (model.outdated())
        facts.child(
            gui::div().id("walkthrough-outdated").text_color(warning).child("new commits since: ask again for them"));
    // A walkthrough can be on show without the pull request's own data, and the size is then left
    // out. One changed file with 12 lines added and 3 removed reads "1 file · +12 −3".
    if (model.pull)
        facts.child(fmt::format("{} {} \u00b7 +{} \u2212{}", model.pull->changed_files,
                                model.pull->changed_files == 1 ? "file" : "files", model.pull->additions,
                                model.pull->deletions));
    // The empty growing element in the middle takes up the spare width and pushes the two buttons
    // to the far end. "Again" is disabled during a run and while the pull request is missing, as
    // ask is meant to work from its present state.
    gui::Element head =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.75))
            .py(gui::rem(0.375))
            .child(std::move(facts))
            .child(gui::div().flex_1())
            .child(kit::button(window, "walk-copy")
                       .label("Copy")
                       .icon("icons/copy.svg")
                       .ghost()
                       .small()
                       .tooltip(ui::wrap_tip_text("Copy all of it as Markdown (a part: select it and copy)"))
                       .on_click([markdown = shown.markdown](const gui::ClickEvent&, gui::Window& w, App& a) {
                           // The clipboard service may be absent, so it is tested before writing.
                           // The Markdown was copied into the handler at the draw, so what is
                           // written is the walkthrough that was on screen, even if the model has
                           // since changed.
                           if (const auto& clipboard = gui::services(a).clipboard)
                               clipboard->write(gui::ClipboardText{markdown, {}});
                           kit::notify(w, kit::Notification{.message = "Copied the walkthrough"});
                       }))
            .child(kit::button(window, "walk-again")
                       .label(model.in_progress ? "Writing\u2026" : "Again")
                       .icon("icons/refresh-cw.svg")
                       .ghost()
                       .small()
                       .disabled(model.in_progress || !model.pull)
                       .tooltip(ui::wrap_tip_text("Write it again, from the pull request as it is now"))
                       .on_click(ask));
    // The bar is added outside the scrolling element, so it stays in place while the text moves.
    tab.child(std::move(head));
    // The text's id includes the revision, so a rewritten walkthrough is drawn under a new id and
    // not taken for the old text.
    if (model.walkthrough)
        tab.child(
            gui::div()
                .flex_1()
                .min_h(gui::px(0))
                .overflow_y_scroll()
                .px(gui::rem(0.75))
                .pb(gui::rem(0.75))
                .child(repo_views::markdown_view(
                    window, fmt::format("walkthrough-text-{}", model.walkthrough->revision), model.walkthrough->text,
                    {.code_block = {},
                     .highlight = {},
                     .language_key = {},
                     .picture = {},
                     .link = [weak = view.walkthrough->downgrade()](std::string_view url, gui::Window&, App& a) {
                         // Only addresses that begin with one of these two prefixes go to the
                         // browser. Anything else, such as a relative path like "src/a.cpp", is
                         // handed to the model's open_link, again through a weak handle because
                         // the text may be clicked after the model is gone.
                         if (url.starts_with("https://") || url.starts_with("http://")) {
                             open_page(a, std::string(url));
                             return;
                         }
                         weak.update_if_live(a, [&](pulls::WalkthroughView& w, auto& cx) { w.open_link(cx, url); });
                     }})));
    return tab;
}

}  // namespace pull_views::page
