/*
 * Lists an archive in the background and hands its entries to a child table grid. The constructor
 * starts the first load, and each load awaits the listing, then returns to the view through a weak
 * handle, so a view that has gone is left alone. Drawing chooses from the shared state: the error
 * first, then the waiting message, then the grid.
 */
#include "documents/viewers/archive_view.h"

#include "documents/previews/preview_message.h"
#include "gui/view.h"
#include "remote/drive_looks.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = ArchiveView::Cx;

ArchiveView::ArchiveView(Cx& cx, std::filesystem::path path)
    : m_path(std::move(path)),
      m_grid(cx.app().new_entity<TableGrid>([](TableGrid::Cx& gcx) { return TableGrid(gcx); })) {
    load(cx);
}

void ArchiveView::load(Cx& cx) {
    // The path is captured by value, so the wait needs nothing from the view.
    m_loading = cx.spawn([path = m_path](WeakEntity<ArchiveView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path] { return list_archive(path); });
        base::Result<ArchiveTable> listed = co_await std::move(job);
        weak.update_if_live(app, [&](ArchiveView& v, Cx& cx) {
            // Set on failure too: it means an answer came, not that there are rows.
            v.m_loaded = true;
            if (listed) {
                v.m_error.reset();
                v.m_grid.update(cx.app(), [&](TableGrid& grid, TableGrid::Cx& gcx) {
                    grid.set_table(TableData{std::move(listed->columns), table_rows(std::move(listed->rows))},
                                   std::move(listed->note), gcx);
                });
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
    if (m_error) return centered_message(app, "archive-message", "Could not read the archive: " + *m_error);
    if (!m_loaded) return centered_message(app, "archive-message", "Reading the archive…");
    return gui::div().id("archive-view").size_full().min_h(gui::px(0)).child(gui::view(m_grid));
}

}  // namespace documents
