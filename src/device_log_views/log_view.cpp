/*
 * Draws a device's log as a filtered list with selection, a toolbar and a row menu. The text of
 * the filter field is the one source of the filter: menus and pickers rewrite that text, and each
 * draw parses it again, asks the reader for the matching lines, brings the list into step with
 * them and then builds the elements. Selected positions use row numbers that go on counting
 * evicted lines, so a selection stays on its text while old lines fall away. Panel calls feed in
 * the reader and the packages; events go out for links, wrapping and text for the chat.
 */
#include "device_log_views/log_view.h"

#include <array>

#include <fmt/format.h>

#include "device_log_views/row_element.h"
#include "device_log_views/rows.h"
#include "gui/list_element.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/menu.h"
#include "kit/popover.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace device_log_views {

namespace logcat = devices::logcat;

namespace {

// The level menu's entries, Verbose to Error; Fatal has none of its own.
constexpr std::array<logcat::LogLevel, 5> menu_levels = {logcat::LogLevel::Verbose, logcat::LogLevel::Debug,
                                                         logcat::LogLevel::Info, logcat::LogLevel::Warn,
                                                         logcat::LogLevel::Error};

// Changes A to Z alone, whatever the locale, which is enough to turn a level's name into a filter
// term.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The place of the level in the menu, relying on the enum counting up from Verbose at 0. No level
// in the filter counts as Verbose; Fatal lies past the five entries and gives none, so nothing is
// checked.
std::optional<std::size_t> level_index(const LogFilter& filter) {
    const auto level = filter.level.value_or(logcat::LogLevel::Verbose);
    const auto index = static_cast<std::size_t>(level);
    return index < menu_levels.size() ? std::optional(index) : std::nullopt;
}

}  // namespace

// The picker is made first because the view subscribes to it while being built. The filter field's
// handler is added last, since it needs a weak handle to the finished view.
runtime::Entity<LogcatView> LogcatView::create(runtime::App& app) {
    auto picker = AppPicker::create(app);
    auto view = app.new_entity<LogcatView>([&](Cx& cx) {
        LogcatView v;
        v.m_app_picker = picker;
        // The list reports scrolls while it handles them; whether following
        // still holds is known once the scroll has settled.
        v.m_list.set_scroll_handler([weak = cx.weak_entity(), owner = &cx.app()](const gui::ListScrollEvent&) {
            owner->defer([weak](runtime::App& app) {
                (void)weak.update(app, [](LogcatView& lv, Cx& lcx) { lv.follow_scroll(lcx); });
            });
        });
        v.m_subscriptions.push_back(cx.subscribe<AppChosen>(
            picker, [](LogcatView& self, const AppChosen& chosen, Cx& vcx) { self.choose_app(chosen.app, vcx); }));
        return v;
    });
    const auto weak = view.downgrade();
    view.read(app).m_filter_input.on_event(
        [weak](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
            // Typing only asks for a redraw; the draw itself reads the new text, so there is no
            // parsed filter to keep up to date.
            if (event != gui::TextInputEvent::Changed) return;
            (void)weak.update(app, [](LogcatView&, Cx& cx) { cx.notify(); });
        });
    return view;
}

// ----- Fed by the panel

void LogcatView::set_logcat(std::optional<runtime::Entity<Logcat>> logcat, std::string device_name, Cx& cx) {
    if (logcat == m_logcat) return;
    // Each notification of the reader redraws the view. Assigning an empty subscription when there
    // is no reader lets go of the former one.
    m_logcat_subscription =
        logcat ? cx.observe(*logcat, [](LogcatView&, Cx& vcx) { vcx.notify(); }) : runtime::Subscription{};
    m_logcat = std::move(logcat);
    m_device_name = std::move(device_name);
    // The selection's row numbers and the remembered line belong to the former reader and would
    // point at unrelated text in the new one.
    m_selection.reset();
    m_menu_line.reset();
    cx.notify();
}

void LogcatView::set_own_packages(std::vector<std::string> packages, Cx& cx) {
    if (packages == m_own_packages) return;
    m_own_packages = std::move(packages);
    const bool any = !m_own_packages.empty();
    // "This project" is offered in the picker only while there are own packages it could stand
    // for.
    m_app_picker.update(cx.app(), [&](AppPicker& p, AppPicker::Cx& pcx) { p.set_offer_mine(any, pcx); });
    // The narrowing to the own apps happens once, when packages first become known, and only into
    // a blank field. The flag is set even if the user had typed something, so clearing the field
    // later does not bring "package:mine" back.
    if (any && !m_default_filter_applied) {
        m_default_filter_applied = true;
        if (QString::fromStdString(filter_text()).trimmed().isEmpty()) m_filter_input.model().set_text("package:mine");
    }
    cx.notify();
}

void LogcatView::set_installed_packages(std::vector<std::string> packages, Cx& cx) {
    m_app_picker.update(cx.app(), [&](AppPicker& p, AppPicker::Cx& pcx) { p.set_packages(std::move(packages), pcx); });
}

void LogcatView::set_wrap(bool wrap, Cx& cx) {
    if (wrap == m_wrap) return;
    m_wrap = wrap;
    // Goes back to the left edge, so that a long line read at its far end does not leave the view
    // scrolled aside after the switch.
    m_sideways.set_offset({0, 0});
    // Row heights change with wrapping.
    m_list.remeasure({0, m_list.item_count()});
    cx.notify();
}

// ----- Read

LogFilter LogcatView::current_filter() const { return LogFilter::parse(filter_text()); }

// The lines that pass the current filter, or an empty result without a reader. Drawing, copying,
// selecting everything and sending to the chat use it, so they work on the same lines. The reader
// is reached through `update`, which hands it over as mutable.
FilteredLines LogcatView::visible_lines(runtime::App& app) const {
    if (!m_logcat) return {};
    const LogFilter filter = current_filter();
    return m_logcat->update(app, [&](Logcat& reader) { return reader.filtered(filter, m_own_packages); });
}

// ----- The toolbar and the menus

void LogcatView::set_filter_text(std::string_view text, Cx& cx) {
    m_filter_input.model().set_text(text);
    cx.notify();
}

// Turning it on needs no scroll here: the redraw reaches `sync_list`, which goes to the end while
// following.
void LogcatView::toggle_follow(Cx& cx) {
    m_follow = !m_follow;
    cx.notify();
}

void LogcatView::follow_scroll(Cx& cx) {
    // A little slack counts as the end: 3 away still follows, 5 away stops. Scrolling back down to
    // the end starts following again.
    const bool follow = m_list.distance_from_end() <= 4.0f;
    if (follow == m_follow) return;
    m_follow = follow;
    cx.notify();
}

void LogcatView::toggle_wrap(Cx& cx) {
    // The flag has changed by the time the event is built, so the event carries the new setting.
    // Use `set_wrap` where a change must not be announced.
    set_wrap(!m_wrap, cx);
    cx.emit(LogcatViewEvent{view_event::WrapChanged{m_wrap}});
}

void LogcatView::clear(Cx& cx) {
    m_selection.reset();
    if (m_logcat) m_logcat->update(cx.app(), [](Logcat& reader, runtime::Context<Logcat>& lcx) { reader.clear(lcx); });
}

// `mark` is the filter's package to show as chosen, and matters only when opening; closing leaves
// the picker's state alone until the next opening.
void LogcatView::set_app_picker_open(bool open, std::optional<std::string> mark, gui::Window& window, Cx& cx) {
    m_app_picker_open = open;
    if (open) {
        m_app_picker.update(cx.app(),
                            [&](AppPicker& p, AppPicker::Cx& pcx) { p.open_with(std::move(mark), window, pcx); });
    }
    cx.notify();
}

// A pick closes the popover and becomes filter text: "mine" gives "package:mine". No app removes
// the terms and adds none, which shows all apps.
void LogcatView::choose_app(std::optional<std::string> app, Cx& cx) {
    m_app_picker_open = false;
    std::optional<std::string> term;
    if (app) term = "package:" + *app;
    replace_filter_terms({"package:", "app:"}, std::move(term), cx);
}

// Entry 4 writes "level:error". Entry 0, Verbose, just removes the level term, because no term
// already means Verbose. An index past the menu is ignored.
void LogcatView::choose_level(std::size_t level, Cx& cx) {
    if (level >= menu_levels.size()) return;
    std::optional<std::string> term;
    if (level > 0) term = "level:" + lower_ascii(logcat::level_name(menu_levels[level]));
    replace_filter_terms({"level:"}, std::move(term), cx);
}

// A filter rewritten by a pick ends in a space, where the cursor then
// stands: a word typed next is a term of its own, not glued to the picked
// one ("level:errorboom" would be a level nobody knows).
void LogcatView::set_picked_filter(std::string text, Cx& cx) {
    // An emptied filter stays empty instead of becoming a lone space, which would keep the clear
    // button in view.
    if (!text.empty()) text.push_back(' ');
    set_filter_text(text, cx);
}

void LogcatView::replace_filter_terms(const std::vector<std::string_view>& prefixes, std::optional<std::string> term,
                                      Cx& cx) {
    set_picked_filter(logcat::replace_filter_terms(filter_text(), prefixes, term), cx);
}

void LogcatView::exclude_term(std::string_view term, Cx& cx) {
    const std::string next = logcat::exclude_term(filter_text(), term);
    // When the exclusion changes nothing, the text is left as typed and gets no extra space.
    if (next != filter_text()) set_picked_filter(next, cx);
}

// ----- The rows' pointer and the list's keys

void LogcatView::press_row(LogPosition position, std::string_view row_text, int click_count, bool shift,
                           gui::Window& window, Cx& cx) {
    // The keys for copying and selecting act on the focused lines, so a press moves the focus
    // there.
    m_focus.focus(window);
    // Following stops, or the next arriving line would scroll the text away from under the
    // pointer.
    m_follow = false;
    if (click_count == 2) {
        m_selection = logcat::word_at(position.row, row_text, position.column);
    } else if (click_count >= 3) {
        // A third click takes the whole row, from column 0 to the length of its text.
        m_selection = LogSelection{{position.row, 0}, {position.row, row_text.size()}};
    } else if (shift) {
        // Shift keeps the start of the existing selection and moves its end to the press; with no
        // selection it starts at the press itself.
        const LogPosition anchor = m_selection ? m_selection->anchor : position;
        m_selection = LogSelection{anchor, position};
    } else {
        m_selection = LogSelection{position, position};
    }
    // Only a single press begins a drag. After a double or triple click, moving the pointer must
    // not shrink the word or row just selected.
    m_selecting = click_count < 2;
    // A release may open a link only after a plain single press; shift and repeated clicks are for
    // selecting.
    m_click_pending = !shift && click_count < 2;
    m_press_position = position;
    cx.notify();
}

void LogcatView::secondary_press_row(SharedLine line, std::uint64_t row, std::size_t text_length, gui::Window& window,
                                     Cx& cx) {
    m_focus.focus(window);
    m_follow = false;
    // A press inside the selection keeps it, so the menu's Copy acts on what was selected before.
    // A press elsewhere selects the whole row instead.
    if (!selected_part(m_selection, row, text_length)) m_selection = LogSelection{{row, 0}, {row, text_length}};
    // Kept for `row_menu`, which builds its entries from this line when the menu opens.
    m_menu_line = std::move(line);
    cx.notify();
}

void LogcatView::drag_row(LogPosition position, Cx& cx) {
    if (!m_selecting) return;
    // Once the pointer has reached another position the press is a drag for good, even if it
    // returns to where it began.
    if (m_click_pending && position != m_press_position) m_click_pending = false;
    if (m_selection && m_selection->head != position) {
        // Only the head moves and the anchor stays, so dragging backwards past the start works as
        // well.
        m_selection->head = position;
        cx.notify();
    }
}

void LogcatView::release_row(LogPosition position, std::optional<view_event::OpenSource> link, Cx& cx) {
    // Read before the flags are cleared, as it decides whether the link is opened. The release
    // must also lie at the pressed position, so a drag that ends on a link does not open it.
    const bool was_click = m_click_pending;
    m_selecting = false;
    m_click_pending = false;
    if (was_click && link && position == m_press_position) cx.emit(LogcatViewEvent{std::move(*link)});
}

// Also reached from a left release elsewhere in the view, so a drag that ends outside the rows
// does not go on when the pointer returns. A pending click is left standing, as the next press
// sets it anew.
void LogcatView::end_selecting(Cx&) { m_selecting = false; }

// Returns whether the key was used; the caller then stops it from going further. Escape with
// nothing selected is not used, so it can still serve whatever surrounds the view.
bool LogcatView::key_down(const gui::Keystroke& key, gui::Window& window, Cx& cx) {
    if (key.key == "escape") {
        if (!m_selection) return false;
        m_selection.reset();
        cx.notify();
        return true;
    }
    if (!key.modifiers.control || key.modifiers.alt || key.key.size() != 1) return false;
    if (key.key == "a") {
        const FilteredLines shown = visible_lines(cx.app());
        if (!shown.lines.empty()) {
            // Rows are numbered from the first line ever passed, not from the first one shown:
            // with 100 evicted and 20 shown, the rows run from 100 to 119.
            const std::uint64_t last = shown.evicted + shown.lines.size() - 1;
            m_selection = LogSelection{{shown.evicted, 0}, {last, logcat::row_text(shown.lines.back()).text.size()}};
            cx.notify();
        }
        // Counts as used even when no lines are shown, so the key does not select something
        // outside the log.
        return true;
    }
    if (key.key == "c") {
        copy_selection(window, cx);
        return true;
    }
    return false;
}

void LogcatView::copy_selection(gui::Window& window, Cx& cx) {
    // A plain click leaves a selection of no length; copying it must not wipe what the clipboard
    // holds.
    if (!m_selection || m_selection->empty()) return;
    if (auto text = logcat::copy_text(visible_lines(cx.app()), *m_selection)) {
        window.clipboard().write(gui::ClipboardText{std::move(*text), {}});
    }
}

void LogcatView::send_to_chat(Cx& cx) {
    // Takes the selection as it is, possibly none, and leaves the choice of lines to `chat_text`.
    // If that finds no text, no event is sent.
    if (auto text = logcat::chat_text(visible_lines(cx.app()), m_selection, m_device_name)) {
        cx.emit(SendToChat{.label = "logcat", .text = std::move(*text)});
    }
}

std::optional<std::string> LogcatView::error_context(runtime::App& app) const {
    if (!m_logcat) return std::nullopt;
    // Reads the reader's history instead of the visible lines, so what the user typed into the
    // filter does not hide an error.
    return logcat::error_context(m_logcat->read(app).history(), m_own_packages);
}

kit::PopupMenu LogcatView::row_menu(kit::PopupMenu menu, const runtime::WeakEntity<LogcatView>& weak,
                                    runtime::App& app) {
    // The menu can be asked for when the view is gone or before a row was pressed; it is then
    // returned without entries.
    auto view = weak.upgrade();
    if (!view) return menu;
    const LogcatView& v = view.read(app);
    // A copy of the shared line, so the entries are built from one line even if the view's member
    // changes.
    const SharedLine line = v.m_menu_line;
    if (!line) return menu;
    // Wraps an action so that it runs on the view if it still exists, and does nothing otherwise.
    // The menu's handlers thus never keep the view alive.
    auto update = [weak](auto fn) {
        return [weak, fn = std::move(fn)](gui::Window& window, runtime::App& app) mutable {
            (void)weak.update(app, [&](LogcatView& self, Cx& cx) { fn(self, window, cx); });
        };
    };
    menu.id("logcat-row-menu");
    menu.item({.label = "Copy",
               .id = "logcat-menu-copy",
               .on_click = update([](LogcatView& self, gui::Window& w, Cx& cx) { self.copy_selection(w, cx); })});
    // The message text is captured when the menu is built, so it can still be copied after the
    // line has been evicted.
    menu.item({.label = "Copy message",
               .id = "logcat-menu-copy-message",
               .on_click = [message = std::string(line->message())](gui::Window& window, runtime::App&) {
                   window.clipboard().write(gui::ClipboardText{message, {}});
               }});
    menu.item({.label = "Send to chat",
               .id = "logcat-menu-send",
               .icon = "icons/send-horizontal.svg",
               .on_click = update([](LogcatView& self, gui::Window&, Cx& cx) { self.send_to_chat(cx); })});
    menu.separator();
    // A line whose tag holds no word gets no tag entries, since "tag:" with nothing after it would
    // name no tag.
    if (const std::string tag = first_word(line->tag()); !tag.empty()) {
        menu.item({.label = fmt::format("Only tag {}", tag),
                   .id = "logcat-menu-only-tag",
                   .on_click = update([term = "tag:" + tag](LogcatView& self, gui::Window&, Cx& cx) {
                       // Puts the new tag in place of the tag terms already there, while "Hide
                       // tag" below adds an exclusion to the rest of the filter.
                       self.replace_filter_terms({"tag:"}, term, cx);
                   })});
        menu.item({.label = fmt::format("Hide tag {}", tag),
                   .id = "logcat-menu-hide-tag",
                   .on_click = update([term = "-tag:" + tag](LogcatView& self, gui::Window&, Cx& cx) {
                       self.exclude_term(term, cx);
                   })});
    }
    // The name comes from the reader's history by process id and may be unknown, in which case the
    // pointer is null.
    const std::string* process = v.m_logcat ? v.m_logcat->read(app).history().process_name(line->pid) : nullptr;
    std::string label;
    std::string term;
    if (process && plain_process_name(*process)) {
        label = fmt::format("Only {}", *process);
        term = "package:" + *process;
    } else {
        // Falls back on the number when there is no plain name: process 4321 gives "Only process
        // 4321" and the term "pid:4321".
        label = fmt::format("Only process {}", line->pid);
        term = fmt::format("pid:{}", line->pid);
    }
    menu.item({.label = std::move(label),
               .id = "logcat-menu-only-process",
               .on_click = update([term = std::move(term)](LogcatView& self, gui::Window&, Cx& cx) {
                   // Terms of the three kinds are removed together, so an app picked earlier and
                   // the new process do not both have to match.
                   self.replace_filter_terms({"package:", "app:", "pid:"}, term, cx);
               })});
    return menu;
}

kit::PopupMenu LogcatView::level_menu(kit::PopupMenu menu, std::optional<std::size_t> current,
                                      const runtime::WeakEntity<LogcatView>& weak) {
    for (std::size_t i = 0; i < menu_levels.size(); ++i) {
        // `current` may hold nothing, which equals no index, so no entry is checked. The index
        // given to `choose_level` is the same place in `menu_levels`.
        menu.item({.label = fmt::format("{} and above", logcat::level_name(menu_levels[i])),
                   .id = fmt::format("logcat-level-{}", i),
                   .checked = current == i,
                   .on_click = [weak, i](gui::Window&, runtime::App& app) {
                       (void)weak.update(app, [&](LogcatView& v, Cx& cx) { v.choose_level(i, cx); });
                   }});
    }
    return menu;
}

// ----- Drawing

void LogcatView::sync_list(const FilteredLines& shown) {
    // Brings the list's item count into step with the lines about to be drawn. It applies the
    // difference where it can, so rows that stay are not reset. Afterwards the `m_seen_` members
    // describe exactly what the list holds, and the next call depends on that.
    const std::uint64_t count = shown.lines.size();
    auto widest_of = [&](std::size_t from) {
        std::uint64_t widest = 0;
        for (std::size_t i = from; i < shown.lines.size(); ++i) {
            widest = std::max<std::uint64_t>(widest, shown.lines[i].message().size());
        }
        return widest;
    };
    // Another generation means the lines cannot be compared with those seen before, so the list,
    // the selection and the widest message start anew and following is turned on.
    if (shown.generation != m_seen_generation) {
        m_list.reset(count);
        m_follow = true;
        m_selection.reset();
        m_widest_message = widest_of(0);
    } else {
        // With 500 rows seen after 100 evictions, and now 510 rows after 130, 30 are dropped at
        // the front, 470 kept and 40 added at the end. The cap matters when more lines were
        // evicted than the list ever held.
        const std::uint64_t dropped = std::min(shown.evicted - m_seen_evicted, m_seen_count);
        if (dropped > 0) m_list.splice({0, dropped}, 0);
        const std::uint64_t kept = m_seen_count - dropped;
        if (count > kept) {
            m_list.splice({kept, kept}, count - kept);
            // Only the added lines are measured. The widest one may since have been evicted, so
            // the width does not shrink until the next reset.
            m_widest_message = std::max(m_widest_message, widest_of(kept));
        }
    }
    m_seen_generation = shown.generation;
    m_seen_evicted = shown.evicted;
    m_seen_count = count;
    // Comes last, because the end is known only once the list has its new count.
    if (m_follow) m_list.scroll_to_end();
}

gui::Element LogcatView::render(gui::Window& window, Cx& cx) {
    const LogFilter filter = current_filter();
    const FilteredLines shown = visible_lines(cx.app());
    // Must run before the elements are built: it can change the selection and the follow flag,
    // which the lines and the toolbar read, and the list asks for rows by index into `shown`.
    sync_list(shown);
    const auto weak = cx.weak_entity();

    gui::Element body = gui::div().flex_col().grow().shrink().basis(gui::fraction(0)).min_h(gui::px(0));
    if (!shown.lines.empty()) {
        body.child(render_lines(window, shown, filter, cx));
    } else {
        // The text depends on whether there is a reader, on the filter and on the own packages, so
        // an empty log can explain itself.
        body.child(gui::div()
                       .id("logcat-empty")
                       .grow()
                       .shrink()
                       .basis(gui::fraction(0))
                       .px(gui::rem(0.75))
                       .py(gui::rem(0.5))
                       .text_size(gui::rem(0.75))
                       .text_color(kit::color(cx.app(), "muted.foreground"))
                       .child(gui::text(empty_text(m_logcat.has_value(), filter, m_own_packages))));
    }
    return gui::div()
        .id("logcat-view")
        .flex_col()
        .size_full()
        .on_mouse_up([weak](const gui::MouseUpEvent& event, gui::Window&, runtime::App& app) {
            // Other buttons do not start a drag, so their release does not end one.
            if (event.button != gui::MouseButton::Left) return;
            (void)weak.update(app, [](LogcatView& v, Cx& vcx) { v.end_selecting(vcx); });
        })
        .child(render_toolbar(window, filter, cx))
        .child(std::move(body));
}

gui::Element LogcatView::render_toolbar(gui::Window& window, const LogFilter& filter, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    // Wraps a click handler around a weak handle, so buttons that outlive the view do nothing.
    auto on = [weak](auto fn) {
        return [weak, fn = std::move(fn)](const gui::ClickEvent&, gui::Window& w, runtime::App& a) mutable {
            (void)weak.update(a, [&](LogcatView& v, Cx& vcx) { fn(v, w, vcx); });
        };
    };

    auto level_button = kit::button(window, "logcat-level")
                            .label(level_label(filter))
                            .icon("icons/chevron-down.svg")
                            .ghost()
                            .xsmall()
                            .tooltip("Lowest level shown")
                            .build();
    auto level = kit::dropdown_menu(
        "menu:logcat-level", std::move(level_button),
        [weak, current = level_index(filter)](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            return level_menu(std::move(menu), current, weak);
        },
        window, app);

    std::optional<std::string> first_package;
    // The picker can mark one row, so with several packages in the filter the first is used.
    if (!filter.packages.empty()) first_package = filter.packages.front();
    auto app_button = kit::button(window, "logcat-app")
                          .label(app_label(filter))
                          .icon("icons/package.svg")
                          .ghost()
                          .xsmall()
                          .tooltip("Only one app's lines")
                          .on_click(on([first_package](LogcatView& v, gui::Window& w, Cx& vcx) {
                              v.set_app_picker_open(!v.m_app_picker_open, first_package, w, vcx);
                          }))
                          .build();
    auto app_picker = gui::div().id("logcat-app-picker").relative().child(std::move(app_button));
    if (m_app_picker_open) {
        app_picker.child(
            kit::popup(kit::Anchor::TopLeft, kit::Popover::default_gap,
                       kit::popover_frame(app)
                           .p(gui::rem(0.375))
                           .on_mouse_down_out([weak](const gui::MouseDownEvent&, gui::Window& w, runtime::App& a) {
                               (void)weak.update(a, [&](LogcatView& v, Cx& vcx) {
                                   // A press outside closes the popover. The check avoids updating
                                   // and redrawing for one that is already closed.
                                   if (v.m_app_picker_open) v.set_app_picker_open(false, std::nullopt, w, vcx);
                               });
                           })
                           .child(gui::view(m_app_picker))));
    }

    // Tests the raw text, so the button also appears for a field that holds nothing but spaces.
    const bool has_text = !filter_text().empty();
    auto field = gui::div()
                     .flex_row()
                     .items_center()
                     .grow()
                     .shrink()
                     .basis(gui::fraction(0))
                     .min_w(gui::px(0))
                     .relative()
                     .child(kit::text_field(window, "logcat-filter", m_filter_input).size(kit::Size::xsmall()));
    if (has_text) {
        field.child(kit::icon_button(window, "logcat-filter-clear", "icons/close.svg")
                        .xsmall()
                        .tooltip("Clear the filter")
                        .on_click(on([](LogcatView& v, gui::Window&, Cx& vcx) { v.set_filter_text("", vcx); })));
    }

    // Tooltips change with the state, but the label stays the same, so the button keeps one name
    // whether it is on or off.
    auto toggle = [&](std::string id, QString icon, bool selected, std::string tooltip, std::string name) {
        return kit::icon_button(window, std::move(id), std::move(icon))
            .xsmall()
            .selected(selected)
            .tooltip(std::move(tooltip))
            .build()
            .label(std::move(name));
    };
    return gui::div()
        .id("logcat-toolbar")
        .flex_row()
        .items_center()
        .flex_none()
        .px(gui::rem(0.5))
        .py(gui::rem(0.25))
        .gap(gui::rem(0.25))
        .child(std::move(level))
        .child(std::move(app_picker))
        .child(std::move(field))
        .child(toggle("logcat-wrap", "icons/text-wrap.svg", m_wrap,
                      m_wrap ? "Long messages wrap (off: one line each, scrolled sideways)" : "Wrap long messages",
                      "Wrap long messages")
                   .on_click(on([](LogcatView& v, gui::Window&, Cx& vcx) { v.toggle_wrap(vcx); })))
        .child(toggle("logcat-follow", "icons/arrow-down-to-line.svg", m_follow,
                      m_follow ? "Following new lines (scroll up to stop)" : "Follow new lines", "Follow new lines")
                   .on_click(on([](LogcatView& v, gui::Window&, Cx& vcx) { v.toggle_follow(vcx); })))
        .child(kit::icon_button(window, "logcat-send", "icons/send-horizontal.svg")
                   .xsmall()
                   .tooltip("Send to chat: the selected lines, or the last 80 shown")
                   .on_click(on([](LogcatView& v, gui::Window&, Cx& vcx) { v.send_to_chat(vcx); }))
                   .build()
                   .label("Send to chat"))
        .child(kit::icon_button(window, "logcat-clear", "icons/delete.svg")
                   .xsmall()
                   .tooltip("Clear")
                   .on_click(on([](LogcatView& v, gui::Window&, Cx& vcx) { v.clear(vcx); }))
                   .build()
                   .label("Clear logcat"));
}

gui::Element LogcatView::render_lines(gui::Window& window, const FilteredLines& shown, const LogFilter& filter,
                                      Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    // The row callback runs after this function has returned, so what it needs is put into a
    // shared context that it owns, not referred to on the stack. The words are shared too, instead
    // of being copied for each row.
    auto context = std::make_shared<RowContext>(RowContext{
        .selection = m_selection,
        .lines = shown.lines,
        .words = std::make_shared<const std::vector<std::string>>(filter.words),
        .evicted = shown.evicted,
        .wrap = m_wrap,
        .view = weak,
    });
    const RowLook look = row_look(window, app);
    // `index` counts from the first line shown; the context carries `evicted` along, as the
    // selection's rows are numbered with it.
    auto list = gui::list(m_list, [context, look](std::size_t index, gui::Window& w, runtime::App& a) {
                    return render_row(index, *context, look, w, a);
                }).id("logcat-list");
    gui::Element content;
    if (m_wrap) {
        content = std::move(list).size_full();
    } else {
        // Without wrapping the list is as wide as the widest message needs, with the area's full
        // width as the minimum, and the element around it scrolls sideways. The width rests on the
        // message's length in bytes and the advance of a character, not on measured text.
        const float width = sideways_width(m_widest_message, look.advance, window.rem_size());
        content = gui::div()
                      .id("logcat-sideways")
                      .size_full()
                      .overflow_x_scroll()
                      .track_scroll(m_sideways)
                      .child(std::move(list).flex_none().w(gui::px(width)).min_w(gui::fraction(1)).h_full());
    }
    auto area = gui::div()
                    .id("logcat-lines")
                    .flex_col()
                    .grow()
                    .shrink()
                    .basis(gui::fraction(0))
                    .min_w(gui::px(0))
                    .min_h(gui::px(0))
                    .cursor(Qt::IBeamCursor)
                    .track_focus(m_focus)
                    .key_context("LogcatLines")
                    .on_key_down([weak](gui::KeyDownEvent& event, gui::Window& w, runtime::App& a) {
                        (void)weak.update(a, [&](LogcatView& v, Cx& vcx) {
                            // Unused keys travel on, so shortcuts outside the log still work while
                            // it has the focus.
                            if (v.key_down(event.keystroke(), w, vcx)) event.stop_propagation();
                        });
                    })
                    .child(std::move(content));
    return kit::context_menu(
               "logcat-lines-menu", std::move(area),
               [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& mcx) {
                   // Built on opening, after the secondary press has stored its line in the view.
                   return row_menu(std::move(menu), weak, mcx.app());
               },
               window, app, m_focus)
        .flex_col()
        .grow()
        .shrink()
        .basis(gui::fraction(0))
        .min_h(gui::px(0));
}

}  // namespace device_log_views
