/*
 * Compares two files in the background and brings the answer back to the window that asked.
 * compare_files_in_window starts the job and a task that waits for it; show_comparison_result then
 * picks an error notice, a "no differences" notice or the dialog. The window is held weakly
 * throughout, and the diff is shared so that the dialog can draw it after the task has ended.
 */
#include "workspace/operations/comparison.h"

#include <fmt/format.h>

#include "git/file_queries.h"
#include "kit/dialog.h"
#include "kit/theme.h"
#include "platform/path_text.h"
#include "workspace/operations/operation_notices.h"

namespace workspace {

namespace fs = std::filesystem;

// Only the last part of each path is used, so a/x.txt and b/x.txt give the same name on both
// sides.
std::string comparison_title(const fs::path& first, const fs::path& second) {
    return fmt::format("{} \u2194 {}", platform::path_text(first.filename()), platform::path_text(second.filename()));
}

base::Result<std::vector<git::DiffFile>> compare_files_task(fs::path first, fs::path second) {
    return git::compare_files(std::move(first), std::move(second));
}

void show_comparison_result(gui::Window& window, runtime::App&, std::string title, ComparisonResult result) {
    // Failure is tested first because the checks below dereference the result.
    if (!result) {
        window.notify(notice("file-comparison", fmt::format("{}: {}", title, result.error().with_causes()),
                             gui::NotificationKind::Error));
        return;
    }
    if (result->empty()) {
        window.notify(notice("file-comparison", fmt::format("{}: no differences.", title)));
        return;
    }
    // Title and diff are moved into shared storage only here, after both notices that still need
    // the title have returned.
    open_file_diff_dialog(window, std::make_shared<const std::string>(std::move(title)),
                          std::make_shared<const std::vector<git::DiffFile>>(std::move(*result)));
}

namespace {

// The plain form of one file of the diff: its path, then each hunk's lines
// coloured by their first character.
gui::Element diff_file_view(const git::DiffFile& file, std::size_t index, runtime::App& app) {
    const auto& theme = kit::active_theme(app);
    // A theme without a mono font falls back to the generic "monospace" family.
    const std::string mono = theme.mono_font_family.empty() ? "monospace" : theme.mono_font_family;
    gui::Element lines = gui::div().flex_col().font_family(mono).text_xs();
    for (const auto& hunk : file.hunks) {
        lines.child(gui::div().text_color(kit::color(app, "muted.foreground")).whitespace_nowrap().child(hunk.header));
        for (const auto& line : hunk.lines) {
            // An empty line is drawn as a single space. The colour tests below check for emptiness
            // as well, since front() on an empty string is undefined. Context lines match neither
            // sign and keep the inherited colour.
            gui::Element row = gui::div().whitespace_nowrap().child(line.empty() ? std::string(" ") : line);
            if (!line.empty() && line.front() == '+') row.text_color(kit::color(app, "success.background"));
            if (!line.empty() && line.front() == '-') row.text_color(kit::color(app, "danger.background"));
            lines.child(std::move(row));
        }
    }
    return gui::div()
        .id(fmt::format("file-diff-{}", index))
        .flex_col()
        .gap(gui::rem(0.25f))
        .child(gui::div().font_semibold().child(file.binary ? file.path + " (binary)" : file.path))
        .child(std::move(lines));
}

}  // namespace

std::uint64_t open_file_diff_dialog(gui::Window& window, std::shared_ptr<const std::string> title,
                                    std::shared_ptr<const std::vector<git::DiffFile>> files) {
    // The body captures the shared pointer by value, so the files live as long as the dialog can
    // ask for its content again.
    return kit::open_dialog(window, kit::Dialog{.id = "file-diff-dialog",
                                                .title = *title,
                                                .body = [files](gui::Window&, runtime::App& app) -> gui::Element {
                                                    gui::Element column = gui::div()
                                                                              .id("file-diff")
                                                                              .flex_col()
                                                                              .gap(gui::rem(0.75f))
                                                                              .max_h(gui::rem(file_diff_height_rem))
                                                                              .overflow_y_scroll();
                                                    for (std::size_t i = 0; i < files->size(); ++i)
                                                        column.child(diff_file_view((*files)[i], i, app));
                                                    return column;
                                                },
                                                .width = gui::rem(file_diff_width_rem)});
}

void compare_files_in_window(gui::Window& window, runtime::App& app, fs::path first, fs::path second) {
    // The title has to be made before the paths are moved into the job.
    std::string title = comparison_title(first, second);
    // The lambda is not mutable, so its captured paths are const and compare_files_task receives
    // copies of them.
    auto job = app.background().spawn(
        [first = std::move(first), second = std::move(second)] { return compare_files_task(first, second); });
    app.spawn([job = std::move(job), handle = window.weak_handle(),
               title = std::move(title)](runtime::App& app) mutable -> runtime::Task<void> {
           auto result = co_await std::move(job);
           // The window is looked up only after the wait. If it closed in the meantime, the result
           // is dropped without a notice.
           auto alive = handle.lock();
           if (alive && *alive) show_comparison_result(**alive, app, std::move(title), std::move(result));
       })
        .detach();
}

}  // namespace workspace
