#pragma once

// Small pieces that other views attach to their buttons: the reminder menu of
// a new to-do, the done button of a reminder's notice, where a notice is
// shown, the notice of a finished schedule run, the usage period menu, the
// device menu of the status bar and the status bar's handlers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gui/overlay.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

// The to-do lists of the main window's inbox, read again from the store.
// The inbox view installs it; until then nothing shows the lists.
struct InboxRefresh {
    std::function<void(runtime::App&)> reload;
};
QM_HOOK(workspace, InboxRefresh);
void refresh_main_inbox(runtime::App& app);

// When a new to-do reminds: 0 none, 1 in 10 minutes, 2 in an hour, 3 today
// at 18:00, 4 tomorrow at 09:00, 255 a time the user types.
using ReminderPick = std::function<void(std::uint8_t choice, gui::Window&, runtime::App&)>;
kit::PopupMenu fill_reminder_menu(kit::PopupMenu menu, ReminderPick pick);

// The "reminder-done" button of a reminder's notice: the to-do is done, the
// inbox shows it and the notice goes; a refused write is told and the
// notice stays.
void finish_reminder(std::int64_t todo_id, std::string_view notice_id, gui::Window& window, runtime::App& app);

// In the window that shows the workspace when one is named and open, else
// in the main window; dropped when there is neither.
void show_notice(std::optional<std::int64_t> workspace_id, gui::Notification notice, runtime::App& app);
// In the window the request came from, while it is open; a window closed
// meanwhile drops the notice.
void show_notice_in(const std::weak_ptr<gui::Window*>& window, gui::Notification notice);
// "<name>: <result>" in a window, and a system notification tagged
// "schedule-<id>" that replaces the schedule's earlier one.
void announce_schedule_run(std::int64_t schedule_id, std::int64_t workspace_id, std::string_view name,
                           std::string_view result, runtime::App& app);

// The usage view's four periods, the current one marked.
using PeriodPick = std::function<void(std::uint8_t period, gui::Window&, runtime::App&)>;
kit::PopupMenu fill_usage_period_menu(kit::PopupMenu menu, std::uint8_t current, PeriodPick pick);

// The items the devices component puts first; none until it exists.
struct DeviceMenuItems {
    std::function<kit::PopupMenu(kit::PopupMenu, gui::Window&, runtime::App&)> fill;
};
QM_HOOK(workspace, DeviceMenuItems);
kit::PopupMenu fill_device_menu(kit::PopupMenu menu, gui::Window& window, runtime::App& app);

// The status bar's items.
void click_status_ports(gui::Window& window);
void click_status_task_merged(gui::Window& window);
inline constexpr std::string_view status_tasks_tooltip = "Show the Bridge";
inline constexpr std::string_view status_ports_tooltip = "Listening here: open, copy or stop in the Run tool";
inline constexpr std::string_view status_task_merged_tooltip =
    "The task's branch is in its base: remove its worktree and workspace";
inline constexpr std::string_view status_device_tooltip = "The device in use: switch, connect, Logcat";

}  // namespace workspace
