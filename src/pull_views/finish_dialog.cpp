/*
 * Draws the dialog that ends a pull request review and turns clicks and typing into calls on the
 * FinishView. Each render reads the model afresh and builds the whole column from it; the controls
 * change the model through a weak handle, and the observation set up in create asks for the next
 * drawing. The note's text goes from the input to the model on each change, so sending needs no
 * text passed along. Opening runs in a fixed order: make the view, open the dialog, then store its
 * id, because the paths here that close the dialog do nothing while the id is unset.
 */
#include "pull_views/finish_dialog.h"

#include <fmt/format.h>

#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "ui/tip.h"

namespace pull_views {

using pulls::FinishView;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

using Handle = WeakEntity<FinishView>;

// Wraps a change to the model as a click handler. The handler owns a weak handle, so a button left
// on the screen does not keep the model alive, and a click after the model has gone changes
// nothing.
template <class F>
gui::ClickHandler on_finish(const Handle& view, F fn) {
    // The lambda is not mutable, so the stored fn is const when it runs: a callable passed in must
    // not need to change its own captures.
    return [view, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        view.update_if_live(app, [&](FinishView& v, Context<FinishView>& cx) { fn(v, cx); });
    };
}

// Gives the full-strength colour for a severity. finding_row uses it as it is for the text and
// thinned out for the pill behind it. A word not listed here, "nit" among them, falls through to
// the muted colour, so an unknown severity still draws.
QColor severity_tint(const App& app, std::string_view severity) {
    if (severity == "critical") return kit::color(app, "danger.background");
    if (severity == "major") return kit::color(app, "warning.background");
    if (severity == "minor") return kit::color(app, "info.background");
    return kit::color(app, "muted.foreground");
}

gui::Element caption(const App& app, std::string text) {
    return gui::div().text_xs().font_medium().text_color(kit::color(app, "muted.foreground")).child(std::move(text));
}

}  // namespace

const std::vector<VerdictChoice>& verdict_choices() {
    // Built once and kept for the program's life, so callers may hold the reference. The order is
    // the order of the buttons, and each key ends up in a button's id, as in "finish-approve".
    static const std::vector<VerdictChoice> choices = {
        {"comment", "Comment", github::ReviewEvent::Comment, "Say what you found without deciding."},
        {"approve", "Approve", github::ReviewEvent::Approve, "It can be merged as far as you are concerned."},
        {"request", "Request changes", github::ReviewEvent::RequestChanges,
         "Something has to change before it is merged."},
    };
    return choices;
}

kit::PopupMenu finish_least_menu(Handle view, kit::PopupMenu menu) {
    menu.id("menu:finish-least");
    // Each pair is what the menu shows and the word the model is given. The words are the
    // severities themselves, so a change here has to match the spelling used in the findings; the
    // labels can change freely.
    const std::pair<const char*, const char*> items[] = {{"All, nits too", "nit"},
                                                         {"Minor and above", "minor"},
                                                         {"Major and above", "major"},
                                                         {"Critical only", "critical"}};
    for (const auto& [label, word] : items)
        menu.item({.label = label, .on_click = [view, word = std::string(word)](gui::Window&, App& app) {
                       view.update_if_live(app, [&](FinishView& v, auto& cx) { v.set_least(cx, word); });
                   }});
    return menu;
}

Entity<FinishDialog> FinishDialog::create(App& app, Entity<FinishView> finish) {
    // Builds the view around a strong reference to the model, while the input's handler gets a
    // weak one. The view therefore keeps the model alive, and the input it owns does not add a
    // second hold on it.
    return app.new_entity<FinishDialog>([&](Context<FinishDialog>& cx) {
        FinishDialog dialog{
            .finish = finish,
            .message = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                       .placeholder = "Say something to the author (optional, Markdown)",
                                       .rows = {3, 10},
                                       .enter = gui::EnterKey::Submits,
                                       .keeping = gui::kept_under("review.finish.unsent.{pull request}")}),
            .finish_observation = {}};
        // The input starts from the message the model already holds; after this, text flows from
        // the input to the model and is not set back from it here.
        dialog.message.model().set_text(finish.read(app).message);
        dialog.message.on_event(
            [weak = finish.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                if (event == gui::TextInputEvent::Changed) {
                    // Copied over at each change rather than at sending: send takes no text, so
                    // the model's message has to be current by the time Enter or the button calls
                    // it.
                    weak.update_if_live(a, [&](FinishView& v, auto& fcx) { v.set_message(fcx, text); });
                } else if (event == gui::TextInputEvent::Submitted) {
                    // Enter in the note takes the same path as the send button. The dialog is not
                    // closed here; that waits for the model's event, so a send that fails can
                    // still show its error.
                    weak.update_if_live(a, [](FinishView& v, auto& fcx) { v.send(fcx); });
                }
            });
        // Whatever the model reports as changed redraws the whole dialog. The subscription is
        // stored in the view so that it lasts as long as the view does.
        dialog.finish_observation = cx.observe(finish, [](FinishDialog&, Context<FinishDialog>& dcx) { dcx.notify(); });
        dialog.finish_events = cx.template subscribe<pulls::FinishEvent>(
            finish, [](FinishDialog& self, const pulls::FinishEvent& event, Context<FinishDialog>&) {
                // A change to the drafts leaves the dialog open, while any other alternative of
                // the event closes it. A new alternative added to FinishEvent would close the
                // dialog too, unless it is excluded here.
                if (std::holds_alternative<pulls::finish_event::DraftsChanged>(event) || !self.dialog) return;
                // The event brings no window with it, so the one noted by the last render is used.
                // Before a first drawing there may be none, and then nothing is closed.
                if (gui::Window* window = self.drawn.window()) window->close_dialog(*self.dialog);
            });
        return dialog;
    });
}

namespace {

gui::Element verdict_buttons(const FinishView& model, const Handle& handle, gui::Window& window) {
    gui::Element verdicts = gui::div().id("finish-verdicts").flex_row().gap(gui::rem(0.25));
    for (const VerdictChoice& choice : verdict_choices()) {
        // The key makes the id, which stays the same between drawings whichever verdict is chosen.
        kit::Button b = kit::button(window, fmt::format("finish-{}", choice.key)).label(choice.label).small();
        b.tooltip(ui::wrap_tip_text(choice.tip));
        if (choice.verdict == github::ReviewEvent::Approve) b.icon("icons/check.svg");
        // The model's event decides which button is filled in, so exactly the choice that will be
        // sent stands out; a click changes the model and the next drawing moves the highlight.
        if (choice.verdict == model.event) {
            b.primary();
        } else {
            b.outline();
        }
        verdicts.child(std::move(b).on_click(
            on_finish(handle, [v = choice.verdict](FinishView& f, auto& fcx) { f.set_event(fcx, v); })));
    }
    return verdicts;
}

// Said when an approval goes while the agent's serious findings are open.
std::optional<gui::Element> approve_warning(const FinishView& model, const App& app) {
    // Counts findings whether ticked or not: 2 major, 1 critical and 4 minor give 3. Unticking one
    // keeps it from being sent but does not make the problem go away, so the warning stays. It
    // informs only and does not hold back the send button.
    std::size_t serious = 0;
    for (const store::PrFinding& f : model.findings)
        serious += (f.severity == "major" || f.severity == "critical") ? 1 : 0;
    if (model.event != github::ReviewEvent::Approve || serious == 0) return std::nullopt;
    QColor wash = kit::color(app, "warning.background");
    // Scales the theme's own alpha instead of replacing it, so a colour that is already half
    // transparent goes from 0.5 to 0.05 and keeps its proportion.
    wash.setAlphaF(wash.alphaF() * 0.1f);
    return gui::div()
        .id("finish-approve-warning")
        .rounded(kit::bordered_look(app).radius)
        .py(gui::rem(0.25))
        .px(gui::rem(0.5))
        .bg(wash)
        .text_sm()
        .whitespace_normal()
        .child(serious == 1
                   ? std::string("The agent found 1 critical or major problem that is still open.")
                   : fmt::format("The agent found {} critical or major problems that are still open.", serious));
}

gui::Element draft_list(const FinishView& model, const Handle& handle, gui::Window& window, const App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element rows = gui::div().id("finish-drafts").flex_col().gap(gui::rem(0.25));
    // The index serves both as the button's id and as what drop_draft is given, so it holds only
    // for the list as drawn. After draft 0 of three is dropped, the former draft 1 is draft 0:
    // whatever changes the drafts has to notify, so that the rows are drawn again with new
    // indexes.
    for (std::size_t i = 0; i < model.drafts.size(); ++i) {
        const pulls::Draft& draft = model.drafts[i];
        rows.child(
            gui::div()
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5))
                .text_sm()
                .child(gui::div()
                           .flex_none()
                           .max_w(gui::rem(14))
                           .truncate()
                           .text_color(muted)
                           .child(draft.path + ":" + pulls::draft_lines_label(draft)))
                .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(pulls::draft_first_line(draft.body)))
                .child(kit::icon_button(window, fmt::format("finish-drop-draft-{}", i), "icons/close.svg")
                           .xsmall()
                           .tooltip("Delete this comment")
                           .on_click(on_finish(handle, [i](FinishView& v, auto& fcx) { v.drop_draft(fcx, i); }))
                           .build()
                           .label("Do not send this comment")));
    }
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.25))
        .child(caption(app, model.drafts.size() == 1 ? std::string("Your comment")
                                                     : fmt::format("Your {} comments", model.drafts.size())))
        .child(std::move(rows));
}

gui::Element finding_row(const FinishView& model, const store::PrFinding& f, const Handle& handle, gui::Window& window,
                         const App& app) {
    // A finding is known by its label, in the ticked set as well as in the checkbox's id. Labels
    // must therefore differ within a review; two alike would be ticked and unticked together.
    const bool on = model.ticked.contains(f.label);
    const QColor tint = severity_tint(app, f.severity);
    QColor pill = tint;
    // Thins the tint for the pill only; the text on it keeps the full colour so that it stays
    // readable.
    pill.setAlphaF(pill.alphaF() * 0.14f);
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .text_sm()
        .child(kit::checkbox(window, "finish-pick-" + f.label)
                   .checked(on)
                   .on_change([handle, label = f.label](bool now, gui::Window&, App& a) {
                       // Passes on the state the box now has rather than asking for a flip, so the
                       // same report arriving twice leaves the same result. The label is copied
                       // into the handler because the finding belongs to the model and may be gone
                       // by the time of the click.
                       handle.update_if_live(a, [&](FinishView& v, auto& fcx) { v.toggle_finding(fcx, label, now); });
                   })
                   .build())
        .child(gui::div()
                   .text_xs()
                   .flex_none()
                   .px(gui::rem(0.375))
                   .rounded_full()
                   .bg(pill)
                   .text_color(tint)
                   .child(f.severity))
        .child(gui::div()
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .when(!on, [&](gui::Element& e) { e.text_color(kit::color(app, "muted.foreground")); })
                   .child(f.title));
}

gui::Element finding_list(const FinishView& model, const Handle& handle, gui::Window& window, App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    // The rows scroll within their own height limit, so a long list does not stretch the dialog
    // and the caption with its threshold menu stays in view above them.
    gui::Element rows =
        gui::div().id("finish-findings").flex_col().gap(gui::rem(0.125)).max_h(gui::rem(13.75)).overflow_y_scroll();
    for (const store::PrFinding& f : model.findings) rows.child(finding_row(model, f, handle, window, app));
    gui::Element section =
        gui::div()
            .flex_col()
            .gap(gui::rem(0.25))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .child(caption(app, fmt::format("The agent's findings \u00b7 {} of {} sent", model.ticked.size(),
                                                       model.findings.size())))
                       .child(gui::div().flex_1())
                       .child(kit::dropdown_menu(
                           "finish-least",
                           kit::button(window, "finish-least")
                               .label(pulls::least_label(model.least))
                               .ghost()
                               .xsmall()
                               .tooltip("Which findings are ticked to begin with; kept for next time"),
                           [handle](kit::PopupMenu menu, gui::Window&, auto&) {
                               return finish_least_menu(handle, std::move(menu));
                           },
                           window, app, kit::Anchor::TopRight)))
            .child(std::move(rows))
            .child(gui::div().text_xs().text_color(muted).whitespace_normal().child(
                "Ticked findings go on their lines, in your name. The others stay here."));
    // The summary lists findings to tick off, so the choice is offered only while at least one is
    // ticked. Hiding it does not touch model.summary: the earlier answer is back when a finding is
    // ticked again.
    if (!model.ticked.empty())
        section.child(kit::checkbox(window, "finish-summary")
                          .label("Add a summary comment the author can tick findings off in")
                          .checked(model.summary)
                          .on_change([handle](bool on, gui::Window&, App& a) {
                              handle.update_if_live(a, [&](FinishView& v, auto& fcx) { v.set_summary(fcx, on); });
                          })
                          .build());
    return section;
}

gui::Element clean_review_choice(const FinishView& model, const Handle& handle, gui::Window& window, const App& app) {
    // Bound to model.clean, apart from the summary flag above. The render method draws it only
    // when clean_case() holds, so this function does not check that itself.
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.25))
        .child(caption(app, "The agent's review"))
        .child(kit::checkbox(window, "finish-clean")
                   .label("Post the result as a comment: what was reviewed, and that nothing is open")
                   .checked(model.clean)
                   .on_change([handle](bool on, gui::Window&, App& a) {
                       handle.update_if_live(a, [&](FinishView& v, auto& fcx) { v.set_clean(fcx, on); });
                   })
                   .build());
}

// The summary line with Cancel and the send button.
gui::Element finish_actions(const FinishView& model, const Handle& handle, gui::Window& window,
                            Context<FinishDialog>& cx) {
    // Once the verdict stands on GitHub only the kept comments go: the
    // button no longer offers to send the verdict a second time.
    const char* send_label = model.review_standing                                ? "Send the comments"
                             : model.event == github::ReviewEvent::Approve        ? "Approve"
                             : model.event == github::ReviewEvent::RequestChanges ? "Request changes"
                                                                                  : "Send review";
    // The text takes the width left over, which pushes the buttons to the right edge. Its minimum
    // width of zero lets a long line wrap instead of squeezing them out. The send button is off
    // while a send is under way, so a second click cannot start another.
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .child(gui::div()
                   .id("finish-summary-line")
                   .flex_1()
                   .min_w(gui::px(0))
                   .text_xs()
                   .whitespace_normal()
                   .text_color(kit::color(cx.app(), "muted.foreground"))
                   .child(model.summary_line()))
        .child(kit::button(window, "finish-cancel")
                   .label("Cancel")
                   .ghost()
                   .small()
                   .on_click([self = cx.weak_entity()](const gui::ClickEvent&, gui::Window& w, App& a) {
                       // The id is looked up at the click, not captured at drawing, since
                       // open_finish_dialog stores it only after the dialog exists. It is copied
                       // out so that the dialog closes after the update of this view has ended.
                       std::optional<std::uint64_t> shown;
                       self.update_if_live(a, [&](FinishDialog& d, auto&) { shown = d.dialog; });
                       if (shown) w.close_dialog(*shown);
                   }))
        .child(kit::button(window, "finish-send")
                   .label(send_label)
                   .primary()
                   .small()
                   .loading(model.sending)
                   .disabled(model.sending || !model.can_send())
                   .on_click(on_finish(handle, [](FinishView& v, auto& fcx) { v.send(fcx); })));
}

}  // namespace

// Builds the column from top to bottom: verdict, warning, note, comments, findings, errors with
// their ways out, and the actions. The verdict buttons are left out for one's own pull request and
// once a review stands, as there is no verdict left to choose in either case.
gui::Element FinishDialog::render(gui::Window& window, Context<FinishDialog>& cx) {
    // Notes the window for the event handler made in create, which has to close the dialog without
    // being handed a window.
    drawn.drawn_in(window);
    App& app = cx.app();
    // This reference is for the current drawing. Click handlers run later, so they take the weak
    // handle and copies of values and must not capture the model itself.
    const FinishView& model = finish.read(app);
    const Handle handle = finish.downgrade();
    const QColor muted = kit::color(app, "muted.foreground");

    gui::Element column = gui::div().id("finish-review").flex_col().gap(gui::rem(0.75));
    // GitHub refuses an approval or a request for changes from the author.
    if (model.own_pull)
        column.child(gui::div()
                         .id("finish-own-pull")
                         .text_sm()
                         .whitespace_normal()
                         .text_color(muted)
                         .child("This is your own pull request: a review of it can only comment."));
    else if (!model.review_standing)
        column.child(gui::div()
                         .flex_col()
                         .gap(gui::rem(0.25))
                         .child(caption(app, "How it ends"))
                         .child(verdict_buttons(model, handle, window)));
    // Depends on the chosen verdict, so it comes and goes as the user switches between the buttons
    // above.
    if (std::optional<gui::Element> warning = approve_warning(model, app)) column.child(std::move(*warning));
    // The element is made anew at each drawing, but the input behind it is the view's field, so
    // the typed text survives the redraws.
    column.child(kit::text_area(window, "finish-message", message).small());
    if (!model.drafts.empty()) column.child(draft_list(model, handle, window, app));
    if (!model.findings.empty()) column.child(finding_list(model, handle, window, app));
    if (model.clean_case()) column.child(clean_review_choice(model, handle, window, app));
    // The dialog stays open on an error with the note and choices still in place, so the user can
    // try again from here.
    if (model.error)
        column.child(gui::div()
                         .id("finish-error")
                         .text_sm()
                         .whitespace_normal()
                         .text_color(kit::color(app, "danger.background"))
                         .child(*model.error));
    // GitHub takes a review of an earlier commit: the user may send it for
    // the code read, or cancel and reload to read what changed.
    if (model.head_moved && !model.read_commit.empty())
        column.child(kit::button(window, "finish-send-read")
                         .label(fmt::format("Send for {}, the commit you read", model.read_commit.substr(0, 8)))
                         .outline()
                         .small()
                         .disabled(model.sending)
                         .on_click(on_finish(handle, [](FinishView& v, auto& fcx) { v.send_for_read_commit(fcx); })));
    // A rewritten branch took the commit read away: nothing can go for it,
    // and Files read again shows what the branch holds now.
    if (model.read_gone)
        column.child(kit::button(window, "finish-read-again")
                         .label("Read Files again")
                         .outline()
                         .small()
                         .on_click(on_finish(handle, [](FinishView& v, auto& fcx) { v.read_again(fcx); })));
    // Added last, so the actions stay at the bottom whichever sections were drawn.
    return column.child(finish_actions(model, handle, window, cx));
}

std::uint64_t open_finish_dialog(gui::Window& window, App& app, Entity<FinishView> finish) {
    auto view = FinishDialog::create(app, std::move(finish));
    // The body holds a strong reference to the view, which in turn holds the model, so both live
    // as long as the dialog keeps its body. The dialog's own buttons are left empty because the
    // action row has to change with the model: its label, its loading state and whether it can be
    // pressed. Focus starts in the note.
    const std::uint64_t id =
        kit::open_dialog(window, kit::Dialog{.id = std::string(finish_dialog_id),
                                             .title = "Finish your review",
                                             .body = [view](gui::Window&, App&) { return gui::view(view); },
                                             .width = gui::rem(38.75),
                                             .buttons = {},
                                             .close_button = true,
                                             .on_confirm = {},
                                             .on_cancel = {},
                                             .close_on_backdrop = true,
                                             .initial_focus = view.read(app).message.focus_handle()});
    // The id is known only once the dialog is open. Without this step neither Cancel nor a sent
    // review would close it.
    view.update(app, [&](FinishDialog& d, auto&) { d.dialog = id; });
    return id;
}

}  // namespace pull_views
