/*
 * Reads the lists the inbox shows and carries out what its buttons ask. A change goes to the
 * store's writer lane and the main inbox is refreshed after the answer, so what the user sees
 * comes from the store and not from a guess made at the click. The seen mark ties reading and
 * writing together: a press stores it, and the next load uses it to choose which finished runs are
 * new. The rest builds menu items and keeps the add form's reminder state, without touching the
 * store.
 */
#include "workspace/app/inbox_lists.h"

#include <array>

#include "base/json.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/app/notices.h"
#include "workspace/app_state.h"

namespace workspace {

InboxLists load_inbox_lists(const store::StoreHandle& store, std::int64_t now_ms) {
    InboxLists lists;
    if (auto due = store::due_todos(store, now_ms)) lists.due = std::move(*due);
    // With no readable seen mark this asks for runs since 0, so old runs show up rather than going
    // missing.
    if (auto runs = store::finished_schedules_since(store, inbox_seen_at(store)))
        lists.finished_runs = std::move(*runs);
    if (auto todos = store::list_todos(store, store::TodoFilter::all())) lists.todos = std::move(*todos);
    return lists;
}

std::int64_t inbox_seen_at(const store::StoreHandle& store) {
    auto text = store::get_setting(store, inbox_seen_key);
    if (!text) return 0;
    auto value = base::parse_json(*text);
    // The setting is JSON text: 1700 reads as 1700, while 12.5 or a quoted number gives 0.
    if (!value || !value->is_number_integer()) return 0;
    return value->get<std::int64_t>();
}

void mark_inbox_seen(runtime::App& app) {
    store::write_in_background(
        app, AppState::global(app).store(), "keeping when the inbox was seen",
        [](const store::StoreHandle& s) {
            // The clock is read when the write runs, not at the click. A clock before 1970 is kept
            // as 0, not as a negative mark.
            return store::set_setting(s, inbox_seen_key, base::Json(std::max<std::int64_t>(0, s.now_ms())));
        },
        [](const base::Result<void>&, runtime::App& app) { refresh_main_inbox(app); });
}

namespace {

// On the store's writer lane; the inbox reads again once the store answered.
runtime::Task<base::Result<void>> write_from_inbox(runtime::App& app, store::BackgroundWrite write) {
    auto job = store::write_later(app, AppState::global(app).store(), std::move(write));
    base::Result<void> written = co_await std::move(job);
    refresh_main_inbox(app);
    co_return written;
}

}  // namespace

runtime::Task<base::Result<void>> set_todo_done_from_inbox(std::int64_t todo_id, bool done, runtime::App& app) {
    return write_from_inbox(
        app, [todo_id, done](const store::StoreHandle& s) { return store::set_todo_done(s, todo_id, done); });
}

runtime::Task<base::Result<void>> delete_todo_from_inbox(std::int64_t todo_id, runtime::App& app) {
    return write_from_inbox(app, [todo_id](const store::StoreHandle& s) { return store::delete_todo(s, todo_id); });
}

kit::PopupMenu fill_todo_reminder_menu(kit::PopupMenu menu,
                                       std::function<void(std::uint8_t, gui::Window&, runtime::App&)> pick) {
    // The position is the value given to pick, so the order matters: "In 1 hour" stands at 2 and
    // calls pick with 2.
    static constexpr std::array<std::string_view, 5> labels = {"Clear the reminder", "In 10 min", "In 1 hour",
                                                               "Today 18:00", "Tomorrow 09:00"};
    for (std::uint8_t choice = 0; choice < labels.size(); ++choice)
        menu.item(kit::MenuItem{
            .label = std::string(labels[choice]),
            .on_click = [pick, choice](gui::Window& window, runtime::App& app) { pick(choice, window, app); }});
    return menu;
}

bool apply_reminder_pick(AddFormReminder& form, std::uint8_t choice) {
    // 255 leaves pending and typed_time as they were; only the other choices replace them.
    if (choice == 255) {
        form.time_input_shown = true;
        return true;
    }
    form.pending = choice;
    form.time_input_shown = false;
    form.typed_time.clear();
    return false;
}

kit::MenuItem mark_group_done_item(
    std::vector<std::int64_t> chats,
    std::function<void(const std::vector<std::int64_t>&, gui::Window&, runtime::App&)> mark) {
    // Counted before chats is moved into the click handler below; three chats give "Mark all 3 as
    // done".
    std::string label = "Mark all " + std::to_string(chats.size()) + " as done";
    return kit::MenuItem{.label = std::move(label),
                         .on_click = [chats = std::move(chats), mark](gui::Window& window, runtime::App& app) {
                             mark(chats, window, app);
                         }};
}

}  // namespace workspace
