#include "workspace/updates/updater.h"

#include "base/log.h"
#include "gui/window.h"
#include "store/paths.h"
#include "workspace/app/app_actions.h"
#include "workspace/app/settings_values.h"
#include "workspace/app_state.h"
#include "workspace/updates/versions.h"

namespace workspace::updates {

namespace fs = std::filesystem;

namespace {

void redraw_windows(runtime::App& app) {
    if (const auto* state = app.try_global<AppState>())
        for (gui::Window* window : state->open_windows()) window->redraw();
}

bool has_file_for(const InstallInfo& install, const ReleaseFeed& feed) {
    const auto key = platform_key(install.kind);
    return key && feed.manifest.platforms.contains(std::string(*key));
}

UpdateState failed(const base::Error& error) {
    return {.kind = UpdateState::Kind::Failed, .text = error.with_causes(), .progress = std::nullopt};
}

}  // namespace

UpdaterJobs release_jobs() {
    const fs::path folder = store::data_dir() / "updates";
    return {.check = [] { return check_release_feed(release_sources()); },
            .download = [](const DownloadRequest& request) { return download_update(request, release_sources()); },
            .install = [](const InstallInfo& install, const fs::path& staged,
                          bool relaunch) { return install_update(install, staged, relaunch); },
            .updates_folder = folder,
            .running_version = std::string(base::program_version())};
}

void Updater::install(runtime::App& app, InstallInfo install, UpdaterJobs jobs) {
    Updater updater;
    updater.m_install = std::move(install);
    updater.m_jobs = std::make_shared<const UpdaterJobs>(std::move(jobs));
    updater.m_at_quit = app.on_quit([](runtime::App& a) { install_staged_at_quit(a); });
    app.set_global(std::move(updater));
    auto loop = app.spawn([](runtime::App& a) -> runtime::Task<void> { return auto_check_loop(a); });
    app.update_global<Updater>([&](Updater& u) { u.m_auto_task = std::move(loop); });
    app.set_global(UpdateCheck{
        .check_now = [](runtime::App& a) { check_now(a, true); },
        .state = [](const runtime::App& a) { return status(a); },
        .start_download = [](runtime::App& a) { start_download(a); },
        .restart_to_update = [](runtime::App& a) { restart_to_update(a); },
    });
}

UpdateState Updater::status(const runtime::App& app) {
    const auto* updater = app.try_global<Updater>();
    if (!updater) return {};
    UpdateState state = updater->m_state;
    if (state.kind == UpdateState::Kind::Downloading)
        state.progress = std::pair{updater->m_progress->load(), updater->m_total};
    return state;
}

void Updater::set_state(runtime::App& app, UpdateState state) {
    app.update_global<Updater>([&](Updater& u) { u.m_state = std::move(state); });
    redraw_windows(app);
}

runtime::Task<void> Updater::auto_check_loop(runtime::App& app) {
    co_await app.timer(first_check_delay);
    // A check the user made in the first seconds may already have
    // downloaded or staged a release: the folder goes only while nothing
    // of this run is in it.
    if (const auto* updater = app.try_global<Updater>(); updater && updater->m_state.kind == UpdateState::Kind::Idle) {
        auto removal =
            app.background().spawn([folder = updater->m_jobs->updates_folder] { remove_updates_folder(folder); });
        co_await std::move(removal);
    }
    for (;;) {
        if (auto_check_updates_value(app)) check_now(app, false);
        co_await app.timer(check_interval);
    }
}

void Updater::check_now(runtime::App& app, bool user) {
    const auto* updater = app.try_global<Updater>();
    if (!updater) return;
    using Kind = UpdateState::Kind;
    if (const Kind kind = updater->m_state.kind;
        kind == Kind::Checking || kind == Kind::Downloading || kind == Kind::Ready)
        return;
    set_state(app, {.kind = Kind::Checking, .text = {}, .progress = std::nullopt});
    auto job = app.background().spawn([jobs = updater->m_jobs] { return jobs->check(); });
    auto task = app.spawn([job = std::move(job), user](runtime::App& a) mutable -> runtime::Task<void> {
        auto result = co_await std::move(job);
        finish_check(a, std::move(result), user);
    });
    app.update_global<Updater>([&](Updater& u) { u.m_task = std::move(task); });
}

void Updater::finish_check(runtime::App& app, base::Result<ReleaseFeed> result, bool user) {
    using Kind = UpdateState::Kind;
    if (!result) {
        const std::string text = result.error().with_causes();
        QM_LOG_TO(log_target, base::log::Level::Info, "update check failed: {}", text);
        // The start's own check tells its failure too: left Idle, the page
        // would say that no check was made.
        set_state(app, failed(result.error()));
        return;
    }
    const Updater& updater = app.global<Updater>();
    if (!is_newer(result->manifest.version, updater.m_jobs->running_version)) {
        set_state(app, {.kind = Kind::UpToDate, .text = {}, .progress = std::nullopt});
        return;
    }
    const std::string version = result->manifest.version;
    const bool takes_it = has_file_for(updater.m_install, *result);
    app.update_global<Updater>([&](Updater& u) { u.m_latest = std::move(*result); });
    if (!takes_it) {
        set_state(app, {.kind = Kind::Manual, .text = version, .progress = std::nullopt});
        return;
    }
    if (user || auto_install_updates_value(app)) {
        start_download(app);
        return;
    }
    set_state(app, {.kind = Kind::Available, .text = version, .progress = std::nullopt});
}

void Updater::start_download(runtime::App& app) {
    const auto* updater = app.try_global<Updater>();
    if (!updater) return;
    using Kind = UpdateState::Kind;
    // The About page and the title bar both offer the download: a second
    // press must not write the same part file twice.
    if (updater->m_state.kind != Kind::Available && updater->m_state.kind != Kind::Checking) return;
    if (!updater->m_latest || !has_file_for(updater->m_install, *updater->m_latest)) return;
    const ReleaseFeed& latest = *updater->m_latest;
    const std::string key(*platform_key(updater->m_install.kind));
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    DownloadRequest request{.kind = updater->m_install.kind,
                            .version = latest.manifest.version,
                            .platforms = latest.manifest.platforms,
                            .source = latest.source,
                            .updates_folder = updater->m_jobs->updates_folder,
                            .platform_key = key,
                            .progress = progress};
    const std::uint64_t total = latest.manifest.platforms.at(key).size;
    const std::string version = latest.manifest.version;
    auto job = app.background().spawn(
        [jobs = updater->m_jobs, request = std::move(request)] { return jobs->download(request); });
    app.update_global<Updater>([&](Updater& u) {
        u.m_progress = progress;
        u.m_total = total;
    });
    set_state(app, {.kind = Kind::Downloading, .text = version, .progress = std::nullopt});
    auto redraw = app.spawn([](runtime::App& a) -> runtime::Task<void> {
        do {
            co_await a.timer(redraw_interval);
            redraw_windows(a);
        } while (status(a).kind == UpdateState::Kind::Downloading);
    });
    auto watcher = app.spawn(
        [job = std::move(job), redraw = std::move(redraw), version](runtime::App& a) mutable -> runtime::Task<void> {
            auto result = co_await std::move(job);
            redraw = {};
            if (!result) {
                set_state(a, failed(result.error()));
                co_return;
            }
            a.update_global<Updater>([&](Updater& u) { u.m_staged = *result; });
            set_state(a, {.kind = UpdateState::Kind::Ready, .text = version, .progress = std::nullopt});
        });
    app.update_global<Updater>([&](Updater& u) { u.m_task = std::move(watcher); });
}

void Updater::restart_to_update(runtime::App& app) {
    if (const auto* quit = app.try_global<QuitCheck>(); quit && quit->may_quit && !quit->may_quit(app)) return;
    const auto* updater = app.try_global<Updater>();
    if (!updater || updater->m_state.kind != UpdateState::Kind::Ready || !updater->m_staged) return;
    auto installed = updater->m_jobs->install(updater->m_install, *updater->m_staged, true);
    if (!installed) {
        app.update_global<Updater>([](Updater& u) { u.m_staged.reset(); });
        set_state(app, failed(installed.error()));
        return;
    }
    // Idle first, so that the quit does not start the same install again.
    app.update_global<Updater>([](Updater& u) { u.m_staged.reset(); });
    set_state(app, {});
    quit_unasked(app);
}

void Updater::install_staged_at_quit(runtime::App& app) {
    const auto* updater = app.try_global<Updater>();
    if (!updater || updater->m_state.kind != UpdateState::Kind::Ready || !updater->m_staged) return;
    if (auto installed = updater->m_jobs->install(updater->m_install, *updater->m_staged, false); !installed)
        QM_LOG_TO(log_target, base::log::Level::Warn, "installing the update failed: {}",
                  installed.error().with_causes());
}

}  // namespace workspace::updates
