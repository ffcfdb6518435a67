#pragma once

// Opening the app-wide dialogs in the window that has the focus: the
// settings at one of their pages, with every list of choices their pages
// offer gathered first; the developer utilities; the network drives,
// prefilled from the workspace in front. The dialogs themselves are their
// own subsystems' and reach this one through SettingsDialogs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/shells.h"
#include "gui/view.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

class Workspace;

// The page the settings open at.
enum class SettingsStart : std::uint8_t { First = 0, ChromeExtension = 1, GitHub = 2, Storage = 3, NetworkDrives = 4 };

struct Choice {
    std::string value;
    std::string label;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// What the workspace in front tells the page of tool servers and skills.
struct FrontWorkspaceContext {
    std::string text;
    std::uint8_t value = 0;
    friend bool operator==(const FrontWorkspaceContext&, const FrontWorkspaceContext&) = default;
};

struct SettingsOpening {
    std::vector<Choice> fonts;
    std::vector<Choice> themes;
    std::vector<Choice> shells;
    // One per screen of the machine, for the companion character.
    std::vector<Choice> screens;
    std::optional<FrontWorkspaceContext> front;
    // Runs a command from a page in a terminal of the workspace in front,
    // in a tab of that title.
    std::function<void(std::string title, std::string command, gui::Window&, runtime::App&)> run_command;
    SettingsStart start = SettingsStart::First;
};

// A drive as the network-drive form shows it.
struct SavedDrive {
    std::string local;
    std::string server;
    std::optional<std::uint16_t> port;
    std::string server_folder;
};
// What the workspace in front suggests for a drive.
struct DriveContext {
    std::string folder;
    std::string server;
    std::string note;
};
// The form as it opens: the drive being edited (none for a new one), the
// four inputs (local folder, server, port, folder on the server) and the note.
struct DriveForm {
    std::optional<std::size_t> editing;
    std::array<std::string, 4> inputs;
    std::string note;
    friend bool operator==(const DriveForm&, const DriveForm&) = default;
};

// The dialogs of later subsystems; each entry is absent until its
// subsystem installs it, and the action then says so in the window.
struct SettingsDialogs {
    std::function<void(SettingsOpening, gui::Window&, runtime::App&)> open_settings;
    std::function<void(gui::Window&, runtime::App&)> open_utilities;
    std::function<std::vector<SavedDrive>(runtime::App&)> saved_drives;
    std::function<void(DriveForm, gui::Window&, runtime::App&)> open_network_drives;
    // Runs a command in a new terminal tab of that title on the current
    // workspace's screen, bringing the screen to the front and closing the
    // dialog; false when the window has no workspace screen open.
    std::function<bool(std::string title, std::string command, gui::Window&, runtime::App&)> run_in_front_terminal;
    // The views of settings pages whose subsystems come later, each made
    // the first time its page shows; absent, the page says it is not
    // available yet.
    std::function<gui::AnyView(gui::Window&, runtime::App&)> chrome_extension_view;
    std::function<gui::AnyView(gui::Window&, runtime::App&)> network_drives_view;
    std::function<gui::AnyView(gui::Window&, runtime::App&)> storage_view;
};
QM_HOOK(workspace, SettingsDialogs);

// "Match system", then every theme, built-in first, the user's marked
// " (yours)"; the user's theme files are read again first.
std::vector<Choice> theme_choices(runtime::App& app);
// "System default (<name>)" with the empty value, then each detected shell.
std::vector<Choice> shell_choices(const env::ShellCommand& default_shell,
                                  const std::vector<env::ShellChoice>& detected);
SettingsOpening gather_settings_opening(SettingsStart start, std::optional<FrontWorkspaceContext> front,
                                        runtime::App& app);

// Nothing while no workspace screen is in front (the screen of a later
// issue carries them).
std::optional<FrontWorkspaceContext> front_workspace_context(const Workspace& workspace);
std::optional<DriveContext> front_drive_context(const Workspace& workspace);

// The saved drive whose local folder is the context's, else the first that
// holds it; else a new drive with the context's folder and server.
DriveForm prefill_drive_form(const std::vector<SavedDrive>& drives, const std::optional<DriveContext>& context);

// The workspace's own answer to `SettingsDialogs::run_in_front_terminal`,
// installed at start.
void install_settings_commands(runtime::App& app);

void open_settings(SettingsStart start, std::optional<FrontWorkspaceContext> front, gui::Window& window,
                   runtime::App& app);
void show_utilities(gui::Window& window, runtime::App& app);
void show_network_drives(const std::optional<DriveContext>& context, gui::Window& window, runtime::App& app);

}  // namespace workspace
