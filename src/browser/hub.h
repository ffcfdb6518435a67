#pragma once

// The built-in browsers of the program, one per workspace, made on first
// ask and ended together at quit.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "browser/browser.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace browser {

struct BrowserHub {
    store::StoreHandle store;
    std::shared_ptr<const BrowserLaunching> launching;
    std::map<std::int64_t, runtime::Entity<Browser>> browsers;
    // Workspaces whose browser the application has shown, and those it is
    // being asked to show.
    std::set<std::int64_t> revealed;
    std::set<std::int64_t> revealing;
    // The application's way of showing a workspace's browser; true when done.
    std::function<bool(std::int64_t, runtime::App&)> reveal_hook;
    runtime::Subscription quit;

    // Sets the hub up, with the quit that closes every browser.
    static void install(runtime::App& app, store::StoreHandle store, BrowserLaunching launching);
    // The workspace's browser, made (not started) when it has none.
    static runtime::Entity<Browser> browser_for(runtime::App& app, std::int64_t project_id);
    // The workspace's browser if it has one already.
    static std::optional<runtime::Entity<Browser>> find(const runtime::App& app, std::int64_t project_id);
    // Takes the workspace's browser out of the hub and stops it.
    static void close_browser(runtime::App& app, std::int64_t project_id);
    // Stops every running browser, whose data is about to go: a running one
    // would keep its cookies in memory and write them back. The processes
    // are handed back for the caller to wait out their end, in the background,
    // before the data is removed.
    static std::vector<std::shared_ptr<BrowserProcess>> stop_all(runtime::App& app);
    // Asks the application, once until it succeeds, to show the browser.
    static void reveal_browser(runtime::App& app, std::int64_t project_id);
    static void set_reveal_hook(runtime::App& app, std::function<bool(std::int64_t, runtime::App&)> hook);
};

// Where the program keeps its browsers' profiles: <data>/browser-profiles.
std::filesystem::path profiles_root();
// Where the built-in browsers keep the user's downloads, a folder per
// workspace, beside the profiles.
std::filesystem::path downloads_root();

}  // namespace browser
