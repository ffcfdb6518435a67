/*
 * Shows approval cards, due reminders and finished schedule runs on one tab, and a to-do list with
 * its add form on the other. reload() copies the lists from the store into the view; render()
 * builds elements from those copies, and their handlers hold a weak handle to the view plus a
 * to-do's id. A click that changes stored data ends in a method that queues a write on the store's
 * writer lane. Once that write has answered, the view reloads and redraws, so a row is not changed
 * ahead of the store.
 */
#include "workspace/inbox/inbox_view.h"

#include <array>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "agent/panel_views/approval_cards.h"
#include "agent/records/permission_request.h"
#include "base/json.h"
#include "base/text.h"
#include "kit/button.h"
#include "kit/looks.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "ui/empty_state.h"
#include "ui/time_labels.h"
#include "workspace/app/inbox_lists.h"
#include "workspace/app/notices.h"
#include "workspace/app_state.h"
#include "workspace/inbox/inbox_tabs.h"
#include "workspace/inbox/reminder_time.h"
#include "workspace/operations/view_requests.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/input_updates.h"

namespace workspace::inbox {

namespace {

using Cx = InboxView::Cx;

// Indexed by tm_wday, which counts from Sunday as 0, so the order must not change.
constexpr std::array<std::string_view, 7> weekday_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed by tm_mon, which counts from January as 0.
constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Breaks Unix seconds down into local time, so the texts made from it follow the machine's time
// zone. localtime_r fills the caller's own struct, where localtime would share a static one.
std::tm tm_at(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

// Null when the app has no AppState global. Callers must test for that before they read or write.
const store::StoreHandle* store_of(const runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    return state ? &state->store() : nullptr;
}

// The application's clock, which tests move by hand.
ZonedTime zoned_now(const runtime::App& app) {
    // Flooring, not truncating, keeps the nanosecond part between 0 and 999,999,999 even before
    // 1970: half a second before the epoch becomes -1 second plus 500,000,000 nanoseconds.
    const auto since = app.clock().system_now().time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    return ZonedTime{whole.count(), static_cast<std::int32_t>(
                                        std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count())};
}

// The label of the form's reminder button while no time is typed. The return after the switch
// covers a value outside the listed cases, which a cast from a number could produce.
std::string_view pick_label(ReminderPreset pick) {
    switch (pick) {
        case ReminderPreset::None:
            return "Remind me";
        case ReminderPreset::InTenMinutes:
            return "In 10 min";
        case ReminderPreset::InOneHour:
            return "In 1 hour";
        case ReminderPreset::TodayEvening:
            return "Today 18:00";
        case ReminderPreset::TomorrowMorning:
            return "Tomorrow 09:00";
    }
    return "Remind me";
}

// Turns a function on the view into a click handler. The handler keeps a weak handle, so an
// element still on screen does not hold the view alive, and `fn` runs inside the view's update
// with a context it can notify or spawn from. `fn` is copied into the handler, so what it captures
// must be values that outlive the drawing.
template <class F>
auto on_view(runtime::WeakEntity<InboxView> weak, F fn) {
    return [weak, fn](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        (void)weak.update(app, [&](InboxView& v, Cx& cx) { fn(v, window, cx); });
    };
}

// The view remembers one refusal at a time, and this gives its message for the row it belongs to
// and nothing for the others. Both tabs call it, so a to-do that is listed as a due reminder and
// in the to-do list tells the same refusal in both places.
std::optional<gui::Element> refusal_under(const InboxView& view, std::int64_t todo_id, std::string id,
                                          runtime::App& app) {
    if (!view.refusal || view.refusal->todo != todo_id) return std::nullopt;
    return gui::div()
        .id(std::move(id))
        .text_xs()
        .text_color(kit::color(app, "danger.background"))
        .child(view.refusal->message);
}

// Lays out up to three sections in a fixed order: approvals, due reminders, finished runs. A
// section with no entries is left out with its heading, and when all three are empty a single
// placeholder stands in for the column.
gui::Element inbox_tab(InboxView& view, gui::Window& window, runtime::WeakEntity<InboxView> weak, runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    // The approvals come from the agent side at each drawing, not from the lists reload() fills,
    // so they have to be fetched before it can be decided that there is nothing to show.
    std::vector<gui::Element> cards = agent::approval_cards(window, app);
    if (cards.empty() && view.due.empty() && view.finished.empty())
        return ui::EmptyState{.icon = QStringLiteral("icons/inbox.svg"),
                              .title = "All caught up",
                              .description = "Agents' questions, reminders and finished schedules appear here."}
            .render(window, app);

    auto column = gui::div().id("inbox-sections").flex_col().gap(gui::rem(0.75));
    if (!cards.empty()) {
        auto section = gui::div().id("inbox-waiting").flex_col().gap(gui::rem(0.375));
        section.child(section_heading("Waiting for you", app));
        for (gui::Element& card : cards) section.child(std::move(card));
        column.child(std::move(section));
    }
    if (!view.due.empty()) {
        auto section = gui::div().id("inbox-reminders").flex_col().gap(gui::rem(0.375));
        section.child(section_heading("Reminders", app));
        for (std::size_t i = 0; i < view.due.size(); ++i) {
            const store::TodoItem& todo = view.due[i];
            auto texts = gui::div().flex_1().min_w(gui::px(0)).flex_col();
            if (auto name = project_name_of(view.workspace, todo.project_id, app))
                texts.child(gui::div().text_xs().text_color(muted).truncate().child(*name));
            texts.child(gui::div().text_sm().line_clamp(4).child(todo_shown_text(todo.text)));
            const std::int64_t id = todo.id;
            if (auto told = refusal_under(view, id, "due-error-" + std::to_string(i), app))
                texts.child(std::move(*told));
            section.child(gui::div()
                              .id("due-" + std::to_string(i))
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5))
                              .child(std::move(texts))
                              .child(kit::button(window, "due-done-" + std::to_string(i))
                                         .label("Done")
                                         .small()
                                         .on_click(on_view(
                                             weak, [id](InboxView& v, gui::Window&, Cx& cx) { v.finish_due(id, cx); })))
                              .child(kit::button(window, "due-snooze-" + std::to_string(i))
                                         .label("Remind me in 1 h")
                                         .small()
                                         .ghost()
                                         .on_click(on_view(weak, [id](InboxView& v, gui::Window&, Cx& cx) {
                                             v.snooze_due(id, cx);
                                         }))));
        }
        column.child(std::move(section));
    }
    if (!view.finished.empty()) {
        auto section = gui::div().id("inbox-finished").flex_col().gap(gui::rem(0.375));
        section.child(
            gui::div()
                .flex_row()
                .items_center()
                .justify_between()
                .child(section_heading("Finished", app))
                .child(kit::button(window, "finished-clear")
                           .label("Clear")
                           .small()
                           .ghost()
                           .on_click(on_view(weak, [](InboxView& v, gui::Window&, Cx& cx) { v.clear_finished(cx); }))));
        for (std::size_t i = 0; i < view.finished.size(); ++i) {
            const store::Schedule& run = view.finished[i];
            // The small line above the run's name joins the project's name and the time of the
            // run. The separator is added just when a name is there, so a run whose project is no
            // longer listed starts directly with the time.
            std::string first = project_name_of(view.workspace, run.project_id, app).value_or("");
            if (run.last_run) {
                if (!first.empty()) first += " \u00b7 ";
                // last_run is in milliseconds while the label takes seconds.
                first += ui::relative_time_label(app.clock(), *run.last_run / 1000);
            }
            auto row = gui::div()
                           .id("finished-chat-" + std::to_string(i))
                           .flex_col()
                           .px(gui::rem(0.375))
                           .py(gui::rem(0.25))
                           .rounded(gui::rem(0.375))
                           .child(gui::div().text_xs().text_color(muted).truncate().child(std::move(first)))
                           .child(gui::div().text_sm().child(run.name + ": " + run.last_result.value_or("")));
            // A run that left no chat session is still listed, but without the pointer, the hover
            // colour and the click.
            if (run.last_session) {
                row.cursor_pointer()
                    .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
                    .tooltip("Open chat")
                    .on_click(
                        on_view(weak, [run](InboxView& v, gui::Window&, Cx& cx) { v.open_finished_chat(run, cx); }));
            }
            section.child(std::move(row));
        }
        column.child(std::move(section));
    }
    return column;
}

// The form that adds a to-do: its text, the time typed for its reminder
// with the verdict on it, the reminder's menu and the Add button.
gui::Element todo_form(InboxView& view, gui::Window& window, runtime::WeakEntity<InboxView> weak, runtime::App& app,
                       const ZonedTime& now) {
    const QColor muted = kit::color(app, "muted.foreground");
    const std::string typed(base::trim_unicode_space(view.time_input.text()));
    // Typed text is parsed again at each drawing, against the time of that drawing. This result
    // serves the verdict and the button's label alone; add_todo() parses the text anew, so that
    // "in 20 min" counts from the moment of adding.
    const std::optional<ZonedTime> read = typed.empty() ? std::nullopt : parse_reminder_time(typed, now);

    auto card = gui::div().id("todo-form").flex_col().gap(gui::rem(0.5)).p(gui::rem(0.5)).set(kit::bordered_look(app));
    card.child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .child(gui::svg(QStringLiteral("icons/circle.svg")).size(gui::rem(1)).text_color(muted))
                   .child(gui::div()
                              .flex_1()
                              .min_w(gui::px(0))
                              .child(kit::text_field(window, "todo-text", view.text_input).small())));
    // The time row appears once "pick a time" was chosen, and stays as long as something is typed
    // in it, even if picking_time has been reset.
    if (!typed.empty() || view.picking_time) {
        auto row = gui::div()
                       .id("todo-time-row")
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .child(gui::svg(QStringLiteral("icons/calendar-clock.svg")).size(gui::rem(1)).text_color(muted))
                       .child(gui::div()
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .child(kit::text_field(window, "todo-time", view.time_input).small()));
        if (!typed.empty())
            row.child(gui::div()
                          .id("todo-time-verdict")
                          .text_xs()
                          .text_color(read ? muted : kit::color(app, "danger.background"))
                          .child(read ? "\u2713" : "Cannot read it"));
        card.child(std::move(row));
    }

    // Typed text wins over a preset, here as in add_todo(). With nothing typed the label names the
    // preset; with a readable time it spells out that time; with an unreadable one it says "Pick a
    // time". The highlighted bell means that something was chosen, not that it could be read.
    const bool chosen = !typed.empty() || view.pick != ReminderPreset::None;
    std::string label = typed.empty() ? std::string(pick_label(view.pick))
                        : read        ? reminder_button_text(*read)
                                      : std::string("Pick a time");
    gui::Element remind = kit::button(window, "todo-remind")
                              .label(std::move(label))
                              .icon(chosen ? QStringLiteral("icons/bell-ring.svg") : QStringLiteral("icons/bell.svg"))
                              .small()
                              .ghost()
                              .tooltip("When to remind you")
                              .build();
    if (chosen) remind.text_color(kit::color(app, "primary.background"));
    // Matches the test in add_todo(), where text of nothing but spaces is not added. That test is
    // still needed there, because Enter in either field reaches add_todo() without passing this
    // button.
    const bool empty_text = base::is_blank(view.text_input.text());
    card.child(
        gui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .child(kit::dropdown_menu(
                "menu:todo-remind", std::move(remind),
                [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                    // The menu is filled after this drawing has ended, so its handlers hold the
                    // weak handle and not `view`, which is a reference for the length of this
                    // call.
                    return fill_reminder_menu(
                        std::move(menu), [weak](std::uint8_t choice, gui::Window& w, runtime::App& a) {
                            (void)weak.update(a, [&](InboxView& v, Cx& cx) { v.choose_pick(choice, w, cx); });
                        });
                },
                window, app))
            .child(kit::button(window, "todo-add")
                       .label("Add")
                       .icon(QStringLiteral("icons/plus.svg"))
                       .small()
                       .primary()
                       .tooltip("Add (Enter)")
                       .disabled(empty_text)
                       .on_click(on_view(weak, [](InboxView& v, gui::Window& w, Cx& cx) { v.add_todo(w, cx); }))));
    return card;
}

// The `i`th to-do: done or not, its text and project, its reminder's chip
// and menu while it is not done, and its delete button.
gui::Element todo_row(InboxView& view, gui::Window& window, runtime::WeakEntity<InboxView> weak, runtime::App& app,
                      std::size_t i, const ZonedTime& now) {
    const QColor muted = kit::color(app, "muted.foreground");
    const store::TodoItem& t = view.todos[i];
    const std::string n = std::to_string(i);
    // A reminder set for exactly this moment counts as due, in step with reminder_when_text(),
    // which says "due" for a difference of 0. A to-do that is done is not tinted, whatever its
    // reminder says.
    const bool due = !t.done && t.remind_at && *t.remind_at <= to_millis(now);
    const std::int64_t id = t.id;
    const bool done = t.done;
    auto row = gui::div()
                   .id("todo-" + n)
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .px(gui::rem(0.375))
                   .py(gui::rem(0.25))
                   .rounded(gui::rem(0.375));
    if (due) {
        QColor tint = kit::color(app, "warning.background");
        // A tenth of the theme colour's own alpha, which keeps the row's text legible over the
        // tint.
        tint.setAlphaF(tint.alphaF() * 0.1f);
        row.bg(tint);
    }
    // The handler ignores the checkbox's new value and passes on the state that was drawn. Two
    // quick clicks on an open to-do, before the list has been read again, thus both ask for "done"
    // and do not cancel each other.
    row.child(kit::checkbox(window, "todo-done-" + n)
                  .checked(done)
                  .on_change([weak, id, done](bool, gui::Window&, runtime::App& a) {
                      (void)weak.update(a, [&](InboxView& v, Cx& cx) { v.toggle_done(id, done, cx); });
                  }));
    // Clipped, the text wraps within its row however long its words.
    auto text = gui::div().text_sm().line_clamp(4).child(todo_shown_text(t.text));
    if (done) text.text_color(muted).style([](gui::Style& s) { s.text.strikethrough = true; });
    auto texts = gui::div().flex_1().min_w(gui::px(0)).flex_col().child(std::move(text));
    if (auto name = project_name_of(view.workspace, t.project_id, app))
        texts.child(gui::div().text_xs().text_color(muted).truncate().child(*name));
    if (auto told = refusal_under(view, id, "todo-error-" + n, app)) texts.child(std::move(*told));
    row.child(std::move(texts));
    // A to-do that is done gets no reminder control. For an open one the chip is a button telling
    // the time if a reminder is set, and a bare bell if not; both open the same menu.
    if (!done) {
        gui::Element chip = t.remind_at ? kit::button(window, "todo-when-" + n)
                                              .label(reminder_when_text(*t.remind_at, now))
                                              .icon(QStringLiteral("icons/bell-ring.svg"))
                                              .small()
                                              .ghost()
                                              .tooltip("Move or clear the reminder")
                                              .build()
                                        : kit::icon_button(window, "todo-when-" + n, QStringLiteral("icons/bell.svg"))
                                              .small()
                                              .ghost()
                                              .tooltip("Remind me")
                                              .build();
        if (due) chip.text_color(kit::color(app, "warning.background"));
        row.child(kit::dropdown_menu(
            "menu:todo-when-" + n, std::move(chip),
            [weak, id](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                // Carries the to-do's id into the menu's handler, so a choice made after the list
                // was reloaded still reaches the to-do the menu was opened on.
                return fill_todo_reminder_menu(
                    std::move(menu), [weak, id](std::uint8_t choice, gui::Window&, runtime::App& a) {
                        (void)weak.update(a, [&](InboxView& v, Cx& cx) { v.set_todo_reminder(id, choice, cx); });
                    });
            },
            window, app));
    }
    row.child(kit::icon_button(window, "todo-delete-" + n, QStringLiteral("icons/close.svg"))
                  .small()
                  .ghost()
                  .tooltip("Delete")
                  .on_click(on_view(weak, [id](InboxView& v, gui::Window&, Cx& cx) { v.delete_todo(id, cx); }))
                  .build()
                  .label("Delete to-do"));
    return row;
}

gui::Element todos_tab(InboxView& view, gui::Window& window, runtime::WeakEntity<InboxView> weak, runtime::App& app) {
    // Read once and handed to the form and each row, so that all of them judge "due" and "today"
    // by the same moment within one drawing.
    const ZonedTime now = zoned_now(app);
    auto tab = gui::div().id("todos").flex_col().gap(gui::rem(0.75)).child(todo_form(view, window, weak, app, now));
    // The form was added above this test, so an empty list still leaves a way to add the first
    // to-do.
    if (view.todos.empty()) {
        tab.child(ui::EmptyState{.icon = QStringLiteral("icons/list-todo.svg"),
                                 .title = "Nothing to do yet",
                                 .description = "Add what you must not forget; give it a reminder to be told when."}
                      .render(window, app));
        return tab;
    }
    auto list = gui::div().id("todos-list").flex_col().gap(gui::rem(0.25));
    for (std::size_t i = 0; i < view.todos.size(); ++i) list.child(todo_row(view, window, weak, app, i, now));
    tab.child(std::move(list));
    return tab;
}

}  // namespace

// Picks the shortest wording that still tells the time: "due" once it has come, minutes below one
// hour, the clock time if it falls on today's date, and otherwise weekday and clock time. The date
// itself is not shown, so "Fri 09:00" reads the same for this week and a later one.
std::string reminder_when_text(std::int64_t remind_at_ms, ZonedTime now) {
    const std::int64_t delta = remind_at_ms - to_millis(now);
    if (delta <= 0) return "due";
    // Minutes are rounded down but never to 0: 30,000 ms left gives "in 1 min", 119,999 ms gives
    // "in 1 min" too, and 3,599,999 ms gives "in 59 min".
    if (delta < 3'600'000) return fmt::format("in {} min", std::max<std::int64_t>(1, delta / 60'000));
    // Rounds down on both sides of the epoch, where plain division would round negative values
    // towards zero: -1 ms becomes second -1, and -1000 ms is also -1, since 1999 / 1000 is 1.
    const std::int64_t seconds = remind_at_ms >= 0 ? remind_at_ms / 1000 : -((-remind_at_ms + 999) / 1000);
    const std::tm at = tm_at(seconds);
    const std::tm today = tm_at(now.seconds);
    // Compares local calendar dates, not a span of 24 hours. At 23:00 a reminder for 01:00 is two
    // hours off but falls on the next date, so it gets its weekday.
    if (at.tm_year == today.tm_year && at.tm_mon == today.tm_mon && at.tm_mday == today.tm_mday)
        return fmt::format("today {:02}:{:02}", at.tm_hour, at.tm_min);
    return fmt::format("{} {:02}:{:02}", weekday_names[at.tm_wday], at.tm_hour, at.tm_min);
}

// Gives weekday, day, month and local clock time without the year, such as "Mon 1 Jan, 09:05".
// Seconds are dropped, not rounded.
std::string reminder_button_text(ZonedTime time) {
    const std::tm at = tm_at(time.seconds);
    return fmt::format("{} {} {}, {:02}:{:02}", weekday_names[at.tm_wday], at.tm_mday, month_names[at.tm_mon],
                       at.tm_hour, at.tm_min);
}

InboxView::InboxView(runtime::WeakEntity<Workspace> workspace, std::uint64_t window_id)
    : workspace(std::move(workspace)),
      window_id(window_id),
      text_input(gui::TextInputOptions{.placeholder = "Add a to-do…"}),
      time_input(gui::TextInputOptions{.placeholder = "14:30, tomorrow 9am, fri 10:00, in 20 min"}) {}

// Works in two steps because the input handlers need a weak handle to the view, which exists once
// the entity has been made. The handlers sit in fields the view owns, so a strong handle there
// would keep the view alive through itself. The reload at the end fills the lists before the
// caller gets the view.
runtime::Entity<InboxView> InboxView::create(runtime::WeakEntity<Workspace> workspace, std::uint64_t window_id,
                                             runtime::App& app) {
    auto view = app.new_entity<InboxView>([&] { return InboxView(std::move(workspace), window_id); });
    view.update(app, [](InboxView& v, Cx& cx) {
        auto weak = cx.weak_entity();
        v.text_input.on_event(
            [weak](gui::TextInputEvent event, const std::string&, gui::Window& window, runtime::App& app) {
                // Enter adds the to-do. A mere change asks for a redraw, because whether the Add
                // button is disabled depends on this text.
                if (event == gui::TextInputEvent::Submitted)
                    (void)weak.update(app, [&](InboxView& iv, Cx& icx) { iv.add_todo(window, icx); });
                else if (event == gui::TextInputEvent::Changed)
                    (void)weak.update(app, [](InboxView&, Cx& icx) { icx.notify(); });
            });
        // The verdict and the button's label follow the typing.
        v.time_input.on_event(
            [weak](gui::TextInputEvent event, const std::string&, gui::Window& window, runtime::App& app) {
                if (event == gui::TextInputEvent::Submitted)
                    (void)weak.update(app, [&](InboxView& iv, Cx& icx) { iv.add_todo(window, icx); });
                else
                    (void)weak.update(app, [](InboxView&, Cx& icx) { icx.notify(); });
            });
        v.reload(cx);
    });
    return view;
}

// Reads the store right here, on the caller's thread, and replaces all three lists together.
// Without a store the old lists stay, and the view is redrawn all the same. The refusal is left
// alone, so a message noted just before the reload survives it.
void InboxView::reload(Cx& cx) {
    if (const store::StoreHandle* store = store_of(cx.app())) {
        InboxLists lists = load_inbox_lists(*store, store->now_ms());
        due = std::move(lists.due);
        finished = std::move(lists.finished_runs);
        todos = std::move(lists.todos);
    }
    cx.notify();
}

// The number on the Inbox tab. Approvals are counted live while the other two are as of the last
// reload: 2 due reminders, 1 finished run and 1 pending approval give 4.
std::uint64_t InboxView::badge_count(runtime::App& app) const {
    return due.size() + finished.size() + agent::ApprovalInbox::pending_count(app);
}

// Counts what is not done, so the To-dos badge goes away when every to-do is ticked, although the
// rows are still listed.
std::uint64_t InboxView::open_todo_count() const {
    return static_cast<std::uint64_t>(std::ranges::count_if(todos, [](const store::TodoItem& t) { return !t.done; }));
}

// Switching draws the other tab from the lists already held; the store is not read again.
void InboxView::select_tab(InboxTab to, Cx& cx) {
    tab = to;
    cx.notify();
}

namespace {

// The to-do shows what the store holds after the reload; a refusal is told
// under it, in a sentence of its own.
void note_todo_write(InboxView& view, std::int64_t todo_id, std::string_view what, const base::Result<void>& written) {
    if (written) {
        view.refusal.reset();
        return;
    }
    std::string why = written.error().with_causes();
    // Ends the sentence exactly once. A cause of "database is locked" gives "Could not delete the
    // to-do: database is locked.", and a cause that already ends in a full stop gets no second
    // one.
    if (!why.ends_with('.')) why += '.';
    view.refusal = InboxView::TodoRefusal{todo_id, fmt::format("{}: {}", what, why)};
}

// The write runs on the store's writer lane, so that a locked database
// holds no window; its answer reaches the row, and the list reads again.
void write_todo(std::int64_t todo_id, std::string what,
                std::function<base::Result<void>(const store::StoreHandle&)> write, InboxView::Cx& cx) {
    // `write` runs later and away from the view, so it must own what it uses; the callers capture
    // ids and times by value. Without a store nothing is queued and no message is shown.
    const store::StoreHandle* store = store_of(cx.app());
    if (!store) return;
    auto job = store::write_later(cx.app(), *store, std::move(write));
    cx.spawn([job = std::move(job), todo_id, what = std::move(what)](runtime::WeakEntity<InboxView> self,
                                                                     runtime::App& app) mutable -> runtime::Task<void> {
          // The view may be closed while this waits, which is why the answer goes through the weak
          // handle. The detached task needs no owner and runs to its end by itself.
          const base::Result<void> written = co_await std::move(job);
          (void)self.update(app, [&](InboxView& view, InboxView::Cx& vcx) {
              // Noted before the reload, so that the redraw the reload asks for shows the new
              // message. The reload follows a failed write as well, which brings the row back in
              // line with what is stored.
              note_todo_write(view, todo_id, what, written);
              view.reload(vcx);
          });
      }).detach();
}

}  // namespace

// Sets "done" outright and does not toggle, so a second click before the row has gone asks for the
// same state.
void InboxView::finish_due(std::int64_t todo_id, Cx& cx) {
    write_todo(
        todo_id, "Could not mark the to-do done",
        [todo_id](const store::StoreHandle& store) { return store::set_todo_done(store, todo_id, true); }, cx);
}

// Counts the hour from the click, not from the reminder's old time. It is worked out before the
// write is queued, so waiting for the database does not push the reminder further back.
void InboxView::snooze_due(std::int64_t todo_id, Cx& cx) {
    const std::optional<std::int64_t> at = preset_reminder_time(ReminderPreset::InOneHour, zoned_now(cx.app()));
    write_todo(
        todo_id, "Could not move the reminder",
        [todo_id, at](const store::StoreHandle& store) { return store::set_todo_reminder(store, todo_id, at); }, cx);
}

// Deletes no run: it stores the time of clearing as a setting, and the list on screen stays as it
// is until the reload that follows the write.
void InboxView::clear_finished(Cx& cx) {
    const store::StoreHandle* store = store_of(cx.app());
    if (!store) {
        reload(cx);
        return;
    }
    // The list reads again once the store answered; a refused mark is tried
    // again while the database is locked.
    store::write_in_background(
        cx.app(), *store, "keeping when the inbox was cleared",
        [](const store::StoreHandle& s) {
            // Keeps the stored time from being negative if the clock stands before 1970.
            return store::set_setting(s, inbox_seen_key, base::Json(std::max<std::int64_t>(0, s.now_ms())));
        },
        [weak = cx.weak_entity()](const base::Result<void>&, runtime::App& app) {
            (void)weak.update(app, [](InboxView& v, Cx& vcx) { v.reload(vcx); });
        });
}

void InboxView::open_finished_chat(const store::Schedule& schedule, Cx& cx) {
    // Protects the dereference below. Rows without a session have no click handler, so this
    // matters for other callers.
    if (!schedule.last_session) return;
    open_hit_in_window(ChatSearchHit{.workspace_id = schedule.project_id, .chat_id = *schedule.last_session}, window_id,
                       cx.app());
}

// Checks the text, settles the reminder and then queues the write. A typed time takes precedence
// over the preset. Each early return leaves both fields as they were, so nothing typed is lost to
// an unreadable time or an absent store.
void InboxView::add_todo(gui::Window& window, Cx& cx) {
    const std::string text(base::trim_unicode_space(text_input.text()));
    if (text.empty()) return;
    const std::string typed(base::trim_unicode_space(time_input.text()));
    std::optional<std::int64_t> remind_at;
    if (!typed.empty()) {
        auto at = parse_reminder_time(typed, zoned_now(cx.app()));
        // An unreadable time stops the whole addition, where going on would store a to-do without
        // the reminder the user asked for.
        if (!at) {
            window.notify(gui::Notification{.id = "todo-time-unreadable",
                                            .text = std::string(unreadable_time_notice),
                                            .kind = gui::NotificationKind::Warning,
                                            .auto_dismiss = std::chrono::seconds(5),
                                            .content = {},
                                            .own_card = false});
            return;
        }
        remind_at = to_millis(*at);
    } else {
        remind_at = preset_reminder_time(pick, zoned_now(cx.app()));
    }
    const store::StoreHandle* store = store_of(cx.app());
    if (!store) return;
    // On the store's writer lane; the form keeps what was typed until the
    // store took it, and what was typed meanwhile after that.
    auto job = store::write_later(cx.app(), *store, [text, remind_at](const store::StoreHandle& s) {
        return store::add_todo(s, std::nullopt, text, remind_at);
    });
    // Remembers the window by id, not by reference, because it may be closed before the store
    // answers. The field texts are kept untrimmed, so they can be compared with the fields exactly
    // as they stand afterwards.
    cx.spawn([job = std::move(job), window_id = window.id(), sent = text_input.text(), sent_time = time_input.text()](
                 runtime::WeakEntity<InboxView> self, runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<store::TodoItem> added = co_await std::move(job);
          (void)self.update(app, [&](InboxView& view, Cx& vcx) {
              if (!added) {
                  // Null once the window is closed; then the failure goes untold.
                  if (gui::Window* shown = find_window(app, window_id))
                      shown->notify(gui::Notification{
                          .id = "todo-add-failed",
                          .text = fmt::format("Could not add the to-do: {}", added.error().with_causes()),
                          .kind = gui::NotificationKind::Error,
                          .auto_dismiss = std::chrono::seconds(5),
                          .content = {},
                          .own_card = false});
              } else {
                  // Clears a field just when it still holds what was sent. If "Buy milk" was sent
                  // and the field now reads "Call Sam", the new text stays; each field is judged
                  // on its own.
                  if (view.text_input.text() == sent) input_updates::clear(view.text_input);
                  if (view.time_input.text() == sent_time) input_updates::clear(view.time_input);
                  view.pick = ReminderPreset::None;
                  view.picking_time = false;
              }
              view.reload(vcx);
          });
      }).detach();
}

// Handles a choice from the form's menu, which changes the form and writes nothing to the store.
// Choosing to pick a time opens the time field and puts the cursor there; `pick` keeps its value
// and still applies if nothing gets typed.
void InboxView::choose_pick(std::uint8_t choice, gui::Window& window, Cx& cx) {
    if (choice == pick_a_time) {
        picking_time = true;
        input_updates::focus(time_input, window);
    } else if (choice <= static_cast<std::uint8_t>(ReminderPreset::TomorrowMorning)) {
        // The range test above has to come before this cast, as the choice arrives as a plain
        // number. A number beyond the last preset changes nothing.
        pick = static_cast<ReminderPreset>(choice);
        picking_time = false;
        // A typed time would win over the preset in add_todo(), so leaving it there would make
        // this choice have no effect.
        input_updates::clear(time_input);
    }
    cx.notify();
}

// `done` is the state the row was drawn with, and the write asks for its opposite. With `done`
// true the to-do is reopened, and a failure reads "Could not mark the to-do not done".
void InboxView::toggle_done(std::int64_t todo_id, bool done, Cx& cx) {
    write_todo(
        todo_id, done ? "Could not mark the to-do not done" : "Could not mark the to-do done",
        [todo_id, done](const store::StoreHandle& store) { return store::set_todo_done(store, todo_id, !done); }, cx);
}

// Ignores numbers beyond the last preset, since the cast below would turn them into a value with
// no name. The time is fixed when the choice is made, and it is handed on as an optional, empty or
// not, for the store to set.
void InboxView::set_todo_reminder(std::int64_t todo_id, std::uint8_t choice, Cx& cx) {
    if (choice > static_cast<std::uint8_t>(ReminderPreset::TomorrowMorning)) return;
    const std::optional<std::int64_t> at =
        preset_reminder_time(static_cast<ReminderPreset>(choice), zoned_now(cx.app()));
    write_todo(
        todo_id, "Could not change the reminder",
        [todo_id, at](const store::StoreHandle& store) { return store::set_todo_reminder(store, todo_id, at); }, cx);
}

// The row stays until the store has answered. If the delete fails, the reload keeps the row and
// the reason appears under it.
void InboxView::delete_todo(std::int64_t todo_id, Cx& cx) {
    write_todo(
        todo_id, "Could not delete the to-do",
        [todo_id](const store::StoreHandle& store) { return store::delete_todo(store, todo_id); }, cx);
}

// Builds the whole panel anew from the view's fields: the tab bar with both counts, then the
// content of the chosen tab alone. The weak handle made here is what the handlers of all parts
// below are given.
gui::Element InboxView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    const TabLook look{.current = static_cast<std::uint8_t>(tab),
                       .text = {},
                       .selected_text = kit::color(app, "foreground"),
                       .other_text = kit::color(app, "muted.foreground"),
                       .selected_background = kit::color(app, "background")};
    auto select = [weak](std::uint8_t key, gui::Window&, runtime::App& a) {
        (void)weak.update(a, [&](InboxView& v, Cx& vcx) { v.select_tab(static_cast<InboxTab>(key), vcx); });
    };
    // The keys 0 and 1 are cast to and from InboxTab, here for the selected look and in `select`
    // for the click, so they must stay equal to that enum's values for Inbox and To-dos.
    auto tabs = gui::div()
                    .id("inbox-tabs")
                    .flex_row()
                    .gap(gui::rem(0.25))
                    .p(gui::rem(0.25))
                    .rounded_full()
                    .bg(kit::color(app, "muted.background"))
                    .child(tab_button(look, "inbox-tab", "Inbox", badge_count(app), 0, select, app))
                    .child(tab_button(look, "todos-tab", "To-dos", open_todo_count(), 1, select, app));
    gui::Element content =
        tab == InboxTab::Todos ? todos_tab(*this, window, weak, app) : inbox_tab(*this, window, weak, app);
    // The width is fixed, while the height follows the content up to 32 rem and scrolls beyond
    // that. The tab bar is inside the scrolled part and moves with it.
    return gui::div()
        .id("inbox-view")
        .flex_col()
        .gap(gui::rem(0.75))
        .w(gui::rem(24))
        .max_h(gui::rem(32))
        .overflow_y_scroll()
        .p(gui::rem(0.5))
        .child(std::move(tabs))
        .child(std::move(content));
}

// Lets code that knows just a window's id refresh its inbox after the stored data changed.
void reload_window_inbox(std::uint64_t window_id, runtime::App& app) {
    (void)update_in_window(app, window_id, [](Workspace& w, gui::Window&, runtime::Context<Workspace>& cx) {
        // The workspace may hold no inbox view, and then there is nothing to refresh; a view made
        // later through create() loads its lists itself.
        if (w.inbox_view) w.inbox_view->update(cx.app(), [](InboxView& v, Cx& vcx) { v.reload(vcx); });
    });
}

}  // namespace workspace::inbox
