/*
 * Builds menus for reminders, usage periods and devices, and brings notices to a window that is
 * open at that moment. The menus hold no state: each item carries its own value and a copy of the
 * caller's callback, or dispatches an action to the window where it was clicked. Work that ends
 * later keeps a window's id or a weak pointer and looks the window up again, since it may have
 * closed meanwhile. The inbox and the device items are reached through app globals, which may not
 * be installed yet.
 */
#include "workspace/app/notices.h"

#include <array>

#include <fmt/format.h>

#include "gui/services.h"
#include "store/records.h"
#include "workspace/app_state.h"
#include "workspace/root/actions.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// The handler keeps its own copies of pick and value, because it runs long after the menu was
// built.
kit::MenuItem pick_item(std::string label, std::uint8_t value, const ReminderPick& pick) {
    return kit::MenuItem{
        .label = std::move(label),
        .on_click = [pick, value](gui::Window& window, runtime::App& app) { pick(value, window, app); },
    };
}

// The position is the period number that fill_usage_period_menu hands to pick and compares with
// the current one.
constexpr std::array<std::string_view, 4> period_names = {"Last 7 days", "Last 30 days", "Last 90 days",
                                                          "Last 12 months"};

}  // namespace

void refresh_main_inbox(runtime::App& app) {
    // Both the global and its function may be absent before the inbox view installs them; the call
    // then does nothing.
    if (const auto* refresh = app.try_global<InboxRefresh>(); refresh && refresh->reload) refresh->reload(app);
}

kit::PopupMenu fill_reminder_menu(kit::PopupMenu menu, ReminderPick pick) {
    // The numbers are the contract with the receiver of pick, not positions: "No reminder" comes
    // last and still sends 0.
    menu.item(pick_item("In 10 min", 1, pick))
        .item(pick_item("In 1 hour", 2, pick))
        .item(pick_item("Today 18:00", 3, pick))
        .item(pick_item("Tomorrow 09:00", 4, pick))
        .separator()
        .item(pick_item("Pick a time", 255, pick))
        .item(pick_item("No reminder", 0, pick));
    return menu;
}

// The window's id and a copy of notice_id go into the answer's handler, since neither the
// reference nor the view need be valid by then.
void finish_reminder(std::int64_t todo_id, std::string_view notice_id, gui::Window& window, runtime::App& app) {
    // On the store's writer lane; the notice goes once the store took it.
    AppState::write_later(
        app, [todo_id](const store::StoreHandle& store) { return store::set_todo_done(store, todo_id, true); },
        [window_id = window.id(), notice = std::string(notice_id)](const base::Result<void>& done, runtime::App& app) {
            // Comes before the window lookup, so that the inbox is brought up to date even when
            // the window has closed or the write was refused.
            refresh_main_inbox(app);
            gui::Window* shown = find_window(app, window_id);
            if (!shown) return;
            if (done) {
                shown->dismiss_notification(notice);
                return;
            }
            // The reminder stays, so that Done can be pressed again once the store takes it.
            std::string why = done.error().with_causes();
            // Ends the sentence once: "disk full" becomes "disk full.", and a text that has its
            // full stop keeps just that one.
            if (!why.ends_with('.')) why += '.';
            shown->notify(gui::Notification{.id = "reminder-done-failed",
                                            .text = "Could not mark the to-do done: " + why,
                                            .kind = gui::NotificationKind::Error,
                                            .auto_dismiss = std::chrono::seconds(8),
                                            .content = {},
                                            .own_card = false});
        });
}

void show_notice(std::optional<std::int64_t> workspace_id, gui::Notification notice, runtime::App& app) {
    gui::Window* target = nullptr;
    if (workspace_id)
        if (auto shown = Windows::window_showing(app, *workspace_id, 0)) target = find_window(app, *shown);
    // Reached with no workspace named, with none of the windows showing it, and when the window
    // found has gone since.
    if (!target)
        if (auto main = main_window(app)) target = main->window;
    if (target) target->notify(std::move(notice));
}

void show_notice_in(const std::weak_ptr<gui::Window*>& window, gui::Notification notice) {
    // Two things can be gone: the shared pointer itself, or the window pointer it holds, which may
    // be null.
    if (auto open = window.lock(); open && *open) (*open)->notify(std::move(notice));
}

void announce_schedule_run(std::int64_t schedule_id, std::int64_t workspace_id, std::string_view name,
                           std::string_view result, runtime::App& app) {
    gui::Notification notice;
    // The id comes from the schedule and not from the run, so each run of schedule 7 uses
    // "schedule-run-7".
    notice.id = fmt::format("schedule-run-{}", schedule_id);
    notice.text = fmt::format("{}: {}", name, result);
    show_notice(workspace_id, std::move(notice), app);
    // Sent whether or not a window took the notice above. The sizes are passed along because a
    // string_view need not end in a null byte.
    gui::services(app).desktop->notify(QString::fromStdString(fmt::format("schedule-{}", schedule_id)),
                                       QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                       QString::fromUtf8(result.data(), static_cast<qsizetype>(result.size())));
}

kit::PopupMenu fill_usage_period_menu(kit::PopupMenu menu, std::uint8_t current, PeriodPick pick) {
    // A current value of 4 or more matches no period and leaves every item unchecked.
    for (std::uint8_t period = 0; period < period_names.size(); ++period) {
        menu.item(kit::MenuItem{
            .label = std::string(period_names[period]),
            .checked = period == current,
            .on_click = [pick, period](gui::Window& window, runtime::App& app) { pick(period, window, app); },
        });
    }
    return menu;
}

kit::PopupMenu fill_device_menu(kit::PopupMenu menu, gui::Window& window, runtime::App& app) {
    // The menu is moved into fill and must be taken back from its result; without the hook it goes
    // on unchanged.
    if (const auto* devices = app.try_global<DeviceMenuItems>(); devices && devices->fill)
        menu = devices->fill(std::move(menu), window, app);
    // The separator and the two items below are added in either case, after whatever the hook put
    // in.
    menu.separator()
        .item(
            kit::MenuItem{.label = "Logcat",
                          .icon = QString("icons/scroll-text.svg"),
                          .on_click = [](gui::Window& window, runtime::App&) { window.dispatch_action(ShowLogcat{}); }})
        .item(kit::MenuItem{
            .label = "Devices",
            .icon = QString("icons/tablet-smartphone.svg"),
            .on_click = [](gui::Window& window, runtime::App&) { window.dispatch_action(ShowDevices{}); }});
    return menu;
}

void click_status_ports(gui::Window& window) { window.dispatch_action(ShowRuns{}); }

void click_status_task_merged(gui::Window& window) { window.dispatch_action(FinishTask{}); }

}  // namespace workspace
