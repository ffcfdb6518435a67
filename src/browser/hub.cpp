/*
 * Keeps one browser entity per project id in an app-wide hub and ends them when a project closes,
 * when all are stopped or when the app quits. install has to run before browser_for and
 * set_reveal_hook, which need the hub's contents; find, close_browser, stop_all and reveal_browser
 * do nothing without a hub. Showing a browser is left to a hook, with two id sets that keep it
 * from being asked twice.
 */
#include "browser/hub.h"

#include <chrono>

#include "browser/log_targets.h"
#include "browser/profile_chore.h"
#include "env/login_env.h"
#include "store/paths.h"

namespace browser {

std::filesystem::path profiles_root() { return store::data_dir() / "browser-profiles"; }

// The parent of the profiles folder is the data folder, so the downloads sit outside the profiles
// and deleting a profile leaves them alone.
std::filesystem::path downloads_root() { return profiles_root().parent_path() / "browser-downloads"; }

void BrowserHub::install(runtime::App& app, store::StoreHandle store, BrowserLaunching launching) {
    if (!launching.environment) launching.environment = [] { return env::login_env(); };
    BrowserHub hub{.store = std::move(store),
                   .launching = std::make_shared<const BrowserLaunching>(std::move(launching)),
                   .browsers = {},
                   .revealed = {},
                   .revealing = {},
                   .reveal_hook = {},
                   .quit = {}};
    // The callback looks the hub up again at quit, since the local one is moved into the app
    // below.
    hub.quit = app.on_quit([](runtime::App& app) {
        // Every browser is asked to close first and then given the same two
        // seconds, so a quit never waits longer however many run.
        std::vector<std::shared_ptr<BrowserProcess>> processes;
        for (const auto& [id, entity] : app.global<BrowserHub>().browsers) {
            entity.update(app, [&](Browser& b) {
                if (auto process = b.take_process()) processes.push_back(std::move(process));
            });
        }
        for (const auto& process : processes) process->ask_to_close();
        // The deadline is a fixed moment, not a wait per process: if the first takes 1.5 of the
        // two seconds, the next has 0.5 left.
        auto deadline = std::chrono::steady_clock::now() + close_grace;
        for (const auto& process : processes) process->end_by(deadline);
    });
    app.set_global(std::move(hub));
}

runtime::Entity<Browser> BrowserHub::browser_for(runtime::App& app, std::int64_t project_id) {
    if (auto found = find(app, project_id)) return *found;
    const BrowserHub& hub = app.global<BrowserHub>();
    auto entity = app.new_entity<Browser>(
        [&](runtime::Context<Browser>& cx) { return Browser(project_id, hub.store, hub.launching, cx); });
    app.update_global<BrowserHub>([&](BrowserHub& h) { h.browsers.emplace(project_id, entity); });
    return entity;
}

std::optional<runtime::Entity<Browser>> BrowserHub::find(const runtime::App& app, std::int64_t project_id) {
    const BrowserHub* hub = app.try_global<BrowserHub>();
    if (!hub) return std::nullopt;
    auto found = hub->browsers.find(project_id);
    if (found == hub->browsers.end()) return std::nullopt;
    return found->second;
}

// The entity handle is a copy, so it outlives the erase. Forgetting the revealed mark lets a later
// browser of the same project be shown again, and the profile path is read up front for the
// background deletion.
void BrowserHub::close_browser(runtime::App& app, std::int64_t project_id) {
    std::optional<runtime::Entity<Browser>> entity = find(app, project_id);
    if (!entity) return;
    app.update_global<BrowserHub>([&](BrowserHub& h) {
        h.browsers.erase(project_id);
        h.revealed.erase(project_id);
    });
    std::filesystem::path profile = entity->read(app).profile_dir();
    entity->update(app, [](Browser& b, runtime::Context<Browser>& cx) { b.stop(cx); });
    // The workspace is gone, so are its sign-ins; the chore waits out the
    // browser's own ending before each try.
    app.background().spawn([profile = std::move(profile)] { delete_profile(profile); }).detach();
}

std::vector<std::shared_ptr<BrowserProcess>> BrowserHub::stop_all(runtime::App& app) {
    std::vector<std::shared_ptr<BrowserProcess>> processes;
    const BrowserHub* hub = app.try_global<BrowserHub>();
    if (!hub) return processes;
    // Looping over a copy keeps the iteration valid if stopping a browser changes the hub's map.
    // The entities stay in the hub, unlike in close_browser.
    const auto browsers = hub->browsers;
    for (const auto& [id, entity] : browsers) {
        entity.update(app, [&](Browser& b, runtime::Context<Browser>& cx) {
            if (auto process = b.take_process()) processes.push_back(std::move(process));
            b.stop(cx);
        });
    }
    return processes;
}

void BrowserHub::reveal_browser(runtime::App& app, std::int64_t project_id) {
    const BrowserHub* hub = app.try_global<BrowserHub>();
    if (!hub || hub->revealed.contains(project_id) || hub->revealing.contains(project_id) || !hub->reveal_hook) return;
    // Marked before deferring, so further calls made until the hook has run return early.
    app.update_global<BrowserHub>([&](BrowserHub& h) { h.revealing.insert(project_id); });
    app.defer([project_id](runtime::App& app) {
        // The hook is copied out and called outside update_global, so it stays alive even if it
        // replaces itself in the hub.
        auto hook = app.global<BrowserHub>().reveal_hook;
        bool done = hook && hook(project_id, app);
        app.update_global<BrowserHub>([&](BrowserHub& h) {
            // A hook that returns false leaves the project in neither set, so the next call asks
            // again.
            h.revealing.erase(project_id);
            if (done) h.revealed.insert(project_id);
        });
    });
}

void BrowserHub::set_reveal_hook(runtime::App& app, std::function<bool(std::int64_t, runtime::App&)> hook) {
    app.update_global<BrowserHub>([&](BrowserHub& h) { h.reveal_hook = std::move(hook); });
}

}  // namespace browser
