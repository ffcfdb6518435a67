/*
 * Runs a searchable list whose rows belong to a delegate. Typing in the query field leads through
 * query_changed to the delegate's search, and results_changed resets selection and scrolling for
 * new rows. The picker counts rows across all sections, and path_of turns such a number into the
 * section and row that the delegate understands. render draws titles and rows as items of one
 * height, so the item counts in select_row and list_items have to agree. open_picker_dialog places
 * the picker in a dialog and starts it with the empty query.
 */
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
    return create(app, std::move(delegate), PickerOptions{.placeholder = std::move(placeholder)});
}

runtime::Entity<Picker> Picker::create(App& app, std::unique_ptr<PickerDelegate> delegate, PickerOptions options) {
    return app.new_entity<Picker>([&](Context<Picker>& cx) {
        Picker picker;
        picker.m_delegate = std::move(delegate);
        // The placeholder is copied here, before the next line moves the options away.
        picker.m_query = gui::TextInput({.placeholder = options.placeholder});
        picker.m_options = std::move(options);
        // The picker owns the query field and so this listener. A strong handle in it would be a
        // cycle that keeps the picker alive; with the weak one, an event after the picker's end
        // does nothing.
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

// Takes each section's rows off the number until it falls inside one. With sections of 3 and 2
// rows, row 4 becomes 4 - 3 = 1, the second row of section 1; empty sections are passed over. A
// number past the end gives a section index equal to the section count, which names no section, so
// callers check the range first.
IndexPath Picker::path_of(std::size_t row) const {
    const std::size_t sections = m_delegate->section_count();
    for (std::size_t section = 0; section < sections; ++section) {
        const std::size_t rows = m_delegate->section_row_count(section);
        if (row < rows) return IndexPath{section, row, 0};
        row -= rows;
    }
    return IndexPath{sections, row, 0};
}

void Picker::query_changed(Context<Picker>& cx, const std::string& text) {
    std::string query(base::trim_unicode_space(text));
    // Compared after trimming, so typing a space after "abc" starts no new search and leaves the
    // selection alone.
    if (m_last_query == query) return;
    m_last_query = query;
    // Until the results arrive the first of the old rows stands for the choice.
    select_row(cx, m_delegate->row_count() > 0 ? std::optional<std::size_t>(0) : std::nullopt);
    // Started after the selection was set, so that results which arrive at once are not
    // overwritten by the provisional choice. m_search then holds the new task in place of the
    // previous one.
    m_search = cx.app().spawn(m_delegate->search(std::move(query), cx.weak_entity(), cx.app()));
}

void Picker::results_changed(Context<Picker>& cx, bool select_first) {
    bool any = m_delegate->row_count() > 0;
    select_row(cx, select_first && any ? std::optional<std::size_t>(0) : std::nullopt);
    // Item 0 is the first section's title if it has one, otherwise the first row. This happens
    // without a selection too, so that new results do not appear at the old scroll position.
    if (any) m_scroll.scroll_to_item(0, gui::ScrollStrategy::Top);
    cx.notify();
}

void Picker::select_row(Context<Picker>& cx, std::optional<std::size_t> row) {
    // A row past the end turns into no selection, which also keeps path_of within its range. This
    // relies on row_count being the sum of the sections' row counts.
    if (row && *row >= m_delegate->row_count()) row.reset();
    m_selected = row;
    std::optional<IndexPath> path;
    if (row) path = path_of(*row);
    // The delegate hears of the selection even when it is none, since confirm later gives it no
    // row.
    m_delegate->select(path);
    if (path) {
        // The list's items are the rows with a title before each section
        // that has a title and rows.
        std::size_t item = 0;
        // Counts the items ahead of the chosen section by the rule of list_items. With a titled
        // section of 3 rows, an empty one and a titled one of 2 rows, row 4 is the second row of
        // section 2: 1 + 3 items come before that section, then its title and one row, so the item
        // is 6.
        for (std::size_t section = 0; section < path->section; ++section) {
            const std::size_t rows = m_delegate->section_row_count(section);
            if (rows > 0 && !m_delegate->section_title(section).empty()) ++item;
            item += rows;
        }
        const bool titled = !m_delegate->section_title(path->section).empty();
        item += path->row + (titled ? 1 : 0);
        // A section's first row brings its title into view with it.
        m_scroll.scroll_to_item(item, gui::ScrollStrategy::Nearest, titled && path->row == 0 ? m_row_height : 0);
    }
    cx.notify();
}

void Picker::move_selection(Context<Picker>& cx, int delta) {
    std::size_t count = m_delegate->row_count();
    if (count == 0) return;
    // With nothing selected, the start is chosen so that the step lands on an end: down goes from
    // count - 1 to 0, up from 0 to count - 1.
    std::size_t row = m_selected.value_or(delta > 0 ? count - 1 : 0);
    // Wraps at both ends, one row at a time, as only the sign of delta counts. Adding count before
    // subtracting keeps the unsigned value from going below zero: with 5 rows, up from 0 gives (0
    // + 5 - 1) % 5 = 4.
    row = delta > 0 ? (row + 1) % count : (row + count - 1) % count;
    select_row(cx, row);
}

// No row is passed and none is required: the delegate acts on what select last told it, so it must
// cope with Enter when nothing is selected.
void Picker::confirm(Context<Picker>& cx, gui::Window& window, bool secondary) {
    PickerPlace place{window, cx.app(), m_dialog};
    m_delegate->confirm(secondary, place);
}

// Reached from escape and from the dialog's own cancel. The selection is cleared first, so the
// delegate already knows of none when its cancel runs.
void Picker::cancel(Context<Picker>& cx, gui::Window& window) {
    m_selected.reset();
    m_delegate->select(std::nullopt);
    m_delegate->cancel(PickerPlace{window, cx.app(), m_dialog});
    cx.notify();
}

void Picker::escape(Context<Picker>& cx, gui::Window& window) {
    // The first Escape empties the field and the next one cancels. The untrimmed text is tested,
    // so a field holding only spaces also takes one Escape to clear, though no search follows if
    // the last query was already empty.
    if (m_options.escape_clears_query && !m_query.text().empty()) {
        // set_text tells the field's listener nothing, so the search of the
        // empty query starts here.
        m_query.model().set_text("");
        query_changed(cx, "");
        return;
    }
    cancel(cx, window);
}

// The height of 2 rem has to match m_row_height in render, from which the list's height is worked
// out. The hover colour is set on unselected rows only, so the pointer does not change the look of
// the selected one.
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

// As high as a row, because titles and rows are items of the same uniform list; the text sits at
// the bottom, near the rows it heads.
gui::Element picker_section_title(const gui::Window& window, std::string title) {
    return gui::div().flex_row().items_end().h(rem(2)).px(rem(0.5)).pb(rem(0.25)).child(
        label(window, std::move(title)).xsmall().muted().weight(500).truncate());
}

namespace {

// What one item of the list is: a section's title or a row.
struct ListItem {
    std::size_t section = 0;
    // The row counted over every section; none for a title.
    std::optional<std::size_t> row;
    std::size_t row_in_section = 0;
};

// Flattens the sections into list order. A section "A" with 2 rows and "B" with 1 give title, row
// 0, row 1, title, row 2: the row number runs on across sections, while row_in_section starts
// again at 0. A section without rows loses its title too. select_row counts by the same rule, so
// change both together.
std::vector<ListItem> list_items(const PickerDelegate& delegate) {
    std::vector<ListItem> items;
    std::size_t row = 0;
    for (std::size_t section = 0; section < delegate.section_count(); ++section) {
        const std::size_t rows = delegate.section_row_count(section);
        if (rows == 0) continue;
        if (!delegate.section_title(section).empty()) items.push_back(ListItem{section, std::nullopt, 0});
        for (std::size_t i = 0; i < rows; ++i) items.push_back(ListItem{section, row++, i});
    }
    return items;
}

}  // namespace

gui::Element Picker::render(gui::Window& window, Context<Picker>& cx) {
    auto self = cx.weak_entity();
    const App& app = cx.app();
    std::size_t count = m_delegate->row_count();
    gui::Element list;
    if (count == 0) {
        list = gui::div()
                   .id("picker-empty")
                   .w_full()
                   .flex_row()
                   .justify_center()
                   .py(rem(1))
                   .child(label(window, m_delegate->empty_text()).small().muted());
    } else {
        // The row callback shares this snapshot, so an index it is given keeps its meaning even if
        // the delegate's sections change after this render.
        auto items = std::make_shared<const std::vector<ListItem>>(list_items(*m_delegate));
        m_row_height = 2 * window.rem_size();
        // At 16 pixels to the rem an item is 32 high: 3 items need 96, while 12 would need 384 and
        // are held to the default limit of 320, beyond which the list scrolls.
        const float content = m_row_height * static_cast<float>(items->size());
        const float limit = m_options.max_list_height ? m_options.max_list_height(window) : 10 * m_row_height;
        list = gui::uniform_list(
                   m_scroll, items->size(),
                   [self, delegate = m_delegate, items](std::size_t i, gui::Window& w, App& app) {
                       const ListItem& item = (*items)[i];
                       if (!item.row)
                           return picker_section_title(w, delegate->section_title(item.section))
                               .id(fmt::format("picker-section-{}", item.section));
                       const std::size_t row = *item.row;
                       auto drawn = delegate->render_row(IndexPath{item.section, item.row_in_section, 0}, w, app);
                       // A row the delegate cannot draw becomes a blank of the same height,
                       // without a click handler, so the rows after it keep their places.
                       if (!drawn) return gui::div().h(rem(2));
                       gui::Element e = std::move(*drawn);
                       e.id(fmt::format("picker-row-{}", row))
                           .on_click([self, row](const gui::ClickEvent&, gui::Window& w, App& app) {
                               (void)self.update(app, [&](Picker& p, Context<Picker>& cx) {
                                   // Selected before confirming, because the delegate confirms its
                                   // current selection. If the row has gone since it was drawn,
                                   // select_row turns it into none.
                                   p.select_row(cx, row);
                                   p.confirm(cx, w, false);
                               });
                           });
                       return e;
                   })
                   .id("picker-list")
                   .w_full()
                   .h(gui::px(std::min(content, limit)));
    }
    gui::Element field = text_field(window, "picker-query", m_query).prefix_icon("icons/search.svg").build();
    gui::Element rows = gui::div().w_full().flex_col().text_color(color(app, "foreground")).child(std::move(list));
    // The flush look is spread over three places that belong together: here the field loses its
    // frame and the rows get their own padding, the gap between them is set to zero below, and
    // picker_frame removes the card's padding.
    if (m_options.flush) {
        field.h(rem(3))
            .px(rem(1))
            .rounded(gui::px(0))
            .border(0)
            .border_b(1)
            .border_color(color(app, "border"))
            .bg(gui::Fill::solid(QColor(0, 0, 0, 0)));
        rows.p(rem(0.375f));
    }
    if (std::string note = m_delegate->footnote(); !note.empty())
        rows.child(gui::div()
                       .id("picker-footnote")
                       .w_full()
                       .px(rem(0.5f))
                       .pt(rem(0.5f))
                       .text_xs()
                       .text_color(color(app, "muted.foreground"))
                       .child(std::move(note)));
    // The actions are handled on the element around the query field, so the arrow keys move the
    // selection while the field keeps the focus. Cancel goes to escape rather than cancel, which
    // gives the query its chance to be cleared first.
    return gui::div()
        .id("picker")
        .flex_col()
        .gap(rem(m_options.flush ? 0.0f : 0.5f))
        .w_full()
        .key_context(picker_key_context)
        .on_action<picker::SelectPrevious>([self](const picker::SelectPrevious&, gui::Window&, App& app) {
            (void)self.update(app, [](Picker& p, Context<Picker>& cx) { p.move_selection(cx, -1); });
        })
        .on_action<picker::SelectNext>([self](const picker::SelectNext&, gui::Window&, App& app) {
            (void)self.update(app, [](Picker& p, Context<Picker>& cx) { p.move_selection(cx, 1); });
        })
        .on_action<picker::Confirm>([self](const picker::Confirm&, gui::Window& w, App& app) {
            (void)self.update(app, [&](Picker& p, Context<Picker>& cx) { p.confirm(cx, w, false); });
        })
        .on_action<picker::Cancel>([self](const picker::Cancel&, gui::Window& w, App& app) {
            (void)self.update(app, [&](Picker& p, Context<Picker>& cx) { p.escape(cx, w); });
        })
        // Enter was answered by the query field; the dialog must not close on it.
        .on_action<gui::menu::Confirm>([](const gui::menu::Confirm&, gui::Window&, App&) {})
        .child(std::move(field))
        .child(std::move(rows));
}

gui::Element picker_frame(gui::Window& window, const runtime::Entity<Picker>& picker, const PickerFrame& frame) {
    gui::Element card = dialog_card(window.app(), frame.width);
    if (picker.read(window.app()).options().flush) card.p(gui::px(0)).gap(gui::px(0));
    return card.child(gui::view(picker));
}

std::uint64_t open_picker_dialog(gui::Window& window, const runtime::Entity<Picker>& picker, PickerDialog dialog) {
    auto weak = picker.downgrade();
    gui::OverlayBuilder content = std::move(dialog.content);
    // This default builder holds a strong handle and so keeps the picker alive with the dialog.
    // The cancel callback holds it weakly, so a caller with its own content has to see to the
    // picker's lifetime.
    if (!content) content = [picker](gui::Window& w, App&) { return picker_frame(w, picker, PickerFrame{}); };
    std::uint64_t number = window.open_dialog(
        std::move(content),
        gui::DialogOptions{.id = std::move(dialog.id),
                           .on_confirm = {},
                           .on_cancel =
                               [weak](gui::Window& w, App& app) {
                                   (void)weak.update(app, [&](Picker& p, Context<Picker>& cx) { p.cancel(cx, w); });
                               },
                           .close_on_backdrop = true,
                           .initial_focus = picker.read(window.app()).query_input().focus_handle(),
                           .own_size = dialog.own_size,
                           .near_top = dialog.near_top});
    // Comes after opening, since the dialog's number exists only then. The number is set before
    // the first query, so the picker knows its dialog by the time the delegate's search begins.
    picker.update(window.app(), [&](Picker& p, Context<Picker>& cx) {
        p.set_dialog(number);
        p.query_changed(cx, "");
    });
    return number;
}

std::uint64_t open_picker_dialog(gui::Window& window, const runtime::Entity<Picker>& picker, std::string id) {
    return open_picker_dialog(window, picker, PickerDialog{.id = std::move(id)});
}

}  // namespace kit
