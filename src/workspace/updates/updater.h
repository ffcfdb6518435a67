#pragma once

// The program's own updates: one application-wide record that knows how
// this copy was installed, checks the release feed 20 s after start and
// every six hours, downloads and stages a newer release (or only announces
// it), and installs the staged one at quit or on a restart.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/program_version.h"
#include "runtime/app.h"
#include "workspace/app/update_status.h"
#include "workspace/updates/download.h"
#include "workspace/updates/feed.h"
#include "workspace/updates/install.h"

namespace workspace::updates {

// The work the updater hands out; the real ones reach the network, tests
// give their own.
struct UpdaterJobs {
    // Run on the background executor.
    std::function<base::Result<ReleaseFeed>()> check;
    std::function<base::Result<std::filesystem::path>(const DownloadRequest&)> download;
    // Run on the UI thread: starts the script and returns.
    std::function<base::Result<void>(const InstallInfo&, const std::filesystem::path&, bool relaunch)> install;
    std::filesystem::path updates_folder;
    std::string running_version{base::program_version()};
};
// The release feed's sources, the data folder's "updates" and the real
// install script.
UpdaterJobs release_jobs();

inline constexpr auto first_check_delay = std::chrono::seconds(20);
inline constexpr auto check_interval = std::chrono::seconds(21600);
inline constexpr auto redraw_interval = std::chrono::milliseconds(500);

class Updater {
public:
    // Makes the global, starts the periodic check and registers the install
    // at quit; the settings' UpdateCheck reads and drives it.
    static void install(runtime::App& app, InstallInfo install, UpdaterJobs jobs);

    static void check_now(runtime::App& app, bool user);
    static void start_download(runtime::App& app);
    static void restart_to_update(runtime::App& app);
    // Idle when there is no updater.
    static UpdateState status(const runtime::App& app);

    // What the fields hold, for the views and tests.
    const std::optional<ReleaseFeed>& latest() const { return m_latest; }
    const std::optional<std::filesystem::path>& staged() const { return m_staged; }

private:
    static void set_state(runtime::App& app, UpdateState state);
    static void finish_check(runtime::App& app, base::Result<ReleaseFeed> result, bool user);
    static runtime::Task<void> auto_check_loop(runtime::App& app);
    static void install_staged_at_quit(runtime::App& app);

    UpdateState m_state;
    InstallInfo m_install;
    std::optional<ReleaseFeed> m_latest;
    std::shared_ptr<std::atomic<std::uint64_t>> m_progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t m_total = 0;
    std::optional<std::filesystem::path> m_staged;
    std::shared_ptr<const UpdaterJobs> m_jobs;
    runtime::Task<void> m_task;
    runtime::Task<void> m_auto_task;
    runtime::Subscription m_at_quit;
};

}  // namespace workspace::updates
