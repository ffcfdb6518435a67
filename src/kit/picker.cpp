#include "kit/picker.h"

#include <fmt/format.h>

#include <algorithm>

#include "gui/list_element.h"
#include "gui/view.h"

#include "base/text.h"
#include "kit/dialog.h"
#include "kit/label.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace kit {

using gui::rem;
using runtime::App;
using runtime::Context;

runtime::Entity<Picker> Picker::create(App& app, std::unique_ptr<PickerDelegate> delegate, std::string placeholder) {
    return app.new_entity<Picker>([&](Context<Picker>& cx) {
        Picker picker;
        picker.m_delegate = std::move(delegate);
        picker.m_query = gui::TextInput({.placeholder = std::move(placeholder)});
        picker.m_query.on_event(
            [self = cx.weak_entity()](gui::TextInputEvent event, const std::string& text, gui::Window& w, App& app) {
                (void)self.update(app, [&](Picker& p, Context<Picker>& cx) {
                    if (event == gui::TextInputEvent::Changed) p.query_changed(cx, text);
                    if (event == gui::TextInputEvent::Submitted) p.confirm(cx, w, false);
                });
            });
        return picker;
    });
}

void Picker::query_changed(Context<Picker>& cx, const std::string& text) {
    std::string query(base::trim_unicode_space(text));
    if (m_last_query == query) return;
    m_last_query = query;
    // Until the results arrive the first of the old rows stands for the choice.
    select_row(cx, m_delegate->row_count() > 0 ? std::optional<std::size_t>(0) : std::nullopt);
    m_search = cx.app().spawn(m_delegate->search(std::move(query), cx.weak_entity(), cx.app()));
}

void Picker::results_changed(Context<Picker>& cx, bool select_first) {
    bool any = m_delegate->row_count() > 0;
    select_row(cx, select_first && any ? std::optional<std::size_t>(0) : std::nullopt);
    if (any) m_scroll.scroll_to_item(0, gui::ScrollStrategy::Top);
    cx.notify();
}

void Picker::select_row(Context<Picker>& cx, std::optional<std::size_t> row) {
    if (row && *row >= m_delegate->row_count()) row.reset();
    m_selected = row;
    m_delegate->select(row ? std::optional<IndexPath>(IndexPath{0, *row, 0}) : std::nullopt);
    if (row) m_scroll.scroll_to_item(*row, gui::ScrollStrategy::Nearest);
    cx.notify();
}

void Picker::move_selection(Context<Picker>& cx, int delta) {
    std::size_t count = m_delegate->row_count();
    if (count == 0) return;
    std::size_t row = m_selected.value_or(delta > 0 ? count - 1 : 0);
    row = delta > 0 ? (row + 1) % count : (row + count - 1) % count;
    select_row(cx, row);
}

void Picker::confirm(Context<Picker>& cx, gui::Window& window, bool secondary) {
    PickerPlace place{window, cx.app(), m_dialog};
    m_delegate->confirm(secondary, place);
}

void Picker::cancel(Context<Picker>& cx, gui::Window& window) {
    m_selected.reset();
    m_delegate->select(std::nullopt);
    m_delegate->cancel(PickerPlace{window, cx.app(), m_dialog});
    cx.notify();
}

gui::Element picker_row(const gui::Window& window, bool selected) {
    const App& app = window.app();
    gui::Element row = gui::div()
                           .flex_row()
                           .items_center()
                           .gap(rem(0.5))
                           .h(rem(2))
                           .px(rem(0.5))
                           .rounded(rem(0.25))
                           .cursor_pointer()
                           .text_sm();
    if (selected)
        row.bg(color(app, "list.active.background"));
    else
        row.hover(gui::paint().bg(color(app, "list.hover.background")));
    return row;
}

gui::Element Picker::render(gui::Window& window, Context<Picker>& cx) {
    auto self = cx.weak_entity();
    const App& app = cx.app();
    std::size_t count = m_delegate->row_count();
    gui::Element list;
    if (count == 0) {
        list = gui::div()
                   .id("picker-empty")
                   .flex_row()
                   .justify_center()
                   .py(rem(1))
                   .child(label(window, m_delegate->empty_text()).small().muted());
    } else {
        list = gui::uniform_list(m_scroll, count,
                                 [self, delegate = m_delegate](std::size_t i, gui::Window& w, App& app) {
                                     auto row = delegate->render_row(IndexPath{0, i, 0}, w, app);
                                     if (!row) return gui::div().h(rem(2));
                                     gui::Element e = std::move(*row);
                                     e.id(fmt::format("picker-row-{}", i))
                                         .on_click([self, i](const gui::ClickEvent&, gui::Window& w, App& app) {
                                             (void)self.update(app, [&](Picker& p, Context<Picker>& cx) {
                                                 p.select_row(cx, i);
                                                 p.confirm(cx, w, false);
                                             });
                                         });
                                     return e;
                                 })
                   .id("picker-list")
                   .w_full()
                   .h(rem(2.0f * static_cast<float>(std::min<std::size_t>(count, 10))));
    }
    return gui::div()
        .id("picker")
        .flex_col()
        .gap(rem(0.5))
        .w_full()
        .capture_action<gui::MoveUp>([self](const gui::MoveUp&, gui::Window& w, App& app) {
            (void)self.update(app, [](Picker& p, Context<Picker>& cx) { p.move_selection(cx, -1); });
            w.stop_propagation();
        })
        .capture_action<gui::MoveDown>([self](const gui::MoveDown&, gui::Window& w, App& app) {
            (void)self.update(app, [](Picker& p, Context<Picker>& cx) { p.move_selection(cx, 1); });
            w.stop_propagation();
        })
        // Enter was answered by the query field; the dialog must not close on it.
        .on_action<gui::menu::Confirm>([](const gui::menu::Confirm&, gui::Window&, App&) {})
        .child(text_field(window, "picker-query", m_query).prefix_icon("icons/search.svg"))
        .child(gui::div().w_full().text_color(color(app, "foreground")).child(std::move(list)));
}

std::uint64_t open_picker_dialog(gui::Window& window, const runtime::Entity<Picker>& picker, std::string id) {
    auto weak = picker.downgrade();
    std::uint64_t number = open_dialog(
        window, Dialog{.id = std::move(id),
                       .body = [picker](gui::Window&, App&) { return gui::view(picker); },
                       .width = rem(36),
                       .close_button = false,
                       .on_cancel =
                           [weak](gui::Window& w, App& app) {
                               (void)weak.update(app, [&](Picker& p, Context<Picker>& cx) { p.cancel(cx, w); });
                           },
                       .initial_focus = picker.read(window.app()).query_input().focus_handle()});
    picker.update(window.app(), [&](Picker& p, Context<Picker>& cx) {
        p.set_dialog(number);
        p.query_changed(cx, "");
    });
    return number;
}

}  // namespace kit
