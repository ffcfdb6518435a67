/*
 * Folds the file edits of a range of thread entries into one diff per path and shows them as cards
 * in a scrolling dialog. open_turn_changes checks the range, merges the diffs and moves the result
 * into a TurnChanges entity, which the dialog's body then views. From there on the cards are built
 * on demand by the virtual list, out of shared immutable copies of the diffs and the folder, so
 * drawing them does not go back to the thread.
 */
#include "agent/transcript/turn_changes.h"

#include <unordered_map>

#include <fmt/format.h>

#include "agent/thread/turn_change_tally.h"
#include "agent/transcript/entry_parts.h"
#include "agent/transcript/transcript_list.h"
#include "base/utf8.h"
#include "gui/list_element.h"
#include "gui/view.h"
#include "kit/dialog.h"
#include "kit/diff/diff_view.h"
#include "kit/looks.h"
#include "kit/theme.h"

namespace agent::entry_view {

std::vector<FileDiff> merge_turn_diffs(std::span<const ThreadEntry> entries) {
    std::vector<FileDiff> files;
    // Maps a path to its position in files, not to a pointer, because push_back may move the
    // records. Paths are compared as plain text, so two spellings of one file give two records.
    std::unordered_map<std::string, std::size_t> at;
    for (const ThreadEntry& entry : entries)
        visit_counted_diffs(entry, [&](const FileDiff& diff) {
            // files.size() is the position a new record will take, so a fresh key must be followed
            // by the push_back. For edits to a, b, a the third finds position 0 and merges there.
            auto [it, fresh] = at.try_emplace(diff.path, files.size());
            if (fresh) {
                files.push_back(diff);
                return;
            }
            // Counts are summed, not netted: +3 -1 followed by +2 -2 reads +5 -3, even if the
            // second edit undoes the first.
            FileDiff& merged = files[it->second];
            merged.added += diff.added;
            merged.removed += diff.removed;
            merged.hidden_lines += diff.hidden_lines;
            merged.lines.insert(merged.lines.end(), diff.lines.begin(), diff.lines.end());
        });
    return files;
}

std::pair<std::string, std::string> split_display_path(std::string_view path,
                                                       const std::optional<std::filesystem::path>& folder) {
    std::string shown(path);
    if (folder && !folder->empty()) {
        const std::filesystem::path full{std::string(path)};
        // Whole parts are compared, so the folder /work/app does not match /work/app2/x.cpp as a
        // text prefix would. The comparison is lexical and resolves neither links nor "..".
        auto f = folder->begin();
        auto p = full.begin();
        for (; f != folder->end() && p != full.end() && *f == *p; ++f, ++p) {
        }
        // A trailing separator of the folder reads as an empty last part.
        if (f != folder->end() && f->empty()) ++f;
        // Only a path with parts left below the folder is shortened: /work/app/src/a.cpp under
        // /work/app becomes src/a.cpp, while the folder's own path stays whole.
        if (f == folder->end() && p != full.end()) {
            std::filesystem::path rest;
            for (; p != full.end(); ++p) rest /= *p;
            shown = base::lossy_utf8(rest.generic_string());
        }
    }
    const std::size_t cut = shown.find_last_of("/\\");
    if (cut == std::string::npos) return {std::string(), shown};
    return {shown.substr(0, cut + 1), shown.substr(cut + 1)};
}

gui::Element diff_card(const FileDiff& diff, std::string_view id_base,
                       const std::optional<std::filesystem::path>& folder, gui::Window&, runtime::App& app) {
    auto [dir, name] = split_display_path(diff.path, folder);
    gui::Element counts = kit::change_counts_label(diff.added, diff.removed, app);
    // The folder part may shrink to nothing and is truncated, while the name keeps its full width.
    gui::Element header = gui::div()
                              .flex_row()
                              .items_center()
                              .py(gui::rem(0.25))
                              .px(gui::rem(0.75))
                              .gap(gui::rem(0.5))
                              .text_color(kit::color(app, "muted.foreground"))
                              .child(gui::div()
                                         .flex_1()
                                         .min_w(gui::px(0))
                                         .flex_row()
                                         .items_center()
                                         .child(gui::div().min_w(gui::px(0)).whitespace_nowrap().truncate().child(dir))
                                         .child(gui::div()
                                                    .flex_none()
                                                    .whitespace_nowrap()
                                                    .text_color(kit::color(app, "foreground"))
                                                    .child(name)))
                              .child(std::move(counts));
    // At least as wide as the card but free to grow with a long line, which the box around it
    // scrolls sideways; the header stays outside that box.
    gui::Element rows = gui::div().flex_col().min_w(gui::full());
    // The saved lines carry no hunk headers, so the rows have no numbers.
    for (const kit::DiffRow& row : kit::diff_rows(diff.lines, std::nullopt))
        rows.child(kit::diff_row_element(row, 0, app));
    // For merged edits this is the sum over all of them, noted once at the end.
    if (diff.hidden_lines > 0) rows.child(kit::more_lines_element(diff.hidden_lines, app));
    return gui::div()
        .flex_col()
        .pb(gui::rem(0.25))
        .text_xs()
        .child(std::move(header))
        .child(gui::div()
                   .id(fmt::format("chat-diff-{}-{}", id_base, diff.path))
                   .w_full()
                   .overflow_x_scroll()
                   .font_family(kit::active_theme(app).mono_font_family)
                   .child(std::move(rows)));
}

// The list's row count comes from m_files, since files is already moved from; m_files must
// therefore stay declared before m_list.
TurnChanges::TurnChanges(std::vector<FileDiff> files, std::string root)
    : m_files(std::make_shared<const std::vector<FileDiff>>(std::move(files))),
      m_root(std::make_shared<const std::string>(std::move(root))),
      m_list(m_files->size(), gui::ListOptions{.alignment = gui::ListAlignment::Top, .overdraw = 600}) {}

gui::Element TurnChanges::render(gui::Window&, runtime::Context<TurnChanges>& cx) {
    // Captures the shared data instead of this, so copying the callback copies no diffs.
    auto row = [files = m_files, root = m_root](std::size_t index, gui::Window& window,
                                                runtime::App& app) -> gui::Element {
        if (index >= files->size()) return gui::div();
        return gui::div()
            .pb(gui::rem(0.5))
            .child(gui::div()
                       .set(kit::bordered_look(app))
                       .overflow_hidden()
                       .child(diff_card((*files)[index], "turn", std::filesystem::path(*root), window, app)));
    };
    // The list and its bar are given the same m_list, which ties them to one scroll position.
    return gui::div()
        .id("turn-changes")
        .relative()
        .h(gui::rem(37.5))
        .child(gui::list(m_list, std::move(row)).id("turn-changes-list").size_full())
        .child(list_scrollbar("turn-changes-scrollbar", m_list, cx.app()));
}

void open_turn_changes(std::string title, const runtime::Entity<ChatThread>& thread, std::size_t first,
                       std::size_t last, gui::Window& window, runtime::App& app) {
    const ChatThread& shown = thread.read(app);
    const auto& entries = shown.entries();
    // Both ends are inclusive, and an empty thread fails the second test. First 2 and last 4 take
    // three entries.
    if (first > last || last >= entries.size()) return;
    std::vector<FileDiff> files = merge_turn_diffs(std::span(entries).subspan(first, last + 1 - first));
    auto view = app.new_entity<TurnChanges>(
        [&] { return TurnChanges(std::move(files), base::lossy_utf8(shown.spec().folder.string())); });
    kit::open_dialog(window, {.id = "turn-changes-dialog",
                              .title = std::move(title),
                              .body = [view](gui::Window&, runtime::App&) { return gui::view(view); },
                              .width = gui::rem(53.75)});
}

}  // namespace agent::entry_view
