/*
 * Builds a settings view: a search field and page list at the side, and beside them either the
 * selected page or the rows found by the search. `settings` is the entry; it reads the typed text
 * once for the content, then hands over to `page_content` or `found_content`, which both build
 * their cards through `group_element`, `row_element` and `row_control`. What must last between
 * builds lives in `SettingsState`: the selected page, the search input, one scroll handle for
 * pages and results alike, and the number inputs by row id. Controls read values through a row's
 * getter and write through its setter, then ask for a frame.
 */
#include "kit/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/size.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"

namespace kit {

namespace {

// Makes an id part out of a title: "Font size (px)" becomes "font-size-px". A run of other
// characters gives one dash, none at the start because `out` is still empty there, and the one
// left at the end is taken off below. A title without letters or digits gives an empty string.
std::string kebab(std::string_view title) {
    std::string out;
    for (char c : title) {
        // `isalnum` and `tolower` are undefined for negative values, which the bytes of UTF-8 text
        // can be where `char` is signed.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            out += static_cast<char>(std::tolower(u));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Goes through `QString` so that case is ignored for letters beyond ASCII too, which a comparison
// of bytes would not do.
bool contains_ignoring_case(std::string_view text, const QString& typed) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).contains(typed, Qt::CaseInsensitive);
}

// The content and the side list both use this to tell whether a search is on, so a field holding
// only spaces counts as no search.
std::string_view typed_text(const SettingsState& state) { return base::trim_unicode_space(state.search.text()); }

bool is_view(const SettingsRow& row) { return std::holds_alternative<ViewRow>(row.control); }

// The page's groups, made now if the page makes them.
const std::vector<SettingsGroup>& groups_of(SettingsPage& page) {
    // The maker is taken out of the page before it runs, so it runs once for this page object and
    // later calls return the same groups. Pointers to rows collected during a build rely on that:
    // making the groups again would leave them dangling.
    if (page.make_groups) page.groups = std::exchange(page.make_groups, nullptr)();
    return page.groups;
}

// Whole values are written without a fraction, so 14 shows as "14" and 1.5 as "1.5". Infinity
// equals its own rounding, hence the test for finite values before the cast to an integer.
std::string number_text(float value) {
    if (std::isfinite(value) && value == std::round(value)) return fmt::format("{}", static_cast<long long>(value));
    return fmt::format("{}", value);
}

// The typed text as a number; none when it is not one.
std::optional<float> read_number(std::string_view text) {
    text = base::trim_unicode_space(text);
    // `from_chars` takes a leading minus but no plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12px" stops at the "p" and "1,5" at the comma, and both
    // count as no number. `from_chars` also reads "inf" and "nan", which the last test turns away.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return static_cast<float>(value);
}

void commit_number(const std::string& typed, const std::weak_ptr<gui::TextInputRender>& input, const NumberRow& row,
                   gui::Window& window, runtime::App& app) {
    // Enter and the blur after it bring the same text: the value is set once.
    const auto value = read_number(typed);
    // The number goes to the setter as typed, not clamped to the row's range as the step buttons
    // do. A row without a getter cannot be compared, so its setter runs each time.
    if (value && row.set && (!row.get || *value != row.get(app))) row.set(*value, window, app);
    // What the setter kept (or, for a text that is no number, what was
    // there) shows again.
    if (auto shown = input.lock(); shown && row.get) shown->model.set_text(number_text(row.get(app)));
    window.request_frame();
}

gui::Element number_control(gui::Window& window, runtime::App& app, SettingsState& state, const std::string& rid,
                            const NumberRow& row) {
    // The input outlives the element built here, keeping its cursor and half-typed text, because
    // it stays in the state under the row's id. Two rows with the same id would share one input
    // and one row slot.
    auto [at, made] = state.numbers.try_emplace(rid);
    SettingsState::NumberField& field = at->second;
    if (made) {
        // The event handler is attached only once, when the field is made, yet it must call the
        // getter and setter of the latest build. It therefore holds this shared slot, and later
        // builds overwrite the slot's contents, not the pointer.
        field.row = std::make_shared<NumberRow>(row);
        // The input's own handler holds it weakly: a handle would keep the
        // input alive through itself.
        field.input.on_event(
            [input = std::weak_ptr(field.input.state()), row = field.row](
                gui::TextInputEvent event, const std::string& text, gui::Window& w, runtime::App& app) {
                // Other events, such as each change while typing, are let pass: on the way to
                // "120" the setter should not see 1 and 12.
                if (event == gui::TextInputEvent::Submitted || event == gui::TextInputEvent::Blurred)
                    commit_number(text, input, *row, w, app);
            });
    } else {
        *field.row = row;
    }
    const float current = row.get ? row.get(app) : row.lowest;
    // A value changed elsewhere, by a step button for instance, shows up in the field on the next
    // build. While the field has the focus it is left alone, or the build would overwrite what is
    // being typed.
    if (!field.input.focus_handle().is_focused(window)) {
        const std::string shown = number_text(current);
        if (field.input.text() != shown) field.input.model().set_text(shown);
    }
    // Makes a click handler that moves the value by `by`, negative for the smaller button. It
    // reads the value at the click and not at the build, so two quick clicks on 14 with a step of
    // 1 give 16 even with no build in between.
    auto step = [row_slot = field.row](float by) {
        return [row_slot, by](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
            const NumberRow& r = *row_slot;
            if (!r.get || !r.set) return;
            // The last step is cut short at the limit: 71 with a step of 2 and a highest of 72
            // gives 72. `std::clamp` needs `lowest` to be no greater than `highest`.
            r.set(std::clamp(r.get(app) + by, r.lowest, r.highest), w, app);
            w.request_frame();
        };
    };
    return gui::div()
        .id(rid + "-number")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25f))
        .child(icon_button(window, rid + "-less", "icons/minus.svg")
                   .small()
                   .ghost()
                   .tooltip("Smaller")
                   .disabled(current <= row.lowest)
                   .on_click(step(-row.step)))
        .child(gui::div().w(gui::rem(3.5f)).child(text_field(window, rid + "-number-field", field.input).small()))
        .child(icon_button(window, rid + "-more", "icons/plus.svg")
                   .small()
                   .ghost()
                   .tooltip("Larger")
                   .disabled(current >= row.highest)
                   .on_click(step(row.step)));
}

gui::Element choice_control(gui::Window& window, runtime::App& app, const std::string& rid, const ChoiceRow& row) {
    const std::string current = row.get ? row.get(app) : std::string();
    // A value that matches none of the options is shown as it is, so a setting from elsewhere is
    // not hidden behind a blank.
    std::string shown = current;
    for (const ChoiceOption& option : row.options)
        if (option.value == current) shown = option.label;
    gui::Element trigger = gui::div()
                               .id(rid + "-choice")
                               .flex_row()
                               .items_center()
                               .gap(gui::rem(0.375f))
                               .min_w(gui::rem(9))
                               .max_w(gui::rem(16))
                               .h(gui::rem(1.75f))
                               .px(gui::rem(0.625f))
                               .border(1)
                               .border_color(color(app, "input.border"))
                               .rounded(gui::px(active_theme(app).radius))
                               .bg(color(app, "background"))
                               .text_color(color(app, "foreground"))
                               .cursor_pointer()
                               .hover(gui::paint().bg(color(app, "secondary.hover.background")))
                               .child(gui::div().grow().min_w(gui::px(0)).truncate().child(shown))
                               .child(gui::svg("icons/chevron-down.svg")
                                          .flex_none()
                                          .size(gui::rem(0.875f))
                                          .text_color(color(app, "muted.foreground")));
    // The menu's builder and the items' handlers hold copies of the options, the value and the
    // setter. `row` belongs to the pages passed to `settings`, which are gone once that call has
    // returned, so a reference to it must not be kept.
    return dropdown_menu(
        rid + "-menu", std::move(trigger),
        [rid, options = row.options, current, set = row.set](PopupMenu menu, gui::Window&, auto&) {
            menu.id(rid + "-options");
            for (std::size_t i = 0; i < options.size(); ++i) {
                menu.item({.label = options[i].label,
                           .id = fmt::format("{}-choice-{}", rid, i),
                           .checked = options[i].value == current,
                           .on_click = [set, value = options[i].value](gui::Window& w, runtime::App& app) {
                               if (set) set(value, w, app);
                               w.request_frame();
                           }});
            }
            return menu;
        },
        window, app, Anchor::TopRight);
}

gui::Element row_control(gui::Window& window, runtime::App& app, SettingsState& state, const std::string& rid,
                         const SettingsRow& row) {
    // The last branch takes each kind of control not named before it, so a new kind added to the
    // variant must either have a `draw` or get its own branch. Views normally do not come this
    // far, as `row_element` draws them itself.
    return std::visit(
        [&](const auto& control) -> gui::Element {
            using T = std::decay_t<decltype(control)>;
            if constexpr (std::is_same_v<T, SwitchRow>) {
                // A switch without a getter shows as off.
                return switch_(window, rid + "-switch")
                    .checked(control.get && control.get(app))
                    .on_change([set = control.set](bool on, gui::Window& w, runtime::App& app) {
                        if (set) set(on, w, app);
                        w.request_frame();
                    });
            } else if constexpr (std::is_same_v<T, NumberRow>) {
                return number_control(window, app, state, rid, control);
            } else if constexpr (std::is_same_v<T, ChoiceRow>) {
                return choice_control(window, app, rid, control);
            } else {
                return control.draw ? control.draw(window, app) : gui::div();
            }
        },
        row.control);
}

gui::Element row_element(gui::Window& window, runtime::App& app, SettingsState& state, const SettingsRow& row,
                         bool last) {
    const std::string rid = row_id(row);
    // A view gets the full width and draws everything itself: its title, help and error are not
    // shown, and `last` has no effect on it.
    if (const auto* view = std::get_if<ViewRow>(&row.control))
        return gui::div().id(rid).flex_col().w_full().child(view->draw ? view->draw(window, app) : gui::div());
    gui::Element texts = gui::div()
                             .flex_col()
                             .gap(gui::rem(0.125f))
                             .grow()
                             .min_w(gui::px(0))
                             .child(gui::div()
                                        .id(rid + "-title")
                                        .text_sm()
                                        .font_medium()
                                        .text_color(color(app, "foreground"))
                                        .child(row.title));
    if (row.help)
        texts.child(gui::div().id(rid + "-help").text_xs().text_color(color(app, "muted.foreground")).child(*row.help));
    // Asked anew on each build, so the message goes away on the first build after the row's
    // function stops returning one.
    if (std::optional<std::string> error = row.error ? row.error(app) : std::nullopt)
        texts.child(gui::div().id(rid + "-error").text_xs().text_color(color(app, "danger.background")).child(*error));
    gui::Element line = gui::div()
                            .id(rid)
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(1))
                            .px(gui::rem(0.875f))
                            .py(gui::rem(0.625f))
                            .child(std::move(texts))
                            .child(gui::div().flex_none().child(row_control(window, app, state, rid, row)));
    // The line between two rows belongs to the upper one. The last row has none, since the card's
    // own border closes it.
    if (!last) line.border_b(1).border_color(color(app, "border"));
    return line;
}

gui::Element group_heading(runtime::App& app, const SettingsGroup& group) {
    gui::Element head = gui::div().flex_col().gap(gui::rem(0.125f));
    if (group.title)
        head.child(gui::div().text_sm().font_semibold().text_color(color(app, "foreground")).child(*group.title));
    if (group.help) head.child(gui::div().text_xs().text_color(color(app, "muted.foreground")).child(*group.help));
    return head;
}

// A group's rows: the plain rows in one card, views on their own.
gui::Element group_element(gui::Window& window, runtime::App& app, SettingsState& state, const std::string& gid,
                           const SettingsGroup& group, const std::vector<const SettingsRow*>& rows) {
    gui::Element box = gui::div().id(gid).flex_col().w_full().gap(gui::rem(0.5f));
    if (group.title || group.help) box.child(group_heading(app, group));
    // An empty element means that no card is open. A card is opened by the first plain row and
    // closed by a view or the end, so plain, plain, view, plain gives a card of two rows, the
    // view, and a card of one, in the page's order.
    gui::Element card;
    auto close_card = [&] {
        if (card) box.child(std::move(card));
        // Set back by hand, because the test for an open card must not depend on what a moved-from
        // element looks like.
        card = gui::Element();
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SettingsRow& row = *rows[i];
        if (is_view(row)) {
            close_card();
            box.child(row_element(window, app, state, row, true));
            continue;
        }
        if (!card)
            card = gui::div()
                       .flex_col()
                       .w_full()
                       .border(1)
                       .border_color(color(app, "border"))
                       .rounded(gui::px(active_theme(app).radius_lg));
        // Looks ahead, as a row is the last of its card also when a view follows it. The bounds
        // test comes first and keeps `i + 1` from reading past the end.
        const bool last = i + 1 == rows.size() || is_view(*rows[i + 1]);
        card.child(row_element(window, app, state, row, last));
    }
    close_card();
    return box;
}

// A view found by the search shows as a line that opens its page, so that
// typing never builds the views of pages not opened.
gui::Element found_view_line(gui::Window&, runtime::App& app, const std::shared_ptr<SettingsState>& state,
                             const SettingsRow& row, const SettingsPage& page, std::size_t position) {
    return gui::div()
        .id(row_id(row))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5f))
        .px(gui::rem(0.875f))
        .py(gui::rem(0.625f))
        .border(1)
        .border_color(color(app, "border"))
        .rounded(gui::px(active_theme(app).radius_lg))
        .cursor_pointer()
        .hover(gui::paint().bg(color(app, "list.hover.background")))
        .on_click([state, position](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
            // All three changes are needed to land on the page: while the search holds text,
            // `settings` shows results whatever is selected, and the scroll handle still has the
            // offset of the results. The handler keeps the page's position and not the page, which
            // does not outlive the build.
            state->selected = position;
            state->search.model().set_text("");
            state->scroll.set_offset({0, 0});
            w.request_frame();
        })
        .child(gui::svg(page.icon).flex_none().size(gui::rem(1)).text_color(color(app, "muted.foreground")))
        .child(gui::div()
                   .grow()
                   .text_sm()
                   .text_color(color(app, "foreground"))
                   .child(fmt::format("Open the page “{}”", page.title)))
        .child(gui::svg("icons/chevron-right.svg")
                   .flex_none()
                   .size(gui::rem(0.875f))
                   .text_color(color(app, "muted.foreground")));
}

// The pointers lead into `group.rows` and are good only as long as the group stays where it is.
std::vector<const SettingsRow*> found_rows(const SettingsGroup& group, std::string_view typed) {
    std::vector<const SettingsRow*> rows;
    for (const SettingsRow& row : group.rows)
        if (row_found(row, typed)) rows.push_back(&row);
    return rows;
}

// Makes the page's groups if need be, though not its views: counting looks only at titles, help
// and search words.
std::size_t found_count(SettingsPage& page, std::string_view typed) {
    std::size_t count = 0;
    for (const SettingsGroup& group : groups_of(page)) count += found_rows(group, typed).size();
    return count;
}

gui::Element side_list(gui::Window& window, runtime::App& app, const std::string& id,
                       const std::shared_ptr<SettingsState>& state, std::vector<SettingsPage>& pages) {
    const std::string_view typed = typed_text(*state);
    gui::Element list =
        gui::div().id(id + "-pages").flex_col().gap(gui::rem(0.125f)).min_h(gui::px(0)).overflow_y_scroll();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Results come from all pages, so no page is marked as selected during a search.
        const bool selected = typed.empty() && i == state->selected;
        // The test for typed text comes first, so without a search the count is skipped and pages
        // not opened do not have their groups made. A page without matches is dimmed but can still
        // be clicked.
        const bool dimmed = !typed.empty() && found_count(pages[i], typed) == 0;
        gui::Element item = gui::div()
                                .id(fmt::format("{}-page-{}", id, i))
                                .flex_row()
                                .items_center()
                                .gap(gui::rem(0.5f))
                                .px(gui::rem(0.5f))
                                .py(gui::rem(0.375f))
                                .rounded(gui::px(active_theme(app).radius))
                                .text_sm()
                                .cursor_pointer()
                                .selected(selected)
                                .text_color(color(app, dimmed ? "muted.foreground" : "foreground"))
                                .on_click([state, i](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                                    // As with a found view, choosing a page also ends the search
                                    // and starts at the top.
                                    state->selected = i;
                                    state->search.model().set_text("");
                                    state->scroll.set_offset({0, 0});
                                    w.request_frame();
                                })
                                .child(gui::svg(pages[i].icon).flex_none().size(gui::rem(1)))
                                .child(gui::div().grow().min_w(gui::px(0)).truncate().child(pages[i].title));
        if (dimmed) item.opacity(0.6f);
        if (selected)
            item.bg(color(app, "list.active.background"));
        else
            item.hover(gui::paint().bg(color(app, "list.hover.background")));
        list.child(std::move(item));
    }
    return gui::div()
        .flex_col()
        .flex_none()
        .w(gui::rem(13))
        .h_full()
        .gap(gui::rem(0.5f))
        .pr(gui::rem(0.75f))
        .border_r(1)
        .border_color(color(app, "border"))
        .child(text_field(window, id + "-search", state->search).small().prefix_icon("icons/search.svg"))
        .child(std::move(list));
}

gui::Element page_content(gui::Window& window, runtime::App& app, const std::string& id, SettingsState& state,
                          SettingsPage& page, std::size_t position) {
    gui::Element column = gui::div().flex_col().w_full().gap(gui::rem(1.25f));
    column.child(gui::div()
                     .id(id + "-page-title")
                     .text_lg()
                     .font_semibold()
                     .text_color(color(app, "foreground"))
                     .child(page.title));
    const std::vector<SettingsGroup>& groups = groups_of(page);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const SettingsGroup& group = groups[g];
        // `group_element` takes pointers to rows so that a search can hand it just some of a
        // group; here it gets them all.
        std::vector<const SettingsRow*> rows;
        for (const SettingsRow& row : group.rows) rows.push_back(&row);
        // The page's position is part of the id, so the first group of one page is not taken for
        // the first group of another.
        column.child(group_element(window, app, state, fmt::format("{}-group-{}-{}", id, position, g), group, rows));
    }
    return column;
}

gui::Element found_content(gui::Window& window, runtime::App& app, const std::string& id,
                           const std::shared_ptr<SettingsState>& state, std::vector<SettingsPage>& pages,
                           std::string_view typed) {
    gui::Element column = gui::div().flex_col().w_full().gap(gui::rem(1.25f));
    bool any = false;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SettingsPage& page = pages[p];
        // A page with no match leaves out its heading as well. This also makes the groups that
        // `groups_of` returns below.
        if (found_count(page, typed) == 0) continue;
        any = true;
        gui::Element section = gui::div().flex_col().w_full().gap(gui::rem(0.75f));
        section.child(gui::div()
                          .id(fmt::format("{}-found-{}", id, p))
                          .text_xs()
                          .font_semibold()
                          .text_color(color(app, "muted.foreground"))
                          .child(page.title));
        const std::vector<SettingsGroup>& groups = groups_of(page);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const SettingsGroup& group = groups[g];
            std::vector<const SettingsRow*> rows = found_rows(group, typed);
            if (rows.empty()) continue;
            // Built like the id in `page_content`, with the group's place in its page and not
            // among the results, so it stays the same as further typing narrows them.
            const std::string gid = fmt::format("{}-group-{}-{}", id, p, g);
            // The found rows are split in two: plain rows go to `group_element` as working
            // controls, and views follow as lines that open their page. Views therefore come after
            // the plain rows here, whatever their order on the page, and a group found only by its
            // views shows no group heading.
            std::vector<const SettingsRow*> plain;
            gui::Element box = gui::div().flex_col().w_full().gap(gui::rem(0.5f));
            for (const SettingsRow* row : rows)
                if (!is_view(*row)) plain.push_back(row);
            if (!plain.empty()) box.child(group_element(window, app, *state, gid, group, plain));
            for (const SettingsRow* row : rows)
                if (is_view(*row)) box.child(found_view_line(window, app, state, *row, page, p));
            section.child(std::move(box));
        }
        column.child(std::move(section));
    }
    if (!any)
        column.child(gui::div()
                         .id(id + "-nothing")
                         .py(gui::rem(2))
                         .text_center()
                         .text_sm()
                         .text_color(color(app, "muted.foreground"))
                         .child(fmt::format("No setting matches “{}”.", typed)));
    return column;
}

}  // namespace

SettingsState::SettingsState(std::size_t start_page)
    : selected(start_page), search(gui::TextInputOptions{.placeholder = "Search..."}) {
    // A new search starts at the top of what it found.
    search.on_event([scroll = this->scroll](gui::TextInputEvent event, const std::string&, gui::Window& window,
                                            runtime::App&) mutable {
        if (event != gui::TextInputEvent::Changed) return;
        scroll.set_offset({0, 0});
        window.request_frame();
    });
}

// The typed text is looked for as one piece: "font size" finds "Font size" but not "Size of the
// font". Trimmed here again, since a caller may pass raw text, and an empty text finds every row.
bool row_found(const SettingsRow& row, std::string_view typed) {
    typed = base::trim_unicode_space(typed);
    if (typed.empty()) return true;
    const QString needle = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
    // A view does not show its title or help, so a match there would puzzle the reader; only its
    // search words count.
    if (!is_view(row)) {
        if (contains_ignoring_case(row.title, needle)) return true;
        if (row.help && contains_ignoring_case(*row.help, needle)) return true;
    }
    return std::ranges::any_of(row.search_words,
                               [&](const std::string& word) { return contains_ignoring_case(word, needle); });
}

// The fallback depends on the title alone. Rows with the same title need ids of their own, or they
// share one number field, and changing a title changes the id under which its field is kept.
std::string row_id(const SettingsRow& row) { return row.id.empty() ? "settings-row-" + kebab(row.title) : row.id; }

gui::Element settings(gui::Window& window, runtime::App& app, const std::string& id,
                      const std::shared_ptr<SettingsState>& state, std::vector<SettingsPage> pages) {
    // The list of pages may be shorter than at the last build: a selection of 4 becomes 2 when
    // three pages are left. It must come before the page is looked up below, and the test for an
    // empty list keeps `size() - 1` from wrapping round.
    if (!pages.empty()) state->selected = std::min(state->selected, pages.size() - 1);
    const std::string_view typed = typed_text(*state);
    gui::Element content;
    // A search wins over the selected page, whose position is kept meanwhile, so emptying the
    // field brings that page back.
    if (!typed.empty())
        content = found_content(window, app, id, state, pages, typed);
    else if (!pages.empty())
        content = page_content(window, app, id, *state, pages[state->selected], state->selected);
    else
        content = gui::div();
    return gui::div()
        .id(id)
        .flex_row()
        .size_full()
        .min_h(gui::px(0))
        .gap(gui::rem(1))
        .text_color(color(app, "foreground"))
        .child(side_list(window, app, id, state, pages))
        .child(gui::div()
                   .id(id + "-content")
                   // The page as tall as its rows, so that the rows below the fold scroll into view.
                   .items_start()
                   .grow()
                   .min_w(gui::px(0))
                   .h_full()
                   .overflow_y_scroll()
                   .track_scroll(state->scroll)
                   .pr(gui::rem(0.5f))
                   .child(std::move(content)));
}

}  // namespace kit
