/*
 * Draws the parts of the branch picker's lists: a remote button with its badge, a section's
 * heading, and a branch's row with the area that opens under it. Drawing only reads the picker's
 * model; a click goes back to it through a weak handle to the view, and what the model then holds
 * decides the next drawing. The model's expanded branch says which row is open, and its row mode
 * says whether the area under it shows actions, the rename form or the delete question. Handlers
 * outlive the drawing that made them, so they hold copies of the branch or its name.
 */
#include <fmt/format.h>

#include "kit/button.h"
#include "kit/label.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "repo_views/branch_picker_parts.h"
#include "ui/time_labels.h"

namespace repo_views {

using gui::Element;
using gui::rem;
using runtime::App;
using runtime::Context;

// The element comes back without a click handler, so the caller attaches what the button does. The
// id also names the icon and the badge, as id-icon and id-count, so it has to be unique among the
// elements drawn beside it.
Element remote_button(const gui::Window& window, bool available, std::string id, QString icon, std::string label,
                      std::uint64_t count) {
    const App& app = window.app();
    // Six tenths of the theme's radius, but at least 2 pixels: a theme radius of 10 gives 6, while
    // 3 would give 1.8 and is raised to 2.
    const float radius = std::max(2.0f, kit::active_theme(app).radius * 0.6f);
    Element button = gui::div()
                         .id(id)
                         .flex_row()
                         .flex_none()
                         .items_center()
                         .gap(rem(0.25))
                         .h(rem(1.5))
                         .px(rem(0.375))
                         .rounded(gui::px(radius))
                         .text_size(rem(0.75))
                         .font_medium()
                         .whitespace_nowrap()
                         .role(gui::AccessRole::Button)
                         .label(label)
                         .child(gui::svg(std::move(icon)).id(id + "-icon").flex_none().size(rem(0.875)));
    // A count of zero draws no badge at all. The badge is added before the text, so it stands
    // between the icon and the label.
    if (count != 0)
        button.child(gui::div()
                         .id(id + "-count")
                         .px(rem(0.3125))
                         .rounded_full()
                         .text_size(rem(0.625))
                         .font_semibold()
                         .bg(kit::color(app, "primary.background"))
                         .text_color(kit::color(app, "primary.foreground"))
                         .child(std::to_string(count)));
    // The last use of the label, so it can be moved; the accessible label above was given a copy.
    button.child(gui::text(std::move(label)));
    // Returns before the pointer and the hover and active colours are set, so a button that is not
    // available shows no reaction to the mouse.
    if (!available) return button.disabled().opacity(0.5f);
    return button.cursor_pointer()
        .hover(gui::paint().bg(kit::color(app, "secondary.hover.background")))
        .active(gui::paint().bg(kit::color(app, "secondary.active.background")));
}

Element section_heading(QColor color, std::string text) {
    return gui::div()
        .px(rem(0.5))
        .pt(rem(0.5))
        .pb(rem(0.25))
        .text_size(rem(0.75))
        .font_weight(500)
        .text_color(color)
        .child(std::move(text));
}

namespace {

// Ahead 2 and behind 1 give "↑2 ↓1", and behind 3 alone gives "↓3". When both are zero the text is
// empty, which branch_row takes as the sign to draw no counts.
std::string upstream_counts(const git::BranchInfo& branch) {
    if (branch.ahead != 0 && branch.behind != 0) return fmt::format("\u2191{} \u2193{}", branch.ahead, branch.behind);
    if (branch.ahead != 0) return fmt::format("\u2191{}", branch.ahead);
    if (branch.behind != 0) return fmt::format("\u2193{}", branch.behind);
    return {};
}

using PickerFn = std::function<void(BranchPickerView&, repo::BranchPicker&, Context<repo::BranchPicker>&)>;

// Turns a function on the view and the model into a click handler. It drops the event and the
// window, so an action that needs the window, such as opening a form, updates the view itself
// instead. The handle is weak, so a handler left in an element does not keep the view alive.
gui::ClickHandler on_picker(runtime::WeakEntity<BranchPickerView> self, PickerFn fn) {
    return [self = std::move(self), fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        with_picker(self, app, fn);
    };
}

// Takes a finished handler rather than a picker function, so that it serves both the actions made
// with on_picker and those that need the window.
Element action_button(const gui::Window& window, std::string id, std::string label, bool disabled,
                      gui::ClickHandler click) {
    return gui::div().flex_row().child(kit::button(window, std::move(id))
                                           .label(std::move(label))
                                           .small()
                                           .ghost()
                                           .disabled(disabled)
                                           .on_click(std::move(click)));
}

// What the open row offers, or its rename form, or its delete question.
Element row_actions(gui::Window& window, const BranchPickerView& view, const repo::BranchPicker& picker,
                    const git::BranchInfo& branch) {
    const App& app = window.app();
    // Read once for this drawing: the actions and "Delete anyway" are held back while the
    // repository is busy.
    const bool busy = picker.repo_busy(app);
    // Empty when the model has no current branch to name; the merge action is then left out and
    // the delete question is worded without a branch.
    const std::optional<std::string> current = picker.current_branch(app);
    auto self = view.self;
    Element area = gui::div()
                       .id("picker-row-actions")
                       .flex_col()
                       .gap(rem(0.25))
                       .ml(rem(1.75))
                       .mr(rem(0.5))
                       .mb(rem(0.375))
                       .p(rem(0.375))
                       .rounded(rem(0.375))
                       .bg(kit::color(app, "muted.background"));
    // The handlers below capture this copy, since the branch passed in is only a reference and
    // they run after the drawing has ended.
    const std::string name = branch.name;
    // One mode serves the whole picker, which works because branch_row asks for this area only for
    // the expanded branch.
    switch (picker.row_mode.kind) {
        case repo::RowMode::Kind::Actions: {
            area.child(action_button(window, "branch-new-from", "New branch from here", busy,
                                     [self, name](const gui::ClickEvent&, gui::Window& w, App& app) {
                                         (void)self.update(app, [&](BranchPickerView& v, Context<BranchPickerView>&) {
                                             // The branch becomes the start point and the new name
                                             // begins empty. This goes through the view because
                                             // the form needs the window.
                                             v.open_new_branch_form(w, app, name, "");
                                         });
                                     }));
            // A remote branch can only be started from here; leaving the case now skips rename,
            // merge and delete.
            if (branch.is_remote) break;
            area.child(action_button(window, "branch-rename", "Rename", busy,
                                     [self, name](const gui::ClickEvent&, gui::Window& w, App& app) {
                                         (void)self.update(app, [&](BranchPickerView& v, Context<BranchPickerView>&) {
                                             v.start_rename(w, app, name);
                                         });
                                     }));
            // The label names the receiving branch: with main checked out, the row of another
            // branch offers "Merge into main".
            if (current)
                area.child(
                    action_button(window, "branch-merge", fmt::format("Merge into {}", *current), busy,
                                  on_picker(self, [name](BranchPickerView&, repo::BranchPicker& p,
                                                         Context<repo::BranchPicker>& cx) { p.merge(cx, name); })));
            area.child(action_button(
                window, "branch-delete", "Delete", busy,
                on_picker(self, [name](BranchPickerView&, repo::BranchPicker& p, Context<repo::BranchPicker>& cx) {
                    // The plain Delete asks for the check first; the call that passes true is left
                    // to the button under the question.
                    p.check_then_delete(cx, name);
                })));
            break;
        }
        case repo::RowMode::Kind::Renaming: {
            // The input is optional and made apart from the mode, so it is tested before use;
            // without it only the two buttons are drawn.
            if (view.rename_input) area.child(kit::text_field(window, "picker-rename", *view.rename_input).small());
            // Saving stays disabled until the model gives a rename target, so whether the typed
            // name will do is decided there and not in the drawing.
            area.child(gui::div()
                           .flex_row()
                           .justify_end()
                           .gap(rem(0.375))
                           .child(kit::button(window, "branch-rename-cancel")
                                      .label("Cancel")
                                      .small()
                                      .ghost()
                                      .on_click(on_picker(
                                          self, [](BranchPickerView&, repo::BranchPicker& p,
                                                   Context<repo::BranchPicker>& cx) { p.back_to_actions(cx); })))
                           .child(kit::button(window, "branch-rename-save")
                                      .label("Rename")
                                      .small()
                                      .primary()
                                      .disabled(!picker.rename_target(app))
                                      .on_click(on_picker(
                                          self, [](BranchPickerView&, repo::BranchPicker& p,
                                                   Context<repo::BranchPicker>& cx) { p.confirm_rename(cx); }))));
            break;
        }
        case repo::RowMode::Kind::ConfirmDelete: {
            // With main checked out this reads "not in main"; without a current branch it reads
            // "not in the commit checked out".
            area.child(gui::div()
                           .id("picker-delete-question")
                           .px(rem(0.25))
                           .text_size(rem(0.75))
                           .child(fmt::format("It has commits that are not in {}. Deleting it loses them.",
                                              current.value_or("the commit checked out"))));
            // "Keep it" stays enabled while the repository is busy, as it only puts the row back
            // to its actions.
            area.child(gui::div()
                           .flex_row()
                           .justify_end()
                           .gap(rem(0.375))
                           .child(kit::button(window, "branch-delete-keep")
                                      .label("Keep it")
                                      .small()
                                      .ghost()
                                      .on_click(on_picker(
                                          self, [](BranchPickerView&, repo::BranchPicker& p,
                                                   Context<repo::BranchPicker>& cx) { p.back_to_actions(cx); })))
                           .child(kit::button(window, "branch-delete-anyway")
                                      .label("Delete anyway")
                                      .small()
                                      .danger()
                                      .disabled(busy)
                                      .on_click(on_picker(self, [name](BranchPickerView&, repo::BranchPicker& p,
                                                                       Context<repo::BranchPicker>& cx) {
                                          // The true sets this call apart from the checked Delete:
                                          // the question has just been answered.
                                          p.delete_branch(cx, name, true);
                                      }))));
            break;
        }
    }
    return area;
}

}  // namespace

// The whole row is the control that switches to the branch, and the button at its end opens or
// closes the area below. The element ids are built from the branch's name.
Element branch_row(gui::Window& window, const BranchPickerView& view, const repo::BranchPicker& picker,
                   const git::BranchInfo& branch) {
    const App& app = window.app();
    const bool open = picker.expanded_branch == branch.name;
    const QColor muted = kit::color(app, "muted.foreground");
    auto self = view.self;
    // The zero minimum width lets a long name shrink and be cut off, while the counts added after
    // it keep their full width.
    Element name_line = gui::div()
                            .flex_row()
                            .items_baseline()
                            .gap(rem(0.375))
                            .min_w(gui::px(0))
                            .child(gui::div().min_w(gui::px(0)).truncate().text_size(rem(0.8125)).child(branch.name));
    if (std::string counts = upstream_counts(branch); !counts.empty())
        name_line.child(gui::div()
                            .id("picker-counts-" + branch.name)
                            .flex_none()
                            .text_size(rem(0.6875))
                            .text_color(muted)
                            .child(std::move(counts)));
    // The handler captures the whole branch, not just its name, because switch_to takes the branch
    // itself.
    Element row =
        gui::div()
            .id("branch-" + branch.name)
            .flex_row()
            .items_center()
            .gap(rem(0.5))
            .px(rem(0.5))
            .py(rem(0.3125))
            .rounded(rem(0.375))
            .cursor_pointer()
            .on_click(on_picker(self, [branch](BranchPickerView&, repo::BranchPicker& p,
                                               Context<repo::BranchPicker>& cx) { p.switch_to(cx, branch); }))
            .child(gui::svg(branch.is_remote ? "icons/globe.svg" : "icons/git-branch.svg")
                       .flex_none()
                       .size(rem(0.875))
                       .text_color(muted))
            .child(gui::div()
                       .flex_col()
                       .flex_1()
                       .min_w(gui::px(0))
                       .child(std::move(name_line))
                       .child(gui::div()
                                  .min_w(gui::px(0))
                                  .truncate()
                                  .text_size(rem(0.6875))
                                  .text_color(muted)
                                  .child(fmt::format("{} \u00b7 {}",
                                                     ui::relative_time_label(app.clock(), branch.committed_at),
                                                     branch.subject))))
            .child(kit::icon_button(window, "branch-more-" + branch.name, "icons/ellipsis.svg")
                       .xsmall()
                       .label("Branch actions")
                       .tooltip("What else to do with it")
                       .on_click([self, name = branch.name](const gui::ClickEvent&, gui::Window& w, App& app) {
                           // The row under the button would switch to the branch.
                           w.stop_propagation();
                           with_picker(self, app,
                                       [&](BranchPickerView&, repo::BranchPicker& p, Context<repo::BranchPicker>& cx) {
                                           // The same button opens and closes: the model toggles
                                           // the row by name, and the next drawing compares that
                                           // name again.
                                           p.toggle_row(cx, name);
                                       });
                       }));
    // The open row keeps its active background in place of a hover colour, so it stays marked
    // while the mouse moves over it.
    if (open)
        row.bg(kit::color(app, "list.active.background"));
    else
        row.group("branch-row").hover(gui::paint().bg(kit::color(app, "list.hover.background")));
    // The actions are placed beside the row inside this wrapper, not within the row, so a click on
    // one of them does not pass through the row's handler and switch branches.
    Element wrapper = gui::div().flex_col().child(std::move(row));
    if (open) wrapper.child(row_actions(window, view, picker, branch));
    return wrapper;
}

}  // namespace repo_views
