#pragma once
// The run of one Android project: the user's module and variant choice,
// remembered per project folder, and the state of the current or last
// build. A workspace's runs page holds one for the first folder that reads
// as an Android project.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "android/gradle.h"
#include "android/project.h"
#include "base/json.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace android_run {

using android_project::AndroidModule;
using android_project::AndroidProject;
using android_project::BuildVariant;

// The saved choice of one project folder.
struct Chosen {
    std::string module;
    std::map<std::string, std::string> variants;
    friend bool operator==(const Chosen&, const Chosen&) = default;
};

// "android.run:" and the folder as it is shown.
std::string choice_key(const std::filesystem::path& project_folder);
// The object form, or the older [module, variants] array; anything else,
// a key given twice or text after the value reads as no choice.
std::optional<Chosen> parse_chosen(std::string_view text);
base::Json chosen_json(const Chosen& chosen);
// A saved variant the scripts no longer yield is added back by its name, so
// it stays selectable.
void merge_saved_variants(std::vector<AndroidModule>& modules, const Chosen& chosen);
// The wished-for variant when the module has it, else the first debug one,
// else the first, else the empty name.
std::string choose_variant(const AndroidModule& module, const std::string* wished);

namespace state {
struct BuildFailed {
    std::string message;
};
struct InstallRefused {
    std::string message;
    std::string application_id;
};
struct Crashed {
    std::string message;
    std::string crash_text;
};
struct Failed {
    std::string message;
};
struct Stopped {};
struct Building {};
struct Installing {};
struct Starting {};
struct Running {
    std::string application_id;
    // How long the build, the install and the start took.
    std::chrono::milliseconds duration;
    // When the app was started, which the run bar counts from while it runs.
    std::chrono::steady_clock::time_point since = {};
};
struct Built {
    std::filesystem::path apk;
    std::chrono::milliseconds duration;
};
struct Note {
    std::string text;
};
}  // namespace state

using RunState =
    std::variant<state::BuildFailed, state::InstallRefused, state::Crashed, state::Failed, state::Stopped,
                 state::Building, state::Installing, state::Starting, state::Running, state::Built, state::Note>;

// Building, installing or starting: the run takes no new work.
bool is_busy(const RunState& state);
// The message of a failure state.
std::optional<std::string_view> failure_message(const RunState& state);

// A run on a device passed its checks and builds now: the host follows the
// device's log from here, so that a crash of the app it starts is seen
// whichever tools are open, and seen as new rather than as the log's past.
struct RunBegan {};
// Asks the host to open a terminal that runs `command`, titled "Build log".
// The app is on the device and was started.
struct AppStarted {
    std::string application_id;
};
// A labelled text for the chat's composer: the end of a failed build's
// log, or a crash.
struct SendToChat {
    std::string label;
    std::string text;
};
// The last 150 lines of the log, bad bytes replaced; empty when unreadable.
std::string build_log_tail(const std::filesystem::path& path);
// An emulator listed as Pixel_7_API_34 reads Pixel 7 API 34.
std::string device_label(std::string_view name);
// Installs the newest APK of the variant; the installed app's id, or the
// failure state with its message.
std::variant<std::string, RunState> install_app(const std::filesystem::path& adb, const std::string& serial,
                                                const BuildVariant& variant, const std::filesystem::path& module_dir);
// Stops the app if it runs and starts its launcher activity.
base::Result<void> start_app(const std::filesystem::path& adb, const std::string& serial,
                             const std::string& application_id);

struct OpenTerminal {
    std::string command;
    // The terminal takes the keyboard when the user asked for the log; a
    // failed build that opens it leaves the keyboard where the user is.
    bool focus = true;
};

// What the app menu does to the app on the device, without building it.
enum class AppAction : std::uint8_t { ForceStop, ClearData, GrantPermissions, OpenLink, AppInfo, Uninstall };

struct AndroidRun {
    static runtime::Entity<AndroidRun> create(runtime::App& app, const AndroidProject& project,
                                              std::optional<store::StoreHandle> store);

    RunState state = state::Stopped{};
    std::filesystem::path project_folder;
    std::vector<AndroidModule> modules;
    // One name per module, same order.
    std::vector<std::string> chosen_variants;
    std::shared_ptr<BuildLog> log;
    std::shared_ptr<BuildProcessSlot> slot = std::make_shared<BuildProcessSlot>();
    std::optional<std::chrono::steady_clock::time_point> phase_start;
    runtime::Task<void> flow_task;
    std::size_t selected_module = 0;
    // The device of the last run, and the app it started.
    std::optional<std::string> device_serial;
    std::optional<std::string> application_id;
    std::optional<store::StoreHandle> store;
    // The wrapper's environment before the run's own variables; taken on the
    // build's background thread, since the login shell may still be read.
    std::function<platform::EnvironmentMap()> environment = wrapper_base_environment;

    ~AndroidRun();
    AndroidRun() = default;
    AndroidRun(AndroidRun&&) = default;
    AndroidRun& operator=(AndroidRun&&) = default;

    // No module when the index lies beyond the list.
    const AndroidModule* module() const;
    const BuildVariant* variant() const;
    Chosen chosen() const;

    void select_module(runtime::Context<AndroidRun>& cx, std::size_t index);
    void select_variant(runtime::Context<AndroidRun>& cx, const std::string& name);
    void save_choice(runtime::App& app) const;
    // Takes freshly detected modules, keeping the choice where it still
    // applies; the same modules change nothing.
    void refresh_modules(runtime::Context<AndroidRun>& cx, std::vector<AndroidModule> fresh);

    // Builds the chosen module and variant into an APK, no device needed.
    void build_apk(runtime::Context<AndroidRun>& cx);
    // On the device the device manager has chosen: builds the chosen module
    // and variant, installs the APK and starts the app afresh.
    void run(runtime::Context<AndroidRun>& cx);
    // A crash the device log saw: the running app's, or one of its
    // processes' ("app:sync"), makes the run crashed.
    void on_crash(const std::optional<std::string>& process, std::string_view summary, std::string crash_text,
                  runtime::Context<AndroidRun>& cx);
    void send_build_log(runtime::Context<AndroidRun>& cx);
    void send_crash(std::string crash_text, runtime::Context<AndroidRun>& cx);
    // Removes the other build of the app from the device, its data with it,
    // and runs again.
    void uninstall_and_run(std::string application_id, runtime::Context<AndroidRun>& cx);
    // Ends the build under way, killing the wrapper's group.
    void stop(runtime::Context<AndroidRun>& cx);
    void fail(runtime::Context<AndroidRun>& cx, RunState failure);
    // The user's ask: the log's terminal takes the keyboard.
    void show_build_log(runtime::Context<AndroidRun>& cx) const;
    // On the chosen device, to the app the last run started (else the one
    // the chosen variant's APK holds); the outcome becomes the state.
    void run_app_action(AppAction action, runtime::Context<AndroidRun>& cx);
    void open_link(std::string link, runtime::Context<AndroidRun>& cx);

private:
    void open_build_log(bool focus, runtime::Context<AndroidRun>& cx) const;
};

}  // namespace android_run
