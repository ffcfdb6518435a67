#pragma once

// The application state: the store handle every part of the program's state
// goes through, and the operations that keep the appearance choices, the
// app-wide settings and the windows in step. A global of the application,
// installed at start before any window reads the theme choice.

#include <functional>
#include <string>
#include <vector>

#include "gui/overlay.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "theme/preferences.h"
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

    static void init(runtime::App& app, store::StoreHandle store, AppWindows windows);
    // Ends the program with a message naming the type when it was never installed.
    static const AppState& global(const runtime::App& app) { return app.global<AppState>(); }

    const store::StoreHandle& store() const { return m_store; }
    std::vector<gui::Window*> open_windows() const;
    gui::Window* main_window() const;

    // At start: the saved preferences (older default sizes upgraded and
    // written back), a stored light or dark choice turned into the theme it
    // stands for, and the user's themes folder read.
    static void load_saved_state(runtime::App& app);

    // Changes a copy of the preferences, saves it whole, and makes it the
    // program's whether or not the saving worked.
    static void change_preferences(runtime::App& app, const std::function<void(theme::Preferences&)>& change);
    static void set_chat_width(runtime::App& app, theme::ChatWidth width);
    // The three text sizes together, half a point a step, each within its limits.
    static void zoom_in(runtime::App& app);
    static void zoom_out(runtime::App& app);
    static void reset_zoom(runtime::App& app);

    // Saves the choice, ends any preview and applies what was stored: a
    // choice that could not be saved is not applied.
    static void set_appearance(runtime::App& app, const Appearance& appearance);
    static void reapply_appearance(runtime::App& app);

    // In the main window; dropped when none is open.
    static void show_notification(runtime::App& app, gui::Notification notification);

    static void set_device_mirroring(runtime::App& app, const std::string& device, bool on);
    static void set_shell(runtime::App& app, std::string_view shell);

private:
    static void use_preferences(runtime::App& app, theme::Preferences preferences);

    store::StoreHandle m_store;
    AppWindows m_windows;
};

// The chat-width actions of a chat's menu and the settings; their handlers
// call AppState::set_chat_width.
struct ChatWidthNormal {
    static constexpr std::string_view action_name = "workspace::ChatWidthNormal";
    static constexpr std::string_view action_description = "Keep a chat's messages to the reading column.";
};
struct ChatWidthWide {
    static constexpr std::string_view action_name = "workspace::ChatWidthWide";
    static constexpr std::string_view action_description = "Let a chat's messages take a wider column.";
};
struct ChatWidthFull {
    static constexpr std::string_view action_name = "workspace::ChatWidthFull";
    static constexpr std::string_view action_description = "Let a chat's messages take the whole pane.";
};

}  // namespace workspace
