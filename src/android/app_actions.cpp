// The app menu's actions on the app on the device: one adb command each in
// the background, the outcome shown as the run's state.

#include <fmt/format.h>

#include "android/apk.h"
#include "android/run.h"
#include "devices/app_commands.h"
#include "devices/manager.h"

namespace android_run {

namespace {

struct AppActionJob {
    std::filesystem::path adb;
    std::string serial;
    std::optional<std::string> package;
    std::optional<std::pair<AndroidModule, BuildVariant>> target;
    AppAction action = AppAction::ForceStop;
    std::string link;
};

std::string_view success_prefix(AppAction action) {
    switch (action) {
        case AppAction::ForceStop:
            return "Stopped";
        case AppAction::ClearData:
            return "Cleared the data of";
        case AppAction::AppInfo:
            return "Showing the settings of";
        case AppAction::Uninstall:
            return "Uninstalled";
        case AppAction::GrantPermissions:
        case AppAction::OpenLink:
            return "";
    }
    return "";
}

base::Result<std::string> app_action_job(const AppActionJob& job) {
    std::optional<std::string> package = job.package;
    // The last run's app wins over a module or variant chosen since.
    if (!package && job.target)
        if (auto built = android_project::find_apk(job.target->second, job.target->first.dir))
            package = built->application_id;
    if (!package) return base::fail("Run the app once first.");
    const std::string& id = *package;
    switch (job.action) {
        case AppAction::ForceStop:
            QM_TRY(devices::adb_app_command(job.adb, job.serial, id, {"shell", "am", "force-stop", id}, ""));
            break;
        case AppAction::ClearData:
            QM_TRY(devices::adb_app_command(job.adb, job.serial, id, {"shell", "pm", "clear", id}, "Success"));
            break;
        case AppAction::Uninstall:
            QM_TRY(devices::adb_app_command(job.adb, job.serial, id, {"uninstall", id}, "Success"));
            break;
        case AppAction::AppInfo:
            QM_TRY(devices::open_app_settings(job.adb, job.serial, id));
            break;
        case AppAction::GrantPermissions: {
            const std::uint32_t granted = QM_TRY(devices::grant_all_permissions(job.adb, job.serial, id));
            return fmt::format("Granted {} permissions to {}.", granted, id);
        }
        case AppAction::OpenLink:
            QM_TRY(devices::open_link_in_app(job.adb, job.serial, job.link, id));
            return fmt::format("Opened the link in {}.", id);
    }
    return fmt::format("{} {}.", success_prefix(job.action), id);
}

void start_app_action(AndroidRun& run, AppAction action, std::string link, runtime::Context<AndroidRun>& cx) {
    if (is_busy(run.state)) return;
    const devices::DeviceManager& devices = devices::DeviceManager::global(cx.app()).read(cx.app());
    const bool ready = devices.adb && devices.selected && std::ranges::any_of(devices.devices, [&](const auto& d) {
                           return d.serial == *devices.selected && d.state == "device";
                       });
    if (!ready) {
        run.state = state::Failed{"Pick a device first."};
        cx.notify();
        return;
    }
    AppActionJob job{.adb = *devices.adb,
                     .serial = *devices.selected,
                     .package = run.application_id,
                     .target = std::nullopt,
                     .action = action,
                     .link = std::move(link)};
    if (const AndroidModule* chosen = run.module())
        if (const BuildVariant* chosen_variant = run.variant()) job.target = std::pair(*chosen, *chosen_variant);
    cx.spawn([job = std::move(job)](runtime::WeakEntity<AndroidRun> self, runtime::App& app) -> runtime::Task<void> {
          auto work = app.background().spawn([job] { return app_action_job(job); });
          base::Result<std::string> outcome = co_await std::move(work);
          (void)self.update(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& rcx) {
              if (outcome)
                  r.state = state::Note{std::move(*outcome)};
              else
                  r.state = state::Failed{outcome.error().with_causes()};
              rcx.notify();
          });
      }).detach();
}

}  // namespace

void AndroidRun::run_app_action(AppAction action, runtime::Context<AndroidRun>& cx) {
    start_app_action(*this, action, {}, cx);
}

void AndroidRun::open_link(std::string link, runtime::Context<AndroidRun>& cx) {
    start_app_action(*this, AppAction::OpenLink, std::move(link), cx);
}

}  // namespace android_run
