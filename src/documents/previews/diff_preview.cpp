/*
 * Shows a patch as a list of cards, one card for each file, built from one or more sections.
 * `load` parses the text in the background and hands the sections to `set_sections`, which tells
 * the list only about the stretch that changed and then asks for a render. The list calls back
 * into `render_section` by index, so its item count and `m_sections` must always change together.
 * Until there are sections, `render` shows a message instead, and `m_loaded` decides which.
 */
#include "documents/previews/diff_preview.h"

#include <fmt/format.h>

#include "documents/diff_tab.h"
#include "documents/previews/preview_message.h"
#include "gui/list_element.h"
#include "kit/diff/diff_view.h"
#include "kit/theme.h"
#include "ui/file_icons.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = DiffPreview::Cx;

namespace {

// Two missing summaries are equal. Paths are compared by their text and not by their pointers, so
// the same file from two parses still matches. Where a summary is present its path must not be
// null.
bool same_file(const std::optional<kit::PatchFileSummary>& a, const std::optional<kit::PatchFileSummary>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return *a->path == *b->path && a->added == b->added && a->removed == b->removed && a->binary == b->binary;
}

// Compares what `render_section` draws from, including `file_index` and `first_hunk`, which go
// into the element ids. A section whose content is the same but whose index moved therefore counts
// as changed. The hunk counts are compared first, so the loop can index both lists.
bool same_section(const kit::PatchSection& a, const kit::PatchSection& b) {
    if (a.file_index != b.file_index || a.first_hunk != b.first_hunk || a.last != b.last ||
        !same_file(a.file, b.file) || a.hunks.size() != b.hunks.size())
        return false;
    for (std::size_t i = 0; i < a.hunks.size(); ++i) {
        const kit::HunkView& x = a.hunks[i];
        const kit::HunkView& y = b.hunks[i];
        if (x.header != y.header || x.rows != y.rows || x.number_width != y.number_width ||
            x.hidden_lines != y.hidden_lines)
            return false;
    }
    return true;
}

}  // namespace

// Text that cannot be parsed gives no sections, just like a patch without changes.
std::vector<kit::PatchSection> read_patch_sections(std::string_view text) {
    auto files = parse_diff_text(text);
    if (!files) return {};
    return kit::patch_sections(*files);
}

// The list starts with no items, to match the empty `m_sections`.
DiffPreview::DiffPreview(Cx&) : m_list(0, gui::ListOptions{.alignment = gui::ListAlignment::Top, .overdraw = 1000}) {}

// A null text changes nothing: the sections shown stay. Otherwise the job shares ownership of the
// text, so the caller may let go of it while parsing goes on.
void DiffPreview::load(std::shared_ptr<const std::string> text, Cx& cx) {
    if (!text) return;
    m_task = cx.spawn([text = std::move(text)](WeakEntity<DiffPreview> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([text] { return read_patch_sections(*text); });
        std::vector<kit::PatchSection> sections = co_await std::move(job);
        // The sections go in through the weak handle, so a view that is gone by now simply misses
        // them.
        weak.update_if_live(app, [&](DiffPreview& v, Cx& cx) { v.set_sections(std::move(sections), cx); });
    });
}

void DiffPreview::set_sections(std::vector<kit::PatchSection> sections, Cx& cx) {
    // Bounds both scans below, since neither can match more sections than the shorter list has.
    const std::size_t common = std::min(m_sections.size(), sections.size());
    std::size_t prefix = 0;
    while (prefix < common && same_section(m_sections[prefix], sections[prefix])) ++prefix;
    std::size_t suffix = 0;
    // The prefix is taken off so that no section is matched from both ends: going from A, A to A
    // the prefix is 1 and the suffix stays 0.
    while (suffix < common - prefix &&
           same_section(m_sections[m_sections.size() - 1 - suffix], sections[sections.size() - 1 - suffix]))
        ++suffix;
    // Replaces only the middle. Going from A, B, C, D to A, X, D, prefix and suffix are both 1, so
    // items 1 up to but not including 3 give way to 3 - 1 - 1 = 1 new item. This has to come
    // before the assignment below, because the range is counted in the old sections.
    m_list.splice({prefix, m_sections.size() - suffix}, sections.size() - prefix - suffix);
    m_sections = std::move(sections);
    // From here on an empty list means a patch without changes, no longer one still being read.
    m_loaded = true;
    cx.notify();
}

gui::Element DiffPreview::render_section(std::size_t index, gui::Window&, App& app) const {
    // Answers an index beyond the sections with an empty item instead of reading past the end.
    if (index >= m_sections.size()) return gui::div();
    const kit::PatchSection& section = m_sections[index];
    const QColor border = kit::color(app, "border");
    const gui::Length radius = gui::rem(0.375);
    const gui::Length square = gui::px(0);
    gui::Element card = gui::div()
                            .id(fmt::format("patch-card-{}", index))
                            .flex_col()
                            .overflow_hidden()
                            .text_size(gui::rem(0.75))
                            .border_l(1)
                            .border_r(1)
                            .border_color(border);
    // A file's card may be spread over several list items. The section with the file summary
    // rounds the top, the one marked `last` the bottom, and those between stay square with side
    // borders only, so that together they look like one card.
    card.rounded_corners({.top_left = section.file ? radius : square,
                          .top_right = section.file ? radius : square,
                          .bottom_right = section.last ? radius : square,
                          .bottom_left = section.last ? radius : square});
    // Only the section that opens a file's card draws the name, the change counts and the note for
    // a binary file.
    if (section.file) {
        const std::string& name = *section.file->path;
        card.border_t(1);
        card.child(gui::div()
                       .id(fmt::format("patch-file-{}", section.file_index))
                       .flex_row()
                       .items_center()
                       .px(gui::rem(0.5))
                       .py(gui::rem(0.25))
                       .gap(gui::rem(0.375))
                       .bg(kit::color(app, "muted.background"))
                       .child(ui::file_icon(name, 14.0f).flex_none())
                       .child(gui::div()
                                  .id(fmt::format("patch-file-name-{}", section.file_index))
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .truncate()
                                  .text_size(gui::rem(0.875))
                                  .child(name))
                       .child(kit::change_counts_label(section.file->added, section.file->removed, app)
                                  .id(fmt::format("patch-counts-{}", section.file_index))));
        if (section.file->binary)
            card.child(gui::div()
                           .id(fmt::format("patch-binary-{}", section.file_index))
                           .px(gui::rem(0.75))
                           .py(gui::rem(0.25))
                           .text_color(kit::color(app, "muted.foreground"))
                           .child("Binary file"));
    }
    if (!section.hunks.empty()) {
        // Rows never wrap: a long line scrolls its block sideways, and a
        // short one's background still reaches the card's edge.
        gui::Element rows = gui::div().flex_col().flex_none().min_w(gui::full());
        // `first_hunk` tells the helper where this section's hunks start, as a later section of a
        // file does not begin at its first hunk.
        for (gui::Element& e : kit::hunk_elements(section.hunks, section.first_hunk, app)) rows.child(std::move(e));
        gui::Element block = gui::div()
                                 .id(fmt::format("patch-{}-{}", section.file_index, section.first_hunk))
                                 .flex_row()
                                 .w_full()
                                 .overflow_x_scroll()
                                 .child(std::move(rows));
        // Separates the rows from the file's header. A section without a header follows rows of
        // the same file, where a line would cut the card in two.
        if (section.file) block.border_t(1).border_color(border);
        card.child(std::move(block));
    }
    if (section.last) card.border_b(1);
    // The gap between cards is padding under a file's last section. The very last section gets
    // none, since the list's own vertical padding already follows it.
    return gui::div()
        .flex_col()
        .w_full()
        .px(gui::rem(0.75))
        .pb(gui::rem(section.last && index + 1 < m_sections.size() ? 0.75f : 0.0f))
        .child(std::move(card));
}

gui::Element DiffPreview::render(gui::Window&, Cx& cx) {
    App& app = cx.app();
    // Covers both the time before the first result and a result with no sections.
    if (m_sections.empty())
        return centered_message(app, "diff-preview-message",
                                m_loaded ? "No changes in this patch." : "Reading the patch…");
    const WeakEntity<DiffPreview> self = cx.weak_entity();
    return gui::list(m_list,
                     [self](std::size_t index, gui::Window& w, App& app) {
                         // The list's callback holds the view weakly and looks it up for each
                         // item. Once the view is gone, the item is empty.
                         const auto view = self.upgrade();
                         return view ? view.read(app).render_section(index, w, app) : gui::div();
                     })
        .id("diff-preview")
        .size_full()
        .py(gui::rem(0.75))
        .bg(kit::color(app, "background"));
}

}  // namespace documents
