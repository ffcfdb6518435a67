#pragma once

// What the inbox shows across every workspace, read from the store in one
// pass: the to-dos whose reminder has come, the schedule runs that finished
// since the user last looked, and the to-do list; and the store changes its
// buttons make before it reads them again.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "kit/menu.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/records.h"
#include "store/schedules.h"

namespace workspace {

inline constexpr std::string_view inbox_seen_key = "inbox.seen_at";

struct InboxLists {
    // Not done, reminding at or before now, earliest first.
    std::vector<store::TodoItem> due;
    // Finished with a result after the seen mark, latest first.
    std::vector<store::Schedule> finished_runs;
    // Every open to-do in the order made, then the ten last done.
    std::vector<store::TodoItem> todos;
};
// A list whose query fails is empty; the others are still read.
InboxLists load_inbox_lists(const store::StoreHandle& store, std::int64_t now_ms);
// Milliseconds since 1970; 0 when missing or not an integer.
std::int64_t inbox_seen_at(const store::StoreHandle& store);

// The inbox's buttons; each writes on the store's writer lane, reloads the
// inbox once the store answered, whether or not its write worked, so that it
// shows what the store holds, and gives a refusal back for the caller to
// tell where the user acted.
void mark_inbox_seen(runtime::App& app);
[[nodiscard]] runtime::Task<base::Result<void>> set_todo_done_from_inbox(std::int64_t todo_id, bool done,
                                                                         runtime::App& app);
[[nodiscard]] runtime::Task<base::Result<void>> delete_todo_from_inbox(std::int64_t todo_id, runtime::App& app);

// The menu of an existing to-do's reminder ("todo-when"): 0 clears it, 1 to
// 4 as in the add form's menu.
kit::PopupMenu fill_todo_reminder_menu(kit::PopupMenu menu,
                                       std::function<void(std::uint8_t, gui::Window&, runtime::App&)> pick);

// The add form's reminder as the inbox view keeps it.
struct AddFormReminder {
    std::uint8_t pending = 0;
    bool time_input_shown = false;
    std::string typed_time;
};
// "Pick a time" shows the time input; any other choice is kept and the
// input is hidden and emptied. True when the input should get the focus.
bool apply_reminder_pick(AddFormReminder& form, std::uint8_t choice);

// The Bridge's entry for a group of chats: "Mark all <n> as done".
kit::MenuItem mark_group_done_item(
    std::vector<std::int64_t> chats,
    std::function<void(const std::vector<std::int64_t>&, gui::Window&, runtime::App&)> mark);

}  // namespace workspace
