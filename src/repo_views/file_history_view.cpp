/*
 * Shows one file's commits beside the diff of the chosen one, inside a dialog. `open_file_history`
 * makes the model and a page over it, and the dialog's body draws that page. The page holds no
 * selection or diff of its own: it reads both from the model at each render and asks for a redraw
 * when the model notifies. A click on a commit goes to the model as `select`, and the following
 * render picks up the new selection and diff state.
 */
#include "repo_views/file_history_view.h"

#include <fmt/format.h>

#include "gui/view.h"
#include "kit/dialog.h"
#include "kit/diff/diff_view.h"
#include "kit/theme.h"
#include "ui/time_labels.h"

namespace repo_views {

using repo::FileHistory;
using runtime::App;
using runtime::Context;
using runtime::Entity;

namespace {

// The small grey text used for failures and for empty states in both columns.
gui::Element quiet(const App& app, std::string id, std::string text) {
    return gui::div()
        .id(std::move(id))
        .p(gui::rem(0.75))
        .text_sm()
        .text_color(kit::color(app, "muted.foreground"))
        .child(std::move(text));
}

// The cases are tried in order: no commits at all, a failed diff, a diff not there yet, then the
// hunks. An earlier case hides the later ones.
gui::Element diff_pane(const App& app, const FileHistory& model) {
    gui::Element pane = gui::div().flex_col().min_w(gui::full()).text_xs();
    const std::vector<git::LogCommit>* commits = model.log.loaded();
    // With an empty list there is no commit to take a diff from, so this has to be said before the
    // diff's own state is looked at.
    if (commits && commits->empty())
        return pane.child(quiet(app, "history-diff-none", "No commit has changed this file yet."));
    if (const std::string* failed = model.diff.failed()) return pane.child(quiet(app, "history-diff-failed", *failed));
    const std::vector<git::DiffFile>* files = model.diff.loaded();
    // Neither failed nor loaded leaves the pane blank; the model's next notification draws it
    // again.
    if (!files) return pane;
    bool any = false;
    for (const git::DiffFile& file : *files) {
        std::vector<kit::HunkView> hunks;
        for (const git::DiffHunk& hunk : file.hunks) hunks.push_back(kit::hunk_view(hunk.header, hunk.lines));
        // A file can be listed without any hunk, so a list of files that isn't empty does not yet
        // mean there is text to show. The flag turns true at the first file with a hunk and stays
        // so.
        any = any || !hunks.empty();
        for (gui::Element& e : kit::hunk_elements(hunks, 0, app)) pane.child(std::move(e));
    }
    if (!any) pane.child(quiet(app, "history-diff-none", "No change to this file's text in that commit."));
    return pane;
}

}  // namespace

Entity<FileHistoryPage> FileHistoryPage::create(App& app, Entity<FileHistory> history) {
    return app.new_entity<FileHistoryPage>([&](Context<FileHistoryPage>& cx) {
        FileHistoryPage page{.history = history, .history_observation = {}};
        // The subscription is stored in the page, so it lives as long as the page that it redraws.
        page.history_observation =
            cx.observe(history, [](FileHistoryPage&, Context<FileHistoryPage>& cx) { cx.notify(); });
        return page;
    });
}

gui::Element FileHistoryPage::render(gui::Window&, Context<FileHistoryPage>& cx) {
    App& app = cx.app();
    const FileHistory& model = history.read(app);
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element list = gui::div().flex_col().py(gui::rem(0.25));
    // A failed log is told above the list's place; the rows below need a loaded log and are left
    // out without one.
    if (const std::string* failed = model.log.failed()) list.child(quiet(app, "history-failed", *failed));
    if (const auto* commits = model.log.loaded()) {
        for (std::size_t i = 0; i < commits->size(); ++i) {
            const git::LogCommit& commit = (*commits)[i];
            gui::Element row =
                gui::div()
                    .id(fmt::format("history-commit-{}", i))
                    .flex_col()
                    .px(gui::rem(0.5))
                    .py(gui::rem(0.25))
                    .rounded(gui::rem(0.375))
                    .cursor_pointer()
                    .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
                    .on_click([weak = history.downgrade(), i](const gui::ClickEvent&, gui::Window&, App& a) {
                        // The click carries the row's index, not the commit, so it means a place
                        // in the log as drawn by this render. The weak handle makes a click do
                        // nothing once the model is gone.
                        weak.update_if_live(a, [&](FileHistory& h, auto& cx) { h.select(cx, i); });
                    })
                    .child(gui::div().truncate().text_sm().child(commit.subject))
                    .child(gui::div().truncate().text_xs().text_color(muted).child(
                        fmt::format("{} \u00b7 {} \u00b7 {}", commit.hash.substr(0, 7), commit.author_name,
                                    ui::relative_time_label(app.clock(), commit.author_time))));
            if (model.selected == i) row.bg(kit::color(app, "list.active.background"));
            list.child(std::move(row));
        }
    }
    return gui::div()
        .id("file-history")
        .flex_row()
        .w_full()
        .h(gui::rem(30))
        .gap(gui::rem(0.5))
        .child(gui::div()
                   .id("history-commits")
                   .flex_none()
                   .w(gui::rem(16))
                   .overflow_y_scroll()
                   .border_r(1)
                   .border_color(kit::color(app, "border"))
                   .pr(gui::rem(0.25))
                   .child(std::move(list)))
        .child(gui::div().id("history-diff").flex_1().min_w(gui::px(0)).overflow_scroll().child(diff_pane(app, model)));
}

void open_file_history(const std::filesystem::path& folder, const std::string& file, gui::Window& window, App& app) {
    Entity<FileHistoryPage> page = FileHistoryPage::create(app, FileHistory::create(app, folder, file));
    // The body holds the page's entity by value and the page holds the model's, so both stay alive
    // for as long as the dialog keeps its body.
    kit::open_dialog(window, {.id = "file-history-dialog",
                              .title = fmt::format("History of {}", file),
                              .body = [page](gui::Window&, App&) -> gui::Element { return gui::view(page).w_full(); },
                              .width = gui::rem(56.25),
                              .buttons = {},
                              .close_button = true,
                              .on_confirm = {},
                              .on_cancel = {},
                              .close_on_backdrop = true,
                              .initial_focus = std::nullopt});
}

}  // namespace repo_views
