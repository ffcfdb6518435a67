#pragma once

// The inbox of a workspace window, shown in the title bar's popover: what
// waits for the user (the agents' questions, the to-dos whose reminder came,
// the schedule runs that ended since the list was last cleared) and, on a
// second tab, the to-do list with its add form. The lists are read from the
// store at a reload and never while drawing.

#include <cstdint>
#include <vector>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/records.h"
#include "store/schedules.h"
#include "workspace/inbox/reminder_time.h"

namespace workspace {
class Workspace;
}

namespace workspace::inbox {

enum class InboxTab : std::uint8_t { Inbox = 0, Todos = 1 };

inline constexpr std::string_view unreadable_time_notice =
    "That reminder time cannot be read; try 14:30 or tomorrow 9am.";

class InboxView {
public:
    using Cx = runtime::Context<InboxView>;

    // Made with the window's root view and read once.
    static runtime::Entity<InboxView> create(runtime::WeakEntity<Workspace> workspace, std::uint64_t window_id,
                                             runtime::App& app);

    explicit InboxView(runtime::WeakEntity<Workspace> workspace, std::uint64_t window_id);

    // Open to-dos whose reminder has come, earliest first.
    std::vector<store::TodoItem> due;
    // Runs that started after "inbox.seen_at" and ended, latest first.
    std::vector<store::Schedule> finished;
    // The open to-dos oldest first, then the ten last done.
    std::vector<store::TodoItem> todos;
    runtime::WeakEntity<Workspace> workspace;
    std::uint64_t window_id = 0;
    gui::TextInput text_input;
    gui::TextInput time_input;
    InboxTab tab = InboxTab::Inbox;
    bool picking_time = false;
    ReminderPreset pick = ReminderPreset::None;
    // A change to a to-do the store refused, told under that to-do until the
    // next change to any to-do is taken.
    struct TodoRefusal {
        std::int64_t todo = 0;
        std::string message;
    };
    std::optional<TodoRefusal> refusal;

    void reload(Cx& cx);
    // Waiting questions, due reminders and finished runs, as last read.
    std::uint64_t badge_count(runtime::App& app) const;
    std::uint64_t open_todo_count() const;

    void select_tab(InboxTab to, Cx& cx);
    void finish_due(std::int64_t todo_id, Cx& cx);
    void snooze_due(std::int64_t todo_id, Cx& cx);
    void clear_finished(Cx& cx);
    void open_finished_chat(const store::Schedule& schedule, Cx& cx);

    void add_todo(gui::Window& window, Cx& cx);
    // 0 to 4 a ready-made reminder; `pick_a_time` shows the time field.
    void choose_pick(std::uint8_t choice, gui::Window& window, Cx& cx);
    void toggle_done(std::int64_t todo_id, bool done, Cx& cx);
    void set_todo_reminder(std::int64_t todo_id, std::uint8_t choice, Cx& cx);
    void delete_todo(std::int64_t todo_id, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);
};

// "due", "in 5 min", "today 18:00" or "Wed 09:00" for an open to-do's
// reminder, against now.
std::string reminder_when_text(std::int64_t remind_at_ms, ZonedTime now);
// The add button's label for a time that was read: "Tue 3 Jun, 14:30".
std::string reminder_button_text(ZonedTime at);

// Reloads the inbox of the window's root view; nothing for another window.
void reload_window_inbox(std::uint64_t window_id, runtime::App& app);

}  // namespace workspace::inbox
