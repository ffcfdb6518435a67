#include "documents/viewers/sqlite_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "documents/previews/preview_message.h"
#include "gui/view.h"
#include "kit/theme.h"
#include "remote/drive_looks.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = SqliteView::Cx;

SqliteView::SqliteView(Cx& cx, std::filesystem::path path)
    : m_path(std::move(path)),
      m_grid(cx.app().new_entity<TableGrid>([](TableGrid::Cx& gcx) { return TableGrid(gcx); })) {
    load(cx);
}

void SqliteView::load(Cx& cx) {
    m_listing = cx.spawn([path = m_path](WeakEntity<SqliteView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path] { return list_objects(path); });
        base::Result<std::vector<DbObject>> listed = co_await std::move(job);
        weak.update_if_live(app, [&](SqliteView& v, Cx& cx) { v.apply_objects(std::move(listed), cx); });
    });
}

void SqliteView::apply_objects(base::Result<std::vector<DbObject>> listed, Cx& cx) {
    std::optional<std::string> open;
    if (listed) {
        const auto kept = std::find_if(listed->begin(), listed->end(),
                                       [&](const DbObject& o) { return m_selected && o.name == *m_selected; });
        if (kept != listed->end())
            open = kept->name;
        else if (!listed->empty())
            open = listed->front().name;
        m_objects = std::move(*listed);
    } else {
        m_objects = Failed{listed.error().with_causes()};
    }
    if (open) open_table(std::move(*open), cx);
    cx.notify();
}

void SqliteView::open_table(std::string name, Cx& cx) {
    m_selected = name;
    // The grid still holds the table shown before: not this one's rows.
    m_table_message = fmt::format("Reading {}\u2026", name);
    m_reading = cx.spawn([path = m_path, name](WeakEntity<SqliteView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path, name] { return read_table(path, name); });
        base::Result<DbTable> read = co_await std::move(job);
        weak.update_if_live(app, [&](SqliteView& v, Cx& cx) {
            if (read) {
                v.m_table_message.reset();
                v.m_grid.update(cx.app(), [&](TableGrid& grid, TableGrid::Cx& gcx) {
                    grid.set_table(std::move(read->table), std::move(read->note), gcx);
                });
            } else {
                v.m_table_message = read.error().with_causes();
            }
            cx.notify();
        });
    });
    cx.notify();
}

gui::Element SqliteView::render(gui::Window&, Cx& cx) {
    const App& app = cx.app();
    if (std::holds_alternative<Loading>(m_objects)) return centered_message(app, "db-message", "Opening the database…");
    if (const auto* failed = std::get_if<Failed>(&m_objects))
        return centered_message(app, "db-message", "Not a readable database: " + failed->message);
    const auto& objects = std::get<std::vector<DbObject>>(m_objects);
    if (objects.empty()) return centered_message(app, "db-message", "This database has no tables.");

    const WeakEntity<SqliteView> self = cx.weak_entity();
    // In a pane under about 24 rem the list gives up its width faster than
    // the grid does, so that the grid's filter row still fits the pane.
    gui::Element list = gui::div()
                            .id("db-objects")
                            .flex_col()
                            .flex_none()
                            .shrink(2)
                            .w(gui::rem(12.5))
                            .min_w(gui::rem(4))
                            .h_full()
                            .overflow_y_scroll()
                            .p(gui::rem(0.25))
                            .gap(gui::rem(0.125))
                            .border_r(1)
                            .border_color(kit::color(app, "border"));
    const float radius = kit::active_theme(app).radius;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const DbObject& object = objects[i];
        gui::Element row = gui::div()
                               .id(fmt::format("db-object-{}", i))
                               .flex_row()
                               .flex_none()
                               .items_center()
                               .px(gui::rem(0.5))
                               .py(gui::rem(0.25))
                               .gap(gui::rem(0.25))
                               .rounded(gui::px(radius))
                               .text_sm()
                               .cursor_pointer()
                               .on_click([self, name = object.name](const gui::ClickEvent&, gui::Window&, App& app) {
                                   self.update_if_live(app, [&](SqliteView& v, Cx& cx) { v.open_table(name, cx); });
                               })
                               .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(object.name));
        if (m_selected && *m_selected == object.name)
            row = std::move(row).bg(kit::color(app, "list.active.background"));
        else
            row = std::move(row).hover(gui::PaintStyle().bg(kit::color(app, "list.hover.background")));
        if (object.kind == "view")
            row = std::move(row).child(
                gui::div().flex_none().text_xs().text_color(kit::color(app, "muted.foreground")).child("view"));
        list = std::move(list).child(std::move(row));
    }
    gui::Element pane = gui::div().id("db-table").grow(1).shrink(1).basis(gui::rem(12)).min_w(gui::px(0)).h_full();
    if (m_table_message)
        pane = std::move(pane).child(centered_message(app, "db-table-message", *m_table_message));
    else
        pane = std::move(pane).child(gui::view(m_grid));
    return gui::div()
        .id("db-view")
        .flex_row()
        .size_full()
        .min_h(gui::px(0))
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child(std::move(list))
        .child(std::move(pane));
}

}  // namespace documents
