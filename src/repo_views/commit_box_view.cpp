/*
 * Builds the commit box's view once and draws it afresh from the model at each render. Creation
 * ties the text area and the model both ways: an edit goes into the model through a handler, and
 * an observation of the model brings a differing text back. Rendering reads the box and its
 * repository's status, derives from them what is staged, changed or blank, and lets these choose
 * the labels, the disabled states and whether the staged list is drawn. Clicks reach the model
 * through a weak handle, so the drawn elements do not keep the box alive.
 */
#include "repo_views/commit_box_view.h"

#include <fmt/format.h>

#include "base/text.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "repo_views/busy.h"

namespace repo_views {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

// Draws the heading and one row for each path. The heading counts every staged path while the rows
// stop at the limit: 250 staged paths give "Staged (250)" and 200 rows. While the repository is
// busy the unstage buttons stay visible but disabled.
gui::Element staged_list(gui::Window& window, const WeakEntity<repo::CommitBox>& box,
                         const std::vector<std::string>& staged, bool repo_busy) {
    App& app = window.app();
    gui::Element list = gui::div().id("commit-staged").flex_col().gap(gui::rem(0.125));
    list.child(kit::label(window, fmt::format("Staged ({})", staged.size()))
                   .id("commit-staged-heading")
                   .xsmall()
                   .muted()
                   .weight(500));
    const std::size_t shown = std::min(staged.size(), staged_paths_shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string& path = staged[i];
        // The ids come from the row's position, not its path, so once a path is unstaged the next
        // one takes over its id. The zero minimum width lets a long path shrink and be cut off
        // instead of pushing the button out of the row.
        list.child(gui::div()
                       .id(fmt::format("staged-file-{}", i))
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.25))
                       .child(gui::div()
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .truncate()
                                  .text_xs()
                                  .font_family(mono_family(app))
                                  .child(path))
                       .child(kit::icon_button(window, fmt::format("unstage-{}", i), "icons/minus.svg")
                                  .xsmall()
                                  .tooltip("Take it out of the commit")
                                  .disabled(repo_busy)
                                  .on_click([box, path](const gui::ClickEvent&, gui::Window&, App& app) {
                                      // The handler owns a copy of the path, because the reference
                                      // points into the status's list, which may have been
                                      // replaced by the time of the click. Naming the path, not
                                      // the row, also keeps a click on the right file when the
                                      // list has changed.
                                      box.update_if_live(app,
                                                         [&](repo::CommitBox& b, auto& cx) { b.unstage(cx, path); });
                                  })));
    }
    return list;
}

}  // namespace

Entity<CommitBoxView> CommitBoxView::create(App& app, Entity<repo::CommitBox> box) {
    return app.new_entity<CommitBoxView>([&](Context<CommitBoxView>& cx) {
        // The two subscriptions start empty and are filled in below; the view has to keep them,
        // since they carry the model's changes and notices to it.
        CommitBoxView view{.box = box,
                           .message = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                                      .placeholder = "Commit message",
                                                      .rows = {2, 8},
                                                      .enter = gui::EnterKey::NewLine,
                                                      .keeping = gui::kept_under("changes.message.{folder}")}),
                           .drawn = {},
                           .box_observation = {},
                           .notices = {}};
        // The box may hold a message before this view exists, and the observation below copies
        // text only when the box notifies, so the area is filled once here.
        view.message.model().set_text(box.read(app).message);
        view.message.on_event(
            [weak = box.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
                // The input's other events leave the model's message as it is.
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(app,
                                    [&](repo::CommitBox& b, Context<repo::CommitBox>& cx) { b.set_message(cx, text); });
            });
        // The model replaces the text itself at times; the area follows it.
        view.box_observation = cx.observe(box, [](CommitBoxView& self, Context<CommitBoxView>& cx) {
            const std::string& text = self.box.read(cx.app()).message;
            // After an edit the model already holds the area's own text, so the comparison leaves
            // the area alone while the user types. Only a text that differs, one put there by the
            // model, is written into it.
            if (self.message.text() != text) self.message.model().set_text(text);
            // Needed even when the text is the same: the amend switch, the labels and the disabled
            // states are drawn from the model too.
            cx.notify();
        });
        view.notices = cx.template subscribe<repo::Notice>(
            box, [](CommitBoxView& self, const repo::Notice& notice, Context<CommitBoxView>&) {
                // A notice that arrives while there is no window to show it in is dropped, not
                // kept for the next draw.
                if (gui::Window* window = self.drawn.window()) show_notice(*window, notice);
            });
        return view;
    });
}

gui::Element CommitBoxView::render(gui::Window& window, Context<CommitBoxView>& cx) {
    drawn.drawn_in(window);
    App& app = cx.app();
    const repo::CommitBox& b = box.read(app);
    const repo::Repo& repo = b.repo.read(app);
    // The status is optional. Without one both flags below are false, so the commit button can be
    // enabled only by Amend.
    const git::RepoStatus* status = repo.status ? &*repo.status : nullptr;
    const bool staged = status && !status->staged.empty();
    const bool changed = status && !status->entries.empty();
    // A message of nothing but spaces and line breaks counts as empty. The trimming serves this
    // test only; the message in the model is not changed.
    const bool blank = base::trim_unicode_space(b.message).empty();
    const WeakEntity<repo::CommitBox> weak = box.downgrade();

    gui::Element controls = gui::div().id("commit-controls").flex_row().items_center().gap(gui::rem(0.375));
    controls.child(kit::switch_(window, "commit-amend")
                       .label("Amend")
                       .small()
                       .checked(b.amend)
                       .disabled(b.committing)
                       .on_change([weak](bool on, gui::Window&, App& app) {
                           weak.update_if_live(app, [&](repo::CommitBox& box, auto& cx) { box.set_amend(cx, on); });
                       }));
    // An empty stretch takes up the free width, so what follows sits at the right end.
    controls.child(gui::div().flex_1());
    if (b.writer) {
        // Drawn only when the box has a writer. It needs something to describe, staged or not:
        // with nothing staged and three changed entries it is enabled, and its tooltip speaks of
        // every change.
        controls.child(kit::button(window, "write-commit-message")
                           .label(b.writing ? "Writing\u2026" : "Write message")
                           .icon("icons/sparkles.svg")
                           .ghost()
                           .small()
                           .tooltip(staged ? "An agent writes the message from the staged changes"
                                           : "An agent writes the message from every change")
                           .disabled(b.writing || b.committing || (!staged && !changed))
                           .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                               weak.update_if_live(app, [](repo::CommitBox& box, auto& cx) { box.write_message(cx); });
                           }));
    }
    kit::Button commit = kit::button(window, "commit").primary().small();
    // Amend is tested first, so amending with nothing staged reads "Amend commit" and not "Commit
    // All".
    if (b.amend)
        commit.label("Amend commit");
    else if (!staged)
        commit.label("Commit All").tooltip("Nothing is kept yet: keeps every change, new files too, and commits them");
    else
        commit.label("Commit");
    // A blank message disables the button in each mode, Amend included. Amend lifts only the need
    // for changes: with a clean tree and the message "Fix typo" the button is enabled when Amend
    // is on and disabled when it is off.
    commit.disabled(blank || !(staged || changed || b.amend) || b.committing)
        .loading(b.committing)
        .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
            weak.update_if_live(app, [](repo::CommitBox& box, auto& cx) { box.commit(cx); });
        });
    controls.child(std::move(commit));

    gui::Element column = gui::div()
                              .id("commit-box")
                              .flex_col()
                              .gap(gui::rem(0.5))
                              .p(gui::rem(0.5))
                              .child(kit::text_area(window, "commit-message", message).small())
                              .child(std::move(controls))
                              .child(busy_line(window, "commit-busy", repo.busy));
    if (staged) {
        // The status can be dereferenced here, because the staged flag is true only when there is
        // one.
        column.child(staged_list(window, weak, status->staged, repo.busy.has_value()));
    } else {
        column.child(kit::label(window, changed
                                            ? "Nothing kept yet: Commit All commits every change, or Keep files below."
                                            : "No changes.")
                         .id("commit-nothing-staged")
                         .xsmall()
                         .muted());
    }
    return column;
}

}  // namespace repo_views
