#include "device_views/emulator_confirmations.h"

#include <algorithm>

#include <fmt/format.h>

#include "devices/device_files.h"
#include "devices/manager.h"
#include "kit/dialog.h"
#include "kit/notification.h"

namespace device_views {

namespace {

std::string shown_name(std::string_view id) {
    std::string name(id);
    std::ranges::replace(name, '_', ' ');
    return name;
}

void report(std::weak_ptr<gui::Window*> shown_in, gui::NotificationKind kind, std::string message) {
    auto alive = shown_in.lock();
    // A window closed meanwhile has nobody to tell.
    if (!alive || !*alive) return;
    kit::notify(
        **alive,
        kit::Notification{.id = "emulator-files", .title = std::nullopt, .message = std::move(message), .kind = kind});
}

// Waits for the manager's work and reports it; it outlives the dialog.
template <class T, class Done>
void follow(base::Result<runtime::Task<base::Result<T>>> work, std::weak_ptr<gui::Window*> shown_in, runtime::App& app,
            Done done) {
    if (!work) return report(shown_in, gui::NotificationKind::Error, work.error().with_causes());
    app.foreground()
        .spawn([task = std::move(*work), shown_in, done = std::move(done)]() mutable -> runtime::Task<void> {
            base::Result<T> outcome = co_await std::move(task);
            if (!outcome) {
                report(shown_in, gui::NotificationKind::Error, outcome.error().with_causes());
            } else if constexpr (std::is_void_v<T>) {
                report(shown_in, gui::NotificationKind::Success, done());
            } else {
                report(shown_in, gui::NotificationKind::Success, done(*outcome));
            }
        })
        .detach();
}

}  // namespace

void open_wipe_confirmation(std::string_view avd_id, gui::Window& window, runtime::App&) {
    const std::string id(avd_id);
    const std::string name = shown_name(id);
    kit::confirm(window,
                 {.id = "wipe-confirm",
                  .title = fmt::format("Wipe {}?", name),
                  .message = "Its apps, files and settings are erased, and it starts like new. Its configuration "
                             "stays. This cannot be undone.",
                  .confirm_label = "Wipe data",
                  .cancel_label = "Cancel",
                  .danger = true,
                  .on_confirm =
                      [id, name](gui::Window& w, runtime::App& app) {
                          auto work = devices::DeviceManager::global(app).update(
                              app, [&](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) {
                                  return m.wipe_avd(id, cx);
                              });
                          follow<std::uint64_t>(std::move(work), w.weak_handle(), app, [name](std::uint64_t freed) {
                              return fmt::format("Wiped {} ({} freed).", name, devices::format_size(freed));
                          });
                      },
                  .on_cancel = {}});
}

void open_delete_confirmation(std::string_view avd_id, gui::Window& window, runtime::App&) {
    const std::string id(avd_id);
    const std::string name = shown_name(id);
    kit::confirm(window,
                 {.id = "delete-confirm",
                  .title = fmt::format("Delete {}?", name),
                  .message = "The emulator and everything on it are removed from this computer. The system image "
                             "stays installed. This cannot be undone.",
                  .confirm_label = "Delete emulator",
                  .cancel_label = "Cancel",
                  .danger = true,
                  .on_confirm =
                      [id, name](gui::Window& w, runtime::App& app) {
                          auto work = devices::DeviceManager::global(app).update(
                              app, [&](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) {
                                  return m.delete_avd(id, cx);
                              });
                          follow<void>(std::move(work), w.weak_handle(), app,
                                       [name] { return fmt::format("Deleted {}.", name); });
                      },
                  .on_cancel = {}});
}

}  // namespace device_views
