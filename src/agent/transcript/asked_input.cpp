/*
 * Builds the elements for an agent's question, either a permission question or a form, in its
 * waiting and its answered look. asked_input_card picks the look and hands the waiting parts to
 * permission_question or answer_form, which can also be drawn on their own under another id scope.
 * Elements are made from the request's state at the time of drawing and keep no answer themselves:
 * a click goes back to the PermissionRequest through a handle, and the next drawing reads the
 * result from it. Typed answers take a detour through open_answer_dialog, which writes them to the
 * request on OK.
 */
#include "agent/transcript/asked_input.h"

#include <fmt/format.h>

#include "agent/records/form.h"
#include "agent/transcript/entry_parts.h"
#include "agent/transcript/turn_changes.h"
#include "base/shown_text.h"
#include "base/utf8.h"
#include "gui/input.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/copy_notice.h"

namespace agent::entry_view {

namespace {

using Request = runtime::Entity<PermissionRequest>;

// The entity id goes into the element ids below, so that the cards of two requests in one window
// don't share ids.
std::uint64_t request_number(const Request& request) { return static_cast<std::uint64_t>(request.entity_id()); }

// A text of the card at its part of the card's place in the chat, if any.
gui::Element card_text(std::string text, const CardPlace& place, ChatPart part) {
    // The source needs the text's length, so it is made before the text is moved into the element.
    std::shared_ptr<const gui::TextSource> source = chat_text_source(place.document, place.entry, part, text.size());
    return gui::text(std::move(text)).text_source(std::move(source));
}

bool is_choice(const FieldKind& kind) {
    return std::holds_alternative<ChoiceField>(kind) || std::holds_alternative<MultiChoiceField>(kind);
}

// Null for a field that offers no options. Otherwise the pointer leads into the field's own kind
// and is good only as long as that field is.
const std::vector<FormChoice>* choices_of(const FieldKind& kind) {
    if (const auto* one = std::get_if<ChoiceField>(&kind)) return &one->options;
    if (const auto* many = std::get_if<MultiChoiceField>(&kind)) return &many->options;
    return nullptr;
}

// Draws one option as a clickable row. The field must be of a choice kind and choice_at within its
// options, since both are used unchecked; form_field ensures this by looping over the same list.
gui::Element form_choice(const Request& request, const FormField& field, std::size_t field_at, std::size_t choice_at,
                         bool chosen, bool submit_after, std::string_view scope, runtime::App& app) {
    const FormChoice& option = (*choices_of(field.kind))[choice_at];
    // Here this decides only the shape of the mark: a rounded square when several options may be
    // picked, a circle when one may. What a click does to the other picks is left to
    // pick_form_choice.
    const bool multiple = std::holds_alternative<MultiChoiceField>(field.kind);
    const QColor foreground = kit::color(app, "foreground");
    gui::Element mark = gui::div()
                            .flex_none()
                            .mt(gui::rem(0.1875))
                            .size(gui::rem(0.75))
                            .border()
                            .border_color(chosen ? foreground : faded(kit::color(app, "muted.foreground"), 0.6f))
                            .rounded(gui::px(multiple ? 3.0f : 9999.0f))
                            .flex_row()
                            .items_center()
                            .justify_center();
    // The inner mark follows the outer one's shape, with a smaller corner radius for the square.
    if (chosen) mark.child(gui::div().size(gui::rem(0.375)).bg(foreground).rounded(gui::px(multiple ? 1.0f : 9999.0f)));
    gui::Element text = gui::div()
                            .flex_col()
                            .min_w(gui::px(0))
                            .child(gui::div().text_sm().child(base::with_hidden_shown(option.label, false)));
    if (option.description)
        text.child(gui::div()
                       .text_xs()
                       .text_color(kit::color(app, "muted.foreground"))
                       .child(base::with_hidden_shown(*option.description, true)));
    // The id joins scope, request, field and option, so it is unique within a form: with an empty
    // scope, option 2 of field 0 in request 7 is "form-choice-7-0-2".
    gui::Element row =
        gui::div()
            .id(fmt::format("{}form-choice-{}-{}-{}", scope, request_number(request), field_at, choice_at))
            .flex_row()
            .items_start()
            .gap(gui::rem(0.5))
            .py(gui::rem(0.375))
            .px(gui::rem(0.5))
            .rounded(gui::px(kit::active_theme(app).radius))
            .cursor_pointer()
            .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
            .child(std::move(mark))
            .child(std::move(text));
    if (chosen) row.bg(kit::color(app, "list.active.background"));
    // The row holds a weak handle, so a drawn row doesn't keep the request alive, and the result
    // of an update that can't be made is dropped. Positions are captured rather than the option
    // itself, so they are looked up in the form as it is when clicked.
    return row.on_click([weak = request.downgrade(), field_at, choice_at, submit_after](const gui::ClickEvent&,
                                                                                        gui::Window&, runtime::App& a) {
        (void)weak.update(a, [&](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) {
            r.pick_form_choice(cx, field_at, choice_at, submit_after);
        });
    });
}

// Draws one field: its label, its options if it has some, and a line for a typed answer where one
// is accepted. The index must be within form.fields; picked and texts are matched to the fields by
// that same index.
gui::Element form_field(const Request& request, const AgentForm& form, std::size_t at, bool submit_after,
                        std::string_view scope, gui::Window& window, runtime::App& app) {
    const FormField& field = form.fields[at];
    gui::Element column = gui::div().flex_col().gap(gui::rem(0.25));
    // A lone field gets no label of its own, as the form's card already shows the form's message
    // above it.
    if (form.fields.size() > 1) {
        // The description wins over the title, and a field with neither goes unlabelled. The
        // reference binds to one of the two members without copying it.
        const std::optional<std::string>& label = field.description ? field.description : field.title;
        if (label) column.child(gui::div().text_sm().child(base::with_hidden_shown(*label, true)));
    }
    if (const auto* options = choices_of(field.kind)) {
        for (std::size_t i = 0; i < options->size(); ++i) {
            // picked may be shorter than the list of fields; a field past its end counts as having
            // nothing picked.
            const bool chosen = at < form.picked.size() && form.picked[at].contains(i);
            column.child(form_choice(request, field, at, i, chosen, submit_after, scope, app));
        }
    }
    // A field without options is answered by typing. A field with options gets this line only if
    // it has a custom_key, so one with neither trait shows just its options.
    if (!is_choice(field.kind) || field.custom_key) {
        // texts may be shorter than the fields too, and a missing entry reads as empty. This copy
        // is what the dialog opens with.
        const std::string typed = at < form.texts.size() ? form.texts[at] : std::string();
        // The whole row opens the dialog; the button inside only says so.
        gui::Element line =
            gui::div()
                .id(fmt::format("{}form-text-row-{}-{}", scope, request_number(request), at))
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5))
                .px(gui::rem(0.5))
                .rounded(gui::px(kit::active_theme(app).radius))
                .cursor_pointer()
                .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
                .on_click([request, at, typed, submit_after](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                    // The handler keeps a full handle to the request, unlike the option rows,
                    // because the dialog takes one and updates the request through it when saving.
                    open_answer_dialog(request, at, typed, submit_after, w);
                });
        if (!typed.empty())
            line.child(gui::div()
                           .min_w(gui::px(0))
                           .text_sm()
                           .whitespace_nowrap()
                           .truncate()
                           .child(fmt::format("\u201c{}\u201d", typed)));
        // Text typed earlier turns the label into "Edit" for either kind of field. With nothing
        // typed, a field with options offers "Other" beside them, and a plain text field says
        // "Type an answer".
        const std::string label = !typed.empty() ? "Edit" : is_choice(field.kind) ? "Other" : "Type an answer";
        line.child(kit::button(window, fmt::format("{}form-text-{}-{}", scope, request_number(request), at))
                       .xsmall()
                       .ghost()
                       .label(label));
        column.child(std::move(line));
    }
    return column;
}

// The title is cut to what fits on one line, while the answer after it does not shrink, so the
// answer stays readable beside a long title.
gui::Element answered_line(const PermissionRequest& shown, gui::Window&, runtime::App& app) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .min_w(gui::px(0))
        .text_sm()
        .text_color(kit::color(app, "muted.foreground"))
        .child(gui::svg("icons/shield-check.svg").size(gui::rem(0.75)).flex_none())
        .child(gui::div()
                   .min_w(gui::px(0))
                   .whitespace_nowrap()
                   .truncate()
                   .child(base::with_hidden_shown(shown.title, false)))
        .child(gui::div().flex_none().text_xs().whitespace_nowrap().child(shown.chosen.value_or(std::string())));
}

// The request must have a form, as it is read unchecked; asked_input_card calls this only after
// testing for one.
gui::Element answered_form(const PermissionRequest& shown, runtime::App& app) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.125))
        .min_w(gui::px(0))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .text_sm()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::svg("icons/message-circle-question-mark.svg").size(gui::rem(0.75)).flex_none())
                   .child(gui::div()
                              .min_w(gui::px(0))
                              .whitespace_nowrap()
                              .truncate()
                              .child(answered_form_summary(*shown.form))))
        .child(gui::div().pl(gui::rem(1.25)).text_sm().child(shown.chosen.value_or(std::string())));
}

}  // namespace

std::string answered_form_summary(const AgentForm& form) {
    // Three fields whose first is described as "Which branch?" give "Which branch? (+2 more)". A
    // single field, or a first field without a description, falls through to the form's message.
    if (form.fields.size() >= 2 && form.fields[0].description)
        return fmt::format("{} (+{} more)", *form.fields[0].description, form.fields.size() - 1);
    return form.message;
}

// Draws one button per choice in the order given. It serves both the full list of options and the
// list of refusals alone, so nothing here may assume that an allowing choice is present.
gui::Element permission_choices(const Request& request, const std::vector<PermissionChoice>& choices,
                                gui::Window& window, std::string_view scope) {
    gui::Element row = gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.5));
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The number in the id is the place in the list passed in, which for a filtered list
        // differs from the place in the request's options.
        kit::Button button =
            kit::button(window, fmt::format("{}permission-choice-{}-{}", scope, request_number(request), i))
                .small()
                .label(choices[i].name);
        // Only the first button can stand out, and only if it allows. In a list of refusals every
        // button is therefore outlined.
        if (i == 0 && choices[i].allows)
            button.primary();
        else
            button.outline();
        // The click sends the choice's own id and not its position, so a button from a filtered
        // list still answers with the right option.
        row.child(button.on_click(
            [weak = request.downgrade(), id = choices[i].id](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                (void)weak.update(
                    a, [&](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) { r.choose(cx, id); });
            }));
    }
    return row;
}

std::string shown_question_title(const PermissionRequest& shown) {
    // A question short enough to draw shows its whole title; only one that is too long has it cut
    // below.
    if (!permission::too_long_to_show(shown)) return base::with_hidden_shown(shown.title, false);
    constexpr std::size_t kept = 200;
    // The cut is made on the raw title, before hidden characters are written out, so the text
    // drawn can be longer than the 200 characters kept.
    std::string_view start = base::first_chars(shown.title, kept);
    // Both sizes are of the raw text, so characters that grow when written out don't affect the
    // test. A short title in a question that is too long comes out whole, without the ellipsis.
    return base::with_hidden_shown(start, false) + (start.size() < shown.title.size() ? "\u2026" : "");
}

// There are two ways through. A question too long to draw returns early with its length, its
// refusals and a copy button; any other shows its detail, if it has one, and then all of its
// options.
gui::Element permission_question(const Request& request, gui::Window& window, runtime::App& app, std::string_view scope,
                                 const CardPlace& place) {
    const PermissionRequest& shown = request.read(app);
    const std::uint64_t number = request_number(request);
    gui::Element body = gui::div().flex_col().w_full().min_w(gui::px(0)).gap(gui::rem(0.5));
    if (const auto count = permission::too_long_to_show(shown)) {
        body.child(gui::div()
                       .id(fmt::format("{}asked-too-long-{}", scope, number))
                       .text_sm()
                       .child(fmt::format("Too long to show: {} characters. It can be denied here, or copied "
                                          "and read whole elsewhere.",
                                          *count)));
        // Options that allow are left out, because the user can't see here what they would be
        // allowing.
        std::vector<PermissionChoice> refusals;
        for (const PermissionChoice& choice : shown.options)
            if (!choice.allows) refusals.push_back(choice);
        // permission_choices is asked only when there is something to list; otherwise an empty row
        // with the same layout takes its place, so that the buttons added below have somewhere to
        // go.
        gui::Element row = refusals.empty() ? gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.5))
                                            : permission_choices(request, refusals, window, scope);
        // An agent may offer no refusal at all. The Deny button then cancels the request, as there
        // is no choice id to answer with.
        if (refusals.empty())
            row.child(
                kit::button(window, fmt::format("{}permission-deny-{}", scope, number))
                    .small()
                    .outline()
                    .label("Deny")
                    .on_click([weak = request.downgrade()](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                        (void)weak.update(
                            a, [](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) { r.cancel(cx); });
                    }));
        // The copy takes title and detail as the agent sent them, joined by a blank line and
        // without hidden characters written out, unlike the title drawn in the card.
        std::string whole = shown.title;
        if (shown.detail) whole += "\n\n" + *shown.detail;
        row.child(kit::button(window, fmt::format("{}permission-copy-{}", scope, number))
                      .small()
                      .ghost()
                      .label("Copy the whole")
                      .on_click([whole = std::move(whole)](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                          ui::copy_with_notice(a, whole, "the question");
                      }));
        return body.child(std::move(row));
    }
    // Laid out whole in the card, not in a box of its own height: the
    // choices come after its last line, which is on screen when they are.
    if (shown.detail)
        body.child(gui::div()
                       .id(fmt::format("{}asked-input-{}", scope, number))
                       .w_full()
                       .min_w(gui::px(0))
                       .py(gui::rem(0.5))
                       .px(gui::rem(0.75))
                       .rounded(gui::px(kit::active_theme(app).radius))
                       .bg(faded(kit::color(app, "muted.background"), 0.5f))
                       .font_family(kit::active_theme(app).mono_font_family)
                       .text_xs()
                       // A column, so that the text takes the card's width
                       // and a word longer than a line breaks anywhere,
                       // rather than its least width of one line.
                       .flex_col()
                       .child(gui::div()
                                  .id(fmt::format("{}asked-input-text-{}", scope, number))
                                  .flex_col()
                                  .min_w(gui::px(0))
                                  .selectable()
                                  .child(card_text(shown_question_detail(*shown.detail), place, ChatPart::Detail))));
    return body.child(permission_choices(request, shown.options, window, scope));
}

// Draws the fields of a waiting form and its buttons. It has no heading of its own, so a caller
// that wants the form's message above the fields must draw it, as asked_input_card does.
gui::Element answer_form(const Request& request, const AgentForm& form, gui::Window& window, runtime::App& app,
                         std::string_view scope) {
    // Decided once for the whole form and handed to every field, so that option rows, the typed
    // answer and the buttons below agree on whether an answer sends the form at once.
    const bool submit_after = form::submits_on_pick(form);
    gui::Element body = gui::div().flex_col().gap(gui::rem(0.75));
    for (std::size_t i = 0; i < form.fields.size(); ++i)
        body.child(form_field(request, form, i, submit_after, scope, window, app));
    gui::Element buttons = gui::div().flex_row().items_center().gap(gui::rem(0.5));
    const auto weak = request.downgrade();
    // A form that is sent by its first answer needs no Answer button. For the others the button
    // stays disabled until is_complete holds for the form.
    if (!submit_after)
        buttons.child(kit::button(window, fmt::format("{}form-submit-{}", scope, request_number(request)))
                          .small()
                          .primary()
                          .label("Answer")
                          .disabled(!form::is_complete(form))
                          .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                              (void)weak.update(a, [](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) {
                                  r.submit_form(cx);
                              });
                          }));
    // Skip is there for every form and does not depend on is_complete, so a half-filled form can
    // be left too.
    buttons.child(kit::button(window, fmt::format("{}form-skip-{}", scope, request_number(request)))
                      .small()
                      .ghost()
                      .label("Skip")
                      .tooltip("Let the agent go on without an answer")
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                          (void)weak.update(
                              a, [](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) { r.skip(cx); });
                      }));
    return body.child(std::move(buttons));
}

// The form is tested before anything else, so a request that has one is never drawn as a
// permission question. In both kinds a chosen answer leads to the short form of the card, and the
// plan and the place in the chat matter only for a permission question.
gui::Element asked_input_card(const Request& request, gui::Window& window, runtime::App& app,
                              const std::optional<runtime::Entity<Reply>>& plan_view, const CardPlace& place) {
    const PermissionRequest& shown = request.read(app);
    const QColor warning = kit::color(app, "warning.background");
    const float radius_lg = kit::active_theme(app).radius_lg;
    const std::uint64_t number = request_number(request);
    if (shown.form) {
        // This must come before the card is built, or an answered form would still show its fields
        // and buttons.
        if (shown.chosen) return answered_form(shown, app);
        return gui::div()
            .id(fmt::format("asked-form-{}", number))
            .flex_col()
            .w_full()
            .min_w(gui::px(0))
            .gap(gui::rem(0.75))
            .p(gui::rem(0.75))
            .rounded(gui::px(radius_lg))
            .border()
            .border_color(faded(warning, 0.7f))
            .child(gui::div()
                       .flex_row()
                       .items_start()
                       .gap(gui::rem(0.5))
                       .text_sm()
                       .font_medium()
                       .child(gui::div()
                                  .pt(gui::rem(0.125))
                                  .child(gui::svg("icons/message-circle-question-mark.svg")
                                             .size(gui::rem(0.875))
                                             .text_color(warning)))
                       .child(gui::div()
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .child(base::with_hidden_shown(shown.form->message, true))))
            .child(answer_form(request, *shown.form, window, app));
    }
    if (shown.chosen) return answered_line(shown, window, app);

    // Having no chosen answer and being pending are tested apart. Here pending changes only the
    // look: the warning border, tint and triangle while it waits, and a plain border with a shield
    // when it does not.
    const bool waiting = shown.pending();
    gui::Element card = gui::div()
                            .id(fmt::format("asked-question-{}", number))
                            .flex_col()
                            .w_full()
                            .min_w(gui::px(0))
                            .gap(gui::rem(0.5))
                            .py(gui::rem(0.625))
                            .px(gui::rem(0.75))
                            .rounded(gui::px(radius_lg))
                            .border()
                            .border_color(waiting ? faded(warning, 0.7f) : kit::color(app, "border"));
    if (waiting) card.bg(faded(warning, 0.05f));
    card.child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .text_sm()
                   .child(gui::svg(waiting ? "icons/triangle-alert.svg" : "icons/shield-check.svg")
                              .size(gui::rem(0.875))
                              .flex_none()
                              .text_color(waiting ? warning : kit::color(app, "muted.foreground")))
                   // What the user allows is what is shown: an agent's
                   // invisible or reordering characters are written out.
                   // A column, as the detail: a word longer than the line
                   // breaks anywhere instead of running under the edge.
                   .child(gui::div()
                              .id(fmt::format("asked-title-{}", number))
                              .flex_1()
                              .flex_col()
                              .min_w(gui::px(0))
                              .overflow_hidden()
                              .child(shown_question_title(shown))));
    // The plan stands between the title and the question's detail and choices, so it is passed
    // before the buttons are reached. A reply view is used if one was given; the plain text
    // otherwise takes its own part of the chat's selection document, apart from the detail's.
    if (shown.plan)
        card.child(gui::div()
                       .py(gui::rem(0.5))
                       .px(gui::rem(0.75))
                       .rounded(gui::px(kit::active_theme(app).radius))
                       .bg(faded(kit::color(app, "muted.background"), 0.5f))
                       .text_sm()
                       .child(plan_view ? gui::view(*plan_view)
                                        : gui::div().child(card_text(*shown.plan, place, ChatPart::Plan))));
    // The scope is empty here, so a second drawing of the same request in one window has to pass a
    // scope of its own to keep the button ids apart.
    return card.child(permission_question(request, window, app, {}, place));
}

void open_answer_dialog(const Request& request, std::size_t field, std::string typed, bool submit_after,
                        gui::Window& window) {
    gui::TextInput input({.placeholder = "Your answer"});
    // Set before the dialog opens, so that an earlier answer is there to be edited instead of
    // typed again.
    input.model().set_text(typed);
    // The text is read from the input when save runs, not when it is made. The copies of the input
    // held here and by the dialog's body have to stand for the same text for this to work. The
    // captured request handle keeps the request alive while the dialog holds this function.
    auto save = [request, field, input, submit_after](gui::Window&, runtime::App& app) {
        // The request as it is now, not as the dialog was opened from.
        request.update(app, [&](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) {
            // submit_after goes along with the text, so a form that is sent by one answer can be
            // sent from here without an Answer button.
            r.set_form_text(cx, field, input.text(), submit_after);
        });
    };
    // The OK button and the dialog's own confirm both run the same save, so either way stores the
    // answer. Cancel is given no handler, so it leaves the request's text as it was.
    kit::open_dialog(
        window,
        {.id = "answer-dialog",
         .title = "Your answer",
         .body = [input](gui::Window& w, runtime::App&) -> gui::Element {
             return gui::div().w_full().child(kit::text_field(w, "answer-text", input));
         },
         .width = gui::rem(28.75),
         .buttons = {kit::DialogButton{.id = "dialog-cancel", .label = "Cancel", .variant = kit::ButtonVariant::Ghost},
                     kit::DialogButton{
                         .id = "dialog-ok", .label = "OK", .variant = kit::ButtonVariant::Primary, .on_click = save}},
         .on_confirm = save,
         .initial_focus = input.focus_handle()});
}

}  // namespace agent::entry_view
