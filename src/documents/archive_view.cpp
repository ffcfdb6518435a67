/*
 * Lists an archive's entries in a background job and draws them as a heading over a scrolling list
 * of rows. The constructor starts the first load, and a later call to load repeats it. The job's
 * result lands in the view's table or error, and a notify then asks for a new render, which picks
 * the message or the table from those fields. The heading and the rows go through the same cell
 * builder, so their columns line up.
 */
#include "documents/archive_view.h"

#include <memory>

#include <fmt/format.h>

#include "gui/list_element.h"
#include "kit/theme.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = ArchiveView::Cx;

namespace {

// The name takes what the other columns leave.
gui::Element cells(const std::vector<std::string>& texts, const App& app, bool heading) {
    gui::Element row = gui::div().flex_row().items_center().w_full().px(gui::rem(0.75)).gap(gui::rem(1));
    // Widths go by position, not by heading: column 0 is flexible, column 3 gets 8.5 rem and the
    // others 5.5 rem. A change in the order of the listing's columns has to be followed here.
    for (std::size_t c = 0; c < texts.size(); ++c) {
        gui::Element cell = gui::div().truncate().child(texts[c]);
        // The zero minimum width lets a long name shrink and be truncated instead of pushing the
        // fixed columns out of the row.
        if (c == 0)
            cell = std::move(cell).flex_1().min_w(gui::px(0));
        else
            cell = std::move(cell)
                       .flex_none()
                       .w(gui::rem(c == 3 ? 8.5f : 5.5f))
                       .text_color(kit::color(app, "muted.foreground"));
        // Matters for column 0 only, as the other columns are muted already.
        if (heading) cell = std::move(cell).text_color(kit::color(app, "muted.foreground"));
        row = std::move(row).child(std::move(cell));
    }
    return row;
}

}  // namespace

ArchiveView::ArchiveView(Cx& cx, std::filesystem::path path) : m_path(std::move(path)) { load(cx); }

// Leaves the loaded flag, the table and the error alone until the result is in, so a reload keeps
// showing what was there instead of going back to the reading message.
void ArchiveView::load(Cx& cx) {
    // The path is copied and the view held weakly, so the job needs nothing from a view that may
    // be closed while it runs.
    m_loading = cx.spawn([path = m_path](WeakEntity<ArchiveView> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([path] { return list_archive(path); });
        base::Result<ArchiveTable> listed = co_await std::move(job);
        weak.update_if_live(app, [&](ArchiveView& v, Cx& cx) {
            v.m_loaded = true;
            if (listed) {
                // A new table replaces the old one and is never changed in place, so a row builder
                // that still holds the old one keeps reading valid rows.
                v.m_table = std::make_shared<const ArchiveTable>(std::move(*listed));
                v.m_error.reset();
            } else {
                // What was shown stays behind the message.
                v.m_error = listed.error().with_causes();
            }
            cx.notify();
        });
    });
}

gui::Element ArchiveView::render(gui::Window&, Cx& cx) {
    const App& app = cx.app();
    gui::Element root = gui::div()
                            .id("archive-view")
                            .flex_col()
                            .size_full()
                            .min_h(gui::px(0))
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"))
                            .text_sm();
    // An error hides the table even when an earlier listing is still held. The reading message is
    // for the time before the first result.
    if (m_error || !m_loaded || !m_table) {
        const std::string message =
            m_error ? "Could not read the archive: " + *m_error : std::string("Reading the archive…");
        return std::move(root).items_center().justify_center().child(
            gui::div().id("archive-message").text_color(kit::color(app, "muted.foreground")).child(message));
    }
    // The row builder keeps its own reference, so the row count and the rows it indexes come from
    // the same table even if a reload swaps the member in between.
    const std::shared_ptr<const ArchiveTable> table = m_table;
    gui::Element head = gui::div()
                            .id("archive-columns")
                            .flex_none()
                            .h(gui::rem(2))
                            .flex_row()
                            .items_center()
                            .border_b(1)
                            .border_color(kit::color(app, "border"))
                            .child(cells(table->columns, app, true));
    if (table->note)
        head = std::move(head).child(gui::div()
                                         .id("archive-note")
                                         .flex_none()
                                         .pr(gui::rem(0.75))
                                         .text_color(kit::color(app, "muted.foreground"))
                                         .child(*table->note));
    return std::move(root)
        .child(std::move(head))
        .child(gui::uniform_list(m_scroll, table->rows.size(),
                                 [table](std::size_t index, gui::Window&, App& app) {
                                     return gui::div()
                                         .id(fmt::format("archive-row-{}", index))
                                         .h(gui::rem(1.5))
                                         .flex_row()
                                         .items_center()
                                         .child(cells(table->rows[index], app, false));
                                 })
                   .id("archive-rows")
                   .flex_1()
                   .w_full());
}

}  // namespace documents
