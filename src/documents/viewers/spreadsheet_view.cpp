#include "documents/viewers/spreadsheet_view.h"

#include <fmt/format.h>

#include "documents/previews/preview_message.h"
#include "gui/view.h"
#include "kit/tabs.h"
#include "kit/theme.h"
#include "remote/drive_looks.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = SpreadsheetView::Cx;

SpreadsheetView::SpreadsheetView(Cx& cx, std::filesystem::path path)
    : m_path(std::move(path)),
      m_grid(cx.app().new_entity<TableGrid>([](TableGrid::Cx& gcx) { return TableGrid(gcx); })) {
    load(cx);
}

void SpreadsheetView::load(Cx& cx) { select_sheet(m_sheet, cx); }

void SpreadsheetView::select_sheet(std::size_t index, Cx& cx) {
    m_sheet = index;
    m_reading = cx.spawn([path = m_path, index](WeakEntity<SpreadsheetView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path, index] { return read_workbook(path, index); });
        base::Result<WorkbookPage> read = co_await std::move(job);
        weak.update_if_live(app, [&](SpreadsheetView& v, Cx& cx) {
            if (read) {
                v.m_state = std::move(read->sheet_names);
                v.m_sheet_message.reset();
                v.m_grid.update(cx.app(), [&](TableGrid& grid, TableGrid::Cx& gcx) {
                    grid.set_table(std::move(read->table), std::move(read->note), gcx);
                });
            } else if (std::holds_alternative<Loading>(v.m_state)) {
                v.m_state = Failed{read.error().with_causes()};
            } else {
                v.m_sheet_message = read.error().with_causes();
            }
            cx.notify();
        });
    });
    cx.notify();
}

gui::Element SpreadsheetView::render(gui::Window& window, Cx& cx) {
    App& app = cx.app();
    if (std::holds_alternative<Loading>(m_state))
        return centered_message(app, "sheet-message", "Reading the workbook…");
    if (const auto* failed = std::get_if<Failed>(&m_state))
        return centered_message(app, "sheet-message", "Not a readable workbook: " + failed->message);
    const auto& names = std::get<std::vector<std::string>>(m_state);
    std::vector<kit::Tab> tabs;
    for (std::size_t i = 0; i < names.size(); ++i)
        tabs.push_back({.id = fmt::format("sheet-{}", i), .label = names[i]});
    const WeakEntity<SpreadsheetView> self = cx.weak_entity();
    gui::Element body = gui::div().id("sheet-body").flex_1().min_h(gui::px(0));
    if (m_sheet_message)
        body = std::move(body).child(centered_message(app, "sheet-message", *m_sheet_message));
    else
        body = std::move(body).child(gui::view(m_grid));
    return gui::div()
        .id("spreadsheet-view")
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child(std::move(body))
        .child(gui::div()
                   .flex_none()
                   .border_t(1)
                   .border_color(kit::color(app, "border"))
                   .child(kit::TabBar{
                       .id = "sheets",
                       .tabs = std::move(tabs),
                       .selected = m_sheet,
                       .on_select = [self](std::size_t index, gui::Window&, App& app) {
                           self.update_if_live(app, [index](SpreadsheetView& v, Cx& cx) { v.select_sheet(index, cx); });
                       }}.render(window, app)));
}

}  // namespace documents
