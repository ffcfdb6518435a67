/*
 * Draws the review templates, either as a list or as a form for one of them, and offers both in a
 * dialog. The model's editing value decides which is drawn; clicks call model methods through a
 * weak handle, and the model's change notice brings a new draw. The list is read from the store on
 * each draw, so the view keeps no copy of it. The form's inputs belong to the view: they are
 * filled when the form's revision changes, and their change events write back into the model's
 * form.
 */
#include "pull_views/templates_view.h"

#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace pull_views {

using pulls::TemplatesPage;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

using Handle = WeakEntity<TemplatesPage>;

// Makes a click handler from a model action. The page is held weakly, so the action runs only
// while the page exists. The action is stored in a non-mutable lambda and must be callable as
// const.
template <class F>
gui::ClickHandler on_page(const Handle& page, F fn) {
    return [page, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        page.update_if_live(app, [&](TemplatesPage& p, Context<TemplatesPage>& cx) { fn(p, cx); });
    };
}

// Writes what is typed in one input into the matching field of the form being edited. The member
// pointer lets the three inputs share this code.
void follow(const gui::TextInput& input, const Handle& page, std::string pulls::TemplateForm::*field) {
    input.on_event([page, field](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
        if (event != gui::TextInputEvent::Changed) return;
        page.update_if_live(app, [&](TemplatesPage& p, Context<TemplatesPage>&) {
            // The inputs outlive any single form, so an event with no form open is ignored.
            // Otherwise the field is set first and keep_form called after it, so that the kept
            // form has the new text.
            if (!p.editing) return;
            (*p.editing).*field = text;
            p.keep_form();
        });
    });
}

// Returns an empty element when there is no error, so callers can add the result without testing
// for one.
gui::Element error_line(App& app, const std::optional<std::string>& error) {
    if (!error) return gui::div();
    return gui::div()
        .id("template-error")
        .text_sm()
        .whitespace_normal()
        .text_color(kit::color(app, "danger.background"))
        .child(*error);
}

// Draws one template as a row that opens the form when clicked. The handlers copy the template or
// its id, since the reference passed in belongs to the caller's loop and is gone by the time of a
// click.
gui::Element template_row(gui::Window& window, App& app, const Handle& page, const review::Template& shown,
                          const store::StoreHandle& store) {
    const QColor muted = kit::color(app, "muted.foreground");
    // Changes only the tooltip of the remove button: a shipped template can be brought back from
    // the foot of the list, while one the user made is deleted. Both go through the same remove
    // call.
    const bool shipped = pulls::is_shipped(shown.id);
    return gui::div()
        .id("template-" + shown.id)
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.5))
        .py(gui::rem(0.375))
        .set(kit::bordered_look(app))
        .cursor_pointer()
        .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
        .on_click(on_page(page, [shown](TemplatesPage& p, auto& cx) { p.edit(cx, shown); }))
        .child(
            gui::div()
                .flex_col()
                .flex_1()
                .min_w(gui::px(0))
                .child(gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.375))
                           .child(gui::div().text_sm().font_medium().child(shown.name))
                           .child(gui::div()
                                      .id("template-origin-" + shown.id)
                                      .text_xs()
                                      .text_color(muted)
                                      .child(pulls::origin_label(shown.kind, pulls::template_origin(store, shown.id)))))
                .child(gui::div().text_xs().text_color(muted).truncate().child(shown.description)))
        .child(kit::icon_button(window, "template-remove-" + shown.id, "icons/trash.svg")
                   .xsmall()
                   .tooltip(shipped ? "Take it out of the list (it can be put back)" : "Delete it")
                   .on_click([page, id = shown.id](const gui::ClickEvent&, gui::Window& window, App& app) {
                       // The row under the button opens the form; this click is the button's alone.
                       window.stop_propagation();
                       // Only the id is captured here, as removing needs nothing else, whereas the
                       // row's own click carries the whole template into the form.
                       page.update_if_live(app, [&](TemplatesPage& p, auto& cx) { p.remove(cx, id); });
                   })
                   .build()
                   .label("Remove the template"))
        .child(gui::svg("icons/chevron-right.svg").size(gui::rem(0.875)).flex_none().text_color(muted));
}

// Draws the templates, then the buttons to add one or bring one back, then the last error if there
// is one.
gui::Element list(gui::Window& window, App& app, const Handle& handle, const TemplatesPage& model) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element column =
        gui::div()
            .id("templates-list")
            .flex_col()
            .gap(gui::rem(0.5))
            .child(gui::div().text_sm().text_color(muted).whitespace_normal().child(
                "What agents are asked to do with a pull request in Reviews. Each shows as a starter in a pull "
                "request's chat. A repository can add its own review rules in .quillmarch/review.md."));
    // Loaded from the store on each draw, so a template that was saved, removed or restored shows
    // up as soon as the model's change leads to a redraw.
    for (const review::Template& shown : review::load_templates(model.store))
        column.child(template_row(window, app, handle, shown, model.store));
    gui::Element buttons =
        gui::div()
            .flex_row()
            .flex_wrap()
            .gap(gui::rem(0.375))
            .child(kit::button(window, "template-new")
                       .label("New template")
                       .icon("icons/plus.svg")
                       .small()
                       .on_click(on_page(handle, [](TemplatesPage& p, auto& cx) { p.new_template(cx); })));
    // Each shipped template that was taken out of the list gets a button here, so the row is just
    // "New template" when none is hidden. The id is copied into the handler because the loop
    // variable ends with its turn.
    for (const review::Template& hidden : pulls::hidden_shipped(model.store))
        buttons.child(
            kit::button(window, "template-restore-" + hidden.id)
                .label("Bring back \u201c" + hidden.name + "\u201d")
                .ghost()
                .small()
                .on_click(on_page(handle, [id = hidden.id](TemplatesPage& p, auto& cx) { p.restore(cx, id); })));
    return column.child(std::move(buttons)).child(error_line(app, model.error));
}

gui::Element form(gui::Window& window, App& app, const Handle& handle, const TemplatesPage& model,
                  const TemplatesView& view) {
    const pulls::TemplateForm& editing = *model.editing;
    const QColor muted = kit::color(app, "muted.foreground");
    // A new template has no id yet. The id is tested first so that it is never dereferenced when
    // empty, and a new template therefore counts as not shipped.
    const bool shipped = editing.id && pulls::is_shipped(*editing.id);
    gui::Element header =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.375))
            .child(kit::button(window, "template-back")
                       .label("Templates")
                       .icon("icons/arrow-left.svg")
                       .ghost()
                       .small()
                       .tooltip("Back to the templates, without saving")
                       .on_click(on_page(handle, [](TemplatesPage& p, auto& cx) { p.close_form(cx); })))
            .child(gui::div()
                       .id("template-form-title")
                       .flex_1()
                       .min_w(gui::px(0))
                       .truncate()
                       .text_sm()
                       .text_color(muted)
                       .child(editing.id ? "Edit template" : "New template"));
    // Offered only when a shipped template differs from how it came. The test for shipped also
    // guarantees an id, which the second test and the captured copy both dereference. The button
    // makes the same restore call that brings back a removed template.
    if (shipped && review::template_edited(model.store, *editing.id))
        header.child(
            kit::button(window, "template-reset")
                .label("Put back as shipped")
                .ghost()
                .small()
                .on_click(on_page(handle, [id = *editing.id](TemplatesPage& p, auto& cx) { p.restore(cx, id); })));
    // Cancel does the same as the back button on the left: both close the form without calling
    // save.
    header
        .child(kit::button(window, "template-cancel")
                   .label("Cancel")
                   .ghost()
                   .small()
                   .on_click(on_page(handle, [](TemplatesPage& p, auto& cx) { p.close_form(cx); })))
        .child(kit::button(window, "template-save")
                   .label("Save")
                   .primary()
                   .small()
                   .on_click(on_page(handle, [](TemplatesPage& p, auto& cx) { p.save(cx); })));
    gui::Element column = gui::div()
                              .id("template-form")
                              .flex_col()
                              .gap(gui::rem(0.5))
                              .child(std::move(header))
                              .child(error_line(app, model.error))
                              .child(kit::text_field(window, "template-name", view.name).small())
                              .child(kit::text_field(window, "template-description", view.description).small());
    // A shipped template's kind cannot be chosen here; only the user's own and new templates get
    // these buttons.
    if (!shipped) {
        // Draws the kind that matches the form as the primary button and the other as a ghost. The
        // label is also used for the id, so the two labels must differ.
        auto kind_button = [&](std::string label, review::TemplateKind kind) {
            kit::Button b = kit::button(window, "template-kind-" + label).label(label).xsmall();
            if (editing.kind == kind) {
                b.primary();
            } else {
                b.ghost();
            }
            return std::move(b).on_click(on_page(handle, [kind](TemplatesPage& p, auto& cx) { p.set_kind(cx, kind); }));
        };
        column.child(gui::div()
                         .id("template-kinds")
                         .flex_row()
                         .items_center()
                         .gap(gui::rem(0.375))
                         .child(gui::div().text_xs().text_color(muted).child("It makes"))
                         .child(kind_button("A review with findings", review::TemplateKind::Review))
                         .child(kind_button("An answer", review::TemplateKind::Prompt)));
    }
    // The hint is chosen from the form's current kind, so it changes on the draw that follows a
    // click on a kind button. Any kind other than Review gets the second text.
    const char* hint =
        editing.kind == review::TemplateKind::Review
            ? "The reviewing guide: what to look for, what each severity means, what counts as evidence. Quillmarch "
              "adds the pull request, the repository's own rules (.quillmarch/review.md on the base branch) and the "
              "answer format its findings card reads, where each finding has the issue, its evidence and the fix."
            : "A request about the pull request. Quillmarch adds where the PR is checked out and how to see its "
              "diff; the answer is Markdown, with Mermaid diagrams drawn as pictures.";
    return column.child(kit::text_area(window, "template-instructions", view.instructions).small())
        .child(gui::div().id("template-hint").text_xs().text_color(muted).whitespace_normal().child(hint));
}

}  // namespace

// Builds the view and ties its three inputs to the model's form. The handlers capture the page and
// a field, not the local view, so returning the view leaves them valid.
Entity<TemplatesView> TemplatesView::create(App& app, Entity<TemplatesPage> page) {
    return app.new_entity<TemplatesView>([&](Context<TemplatesView>& cx) {
        TemplatesView view{
            .page = page,
            .name = gui::TextInput({.placeholder = "Name, e.g. Release checklist",
                                    .keeping = gui::kept_under("review.templates.unsent.{id}")}),
            .description = gui::TextInput(
                {.placeholder = "One line about it", .keeping = gui::kept_under("review.templates.unsent.{id}")}),
            .instructions = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                            .placeholder = "What the agent should do, and how its answer should look",
                                            .rows = {6, 16},
                                            .enter = gui::EnterKey::NewLine,
                                            .keeping = gui::kept_under("review.templates.unsent.{id}")}),
            .form_revision = 0,
            .page_observation = {}};
        follow(view.name, page.downgrade(), &pulls::TemplateForm::name);
        follow(view.description, page.downgrade(), &pulls::TemplateForm::description);
        follow(view.instructions, page.downgrade(), &pulls::TemplateForm::instructions);
        // A redraw is all that is needed when the model changes, because the view stores no rows
        // that could fall out of date. The subscription is kept in the view so that it lasts as
        // long as the view does.
        view.page_observation = cx.observe(page, [](TemplatesView&, Context<TemplatesView>& vcx) { vcx.notify(); });
        return view;
    });
}

// Draws the list while nothing is being edited and the form otherwise.
gui::Element TemplatesView::render(gui::Window& window, Context<TemplatesView>& cx) {
    App& app = cx.app();
    const TemplatesPage& model = page.read(app);
    const Handle handle = page.downgrade();
    gui::Element root = gui::div().id("templates-page").flex_col().w_full().text_color(kit::color(app, "foreground"));
    if (!model.editing) return root.child(list(window, app, handle, model));
    // Copies the form's texts into the inputs once for each revision. With 1 stored and a form at
    // 2, all three are set and 2 is remembered; later draws of that form leave the inputs, and the
    // typing in them, alone. The stored number starts at 0, so a first form numbered 0 would not
    // be copied in.
    if (model.editing->revision != form_revision) {
        form_revision = model.editing->revision;
        name.model().set_text(model.editing->name);
        description.model().set_text(model.editing->description);
        instructions.model().set_text(model.editing->instructions);
    }
    return root.child(form(window, app, handle, model, *this));
}

// Makes a model and a view for this dialog alone and hands back the number that open_dialog gives.
std::uint64_t open_templates_dialog(gui::Window& window, App& app, const store::StoreHandle& store) {
    auto view = TemplatesView::create(app, TemplatesPage::create(app, store));
    return kit::open_dialog(
        window, kit::Dialog{.id = "review-templates-dialog",
                            .title = "Review templates",
                            .body =
                                [view](gui::Window&, App&) {
                                    // The body is built again on each call, but the view it shows
                                    // is captured by value, and that handle keeps the view, and
                                    // through it the model, alive as long as the dialog holds this
                                    // function. The height limit makes a long list scroll inside
                                    // the dialog.
                                    return gui::div()
                                        .flex_col()
                                        .max_h(gui::rem(34))
                                        .overflow_y_scroll()
                                        .pr(gui::rem(0.5))
                                        .child(gui::view(view));
                                },
                            .width = gui::rem(36),
                            .buttons = {kit::DialogButton{.id = "review-templates-done", .label = "Done"}}});
}

}  // namespace pull_views
