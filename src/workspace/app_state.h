#pragma once

// The application state: the store handle every part of the program's state
// goes through, and the operations that keep the appearance choices, the
// app-wide settings and the windows in step. A global of the application,
// installed at start before any window reads the theme choice.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "gui/keys/action.h"
#include "gui/overlay.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "theme/preferences.h"
#include "theme/theme_file.h"
#include "workspace/records.h"

namespace workspace {

// How the application state reaches the program's windows; the program
// gives its own, tests give theirs.
struct AppWindows {
    // The framework windows open now.
    std::function<std::vector<gui::Window*>()> open;
    // The main window, when one is open.
    std::function<gui::Window*()> main;
};

class AppState {
public:
    AppState(store::StoreHandle store, AppWindows windows) : m_store(std::move(store)), m_windows(std::move(windows)) {}

    // Installs the global without reading anything; load_at_start does both.
    static void init(runtime::App& app, store::StoreHandle store, AppWindows windows);
    // The start-up read, once, before any window: the switched-off features,
    // the saved preferences (older default sizes upgraded and written back),
    // a stored light or dark choice turned into the theme it stands for, the
    // shell choice, the global itself, and the user's themes folder read.
    static void load_at_start(runtime::App& app, store::StoreHandle store, AppWindows windows);
    // Ends the program with a message naming the type when it was never installed.
    static const AppState& global(const runtime::App& app) { return app.global<AppState>(); }

    const store::StoreHandle& store() const { return m_store; }
    // The program's windows and the added ones that are still open.
    std::vector<gui::Window*> open_windows() const;
    // A window that is none of the program's frames (the quick chat's) still
    // takes what is pushed to every window, until it is removed or gone.
    static void add_window(runtime::App& app, std::weak_ptr<gui::Window*> window);
    static void remove_window(runtime::App& app, const std::weak_ptr<gui::Window*>& window);
    gui::Window* main_window() const;

    static void set_chat_width(runtime::App& app, theme::ChatWidth width);
    // The three text sizes together, half a point a step, each within its limits.
    static void zoom_in(runtime::App& app);
    static void zoom_out(runtime::App& app);
    static void reset_zoom(runtime::App& app);

    // Saves the choice on the writer lane, then ends any preview and applies
    // what was stored: a choice that could not be saved is not applied, and
    // the refusal is logged and given back for the door that has somewhere
    // to tell it.
    // `answer_within`: a caller that waits no longer (a control method) is
    // refused then if the write has not started, and it never runs.
    static runtime::Task<base::Result<void>> choose_theme(runtime::App& app, Appearance appearance,
                                                          std::optional<std::chrono::milliseconds> answer_within = {});
    // The stored choice (or the preview over it) on every open window, or
    // once for no window when none is open.
    static void reapply_appearance(runtime::App& app);
    // The light or dark switch: keeps a named theme that already has the
    // mode; otherwise pins the theme in use or saves its twin of the mode.
    static void use_mode_appearance(runtime::App& app, theme::Mode mode);

    // ----- Writes of the UI thread, each a job on the store's writer lane so
    // that a locked database holds no window; `saved` gets the store's
    // answer on the UI thread, after what the store took is applied.
    using StoreWrite = std::function<base::Result<void>(const store::StoreHandle&)>;
    using Saved = std::function<void(const base::Result<void>&, runtime::App&)>;
    static void write_later(runtime::App& app, StoreWrite write, Saved saved);
    // Changes a copy of the preferences, saves it whole on the lane, and
    // makes it the program's once it is stored: a refused change is not
    // applied, so what shows is what the next start reads. A change asked
    // while another is on its way builds on that one, so that two quick
    // changes keep both.
    static void change_preferences_later(runtime::App& app, const std::function<void(theme::Preferences&)>& change,
                                         Saved saved);
    // choose_theme for a caller that is no task; `saved` hears the answer.
    static void save_theme_choice_later(runtime::App& app, Appearance appearance, Saved saved);
    // Terminals started from now on use it once it is stored; blank is the
    // default shell. A refused choice leaves the stored one in use.
    static void save_shell_choice_later(runtime::App& app, std::string shell, Saved saved);
    // Switched off, a feature's name goes to the end of the saved list; the
    // list is used once it is stored, so the switch shows what the next
    // start reads.
    static void set_feature_enabled_later(runtime::App& app, std::uint8_t feature, bool enabled, Saved saved);

    // Read and written on the lane, after every write asked before it.
    static void set_device_mirroring(runtime::App& app, const std::string& device, bool on, Saved saved = {});
    // Opening a tool that is switched off (a link meant for the built-in
    // browser, a terminal asked for) turns it on for the run whether or not
    // that could be saved: the user asked for the tool, not for the setting.
    static void turn_feature_on(runtime::App& app, std::uint8_t feature);

private:
    // Keys, menus and drags have no row to tell a refusal in: what they change
    // is used for the run at once, and the store takes it on the lane, again
    // while the database is locked; the log says why the next start will not
    // have it.
    static void change_preferences_for_the_run(runtime::App& app,
                                               const std::function<void(theme::Preferences&)>& change);
    static void use_preferences(runtime::App& app, theme::Preferences preferences);

    store::StoreHandle m_store;
    AppWindows m_windows;
    std::vector<std::weak_ptr<gui::Window*>> m_added;
};

// The tool features of a workspace's result pane that the user can switch
// off, by index, with the names the saved list holds.
inline constexpr std::array<std::string_view, 9> feature_names = {"files",   "changes", "pulls", "terminal", "browser",
                                                                  "devices", "runs",    "tests", "logcat"};

// The names of the switched-off features, a global of the application that
// the views showing tools read when they draw.
struct DisabledFeatures {
    std::vector<std::string> names;
    bool contains(std::string_view name) const { return std::find(names.begin(), names.end(), name) != names.end(); }
};
void install_disabled_features(runtime::App& app, std::vector<std::string> names);
// Whether the feature is on; every feature is while no list is installed.
bool feature_enabled(const runtime::App& app, std::string_view name);

// The chat-width actions of a chat's menu and the settings; their handlers
// call AppState::set_chat_width.
QM_ACTION(workspace, ChatWidthNormal, "Keep a chat's messages to the reading column.");
QM_ACTION(workspace, ChatWidthWide, "Let a chat's messages take a wider column.");
QM_ACTION(workspace, ChatWidthFull, "Let a chat's messages take the whole pane.");

}  // namespace workspace
