// The Findings tab: its head and the cards of the visible findings in a
// virtual list, each with its details, buttons or the one editor.

#include "base/letter_case.h"
#include "pull_views/pull_page_parts.h"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "gui/list_element.h"
#include "kit/button.h"
#include "kit/diff/diff_view.h"
#include "kit/looks.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "pull_views/pull_menus.h"
#include "repo_views/agent_text_views.h"
#include "review/classes.h"
#include "review/comment_text.h"
#include "review/findings_view.h"
#include "ui/tip.h"

namespace pull_views::page {

// The count covers every finding whose status is "open", whatever filter the tab has, so switching
// filters never changes the label. With five findings of which two are open it reads "Findings 2".
// With none open, has_round() decides between the tick and the bare word.
std::string findings_tab_label(const App& app, const PullView& view) {
    if (!view.findings) return "Findings";
    const pulls::FindingsView& findings = view.findings->read(app);
    std::size_t open = 0;
    // The comparison yields a bool, which adds 1 for an open finding and 0 for any other status.
    for (const store::PrFinding& finding : findings.findings) open += finding.status == "open";
    if (open > 0) return fmt::format("Findings {}", open);
    // A stored round with nothing left open is done.
    return findings.has_round() ? std::string("Findings \u2713") : std::string("Findings");
}

namespace {

// Maps a severity to the colour used for its text and, through finding_pill, for its tint. The
// match is on the exact lowercase word; "nit" and any unknown severity fall through to the muted
// colour.
QColor severity_color(const App& app, std::string_view severity) {
    if (severity == "critical") return kit::color(app, "danger.background");
    if (severity == "major") return kit::color(app, "warning.background");
    if (severity == "minor") return kit::color(app, "info.background");
    return kit::color(app, "muted.foreground");
}

// Turns a callable on the findings model into a click handler, so that each button here only
// states which model method it calls. The callers pass a handle made with downgrade(), so a
// handler left in an element does not own the model. The handler outlives the build of the card,
// so callables must capture copies such as `label = f.label`, not references to the finding.
template <class F>
gui::ClickHandler on_findings(const FindingsHandle& view, F fn) {
    return [view, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        view.update_if_live(app, [&](pulls::FindingsView& v, Context<pulls::FindingsView>& cx) { fn(v, cx); });
    };
}

// A fully rounded badge in `colour` over a 14 % tint of it.
gui::Element finding_pill(const App&, std::string text, QColor colour) {
    // The alpha is scaled, not replaced, so a theme colour that is already translucent stays in
    // proportion: an alpha of 0.5 gives a fill of 0.07, an opaque one 0.14.
    QColor fill = colour;
    fill.setAlphaF(fill.alphaF() * 0.14f);
    return gui::div().px(gui::rem(0.375)).rounded_full().bg(fill).text_xs().text_color(colour).child(std::move(text));
}

// A small heading over its content.
gui::Element titled_section(const App& app, std::string heading, gui::Element content) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.125))
        .child(gui::div()
                   .text_size(gui::rem(0.75))
                   .font_weight(600)
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(std::move(heading)))
        .child(std::move(content));
}

// The middle of an opened finding: its code as a small diff, the fix in
// words, what its last check said, and the agent's drafted reply to the
// author's answer; nothing when the finding has none of them.
std::optional<gui::Element> finding_details(gui::Window& window, App& app, const FindingsHandle& handle,
                                            const pulls::FindingsView& model, const store::PrFinding& f) {
    // Each block below adds its part only when the finding has it and then sets `shown`. The flag
    // is what lets the function return nothing at the end, so finding_card doesn't append an empty
    // column that would still take padding and a gap.
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element column = gui::div().flex_col().gap(gui::rem(0.625)).pt(gui::rem(0.25));
    bool shown = false;
    // `lines` is declared in the condition so that it lives through the whole block, because the
    // span given to diff_rows only points into it.
    if (const std::vector<std::string> lines = pulls::finding_code_lines(f); !lines.empty()) {
        gui::Element rows = gui::div().flex_col().w_full();
        for (const kit::DiffRow& row : kit::diff_rows(std::span<const std::string>(lines), std::nullopt))
            rows.child(kit::diff_row_element(row, 0, app));
        // The rows sit in a box of their own that scrolls sideways, so a long line of code doesn't
        // widen the card. The label in the id keeps the boxes of different cards apart.
        gui::Element box = gui::div()
                               .id(fmt::format("finding-code-{}", f.label))
                               .w_full()
                               .overflow_x_scroll()
                               .py(gui::rem(0.25))
                               .text_size(gui::rem(0.75))
                               .set(kit::bordered_look(app))
                               .child(std::move(rows));
        shown = true;
        // Without suggested code the rows only show the code as it is, so the heading must not
        // promise a change. Suggested code made of white space counts as none.
        column.child(titled_section(app, base::is_blank(f.suggested_code) ? "The code" : "The change that fixes it",
                                    std::move(box)));
    }
    // The trimmed text is a view into f.suggestion, so it is valid only while the finding is. A
    // suggestion of nothing but white space comes out empty and gets no section.
    if (const std::string_view fix = base::trim_unicode_space(f.suggestion); !fix.empty()) {
        shown = true;
        column.child(titled_section(app, "Fix",
                                    gui::div().text_sm().child(repo_views::markdown_view(
                                        window, fmt::format("finding-fix-text-{}", f.label), fix))));
    }
    if (const std::string_view note = base::trim_unicode_space(f.note); !note.empty()) {
        shown = true;
        column.child(gui::div()
                         .id(fmt::format("finding-note-{}", f.label))
                         .text_size(gui::rem(0.75))
                         .text_color(muted)
                         .whitespace_normal()
                         .child(fmt::format("Last check: {}", note)));
    }
    // An empty claim means no agent answer to show. Only the exact word "agree" is taken as siding
    // with the author; any other claim is worded as the finding still standing.
    if (!f.claim.empty()) {
        const bool agrees = f.claim == "agree";
        shown = true;
        column.child(gui::div()
                         .id(fmt::format("claim-{}", f.label))
                         .flex_col()
                         .gap(gui::rem(0.25))
                         .p(gui::rem(0.5))
                         .rounded(kit::bordered_look(app).radius)
                         .bg(kit::color(app, "secondary.background"))
                         .child(gui::div()
                                    .text_size(gui::rem(0.75))
                                    .font_weight(600)
                                    .whitespace_normal()
                                    .child(agrees ? "The agent thinks the author is right. Drafted reply:"
                                                  : "The agent thinks the finding still stands. Drafted reply:"))
                         .child(gui::div()
                                    .id(fmt::format("claim-reply-{}", f.label))
                                    .text_size(gui::rem(0.875))
                                    .whitespace_normal()
                                    .child(f.draft_reply))
                         .child(gui::div()
                                    .flex_row()
                                    .gap(gui::rem(0.25))
                                    .child(kit::button(window, fmt::format("claim-post-{}", f.label))
                                               .label("Post reply")
                                               .primary()
                                               .xsmall()
                                               .disabled(model.status.has_value())
                                               .on_click(on_findings(handle,
                                                                     [label = f.label, text = f.draft_reply](
                                                                         pulls::FindingsView& v, auto& cx) {
                                                                         // The text posted is the copy taken when this card
                                                                         // was built, so it is the draft the user sees above
                                                                         // the button. Posting is disabled while model.status
                                                                         // is set, that is, while something is running.
                                                                         v.post_drafted_reply(cx, label, text);
                                                                     })))
                                    .child(kit::button(window, fmt::format("claim-edit-{}", f.label))
                                               .label("Edit first")
                                               .ghost()
                                               .xsmall()
                                               .on_click(on_findings(handle, [label = f.label, text = f.draft_reply](
                                                                                 pulls::FindingsView& v, auto& cx) {
                                                   // This hands the same draft over for editing and
                                                   // posts nothing by itself, so unlike "Post reply" it
                                                   // stays enabled while something runs.
                                                   v.edit_drafted_reply(cx, label, text);
                                               })))));
    }
    // No block above added anything, so the column holds no children and is dropped.
    if (!shown) return std::nullopt;
    return column;
}

// The one editor of the findings, at the foot of the card it names, in
// place of the card's buttons.
gui::Element finding_editor(gui::Window& window, App& app, const FindingsHandle& handle,
                            const pulls::FindingsView& model, const PullPage& page, const pulls::Ask& ask) {
    // The kind of ask decides the fields, the extra button and when submitting is allowed. An ask
    // that is neither of these two kinds gets one text area, Cancel and Submit.
    const bool remember = std::holds_alternative<pulls::finding_ask::Remember>(ask);
    const bool edit = std::holds_alternative<pulls::finding_ask::Edit>(ask);
    // A rule or a wording is written to the store only; the rest goes to GitHub.
    const bool on_github = !remember && !edit;
    // The ids in the editor carry no finding label. They stay unique because the model holds at
    // most one ask, and finding_card builds the editor only for the finding that ask names.
    gui::Element editor = gui::div()
                              .id("ask-editor")
                              .flex_col()
                              .gap(gui::rem(0.375))
                              .child(gui::div()
                                         .id("ask-prompt")
                                         .text_xs()
                                         .text_color(kit::color(app, "muted.foreground"))
                                         .whitespace_normal()
                                         .child(pulls::ask_prompt(ask)));
    // Only a change of wording has a title to edit. The typed title and text live in the page's
    // finding_title and finding_reply, not in these elements, so they survive the card being built
    // again.
    if (edit) editor.child(kit::text_field(window, "ask-title", page.finding_title).small());
    editor.child(kit::text_area(window, "ask-text", page.finding_reply).small());
    gui::Element row =
        gui::div()
            .flex_row()
            .justify_end()
            .gap(gui::rem(0.375))
            .child(kit::button(window, "ask-cancel")
                       .label("Cancel")
                       .ghost()
                       .xsmall()
                       .on_click(on_findings(handle, [](pulls::FindingsView& v, auto& cx) { v.close_ask(cx); })));
    // Proposing a rule opens a pull request, so it waits for running work, although saving the
    // same rule with the submit button doesn't have to.
    if (remember)
        row.child(kit::button(window, "ask-propose")
                      .label("Propose to the repository")
                      .ghost()
                      .xsmall()
                      .tooltip(ui::wrap_tip_text(
                          "Opens a pull request adding it to .quillmarch/review.md, for everyone's reviews"))
                      .disabled(model.status.has_value())
                      .on_click(on_findings(handle, [](pulls::FindingsView& v, auto& cx) { v.propose_rule(cx); })));
    // Submitting is blocked only when something runs and the ask goes to GitHub. With a status
    // set, a Remember or an Edit gives `true && false` and stays enabled, while any other ask
    // gives `true && true` and is disabled.
    row.child(kit::button(window, "ask-submit")
                  .label(pulls::ask_submit_label(ask))
                  .primary()
                  .xsmall()
                  .disabled(model.status.has_value() && on_github)
                  .on_click(on_findings(handle, [](pulls::FindingsView& v, auto& cx) { v.submit_ask(cx); })));
    return editor.child(std::move(row));
}

// What the user can do with a finding. Judging it fixed or won't-fix and
// replying on GitHub are in its "more" menu.
gui::Element finding_buttons(gui::Window& window, App& app, const FindingsHandle& handle,
                             const pulls::FindingsView& model, const store::PrFinding& f) {
    // Two facts choose the buttons: whether the finding is open, and whether the model has a
    // round. For example, a "not_problem" finding in a model with a round gets "Reopen" and
    // "Remember why"; without a round it gets neither, and at most the "more" menu is left.
    const bool open = f.status == "open";
    const bool own = model.has_round();
    gui::Element buttons = gui::div().flex_row().flex_wrap().gap(gui::rem(0.25));
    if (open) {
        buttons.child(kit::button(window, fmt::format("finding-not_problem-{}", f.label))
                          .label("Not a problem")
                          .ghost()
                          .xsmall()
                          .tooltip(ui::wrap_tip_text(
                              "It is wrong, or does not matter here. Say why, and later reviews can be told."))
                          .disabled(model.status.has_value())
                          .on_click(on_findings(handle, [label = f.label](pulls::FindingsView& v, auto& cx) {
                              // The click doesn't close the finding; it opens the editor for a
                              // note first, with "not_problem" as the status the note is for.
                              v.open_note(cx, label, std::string("not_problem"));
                          })));
        buttons.child(kit::button(window, fmt::format("finding-fix-{}", f.label))
                          .label("Fix in a task")
                          .icon("icons/git-branch.svg")
                          .ghost()
                          .xsmall()
                          .on_click(on_findings(handle, [label = f.label](pulls::FindingsView& v, auto& cx) {
                              // The list with one label limits the task to this finding. The
                              // button above the list calls the same method without labels to take
                              // the open findings together.
                              v.fix_in_task(cx, {label});
                          })));
    }
    // Offered when the status came from the author and no claim has been drafted yet. Once there
    // is a claim, finding_details shows the verdict and its draft, so the button goes away. This
    // doesn't depend on `open`, so it can stand beside "Fix in a task" or beside "Reopen".
    if (own && f.status_source == "author" && f.claim.empty())
        buttons.child(
            kit::button(window, fmt::format("finding-claim-{}", f.label))
                .label("Is the author right?")
                .icon("icons/sparkles.svg")
                .ghost()
                .xsmall()
                .tooltip(ui::wrap_tip_text("An agent reads the code again and drafts a reply for you to post"))
                .on_click(on_findings(
                    handle, [label = f.label](pulls::FindingsView& v, auto& cx) { v.check_claim(cx, label); })));
    if (own && !open)
        buttons.child(kit::button(window, fmt::format("finding-reopen-{}", f.label))
                          .label("Reopen")
                          .ghost()
                          .xsmall()
                          .on_click(on_findings(handle, [label = f.label](pulls::FindingsView& v, auto& cx) {
                              // Reopening is a judgement like any other, with "open" as the new
                              // status. It needs no note, so it goes straight to the model without
                              // the editor.
                              v.judge(cx, label, "open");
                          })));
    // Only this status has a reason that later reviews could use. The click opens the editor with
    // a Remember ask, where the user can save the rule or propose it to the repository.
    if (own && f.status == "not_problem")
        buttons.child(
            kit::button(window, fmt::format("finding-remember-{}", f.label))
                .label("Remember why")
                .ghost()
                .xsmall()
                .tooltip(ui::wrap_tip_text("Later reviews of this repository are told, so they don't raise it again"))
                .on_click(on_findings(
                    handle, [label = f.label](pulls::FindingsView& v, auto& cx) { v.open_remember(cx, label); })));
    const std::string more_id = fmt::format("finding-more-{}", f.label);
    // The state is worked out once and decides both whether there is a menu and what is in it.
    // With neither judging nor opening an issue possible the button is left out, so the user never
    // opens an empty menu.
    if (FindingMenuState state = finding_menu_state(model, f, handle); state.can_judge || state.can_open_issue)
        buttons.child(kit::dropdown_menu(
            more_id,
            kit::icon_button(window, more_id, "icons/ellipsis.svg").xsmall().build().label("More for this finding"),
            [state = std::move(state)](kit::PopupMenu menu, gui::Window&, auto&) {
                // The builder owns its state by move, since it may run long after this function
                // has returned and `f` must not be touched then.
                return finding_menu(state, std::move(menu));
            },
            window, app));
    return buttons;
}

// Builds one card from the top down: the clickable head, the row with place, risk and status, and,
// only when expanded, the explanation, the details and a foot. The foot is either the editor or
// the buttons, never both. Everything is derived anew from the model, so the card keeps no state
// of its own.
gui::Element finding_card(gui::Window& window, App& app, const FindingsHandle& handle, const pulls::FindingsView& model,
                          const PullPage& page, const store::PrFinding& f) {
    // Numbers the explanation's sections so that each markdown view gets its own id: two sections
    // of a finding labelled "A" become "finding-body-A-0" and "finding-body-A-1".
    std::size_t card_sections = 0;
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor tint = severity_color(app, f.severity);
    const bool open = f.status == "open";
    gui::Element buttons = finding_buttons(window, app, handle, model, f);
    const bool expanded = model.is_expanded(f);
    // A finding that is no longer open loses its severity colour in the pill, so open ones stand
    // out when the filter shows both.
    const QColor shade = open ? tint : muted;
    // The user's own review wins over a shared one. The fallback of 1 also keeps the "new" badge
    // off, since that needs a round above 1.
    const std::uint32_t round = model.review ? model.review->round : model.shared ? model.shared->round : 1;
    gui::Element top = gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.375))
                           .child(finding_pill(app, base::upper_first(f.severity), shade))
                           .child(gui::div().text_xs().text_color(muted).child(f.label));
    // Adds a badge to the top row when the condition holds. The text argument is evaluated either
    // way, so it must be valid even when `when` is false.
    auto badge = [&](bool when, std::string text, const char* colour) {
        if (when) top.child(finding_pill(app, std::move(text), kit::color(app, colour)));
    };
    // In the first round every finding would be new, so the badge starts with the second. In round
    // 3 a finding first seen in round 3 gets it, and one first seen in round 2 doesn't.
    badge(open && round > 1 && round == f.first_round, "new", "info.background");
    badge(f.found_late, "missed earlier", "muted.foreground");
    // The agents are kept in one string joined by ", ", so the separator being there means more
    // than one name. A single agent's name must therefore not contain it.
    badge(f.agents.find(", ") != std::string::npos, "both agents", "success.background");
    badge(!f.verified, "code not found", "warning.background");
    // Applies only to the user's own review, and to open findings that have no comment kind
    // recorded. The last condition keeps the badge from appearing on every card while sent() is
    // still false.
    badge(open && model.review && !f.comment_kind && model.sent(), "not sent", "muted.foreground");
    badge(open && f.status_source == "author", "author replied", "info.background");
    // The number is read before badge() is entered, so a plain `if` has to guard it; passing the
    // test as `when` would still dereference an empty optional.
    if (f.issue_number) badge(true, fmt::format("issue #{}", *f.issue_number), "info.background");
    // The empty growing element takes up the free width and so pushes the fold arrow to the right
    // edge.
    top.child(gui::div().flex_1())
        .child(gui::svg(expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                   .size(gui::rem(0.875))
                   .text_color(muted));
    // Only the head folds the card. The file link and the buttons are placed outside it, so
    // clicking them doesn't fold the card as well. The handler also passes on whether the finding
    // was open when the card was built.
    gui::Element head =
        gui::div()
            .id(fmt::format("finding-head-{}", f.label))
            .flex_col()
            .gap(gui::rem(0.25))
            .cursor_pointer()
            .on_click(on_findings(
                handle, [label = f.label, open](pulls::FindingsView& v, auto& cx) { v.toggle_fold(cx, label, open); }))
            .child(std::move(top))
            .child(gui::div()
                       .id(fmt::format("finding-title-{}", f.label))
                       .text_sm()
                       .font_medium()
                       .whitespace_normal()
                       .when(!open, [&](gui::Element& e) { e.text_color(muted); })
                       .child(f.title));
    // The head is a plain element made clickable, so it has to be given a role and a name for
    // assistive technology. The name joins label, severity and title, as the badges and the title
    // are separate elements.
    head.role(gui::AccessRole::Button).label(fmt::format("{} {}: {}", f.label, f.severity, f.title));
    gui::Element details = gui::div().flex_row().flex_wrap().gap(gui::rem(0.5)).text_xs().text_color(muted);
    if (!f.path.empty())
        details.child(gui::div()
                          .id(fmt::format("finding-place-{}", f.label))
                          .text_color(kit::color(app, "link"))
                          .cursor_pointer()
                          .on_click(on_findings(handle,
                                                [path = f.path, line = f.line](pulls::FindingsView& v, auto& cx) {
                                                    v.show_in_files(cx, path, line);
                                                }))
                          .child(f.line ? fmt::format("{}:{}", f.path, *f.line) : f.path)
                          .role(gui::AccessRole::Link)
                          .label(fmt::format("Show {} in the files", f.label)));
    if (const std::string risk = review::impact_likelihood_label(f.impact, f.likelihood); !risk.empty())
        details.child(gui::div().child(risk));
    // The status is spelled out only once the finding is closed; for an open one the coloured pill
    // already says it.
    if (!open) details.child(gui::div().id(fmt::format("finding-status-{}", f.label)).child(pulls::status_text(f)));
    gui::Element card = gui::div()
                            .id(fmt::format("finding-{}", f.label))
                            .flex_col()
                            .w_full()
                            .gap(gui::rem(0.375))
                            .p(gui::rem(0.75))
                            .set(kit::bordered_look(app))
                            .when(model.current == f.label,
                                  [&](gui::Element& e) {
                                      // Marks the model's current finding with a border in the
                                      // primary colour at 60 % of its own alpha. It comes after
                                      // the common bordered look so that it replaces that look's
                                      // border colour.
                                      QColor ring = kit::color(app, "primary.background");
                                      ring.setAlphaF(ring.alphaF() * 0.6f);
                                      e.border_color(ring);
                                  })
                            .child(std::move(head))
                            .child(std::move(details));
    // A folded card ends here, before any markdown or diff is built for it.
    if (!expanded) return card;
    // Sections split ahead of time are looked up by label. A finding not in the map has its body
    // split here instead, so its text still shows, at the cost of doing that work each time the
    // card is built.
    const auto texts = model.prepared.find(f.label);
    const std::vector<review::ExplanationSection> sections =
        texts != model.prepared.end() ? texts->second.sections : review::explanation_sections(f.body);
    for (const review::ExplanationSection& section : sections) {
        if (section.heading) card.child(gui::div().text_xs().font_medium().text_color(muted).child(*section.heading));
        card.child(gui::div().text_sm().child(repo_views::markdown_view(
            window, fmt::format("finding-body-{}-{}", f.label, card_sections++), section.text)));
    }
    // This `details` is a new variable that hides the row of the same name above, which has
    // already been moved into the card and must not be used again.
    if (std::optional<gui::Element> details = finding_details(window, app, handle, model, f))
        card.child(std::move(*details));
    // Returning here is what puts the editor in place of the buttons. The label comparison keeps
    // it to one card, even though the model has a single ask for the whole list.
    if (model.ask && pulls::ask_label(*model.ask) == f.label)
        return card.child(finding_editor(window, app, handle, model, page, *model.ask));
    return card.child(std::move(buttons));
}

// One row of the findings list: the visible finding at `row`, or nothing
// when the list changed under a row still being laid out.
gui::Element finding_row(gui::Window& window, App& app, const Entity<PullPage>& page_entity, std::size_t row) {
    // The list calls this whenever it lays out a row, so the page and the model are read afresh
    // each time instead of being captured. `row` counts visible findings, not all of them: with
    // the Open filter, row 0 is the first open finding, wherever it stands in model.findings.
    const PullPage& page = page_entity.read(app);
    const PullView& view = page.model.read(app);
    if (!view.findings) return gui::div();
    const pulls::FindingsView& model = view.findings->read(app);
    const std::vector<const store::PrFinding*> shown = model.visible();
    if (row >= shown.size()) return gui::div();
    return finding_card(window, app, view.findings->downgrade(), model, page, *shown[row]);
}

}  // namespace

namespace {

// The button is shared by the filter row and by the tab without a review. The state is captured by
// copy because the menu is built later, when `more` may be gone.
gui::Element findings_more_button(gui::Window& window, App& app, const FindingsMoreState& more) {
    return kit::dropdown_menu(
        "findings-more",
        kit::icon_button(window, "findings-more", "icons/ellipsis.svg")
            .xsmall()
            .tooltip("Second opinion, double-check, replies, copy, stats")
            .build()
            .label("More for these findings"),
        [more](kit::PopupMenu menu, gui::Window&, auto&) { return findings_more_menu(more, std::move(menu)); }, window,
        app, kit::Anchor::TopRight);
}

// The verdict and the count of each open severity, the summary and the
// round's line.
gui::Element findings_header(App& app, const pulls::FindingsView& model) {
    // Needs a review or a shared round: with no review, `shared` is dereferenced without a test.
    // findings_tab returns before calling this when both are missing.
    const std::string verdict = model.review ? model.review->verdict : model.shared->verdict;
    gui::Element pills = gui::div().id("findings-pills").flex_row().flex_wrap().gap(gui::rem(0.375));
    // Only two verdicts have wording of their own; any other value, an empty one included, is
    // shown as "Comments".
    pills.child(verdict == "request_changes" ? finding_pill(app, "Changes needed", kit::color(app, "danger.background"))
                : verdict == "approve"       ? finding_pill(app, "Looks good", kit::color(app, "success.background"))
                                             : finding_pill(app, "Comments", kit::color(app, "info.background")));
    // The order of this list is the order of the pills, worst first. Severities without open
    // findings are skipped, so two open majors and one open nit give "2 major" and "1 nit". A
    // severity outside the list gets no pill.
    for (const char* severity : {"critical", "major", "minor", "nit"}) {
        const auto count = std::count_if(model.findings.begin(), model.findings.end(), [&](const store::PrFinding& f) {
            return f.status == "open" && f.severity == severity;
        });
        if (count > 0)
            pills.child(finding_pill(app, fmt::format("{} {}", count, severity), severity_color(app, severity)));
    }
    // Fixed findings are counted over all severities together. Findings closed for another reason
    // get no pill here; they are part of the "Done" count in the filters.
    const auto fixed = std::count_if(model.findings.begin(), model.findings.end(),
                                     [](const store::PrFinding& f) { return f.status == "fixed"; });
    if (fixed > 0)
        pills.child(finding_pill(app, fmt::format("{} fixed", fixed), kit::color(app, "success.background")));
    const std::string& summary = model.review ? model.review->summary : model.shared->summary;
    gui::Element header = gui::div()
                              .id("findings-header")
                              .flex_col()
                              .gap(gui::rem(0.375))
                              .px(gui::rem(0.75))
                              .pt(gui::rem(0.5))
                              .child(std::move(pills));
    // The trim only decides whether there is anything to show, so a summary of white space leaves
    // no empty line; the text itself is shown as stored.
    if (!base::trim_unicode_space(summary).empty())
        header.child(gui::div().id("findings-summary").text_sm().whitespace_normal().child(summary));
    header.child(gui::div()
                     .id("findings-round")
                     .text_xs()
                     .truncate()
                     .text_color(kit::color(app, "muted.foreground"))
                     .child(model.header_line()));
    return header;
}

// The filters, what runs, and the ways on: fixing in a task, checking
// the fixes, the More menu.
gui::Element findings_filters(gui::Window& window, App& app, const pulls::FindingsView& model,
                              const FindingsHandle& handle, const FindingsMoreState& more) {
    // Everything not open counts as decided, so the two numbers add up to the total: seven
    // findings with three open give "Open 3", "Done 4" and "All 7".
    const std::size_t open = model.open_count();
    const std::size_t decided = model.findings.size() - open;
    // The helper itself borrows the locals around it, which is fine as it is called only while
    // this row is built. The click handler inside it lives longer and therefore captures `value`
    // by copy.
    auto pill = [&](std::string id, std::string label, pulls::FindingsFilter value) {
        return kit::button(window, std::move(id))
            .label(std::move(label))
            .ghost()
            .xsmall()
            .selected(model.filter == value)
            .on_click(on_findings(handle, [value](pulls::FindingsView& v, auto& cx) { v.set_filter(cx, value); }));
    };
    return gui::div()
        .id("findings-filters")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25))
        .px(gui::rem(0.75))
        .py(gui::rem(0.375))
        .when(decided > 0,
              [&](gui::Element& e) {
                  // The filters are left out until a finding is decided, because before that Open
                  // and All would list the same cards and Done would be empty.
                  e.child(pill("findings-filter-Open", fmt::format("Open {}", open), pulls::FindingsFilter::Open))
                      .child(pill("findings-filter-Done", fmt::format("Done {}", decided), pulls::FindingsFilter::Done))
                      .child(pill("findings-filter-All", fmt::format("All {}", model.findings.size()),
                                  pulls::FindingsFilter::All));
              })
        .when(model.status.has_value(),
              [&](gui::Element& e) {
                  // Shows what is running, with an ellipsis added to the model's status. The
                  // surrounding condition is what makes it valid to dereference the status.
                  e.child(gui::div()
                              .id("findings-busy")
                              .text_xs()
                              .text_color(kit::color(app, "muted.foreground"))
                              .child(*model.status + "\u2026"));
              })
        .child(gui::div().flex_1())
        .when(open > 0 && model.pull.has_value(),
              [&](gui::Element& e) {
                  // Needs an open finding and the pull request's data in the model. The label
                  // follows the count: "Fix it in a task" for one, "Fix 3 in a task" for three.
                  e.child(
                      kit::button(window, "findings-fix-all")
                          .label(open == 1 ? std::string("Fix it in a task") : fmt::format("Fix {} in a task", open))
                          .icon("icons/git-branch.svg")
                          .xsmall()
                          .tooltip(ui::wrap_tip_text("A task on the pull request's branch, its chat given the "
                                                     "open findings"))
                          .on_click(on_findings(handle, [](pulls::FindingsView& v, auto& cx) { v.fix_in_task(cx); })));
              })
        .when(more.author_pushed,
              [&](gui::Element& e) {
                  // Appears only when `more` says the author has pushed. It asks for another
                  // review of kind "followup" and leaves the statuses alone by itself.
                  e.child(kit::button(window, "findings-check-fixes")
                              .label("Check the fixes")
                              .icon("icons/refresh-cw.svg")
                              .xsmall()
                              .tooltip(ui::wrap_tip_text(
                                  "The author pushed since this review. A new round on the latest commit says "
                                  "which findings still stand, and looks at what changed."))
                              .on_click(on_findings(
                                  handle, [](pulls::FindingsView& v, auto& cx) { v.ask_review(cx, "followup"); })));
              })
        .child(findings_more_button(window, app, more));
}

// Turns figures already computed for the repository into lines of text. The only arithmetic done
// here is the percentage; the mean number of rounds is just rounded to one decimal.
gui::Element review_stats_panel(App& app, const pulls::FindingsView& model, const review::ReviewStatistics& st) {
    gui::Element panel =
        gui::div()
            .id("findings-stats-panel")
            .flex_col()
            .gap(gui::rem(0.125))
            .mx(gui::rem(0.75))
            .mb(gui::rem(0.5))
            .p(gui::rem(0.5))
            .rounded(kit::bordered_look(app).radius)
            .bg(kit::color(app, "secondary.background"))
            .text_xs()
            .whitespace_normal()
            .child(gui::div().font_semibold().child(fmt::format("Reviews of {}", model.pull_ref.repo)))
            .child(fmt::format("{} pull request{} \u00b7 {} findings \u00b7 {:.1f} rounds each", st.pull_requests,
                               st.pull_requests == 1 ? "" : "s", st.findings, st.mean_rounds))
            .child(fmt::format("{} fixed \u00b7 {} not a problem \u00b7 {} won't fix \u00b7 {} "
                               "open \u00b7 {} missed by an earlier round",
                               st.fixed, st.not_problem, st.wont_fix, st.open, st.found_late));
    // Open findings are left out of the base, and the test avoids dividing by zero. Multiplying
    // before dividing matters, as whole-number division would otherwise give 0 for nearly every
    // share. The result is cut, not rounded: 5 fixed, 2 not a problem and 1 won't fix give 200 / 8
    // = 25, while 2 out of 3 give 66.
    if (const std::uint64_t judged = st.fixed + st.not_problem + st.wont_fix; judged > 0)
        panel.child(fmt::format("{}% of decided findings were not a problem", st.not_problem * 100 / judged));
    for (const auto& [agent, figures] : st.by_agent)
        panel.child(fmt::format("{}: {} findings, {} not a problem", agent, figures.findings, figures.not_problem));
    return panel;
}

// Lists the remembered rules, each with a button to drop it. The heading is always added, so
// findings_tab calls this only when there is at least one rule.
gui::Element remembered_rules_list(gui::Window& window, App& app, const pulls::FindingsView& model,
                                   const FindingsHandle& handle) {
    gui::Element rules = gui::div()
                             .id("findings-rules-list")
                             .flex_col()
                             .gap(gui::rem(0.25))
                             .mx(gui::rem(0.75))
                             .mb(gui::rem(0.5))
                             .p(gui::rem(0.5))
                             .set(kit::bordered_look(app))
                             .text_xs()
                             .child(gui::div().font_medium().child("Later reviews of this repository are told"));
    const std::vector<std::string>& remembered = model.remembered_rules();
    // A rule has no id of its own, so both the element ids and forget_rule use its position. The
    // index is captured when the row is built and so refers to the list as shown then; whatever
    // changes the rules has to lead to a redraw before the next click.
    for (std::size_t i = 0; i < remembered.size(); ++i)
        rules.child(gui::div()
                        .id(fmt::format("rule-{}", i))
                        .flex_row()
                        .items_center()
                        .gap(gui::rem(0.5))
                        .child(gui::div().flex_1().min_w(gui::px(0)).whitespace_normal().child(remembered[i]))
                        .child(kit::button(window, fmt::format("forget-rule-{}", i))
                                   .label("Forget")
                                   .ghost()
                                   .xsmall()
                                   .on_click(on_findings(
                                       handle, [i](pulls::FindingsView& v, auto& cx) { v.forget_rule(cx, i); }))));
    return rules;
}

// Takes the tab's container over, fills it and hands it back, so findings_tab can return the
// result directly. The More button is kept, as it is the only control of the filter row that makes
// sense without findings.
gui::Element no_review_yet(gui::Window& window, App& app, gui::Element tab, const FindingsMoreState& more) {
    return tab
        .child(gui::div()
                   .flex_row()
                   .justify_end()
                   .px(gui::rem(0.75))
                   .py(gui::rem(0.375))
                   .child(findings_more_button(window, app, more)))
        .child(gui::div()
                   .id("findings-none")
                   .flex_col()
                   .gap(gui::rem(0.5))
                   .px(gui::rem(0.75))
                   .text_sm()
                   .whitespace_normal()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child("No agent has reviewed this pull request yet.")
                   .child("Review with agent (above) reads the change against the whole codebase. What it finds "
                          "is listed here, each with what happens, why it matters, an example and a fix. Nothing "
                          "is sent to GitHub until you finish the review."));
}

// Called only when no finding is visible, and the order of the tests matters. Another filter may
// just have no match, so it gets a neutral text. Under Open, existing findings mean all are
// closed, and none at all means the review raised nothing. The advice to finish the review is
// given only for the user's own review, not for a shared one.
const char* nothing_shown_text(const pulls::FindingsView& model) {
    if (model.filter != pulls::FindingsFilter::Open) return "Nothing here.";
    if (!model.findings.empty()) return "Nothing open: every finding is dealt with.";
    if (model.review)
        return "The agent found nothing worth raising. Finish review (above) posts that on "
               "the pull request, so the author knows it was reviewed.";
    return "The agent found nothing worth raising.";
}

}  // namespace

// Puts the tab together and returns early at each stage where there is nothing more to show: no
// findings model, no review, no visible card. Header and filters are added before the last of
// these, so the user can still switch to another filter when the current one is empty.
gui::Element findings_tab(gui::Window& window, App& app, const PullView& view, const Entity<PullPage>& page_entity) {
    const PullPage& page = page_entity.read(app);
    gui::Element tab = gui::div().id("pull-findings").flex_col().flex_1().min_h(gui::px(0));
    if (!view.findings) return tab;
    const pulls::FindingsView& model = view.findings->read(app);
    // Everything clickable below gets this downgraded handle instead of the entity, so the
    // elements don't own the model.
    const FindingsHandle handle = view.findings->downgrade();
    // Worked out once, so that the "Check the fixes" button and the More menu of one drawing agree
    // with each other.
    const FindingsMoreState more = findings_more_state(*view.findings, app);
    // A shared round is enough to go on. This test also guards findings_header, which reads one of
    // the two without checking.
    if (!model.review && !model.shared) return no_review_yet(window, app, std::move(tab), more);
    tab.child(findings_header(app, model));
    tab.child(findings_filters(window, app, model, handle, more));
    if (model.stats) tab.child(review_stats_panel(app, model, *model.stats));
    // The panel needs both the user's wish to see the rules and a rule to show; forgetting the
    // last one removes the panel although show_rules may still be set.
    if (model.show_rules && !model.remembered_rules().empty())
        tab.child(remembered_rules_list(window, app, model, handle));
    if (model.visible().empty())
        return tab.child(gui::div()
                             .id("findings-empty")
                             .px(gui::rem(0.75))
                             .text_sm()
                             .text_color(kit::color(app, "muted.foreground"))
                             .whitespace_normal()
                             .child(nothing_shown_text(model)));
    // Only the cards in view are built, so a long review draws as fast as a short one.
    return tab.child(
        gui::list(
            page.finding_rows,
            [self = page_entity](std::size_t row, gui::Window& w, App& a) {
                // The callback holds the page entity and not the model or the findings, so a row
                // laid out later sees the current data. The space between cards is padding on each
                // row and thereby part of the height the list measures.
                return gui::div().w_full().px(gui::rem(0.75)).pb(gui::rem(0.5)).child(finding_row(w, a, self, row));
            })
            .id("findings-list")
            .flex_1()
            .min_h(gui::px(0)));
}

}  // namespace pull_views::page
