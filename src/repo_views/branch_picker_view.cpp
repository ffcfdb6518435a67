/*
 * Draws the branch picker and connects its inputs and buttons to the `repo::BranchPicker` model.
 * Text flows both ways: an edit is written to the model by the input's listener, and before each
 * drawing `mirror_model` brings the inputs back in line with the model. A change in the model
 * notifies the view, which draws again from a freshly computed listing. Handlers hold a weak
 * handle to the view and go through `with_picker` or an update of the view, so they do nothing
 * once it is gone. Actions that also touch an input or the focus are methods of the view; the
 * others go straight to the model.
 */
#include "repo_views/branch_picker_view.h"

#include <fmt/format.h>

#include "base/text.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "repo/picker_header.h"
#include "repo_views/branch_picker_parts.h"
#include "ui/loader.h"
#include "ui/tip.h"

namespace repo_views {

using gui::Element;
using gui::rem;
using runtime::App;
using runtime::Context;
using runtime::Entity;

namespace {

constexpr std::string_view name_placeholder = "Its name, e.g. fix/login-redirect";
constexpr std::string_view rename_placeholder = "Its new name";

// The text is set before the callers attach a listener, so filling in the first text is not
// handled as an edit by the user.
gui::TextInput single_line(std::string_view placeholder, std::string_view text) {
    gui::TextInput input({.placeholder = std::string(placeholder)});
    input.model().set_text(text);
    return input;
}

// Whether an input's event is one the picker answers: a change redraws
// through the model, Enter confirms; focus coming and going is not its business.
bool answered(gui::TextInputEvent event) {
    return event == gui::TextInputEvent::Changed || event == gui::TextInputEvent::Submitted;
}

// Enter confirms the name the model holds, not the `text` of the event, so every change has to be
// stored in the model as it happens.
void listen_to_name_input(const gui::TextInput& input, runtime::WeakEntity<BranchPickerView> self) {
    input.on_event([self](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
        if (!answered(event)) return;
        with_picker(self, app, [&](BranchPickerView&, repo::BranchPicker& picker, Context<repo::BranchPicker>& cx) {
            if (event == gui::TextInputEvent::Submitted) return picker.create_from_form(cx);
            // The form may have been closed in the model while the input still exists, as the
            // input is dropped only at the next `mirror_model`. An edit arriving in between has
            // nowhere to go.
            if (!picker.new_branch_form) return;
            picker.new_branch_form->name = text;
            cx.notify();
        });
    });
}

void listen_to_rename_input(const gui::TextInput& input, runtime::WeakEntity<BranchPickerView> self) {
    input.on_event([self](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
        if (!answered(event)) return;
        with_picker(self, app, [&](BranchPickerView&, repo::BranchPicker& picker, Context<repo::BranchPicker>& cx) {
            if (event == gui::TextInputEvent::Submitted) return picker.confirm_rename(cx);
            // Outside the renaming mode the text is dropped, so a late edit cannot write into a
            // row that is now doing something else.
            if (picker.row_mode.kind != repo::RowMode::Kind::Renaming) return;
            picker.row_mode.rename_text = text;
            cx.notify();
        });
    });
}

// The model's text is the truth; an input that holds another shows it.
void mirror_text(const gui::TextInput& input, const std::string& text) {
    // This runs at every drawing, so the comparison keeps an unchanged input from being set again
    // each time, while the user is typing in it.
    if (input.text() != text) input.model().set_text(text);
}

Element muted_line(const gui::Window& window, std::string text, std::string id = {}) {
    return kit::label(window, std::move(text)).id(std::move(id)).small().muted();
}

Element header(gui::Window& window, const runtime::WeakEntity<BranchPickerView>& self, const repo::Repo& repo) {
    const App& app = window.app();
    // The header is worked out anew from the repository at each drawing, so title, status and
    // counts need no copy in the view.
    repo::PickerHeader h = repo::picker_header(repo);
    Element status = gui::div().id("picker-status").flex_row().items_center().gap(rem(0.375)).min_w(gui::px(0));
    if (h.busy)
        status.child(ui::Loader{.id = "picker-busy"}.render(window, window.app()))
            .child(muted_line(window, h.status_line).truncate());
    else
        status.child(muted_line(window, h.status_line).truncate());
    Element buttons = gui::div().flex_row().flex_none().items_center().gap(rem(0.25));
    for (const repo::RemoteButton& b : h.buttons) {
        // The operation follows from the button's id, and any id other than the two named here
        // counts as a push. A further kind of button needs a case of its own.
        repo::RemoteOperation operation = b.id == "git-fetch"  ? repo::RemoteOperation::Fetch
                                          : b.id == "git-pull" ? repo::RemoteOperation::Pull
                                                               : repo::RemoteOperation::Push;
        // Fetch's tooltip fits on a line as it is; the others name an upstream of any length.
        std::string tip = b.id == "git-fetch" ? b.tooltip : ui::wrap_tip_text(b.tooltip);
        buttons.child(remote_button(window, b.enabled, b.id, QString::fromStdString(b.icon), b.label, b.count)
                          .tooltip(std::move(tip))
                          .on_click([self, operation](const gui::ClickEvent&, gui::Window&, App& app) {
                              with_picker(
                                  self, app,
                                  [&](BranchPickerView&, repo::BranchPicker& picker, Context<repo::BranchPicker>& cx) {
                                      picker.run_remote_operation(cx, operation);
                                  });
                          }));
    }
    return gui::div()
        .id("picker-header")
        .flex_row()
        .flex_none()
        .items_center()
        .gap(rem(0.5))
        .px(rem(0.75))
        .py(rem(0.5))
        .border_b(1)
        .border_color(kit::color(app, "border"))
        .child(
            gui::svg("icons/git-branch.svg").flex_none().size(rem(1)).text_color(kit::color(app, "muted.foreground")))
        .child(gui::div()
                   .flex_col()
                   .flex_1()
                   .min_w(gui::px(0))
                   .child(kit::label(window, h.title).id("picker-title").weight(600).truncate())
                   .child(std::move(status)))
        .child(std::move(buttons));
}

Element search_row(gui::Window& window, const BranchPickerView& view) {
    auto self = view.self;
    return gui::div()
        .id("picker-search")
        .flex_row()
        .flex_none()
        .items_center()
        .gap(rem(0.5))
        .px(rem(0.75))
        .pt(rem(0.5))
        .child(gui::div()
                   .flex_1()
                   .min_w(gui::px(0))
                   .child(kit::text_field(window, "picker-filter", view.filter_input)
                              .small()
                              .prefix_icon("icons/search.svg")))
        .child(kit::button(window, "new-branch")
                   .label("New branch")
                   .icon("icons/plus.svg")
                   .small()
                   .outline()
                   .on_click([self](const gui::ClickEvent&, gui::Window& w, App& app) {
                       (void)self.update(app, [&](BranchPickerView& v, Context<BranchPickerView>&) {
                           // The search text becomes the proposed name, without the white space
                           // around it: "  fix/login " opens the form with "fix/login".
                           std::string proposed(base::trim_unicode_space(v.filter_input.text()));
                           // No start point is passed, so the choice of one is left to the model.
                           v.open_new_branch_form(w, app, std::nullopt, std::move(proposed));
                       });
                   }));
}

// `form` holds what the model worked out for display, while the editable name lives in the view's
// `name_input`.
Element new_branch_form(gui::Window& window, const BranchPickerView& view, const repo::NewBranchFormView& form) {
    const App& app = window.app();
    auto self = view.self;
    Element box = gui::div()
                      .id("new-branch-form")
                      .flex_col()
                      .flex_none()
                      .gap(rem(0.5))
                      .mx(rem(0.75))
                      .mt(rem(0.5))
                      .p(rem(0.625))
                      .border(1)
                      .border_color(kit::color(app, "border"))
                      .rounded(rem(0.375))
                      .child(muted_line(window, fmt::format("New branch from {}", form.from), "new-branch-from-label"));
    // `render` calls `mirror_model` first, which makes this input whenever the model has a form;
    // the test keeps an empty optional from being dereferenced.
    if (view.name_input) box.child(kit::text_field(window, "new-branch-name", *view.name_input).small());
    if (form.hint) {
        // Only the warning tone has a colour of its own; any other tone is drawn muted.
        bool warning = form.hint->tone == repo::FormHint::Tone::Warning;
        box.child(gui::div()
                      .id("new-branch-hint")
                      .text_size(rem(0.75))
                      .text_color(kit::color(app, warning ? "warning.background" : "muted.foreground"))
                      .child(form.hint->text));
    }
    box.child(gui::div()
                  .flex_row()
                  .justify_end()
                  .gap(rem(0.375))
                  .child(kit::button(window, "new-branch-cancel")
                             .label("Cancel")
                             .small()
                             .ghost()
                             .on_click([self](const gui::ClickEvent&, gui::Window& w, App& app) {
                                 (void)self.update(app, [&](BranchPickerView& v, Context<BranchPickerView>&) {
                                     // Cancelling goes through the view, not just the model,
                                     // because the input must be dropped and the focus moved as
                                     // well.
                                     v.cancel_new_branch_form(w, app);
                                 });
                             }))
                  .child(kit::button(window, "new-branch-create")
                             .label("Create branch")
                             .small()
                             .primary()
                             .disabled(!form.can_create)
                             .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                                 with_picker(self, app,
                                             [](BranchPickerView&, repo::BranchPicker& picker,
                                                Context<repo::BranchPicker>& cx) { picker.create_from_form(cx); });
                             })));
    return box;
}

// The offer to create the query's branch, or why the query names none.
Element create_row(const gui::Window& window, const BranchPickerView& view, const repo::PickerListing& listing,
                   const std::optional<std::string>& current, bool busy) {
    const App& app = window.app();
    Element row = gui::div()
                      .id("create-branch")
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(rem(0.5))
                      .mx(rem(0.75))
                      .mt(rem(0.5))
                      .px(rem(0.625))
                      .py(rem(0.375))
                      .rounded(rem(0.375))
                      .text_size(rem(0.75));
    // The error is tried first and wins over an offer. Below this block `create_offer` is
    // dereferenced, so the caller must draw the row only when one of the two is set, as `render`
    // does.
    if (listing.error_row) {
        return row.text_color(kit::color(app, "warning.background"))
            .child(gui::svg("icons/triangle-alert.svg").flex_none().size(rem(0.875)))
            .child(gui::div().flex_1().min_w(gui::px(0)).child(*listing.error_row));
    }
    row.bg(kit::color(app, "muted.background"))
        .child(gui::svg("icons/plus.svg").flex_none().size(rem(0.875)))
        .child(gui::div()
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .child(fmt::format("Create branch \u201c{}\u201d from {}", *listing.create_offer,
                                      current.value_or("here"))));
    // While the repository is busy the offer stays visible but dimmed, and returning here means
    // that no click handler is attached.
    if (busy) return row.opacity(0.5f).disabled();
    auto self = view.self;
    return row.cursor_pointer()
        .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
        .on_click([self, name = *listing.create_offer](const gui::ClickEvent&, gui::Window&, App& app) {
            with_picker(self, app, [&](BranchPickerView&, repo::BranchPicker& picker, Context<repo::BranchPicker>& cx) {
                picker.create_branch(cx, name, std::nullopt);
            });
        });
}

Element branch_list(gui::Window& window, const BranchPickerView& view, const repo::BranchPicker& picker,
                    const repo::PickerListing& listing) {
    const App& app = window.app();
    const QColor muted = kit::color(app, "muted.foreground");
    // As tall as its rows, shrinking to scroll within the picker's greatest
    // height: in a popover of no height of its own, a share of the room
    // would be none.
    Element list = gui::div()
                       .id("branch-list")
                       .flex_col()
                       .grow()
                       .min_h(gui::px(0))
                       .overflow_y_scroll()
                       .px(rem(0.375))
                       .py(rem(0.375));
    // An empty group gets no heading either.
    if (!listing.groups.local.empty()) {
        list.child(section_heading(muted, "Local"));
        for (const git::BranchInfo& branch : listing.groups.local) list.child(branch_row(window, view, picker, branch));
    }
    // The remote heading with its count stays visible when the group is folded, as it is what the
    // user clicks to unfold it; the rows below depend on `remote_expanded`.
    if (!listing.groups.remote.empty()) {
        auto self = view.self;
        Element heading =
            gui::div()
                .id("branches-remote")
                .flex_row()
                .items_center()
                .gap(rem(0.25))
                .rounded(rem(0.25))
                .cursor_pointer()
                .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
                .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                    with_picker(self, app,
                                [](BranchPickerView&, repo::BranchPicker& picker, Context<repo::BranchPicker>& cx) {
                                    picker.toggle_remote(cx);
                                });
                })
                .child(section_heading(muted, fmt::format("On a remote only \u00b7 {}", listing.groups.remote.size())));
        // The chevron has its own flag, so the listing can show the group unfolded without
        // offering the arrow.
        if (listing.remote_chevron)
            heading.child(gui::svg(listing.remote_expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                              .id("branches-remote-chevron")
                              .size(rem(0.875))
                              .text_color(muted));
        list.child(std::move(heading));
        if (listing.remote_expanded)
            for (const git::BranchInfo& branch : listing.groups.remote)
                list.child(branch_row(window, view, picker, branch));
    }
    if (listing.message) {
        Element message =
            gui::div().id("picker-list-message").flex_row().items_center().gap(rem(0.375)).px(rem(0.5)).py(rem(0.5));
        // The loader turns only as long as the picker has no first read behind it; later messages,
        // such as one for a search, stand without it.
        if (!picker.last_read) message.child(ui::Loader{.id = "branches-loading"}.render(window, window.app()));
        list.child(message.child(muted_line(window, *listing.message)));
    }
    return list;
}

}  // namespace

// The model is made first, because the view needs it both as a field and as the thing it observes.
Entity<BranchPickerView> BranchPickerView::create(App& app, Entity<repo::Repo> repo) {
    Entity<repo::BranchPicker> picker = repo::BranchPicker::create(app, std::move(repo));
    return app.new_entity<BranchPickerView>([&](Context<BranchPickerView>& cx) {
        BranchPickerView view{.picker = picker,
                              .filter_input = gui::TextInput({.placeholder = "Find a branch\u2026"}),
                              .name_input = std::nullopt,
                              .rename_input = std::nullopt,
                              .picker_observation = {},
                              .self = cx.weak_entity()};
        // The observation is stored in the view so that it lasts as long as the view. It passes
        // each notification of the model on, which is how an edit written by a listener leads to a
        // new drawing.
        view.picker_observation =
            cx.observe(picker, [](BranchPickerView&, Context<BranchPickerView>& cx) { cx.notify(); });
        // The listener copies the handle rather than referring to `view`, a local that is returned
        // from here. Enter is left to the model, which knows what the filter currently matches.
        view.filter_input.on_event([self = view.self](gui::TextInputEvent event, const std::string& text, gui::Window&,
                                                      App& app) {
            if (!answered(event)) return;
            with_picker(self, app, [&](BranchPickerView&, repo::BranchPicker& picker, Context<repo::BranchPicker>& cx) {
                if (event == gui::TextInputEvent::Submitted) return picker.on_filter_enter(cx);
                // Unlike the other two listeners this one needs no guard, since the filter text
                // exists in every mode of the picker.
                picker.filter = text;
                cx.notify();
            });
        });
        return view;
    });
}

// Focus moves to the filter only when it is not there yet and neither the new-branch form nor a
// rename is open, so a user typing a name is not interrupted.
void BranchPickerView::focus_filter(gui::Window& window, Context<BranchPickerView>& cx) {
    const bool has_focus = filter_input.focus_handle().is_focused(window);
    picker.update(cx.app(), [&](repo::BranchPicker& p, Context<repo::BranchPicker>& pcx) {
        // Read before `p.focus_filter` runs, so the decision below rests on the state the user was
        // in and not on what that call leaves behind.
        const bool form_open = p.new_branch_form || p.row_mode.kind == repo::RowMode::Kind::Renaming;
        p.focus_filter(pcx, has_focus);
        if (!form_open && !has_focus) {
            window.focus(filter_input.focus_handle());
            pcx.notify();
        }
    });
}

void BranchPickerView::open_new_branch_form(gui::Window& window, App& app, std::optional<std::string> start_point,
                                            std::string name) {
    // A second form replaces the first, input and all.
    name_input = single_line(name_placeholder, name);
    listen_to_name_input(*name_input, self);
    window.focus(name_input->focus_handle());
    picker.update(app, [&](repo::BranchPicker& p, Context<repo::BranchPicker>& cx) {
        // `name` is moved from only now, after the input has taken its copy; an earlier move would
        // leave the field empty.
        p.open_new_branch_form(cx, std::move(start_point), std::move(name));
    });
}

void BranchPickerView::cancel_new_branch_form(gui::Window& window, App& app) {
    name_input.reset();
    picker.update(app, [](repo::BranchPicker& p, Context<repo::BranchPicker>& cx) { p.close_new_branch_form(cx); });
    // Closing the form brings back the search row, which `render` leaves out while the form is
    // open, so the focus goes to the field that takes its place.
    window.focus(filter_input.focus_handle());
}

// The field starts with the present name, so a small correction need not be typed from scratch. As
// with the new-branch form, input and focus are set before the model is told.
void BranchPickerView::start_rename(gui::Window& window, App& app, const std::string& name) {
    rename_input = single_line(rename_placeholder, name);
    listen_to_rename_input(*rename_input, self);
    window.focus(rename_input->focus_handle());
    picker.update(app, [&](repo::BranchPicker& p, Context<repo::BranchPicker>& cx) { p.start_rename(cx, name); });
}

// Makes the inputs that the model's state calls for, drops those it no longer needs and corrects
// their text. It must run before the rows are drawn. If the model closes a form on its own, its
// input disappears here at the next drawing.
void BranchPickerView::mirror_model(App& app) {
    const repo::BranchPicker& p = picker.read(app);
    mirror_text(filter_input, p.filter);
    if (!p.new_branch_form) {
        name_input.reset();
    } else {
        // Covers a form opened in the model without `open_new_branch_form`: it gets an input with
        // a listener, but not the focus.
        if (!name_input) {
            name_input = single_line(name_placeholder, p.new_branch_form->name);
            listen_to_name_input(*name_input, self);
        }
        mirror_text(*name_input, p.new_branch_form->name);
    }
    // A rename needs both the mode and an open row to draw it in; if either is missing, the input
    // goes.
    if (p.row_mode.kind != repo::RowMode::Kind::Renaming || !p.expanded_branch) {
        rename_input.reset();
    } else {
        if (!rename_input) {
            rename_input = single_line(rename_placeholder, p.row_mode.rename_text);
            listen_to_rename_input(*rename_input, self);
        }
        mirror_text(*rename_input, p.row_mode.rename_text);
    }
}

Element BranchPickerView::render(gui::Window& window, Context<BranchPickerView>& cx) {
    App& app = cx.app();
    // Called at every drawing, and the model decides whether a read is due. It comes before the
    // references below are taken, so that they show the model as this call leaves it.
    picker.update(app, [](repo::BranchPicker& p, Context<repo::BranchPicker>& pcx) { p.read_if_due(pcx); });
    mirror_model(app);
    const repo::BranchPicker& p = picker.read(app);
    const repo::Repo& repo = p.repo.read(app);
    const repo::PickerListing listing = repo::picker_listing(p, repo);
    const std::optional<std::string> current = p.current_branch(app);
    const bool busy = repo.busy.has_value();

    // The picker's height is capped while header, search row and create row are set not to shrink,
    // so a long list scrolls within the space they leave.
    Element root = gui::div()
                       .id("picker")
                       .flex_col()
                       .w(rem(26.25))
                       .max_h(rem(35))
                       .min_h(gui::px(0))
                       .child(header(window, self, repo));
    // The form takes the place of the search row, so the two are not shown together; the list
    // below stays in either case.
    if (std::optional<repo::NewBranchFormView> form = repo::new_branch_form_view(p, repo))
        root.child(new_branch_form(window, *this, *form));
    else
        root.child(search_row(window, *this));
    if (listing.create_offer || listing.error_row) root.child(create_row(window, *this, listing, current, busy));
    return root.child(branch_list(window, *this, p, listing));
}

}  // namespace repo_views
