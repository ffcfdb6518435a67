/*
 * Draws the form for a new issue and carries what is typed and clicked into the IssueForm. The
 * inputs are filled from the model once, in create; from then on follow copies each change back,
 * and render does not write to them. The model's changes redraw the form. Submitting only asks the
 * model, and the dialog closes when IssueFormDone arrives. The dialog's id is stored after
 * opening, and the paths here that close the dialog do nothing without it.
 */
#include "pull_views/issue_form_dialog.h"

#include <fmt/format.h>

#include "base/log.h"
#include "gui/services.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace pull_views {

using pulls::AssignableState;
using pulls::IssueForm;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

using Handle = WeakEntity<IssueForm>;

// Ties an input to one text field of the model. The field is a pointer to member, so the same
// function serves title, body and filter, and set_text learns which of them changed.
void follow(const gui::TextInput& input, const Handle& form, std::string IssueForm::*field) {
    input.on_event([form, field](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
        // Other events are dropped, a submit from the keyboard included: in this dialog only the
        // button sends the issue.
        if (event != gui::TextInputEvent::Changed) return;
        form.update_if_live(app, [&](IssueForm& f, Context<IssueForm>& cx) { f.set_text(cx, field, text); });
    });
}

gui::Element caption(const App& app, std::string text) {
    return gui::div().text_xs().font_medium().text_color(kit::color(app, "muted.foreground")).child(std::move(text));
}

gui::Element labelled(const App& app, std::string text, gui::Element field) {
    return gui::div().flex_col().gap(gui::rem(0.25)).child(caption(app, std::move(text))).child(std::move(field));
}

gui::Element picker_note(const App& app, std::string text) {
    return gui::div()
        .id("issue-assignees-note")
        .text_sm()
        .whitespace_normal()
        .text_color(kit::color(app, "muted.foreground"))
        .child(std::move(text));
}

gui::Element assignee_picker(gui::Window& window, const App& app, const Handle& handle, const IssueForm& form,
                             const gui::TextInput& filter) {
    // Until the logins are read, a note stands in for the picker. Neither waiting nor a failure
    // blocks the form: the issue can still be opened, assigned to nobody.
    switch (form.assignable.stage) {
        case AssignableState::Stage::Reading:
            return picker_note(app, "Reading who can be assigned\u2026");
        case AssignableState::Stage::Failed:
            return picker_note(app, fmt::format("Could not read who can be assigned ({}). The issue is opened "
                                                "assigned to nobody.",
                                                form.assignable.failure));
        case AssignableState::Stage::Read:
            break;
    }
    // Checked after the stage, so an empty list here means that the reading succeeded and found no
    // one, not that it is still going on.
    if (form.assignable.logins.empty()) return picker_note(app, "Nobody can be assigned in this repository.");
    // The model decides which logins to show, whether there are enough for a search box, and how
    // many are left out. The view filters nothing itself.
    const pulls::AssigneePicks picks = form.picks();
    gui::Element column = gui::div().id("issue-assignees").flex_col().gap(gui::rem(0.375));
    if (picks.search)
        column.child(kit::text_field(window, "issue-people", filter).prefix_icon("icons/search.svg").small());
    gui::Element chips = gui::div().flex_row().flex_wrap().gap(gui::rem(0.25));
    for (const std::string& login : picks.shown) {
        // Read from the model at each drawing; the chip keeps no state of its own, so a click
        // shows only once toggle_assignee has changed the form and it is drawn again.
        const bool chosen = form.chosen.contains(login);
        kit::Button chip =
            kit::button(window, "issue-assign-" + login)
                .label(login == form.me ? login + " (you)" : login)
                .tooltip("Assign to " + login)
                .xsmall()
                .selected(chosen)
                .on_click([handle, login](const gui::ClickEvent&, gui::Window&, App& a) {
                    // The login is copied into the handler, because picks is local and gone when
                    // the click comes.
                    handle.update_if_live(a, [&](IssueForm& f, auto& fcx) { f.toggle_assignee(fcx, login); });
                });
        if (chosen) {
            chip.primary().icon("icons/check.svg");
        } else {
            chip.ghost();
        }
        chips.child(std::move(chip));
    }
    column.child(std::move(chips));
    // With 12 logins left out this reads "and 12 more: type a name", so a cut list is not taken
    // for the whole one.
    if (picks.hidden > 0)
        column.child(gui::div()
                         .id("issue-assignees-more")
                         .text_xs()
                         .text_color(kit::color(app, "muted.foreground"))
                         .child(fmt::format("and {} more: type a name", picks.hidden)));
    return column;
}

void open_address(App& app, const std::string& url) {
    const auto& desktop = gui::services(app).desktop;
    // Without a desktop service or an address there is nothing to open, and the click passes
    // without a message.
    if (!desktop || url.empty()) return;
    // A failure to open goes to the log alone; the caller gets no result and carries on.
    if (auto opened = desktop->open_url(QUrl(QString::fromStdString(url))); !opened)
        QM_WARN("opening {} failed: {}", url, opened.error().with_causes());
}

}  // namespace

Entity<IssueFormDialog> IssueFormDialog::create(App& app, Entity<IssueForm> form) {
    return app.new_entity<IssueFormDialog>([&](Context<IssueFormDialog>& cx) {
        IssueFormDialog view{
            .form = form,
            .title = gui::TextInput({.placeholder = "Title", .keeping = gui::kept_under("issues.new.{repository}")}),
            .body = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                    .placeholder = "What is wrong, and how to see it (Markdown)",
                                    .rows = {5, 12},
                                    .enter = gui::EnterKey::NewLine,
                                    .keeping = gui::kept_under("issues.new.{repository}")}),
            .filter = gui::TextInput({.placeholder = "Find a person", .keeping = gui::not_kept("a search")})};
        const IssueForm& model = form.read(app);
        // Whatever the form was prepared with shows in the boxes from the start.
        view.title.model().set_text(model.title);
        view.body.model().set_text(model.body);
        view.filter.model().set_text(model.filter);
        // The handlers get weak handles; the strong one is the view's own form field, which keeps
        // the model alive while the dialog is open.
        follow(view.title, form.downgrade(), &IssueForm::title);
        follow(view.body, form.downgrade(), &IssueForm::body);
        follow(view.filter, form.downgrade(), &IssueForm::filter);
        view.form_observation = cx.observe(form, [](IssueFormDialog&, Context<IssueFormDialog>& dcx) { dcx.notify(); });
        // The opener creates the issue; the dialog closes once it is made,
        // and stays open with the reason when it is not.
        view.form_events = cx.template subscribe<pulls::IssueFormDone>(
            form, [](IssueFormDialog& self, const pulls::IssueFormDone&, Context<IssueFormDialog>&) {
                // Without a stored id there is no dialog to close yet.
                if (!self.dialog) return;
                if (gui::Window* window = self.drawn.window()) window->close_dialog(*self.dialog);
            });
        return view;
    });
}

gui::Element IssueFormDialog::render(gui::Window& window, Context<IssueFormDialog>& cx) {
    // Noted at each drawing for the handler of IssueFormDone, which is not given a window.
    drawn.drawn_in(window);
    App& app = cx.app();
    const IssueForm& model = form.read(app);
    const Handle handle = form.downgrade();
    gui::Element column = gui::div().id("issue-form").flex_col().gap(gui::rem(0.75));
    // The advisory is optional and holds the address to open, so its presence alone turns on the
    // warning, the extra button and the different label on the submit button.
    if (model.advisory) {
        QColor tint = kit::color(app, "warning.background");
        // Replaces the theme's alpha outright, so the wash has the same strength whatever the
        // colour came with.
        tint.setAlphaF(0.1f);
        column.child(gui::div()
                         .id("issue-warning")
                         .flex_col()
                         .items_start()
                         .gap(gui::rem(0.5))
                         .p(gui::rem(0.625))
                         .rounded(kit::bordered_look(app).radius)
                         .bg(tint)
                         .text_sm()
                         .whitespace_normal()
                         .child("This is a security problem and the repository is public: an issue would tell "
                                "everyone. A private security advisory is safer.")
                         .child(kit::button(window, "issue-advisory")
                                    .label("Open an advisory")
                                    .primary()
                                    .small()
                                    .on_click([address = *model.advisory, dialog = dialog](const gui::ClickEvent&,
                                                                                           gui::Window& w, App& a) {
                                        // The address is copied out of the model at drawing. It is
                                        // opened first and the form closed after, as the advisory
                                        // takes the place of the issue.
                                        open_address(a, address);
                                        if (dialog) w.close_dialog(*dialog);
                                    })));
    }
    column.child(labelled(app, "Title", kit::text_field(window, "issue-title-box", title).small()))
        .child(labelled(app, "Description", kit::text_area(window, "issue-body-box", body).small()))
        .child(labelled(app, "Assign to", assignee_picker(window, app, handle, model, filter)));
    // The form stays as it was, typed text included, so the user can press the button again.
    if (model.failure)
        column.child(gui::div()
                         .id("issue-failure")
                         .text_sm()
                         .whitespace_normal()
                         .text_color(kit::color(app, "danger.background"))
                         .child("Could not open the issue: " + *model.failure));
    // Off while the form is not ready, and off while sending, so a second click cannot open the
    // same issue twice.
    kit::Button submit = kit::button(window, "issue-submit")
                             .small()
                             .disabled(!model.can_submit() || model.sending)
                             .on_click([handle](const gui::ClickEvent&, gui::Window&, App& a) {
                                 handle.update_if_live(a, [](IssueForm& f, auto& fcx) { f.submit(fcx); });
                             });
    // Going public over the warning is the choice that deserves a second look.
    if (model.sending) {
        // Sending is tested first, so progress is shown in place of the public-issue label even
        // when there is an advisory.
        submit.label("Opening the issue\u2026").primary();
    } else if (model.advisory) {
        submit.label("Open a public issue anyway").danger();
    } else {
        submit.label("Open issue").primary();
    }
    return column.child(gui::div()
                            .flex_row()
                            .justify_end()
                            .gap(gui::rem(0.5))
                            .child(kit::button(window, "issue-cancel")
                                       .label("Cancel")
                                       .ghost()
                                       .small()
                                       .on_click([dialog = dialog](const gui::ClickEvent&, gui::Window& w, App&) {
                                           // Only closes the dialog: the model is neither told nor
                                           // emptied here.
                                           if (dialog) w.close_dialog(*dialog);
                                       }))
                            .child(std::move(submit)));
}

std::uint64_t open_issue_form_dialog(gui::Window& window, App& app, Entity<IssueForm> form, std::string title) {
    auto view = IssueFormDialog::create(app, std::move(form));
    // The body holds the view strongly, and so the form with it. The kit's own buttons stay empty
    // because the form draws its own, which change with the model. Focus starts in the title.
    const std::uint64_t id =
        kit::open_dialog(window, kit::Dialog{.id = std::string(issue_dialog_id),
                                             .title = std::move(title),
                                             .body = [view](gui::Window&, App&) { return gui::view(view); },
                                             .width = gui::rem(35),
                                             .buttons = {},
                                             .close_button = true,
                                             .on_confirm = {},
                                             .on_cancel = {},
                                             .close_on_backdrop = true,
                                             .initial_focus = view.read(app).title.focus_handle()});
    // Has to follow the opening, which is what yields the id; Cancel, the advisory button and the
    // finished issue all need it to close the dialog.
    view.update(app, [&](IssueFormDialog& d, auto&) { d.dialog = id; });
    return id;
}

}  // namespace pull_views
