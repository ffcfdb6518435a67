#pragma once
// The runs tool of a workspace: the run of the first folder that reads as an
// Android project, drawn as its run bar, with the run's requests passed on
// to the screen.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "android/run.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/handle.h"
#include "workspace/screen/screen_seams.h"
#include "workspace/screen/tool_pages.h"

namespace android_views {

// The run bar's status text and whether it shows the failure colour.
struct RunStatus {
    std::string text;
    enum class Tone { Muted, Success, Danger } tone = Tone::Muted;
};
RunStatus run_status(const android_run::AndroidRun& run, std::chrono::steady_clock::time_point now);

struct RunBar {
    // Absent until a folder was found to hold an Android project.
    std::optional<runtime::Entity<android_run::AndroidRun>> run;
    bool looking = true;
    runtime::Task<void> detection;
    runtime::Task<void> tick;
    runtime::Subscription run_observation;
    runtime::Subscription terminals;
    runtime::Subscription devices;
    runtime::Subscription chats;
    runtime::Subscription started;
    runtime::Subscription began;
    // Where the run's requests go, kept for a run made by a later detection.
    std::optional<store::StoreHandle> store;
    std::function<void(const android_run::OpenTerminal&, runtime::App&)> open_terminal;
    std::function<void(const android_run::SendToChat&, runtime::App&)> send_to_chat;
    std::function<void(const std::string& application_id, runtime::App&)> app_started;
    std::function<void(runtime::App&)> run_began;

    // A detection's answer: a run is made for a new project, given the
    // modules of a project found again, and dropped when none is found
    // while it is idle.
    void project_found(std::optional<android_project::AndroidProject> project, runtime::Context<RunBar>& cx);

    gui::Element render(gui::Window& window, runtime::Context<RunBar>& cx);
};

// The workspace's device log follows the device from the moment a run
// begins, with the Logcat tool open or not, and learns each app a run
// starts, so that its own-app filter and crash notice follow it and a crash
// reaches the run. The log's views sit beside these; the program connects
// the two. What it answers is kept by the page, so that the log it told
// lives on.
struct StartedAppWatch {
    std::function<std::shared_ptr<void>(const workspace::PageContext&, gui::Window&, runtime::App&)> began;
    std::function<std::shared_ptr<void>(const workspace::PageContext&, gui::Window&, const std::string& application_id,
                                        runtime::App&)>
        started;
};
QM_HOOK(android_views, StartedAppWatch);

// Looks through `folders` in order on a background task and holds the run
// of the first Android project; `open_terminal` hears the run's "Build log"
// requests and `send_to_chat` its texts for the chat.
runtime::Entity<RunBar> make_run_bar(
    runtime::App& app, std::vector<std::filesystem::path> folders, std::optional<store::StoreHandle> store,
    std::function<void(const android_run::OpenTerminal&, runtime::App&)> open_terminal,
    std::function<void(const android_run::SendToChat&, runtime::App&)> send_to_chat = {},
    std::function<void(const std::string& application_id, runtime::App&)> app_started = {},
    std::function<void(runtime::App&)> run_began = {});

// The status bar's network drive and listening ports items.
void install_runs_status_items(runtime::App& app);

// The first of the folders that holds an Android project; blocking.
std::optional<android_project::AndroidProject> find_android_project(const std::vector<std::filesystem::path>& folders);

// The maker the program installs for the runs tool.
// The run bar of a page that `make_runs_page` made; none for another page.
std::optional<runtime::Entity<RunBar>> run_bar_of(const workspace::ToolPage& page);
std::shared_ptr<workspace::ToolPage> make_runs_page(const workspace::PageContext& context, gui::Window& window,
                                                    runtime::App& app);

}  // namespace android_views
