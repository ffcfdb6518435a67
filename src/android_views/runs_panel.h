#pragma once

// The runs tool of a workspace: the Android run bar when a folder is an
// Android project, the run configurations (added ones, then found ones)
// with a form to add one, and the ports that servers listen on with their
// open, copy and stop actions. The panel starts no program itself: a run
// goes to the workspace's terminal, an address to its browser.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "android_views/runs_page.h"
#include "gui/input.h"
#include "remote/drives.h"
#include "runs/configs.h"
#include "runs/panel_model.h"
#include "runs/ports.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace android_views {

struct RunsPanel {
    std::optional<store::StoreHandle> store;
    std::int64_t project_id = 0;
    std::vector<runs::RunsFolder> folders;
    std::vector<runs::RunConfig> added;
    std::vector<runs::RunConfig> detected;
    gui::TextInput name_input{{.placeholder = "Name, e.g. Dev server"}};
    gui::TextInput command_input{{.placeholder = "Command, e.g. npm run dev -- --port 3000"}};
    bool adding = false;
    std::vector<runs::ListeningPort> ports;
    bool show_other_ports = false;
    std::optional<remote::NetworkDrive> server;
    runtime::Task<void> ports_task;
    bool visible = false;
    std::optional<std::string> message;
    // Why the form's configuration was refused, shown in the form until it
    // is saved or cancelled.
    std::optional<std::string> form_error;
    // Why the last detection is missing a part, in the drive's words: a
    // drive on or inside the folders did not answer. None once one read
    // everything.
    std::optional<std::string> detect_error;
    // How many detections started; the first leaves the Android project to the bar.
    std::size_t detections = 0;
    // The Android run bar, shown once it holds a run.
    std::optional<runtime::Entity<RunBar>> android_bar;
    runtime::Subscription android_observation;
    runtime::Subscription revision_subscription;
    // Where a run and an address go: the workspace screen.
    std::function<void(const workspace::RunsEvent&, runtime::App&)> emit;
    // How the ports here are listed; the tests count the listings.
    std::function<std::vector<runs::ListeningPort>(std::chrono::milliseconds max_age)> local_ports =
        runs::list_local_ports_cached;

    using Cx = runtime::Context<RunsPanel>;
    static runtime::Entity<RunsPanel> create(runtime::App& app, std::optional<store::StoreHandle> store,
                                             std::int64_t project_id, std::vector<runs::RunsFolder> folders,
                                             std::optional<runtime::Entity<RunBar>> android_bar,
                                             std::function<void(const workspace::RunsEvent&, runtime::App&)> emit);

    void set_visible(bool on, Cx& cx);
    void detect(Cx& cx);
    void reload_added(Cx& cx);
    void toggle_form(gui::Window& window, Cx& cx);
    void cancel_form(Cx& cx);
    void save_form(Cx& cx);
    void remove_added(const std::string& name, Cx& cx);
    void run_config(const runs::RunConfig& config, Cx& cx);
    void open_port(const runs::ListeningPort& port, bool copy, Cx& cx);
    void stop_port(const runs::ListeningPort& port, Cx& cx);
    void toggle_other_ports(Cx& cx);
    bool has_android_run(const runtime::App& app) const;

    gui::Element render(gui::Window& window, Cx& cx);

private:
    // Changes the added list on the store's writer lane and shows it once
    // saved; `then` hears the answer on the UI thread (a refusal leaves the
    // stored list shown).
    void change_added(std::function<void(std::vector<runs::RunConfig>&)> change,
                      std::function<void(RunsPanel&, const base::Result<void>&, Cx&)> then, Cx& cx);
};

}  // namespace android_views
