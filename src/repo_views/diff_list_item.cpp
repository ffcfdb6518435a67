/*
 * Draws one section of a list of file diffs so that consecutive items look like a single card per
 * file. The section says whether it opens its file, closes it, or both, and this decides the
 * rounded corners, the top and bottom borders, the header and the room below. Its hunks follow
 * under an id built from the file's path, which is looked up in an earlier section when this one
 * does not carry it. Nothing is kept between calls.
 */
#include "repo_views/diff_list_item.h"

#include <fmt/format.h>

#include "kit/diff/diff_view.h"
#include "kit/theme.h"
#include "repo/change_tree.h"
#include "repo_views/busy.h"
#include "ui/file_icons.h"

namespace repo_views {

gui::Element render_diff_list_item(const std::vector<kit::PatchSection>& sections, std::string_view prefix,
                                   std::size_t index, gui::Window& window, runtime::App& app,
                                   const FileHeaderExtra& extra) {
    if (index >= sections.size()) return gui::div();
    const kit::PatchSection& section = sections[index];
    const QColor border = kit::color(app, "border");
    // The side borders are on every section, while the top and bottom ones are added only at the
    // file's ends, so no line shows where two sections meet.
    gui::Element card = gui::div().flex_col().text_xs().border_l(1).border_r(1).border_color(border).overflow_hidden();
    const gui::Length radius = gui::rem(0.375);
    const gui::Length square = gui::px(0);
    // For a file cut into three sections the first rounds its top corners, the second none and the
    // third its bottom ones. A file of one section rounds all four.
    card.rounded_corners({.top_left = section.file ? radius : square,
                          .top_right = section.file ? radius : square,
                          .bottom_right = section.last ? radius : square,
                          .bottom_left = section.last ? radius : square});
    if (section.file) {
        card.border_t(1);
        gui::Element header =
            gui::div()
                .id(fmt::format("{}-file-{}", prefix, section.file_index))
                .flex_row()
                .items_center()
                .gap(gui::rem(0.375))
                .px(gui::rem(0.5))
                .py(gui::rem(0.25))
                .bg(kit::color(app, "muted.background"))
                .child(ui::file_icon(repo::split_file_path(*section.file->path).first, 14.0f).flex_none())
                .child(gui::div()
                           .id(fmt::format("{}-file-path", prefix))
                           .flex_1()
                           .min_w(gui::px(0))
                           .truncate()
                           .text_sm()
                           .font_family(mono_family(app))
                           .child(*section.file->path))
                .child(kit::change_counts_label(section.file->added, section.file->removed, app)
                           .font_family(mono_family(app)));
        // The extra is optional, and calling an empty std::function would throw.
        if (extra) header.child(extra(section.file_index, window, app));
        card.child(std::move(header));
        if (section.file->binary)
            card.child(gui::div()
                           .px(gui::rem(0.75))
                           .py(gui::rem(0.25))
                           .text_color(kit::color(app, "muted.foreground"))
                           .child("Binary file"));
    }
    if (section.last) card.border_b(1);
    if (!section.hunks.empty()) {
        // The file's path is on its first section only.
        std::string_view path;
        // Walks back from this section to the one that opens its file. The test comes before the
        // decrement, so the unsigned index visits 0 and stops without wrapping. For index 5 with
        // the header at 3 it looks at 5, 4 and 3. The path is a view into the sections, which
        // outlive this call.
        for (std::size_t i = index + 1; i-- > 0;)
            if (sections[i].file_index == section.file_index && sections[i].file) {
                path = *sections[i].file->path;
                break;
            }
        // The sections of one file share its path, so the number of the first hunk is what keeps
        // their ids apart. Long lines scroll sideways within the section.
        gui::Element hunks = gui::div()
                                 .id(fmt::format("{}-diff-{}-{}", prefix, path, section.first_hunk))
                                 .flex_col()
                                 .overflow_x_scroll();
        // Separates the header from the hunks; a section without a header continues the one above
        // and gets no line.
        if (section.file) hunks.border_t(1).border_color(border);
        for (gui::Element& e : kit::hunk_elements(section.hunks, section.first_hunk, app)) hunks.child(std::move(e));
        card.child(std::move(hunks));
    }
    // A list item fills the list's width: the room between two files is the item's own padding.
    const bool gap_below = section.last && index + 1 < sections.size();
    return gui::div()
        .id(fmt::format("{}-section-{}", prefix, index))
        .flex_col()
        .w_full()
        .pb(gui::rem(gap_below ? 0.5f : 0.0f))
        .child(std::move(card));
}

}  // namespace repo_views
