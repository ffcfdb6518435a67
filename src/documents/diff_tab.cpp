/*
 * Shows a diff from a replaceable source as one scrolling column of files, in a unified or a split
 * layout. A reload runs the source in a background job, which also parses the text, checks its
 * hunks and builds the rows to show, so that the tab itself only takes over finished files or an
 * error. Rendering reads that state and does no loading. The toolbar's buttons come back through a
 * weak handle to switch the layout or reload, and each change asks for a new render.
 */
#include "documents/diff_tab.h"

#include <charconv>

#include <fmt/format.h>

#include "base/text.h"
#include "git/file_queries.h"
#include "kit/button.h"
#include "kit/diff/diff_view.h"
#include "kit/tabs.h"
#include "kit/theme.h"
#include "ui/empty_state.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = DiffTab::Cx;

namespace {

// "-a,b" or "+c,d" of a hunk header: the count, 1 when it is left out.
std::optional<std::uint64_t> declared_count(std::string_view header, char sign) {
    // For '+', the header "@@ -10,3 +12,4 @@ f" is cut to "12,4" and gives 4, while "+12" alone
    // gives 1. The space before the sign keeps a sign inside a word from matching.
    const std::size_t at = header.find(std::string(" ") + sign);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view range = header.substr(at + 2);
    range = range.substr(0, range.find(' '));
    const std::size_t comma = range.find(',');
    if (comma == std::string_view::npos) return 1;
    std::uint64_t count = 0;
    const std::string_view digits = range.substr(comma + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // The number has to fill the whole rest of the range: "4x", an empty count and one too large
    // for 64 bits all make the header unreadable.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return count;
}

// Compares a hunk's lines with the counts in its header, so that a diff cut off in the middle is
// reported instead of shown as if it were whole. "@@ -1,3 +1,4 @@" is met by two context lines,
// one removed and two added: 3 old and 4 new.
base::Result<void> check_hunk(const git::DiffFile& file, const git::DiffHunk& hunk) {
    const std::optional<std::uint64_t> old_count = declared_count(hunk.header, '-');
    const std::optional<std::uint64_t> new_count = declared_count(hunk.header, '+');
    if (!old_count || !new_count)
        return base::fail(
            base::Error(fmt::format("The hunk header \"{}\" of {} is not readable.", hunk.header, file.path)));
    std::uint64_t old_seen = 0;
    std::uint64_t new_seen = 0;
    for (const std::string& line : hunk.lines) {
        // Git's note about a missing newline at the end of the file belongs to neither side.
        if (line.starts_with('\\')) continue;
        if (line.starts_with('-'))
            ++old_seen;
        else if (line.starts_with('+'))
            ++new_seen;
        else {
            // Whatever has no sign is context, an empty line included, and counts for both sides.
            ++old_seen;
            ++new_seen;
        }
    }
    // Only too few lines are an error; lines beyond the declared counts pass.
    if (old_seen < *old_count || new_seen < *new_count)
        return base::fail(
            base::Error(fmt::format("A hunk of {} ends before its declared lines ({}).", file.path, hunk.header)));
    return {};
}

// A plain unified diff has no "diff --git" lines: one is put before each
// file's "---" line so that git's reader takes it.
std::string with_file_lines(std::string_view text) {
    // One such line anywhere means git's form, and the text is left as it is. A hunk's own lines
    // cannot match, as they start with a space or a sign.
    if (text.starts_with("diff --") || text.find("\ndiff --") != std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The line keeps its newline, so copying the lines one by one gives back the input
        // exactly, also when the last one has no newline.
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start + 1);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        // Both lines are asked for, because a removed line whose text starts with "-- " looks like
        // a "--- " line on its own.
        if (line.starts_with("--- ") && text.substr(next).starts_with("+++ ")) {
            std::string_view name = text.substr(next + 4);
            // Plain diffs may put a tab and a time after the name. "+++ b/src/a.cpp", with or
            // without that, becomes "diff --git a/src/a.cpp b/src/a.cpp".
            name = name.substr(0, name.find_first_of("\t\r\n"));
            if (name.starts_with("b/")) name.remove_prefix(2);
            out += fmt::format("diff --git a/{0} b/{0}\n", name);
        }
        out += line;
        start = next;
    }
    return out;
}

}  // namespace

// The folder and the path are owned by the returned function, since it is called later and from a
// background job, when the caller's strings may be gone.
std::shared_ptr<const DiffSource> head_diff_source(std::filesystem::path folder, std::string relative_path) {
    return std::make_shared<const DiffSource>([folder = std::move(folder), path = std::move(relative_path)] {
        // No path: the whole folder.
        return git::file_diff(folder, path.empty() ? std::nullopt : std::optional<std::string_view>(path), true);
    });
}

// Blank text is a valid diff without files, which the tab shows as no changes, whereas other text
// in which no file is found is an error. One bad hunk rejects the whole text, so a partial diff is
// never returned.
base::Result<std::vector<git::DiffFile>> parse_diff_text(std::string_view text) {
    if (base::is_blank(text)) return std::vector<git::DiffFile>{};
    std::vector<git::DiffFile> files = git::parse_unified_diff(with_file_lines(text));
    if (files.empty()) return base::fail(base::Error("The text holds no file diff."));
    for (const git::DiffFile& file : files)
        for (const git::DiffHunk& hunk : file.hunks)
            if (auto checked = check_hunk(file, hunk); !checked) return base::fail(std::move(checked).error());
    return files;
}

// The carriage return is dropped only as part of a line end: "a\r\nb" gives "a", but "a\r" without
// a newline is kept whole. The result points into the argument.
std::string_view first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.size() != text.size() && line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

DiffTab::DiffTab(Cx& cx, std::string title, std::shared_ptr<const DiffSource> source)
    : m_title(std::move(title)), m_source(std::move(source)) {
    reload(cx);
}

// The title changes at once, while the files of the earlier source stay until the new read ends.
// The source must not be null, as the job calls it without a check.
void DiffTab::set_source(std::string title, std::shared_ptr<const DiffSource> source, Cx& cx) {
    m_title = std::move(title);
    m_source = std::move(source);
    reload(cx);
}

// Files and error stay as they are until the result arrives, so a refresh does not blank the tab.
// The job holds its own reference to the source and is not disturbed when another one is set
// meanwhile.
void DiffTab::reload(Cx& cx) {
    m_loading = true;
    m_task = cx.spawn([source = m_source](WeakEntity<DiffTab> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([source]() -> base::Result<std::vector<DiffTabFile>> {
            base::Result<std::string> text = (*source)();
            if (!text) return base::fail(std::move(text).error());
            base::Result<std::vector<git::DiffFile>> parsed = parse_diff_text(*text);
            // The text can be as large as the whole diff and is not needed once parsed. Clearing
            // alone would keep its memory, so the string is also asked to shrink before the rows
            // are built.
            text->clear();
            text->shrink_to_fit();
            if (!parsed) return base::fail(std::move(parsed).error());
            std::vector<DiffTabFile> files;
            for (const git::DiffFile& file : *parsed) {
                DiffTabFile shown;
                shown.summary.path = std::make_shared<const std::string>(file.path);
                shown.summary.binary = file.binary;
                for (const git::DiffHunk& hunk : file.hunks) {
                    for (const std::string& line : hunk.lines) {
                        // Counted from the hunk's full lines and not from the rows made for
                        // display, so that the totals do not depend on how much of a hunk is
                        // shown.
                        if (line.starts_with('+')) ++shown.summary.added;
                        if (line.starts_with('-')) ++shown.summary.removed;
                    }
                    shown.hunks.push_back(kit::hunk_view(hunk.header, hunk.lines));
                }
                files.push_back(std::move(shown));
            }
            return files;
        });
        base::Result<std::vector<DiffTabFile>> read = co_await std::move(job);
        // The tab may have been closed during the read; the result is then dropped.
        weak.update_if_live(app, [&](DiffTab& tab, Cx& cx) {
            tab.m_loading = false;
            if (read) {
                tab.m_files = std::move(*read);
                tab.m_error.reset();
            } else {
                // The copy is needed: the first line is a view into a temporary string that ends
                // with this statement. The earlier files are kept, but the body shows the error
                // before it looks at them.
                tab.m_error = std::string(first_line(read.error().with_causes()));
            }
            cx.notify();
        });
    });
    // Redraws now, so that the refresh button shows the loading state while the job is still
    // running.
    cx.notify();
}

// Needs no reload, because the body chooses the layout from the same hunks at each render.
void DiffTab::set_unified(bool unified, Cx& cx) {
    if (m_unified == unified) return;
    m_unified = unified;
    cx.notify();
}

gui::Element DiffTab::body(gui::Window& window, Cx& cx) const {
    const App& app = cx.app();
    if (m_error)
        return ui::EmptyState{
            .icon = "icons/circle-alert.svg", .title = "Could not read the changes", .description = *m_error}
            .render(window, cx.app());
    // The loading test keeps the first read from claiming that there are no changes; until its
    // result is in, an empty column is drawn.
    if (m_files.empty() && !m_loading)
        return ui::EmptyState{.icon = "icons/git-compare.svg",
                              .title = "No changes",
                              .description = "The files are as they were at the last commit."}
            .render(window, cx.app());
    gui::Element files = gui::div().id("diff-files").flex_col().w_full();
    for (std::size_t f = 0; f < m_files.size(); ++f) {
        const DiffTabFile& file = m_files[f];
        // Each file's path and counts over its hunks: the option the tab
        // turns on, so that a folder's diff says which file a hunk is in.
        files.child(gui::div()
                        .id(fmt::format("diff-file-{}", f))
                        .flex_row()
                        .items_center()
                        .gap(gui::rem(0.5))
                        .px(gui::rem(0.75))
                        .py(gui::rem(0.25))
                        .bg(kit::color(app, "muted.background"))
                        .border_b(1)
                        .border_color(kit::color(app, "border"))
                        .text_sm()
                        .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(*file.summary.path))
                        .child(kit::change_counts_label(file.summary.added, file.summary.removed, app)));
        if (file.summary.binary)
            files.child(gui::div()
                            .p(gui::rem(0.5))
                            .text_sm()
                            .text_color(kit::color(app, "muted.foreground"))
                            .child("A binary file."));
        gui::Element rows = gui::div().flex_col().w_full();
        if (m_unified) {
            // The unified layout hands over all hunks of the file at once; the split layout below
            // puts together its headers, rows and closing notes itself.
            for (gui::Element& e : kit::hunk_elements(file.hunks, 0, app)) rows.child(std::move(e));
        } else {
            for (std::size_t h = 0; h < file.hunks.size(); ++h) {
                const kit::HunkView& hunk = file.hunks[h];
                gui::Element header = kit::hunk_header_element(hunk.header, app);
                // The first hunk has no top border, as the file's heading above it already draws
                // one at its bottom.
                if (h != 0) header.border_t(1).border_color(kit::color(app, "border"));
                rows.child(std::move(header));
                for (const kit::SplitRow& pair : kit::split_rows(hunk.rows))
                    rows.child(kit::split_row_element(pair, hunk.number_width, app));
                // Lines that the hunk's view left out are announced after its rows, so that a
                // shortened hunk is not taken for a complete one.
                if (hunk.hidden_lines != 0) rows.child(kit::more_lines_element(hunk.hidden_lines, app));
            }
        }
        files.child(std::move(rows));
    }
    return gui::div().id("diff-view").size_full().overflow_scroll().child(std::move(files));
}

gui::Element DiffTab::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    // The handlers below live in the element tree, so they hold the tab weakly and neither keep it
    // alive nor use it after it is gone.
    const WeakEntity<DiffTab> self = cx.weak_entity();
    gui::Element toolbar =
        gui::div()
            .id("diff-toolbar")
            .flex_row()
            .flex_none()
            .items_center()
            .h(gui::rem(2.25))
            .px(gui::rem(0.75))
            .gap(gui::rem(0.5))
            .border_b(1)
            .border_color(kit::color(app, "border"))
            .child(gui::svg("icons/git-compare.svg").size(gui::rem(1)).text_color(kit::color(app, "muted.foreground")))
            .child(gui::div()
                       .id("diff-title")
                       .grow()
                       .basis(gui::px(0))
                       .min_w(gui::px(0))
                       .truncate()
                       .text_size(gui::rem(0.875))
                       .child(m_title))
            .child(kit::segmented_buttons(
                       "diff-mode",
                       {{.id = "diff-mode-unified", .label = "Unified"}, {.id = "diff-mode-split", .label = "Split"}},
                       m_unified ? 0 : 1,
                       [self](std::size_t index, gui::Window&, App& app) {
                           // Index 0 is unified and 1 is split, the same order as the button list
                           // and the selected index above; the three have to change together.
                           self.update_if_live(app, [&](DiffTab& tab, Cx& cx) { tab.set_unified(index != 1, cx); });
                       },
                       kit::Size::xsmall())
                       .render(window, cx.app()))
            .child(kit::icon_button(window, "diff-reload", "icons/rotate-cw.svg")
                       .xsmall()
                       .tooltip("Read the changes again")
                       .loading(m_loading)
                       .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                           self.update_if_live(app, [](DiffTab& tab, Cx& cx) { tab.reload(cx); });
                       })
                       .build()
                       .label("Refresh"));
    // The zero basis and minimum height hold the body to the space left under the toolbar, so that
    // a long diff scrolls inside it instead of stretching the tab.
    return gui::div()
        .id("diff-tab")
        .flex_col()
        .size_full()
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child(std::move(toolbar))
        .child(gui::div().flex_1().basis(gui::px(0)).min_h(gui::px(0)).overflow_hidden().child(body(window, cx)));
}

}  // namespace documents
