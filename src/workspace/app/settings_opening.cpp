/*
 * Collects what the app-wide dialogs need before they open, then hands it to whichever dialog has
 * been installed. The dialogs are reached through the global SettingsDialogs, which is looked up
 * at the moment of each call; open_settings, show_utilities and show_network_drives do nothing
 * when their entry is absent. install_settings_commands adds the workspace's own entry to that
 * same global, and the run_command closure made by gather_settings_opening calls it when a page
 * wants a command run. For the network drives, front_drive_context reads the current project and
 * prefill_drive_form turns the result into the inputs of the form.
 */
#include "workspace/app/settings_opening.h"

#include "gui/overlay.h"
#include "platform/paths.h"
#include "remote/drives.h"
#include "theme/fonts.h"
#include "theme/themes.h"
#include "workspace/app/companion_screens.h"
#include "workspace/app_state.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

namespace fs = std::filesystem;

void say_not_available(gui::Window& window, std::string id, std::string text) {
    gui::Notification notice;
    notice.id = std::move(id);
    notice.text = std::move(text);
    window.notify(std::move(notice));
}

// Null until something has set the global, so callers test the pointer first and then the entry
// they need.
const SettingsDialogs* dialogs(const runtime::App& app) { return app.try_global<SettingsDialogs>(); }

// Whether `folder` is the drive's folder or lies inside it, compared by path components.
bool drive_holds(const SavedDrive& drive, std::string_view folder) {
    return platform::lexically_holds(drive.local, std::string(folder));
}

}  // namespace

// The reload comes before the list is read, so theme files changed since the last opening are
// included. The mark goes into the label alone: a user theme "Dusk" becomes the value "Dusk" with
// the label "Dusk (yours)", and pick_theme_row gets the plain name back.
std::vector<Choice> theme_choices(runtime::App& app) {
    theme::Themes::reload(app);
    std::vector<Choice> choices{{"system", "Match system"}};
    for (const auto& [entry, user] : theme::Themes::all(app))
        choices.push_back({entry->name, user ? entry->name + " (yours)" : entry->name});
    return choices;
}

std::vector<Choice> shell_choices(const env::ShellCommand& default_shell,
                                  const std::vector<env::ShellChoice>& detected) {
    std::string label;
    bool found = false;
    for (const auto& shell : detected) {
        // The paths are compared as normalised text without asking the disk: "/usr/bin/../bin/zsh"
        // equals "/usr/bin/zsh", but a symbolic link to it does not.
        if (shell.program.lexically_normal() == default_shell.program.lexically_normal()) {
            label = shell.label;
            found = true;
            break;
        }
    }
    // A default shell that was not detected is named after its program, so "/opt/tools/fish" gives
    // "System default (fish)".
    if (!found) label = default_shell.program.stem().string();
    std::vector<Choice> choices{{"", "System default (" + label + ")"}};
    // The label doubles as the value, so what a pick hands back is the shell's label and not its
    // path.
    for (const auto& shell : detected) choices.push_back({shell.label, shell.label});
    return choices;
}

SettingsOpening gather_settings_opening(SettingsStart start, std::optional<FrontWorkspaceContext> front,
                                        runtime::App& app) {
    SettingsOpening opening;
    opening.front = std::move(front);
    for (auto& family : theme::installed_font_families(app)) opening.fonts.push_back({family, family});
    opening.themes = theme_choices(app);
    opening.shells = shell_choices(env::default_shell(), env::shell_choices());
    for (auto& screen : companion::screen_choices(companion::connected_displays()))
        opening.screens.push_back({std::move(screen.key), std::move(screen.label)});
    // The closure captures nothing and looks the dialogs up when it runs, so an entry installed
    // after the settings opened is still found.
    opening.run_command = [](std::string title, std::string command, gui::Window& window, runtime::App& app) {
        const SettingsDialogs* installed = dialogs(app);
        // The tests run left to right: the strings are moved only once the entry is known to
        // exist, and the notice covers both a missing entry and one that answered false.
        if (!installed || !installed->run_in_front_terminal ||
            !installed->run_in_front_terminal(std::move(title), std::move(command), window, app))
            say_not_available(window, "settings-command", "Open a workspace first: the command runs in its terminal.");
    };
    opening.start = start;
    return opening;
}

void install_settings_commands(runtime::App& app) {
    SettingsDialogs installed;
    // set_global replaces the whole value, so the entries already installed by others are copied
    // first; without this copy they would be lost.
    if (const SettingsDialogs* before = dialogs(app)) installed = *before;
    installed.run_in_front_terminal = [](std::string title, std::string command, gui::Window& window,
                                         runtime::App& app) {
        // Stays false when the update never runs or returns early, and that is the answer the
        // caller turns into a notice.
        bool ran = false;
        (void)update_in_window(app, window.id(),
                               [&](Workspace& root, gui::Window& shown, runtime::Context<Workspace>& cx) {
                                   // A current workspace is not enough: its screen must also have
                                   // been opened in this window.
                                   if (!root.current || !root.screens.contains(*root.current)) return;
                                   // Another view (the Bridge, GitHub) may be in front of the
                                   // workspace: the terminal must be seen.
                                   if (root.front.kind != FrontView::Kind::Workspace)
                                       show_front_view(root, FrontView::workspace(), shown, cx);
                                   runtime::Entity<WorkspaceScreen> screen = root.front_screen();
                                   // The returns up to here come before the dialog is closed, so a
                                   // refused command leaves the dialog open.
                                   if (!screen) return;
                                   // The terminal that runs it is behind the dialog.
                                   shown.close_top_dialog();
                                   screen.update(cx.app(), [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) {
                                       s.run_in_terminal(std::move(title), std::move(command), shown, scx);
                                   });
                                   ran = true;
                               });
        return ran;
    };
    app.set_global(std::move(installed));
}

std::optional<FrontWorkspaceContext> front_workspace_context(const Workspace&) { return std::nullopt; }

std::optional<DriveContext> front_drive_context(const Workspace& workspace) {
    if (!workspace.current) return std::nullopt;
    const store::Project* project = workspace.find_workspace(*workspace.current);
    if (!project) return std::nullopt;
    const std::vector<fs::path> folders = project->user_folders();
    if (folders.empty()) return std::nullopt;
    DriveContext context{.folder = folders.front().string(), .server = {}, .note = {}};
    // A mapped drive is tried first and the mount's share only when there is none. If neither
    // knows the folder, the server stays blank and the user fills it in.
    if (auto match = remote::map_local_path(folders.front())) {
        context.server = match->drive.host;
    } else if (auto share = remote::share_of(folders.front())) {
        // Reading the mount table is quick: it is a file of the kernel's.
        context.server = share->server;
    }
    return context;
}

DriveForm prefill_drive_form(const std::vector<SavedDrive>& drives, const std::optional<DriveContext>& context) {
    DriveForm form;
    // Without a context the form opens blank, for a new drive.
    if (!context) return form;
    form.note = context->note;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (drives[i].local == context->folder || drive_holds(drives[i], context->folder)) {
            const SavedDrive& drive = drives[i];
            // The index refers to the list passed in, so it is only meaningful against that same
            // list in the same order. The inputs are filled by position: local folder, server,
            // port, folder on the server. Port 445 becomes the text "445", and a drive without a
            // port leaves that input blank.
            form.editing = i;
            form.inputs = {drive.local, drive.server, drive.port ? std::to_string(*drive.port) : std::string(),
                           drive.server_folder};
            return form;
        }
    }
    form.inputs = {context->folder, context->server, "", ""};
    return form;
}

void open_settings(SettingsStart start, std::optional<FrontWorkspaceContext> front, gui::Window& window,
                   runtime::App& app) {
    const SettingsDialogs* installed = dialogs(app);
    // The start installs the dialog; the wiring test asks it.
    if (!installed || !installed->open_settings) return;
    // Gathering reads the themes again and lists fonts, shells and displays, so it is done only
    // after the dialog is known to exist.
    installed->open_settings(gather_settings_opening(start, std::move(front), app), window, app);
}

void show_utilities(gui::Window& window, runtime::App& app) {
    const SettingsDialogs* installed = dialogs(app);
    if (!installed || !installed->open_utilities) return;
    installed->open_utilities(window, app);
}

void show_network_drives(const std::optional<DriveContext>& context, gui::Window& window, runtime::App& app) {
    const SettingsDialogs* installed = dialogs(app);
    if (!installed || !installed->open_network_drives) return;
    // The list of saved drives is an entry of its own and may be missing while the dialog is
    // present; the form is then prefilled for a new drive.
    std::vector<SavedDrive> drives = installed->saved_drives ? installed->saved_drives(app) : std::vector<SavedDrive>{};
    installed->open_network_drives(prefill_drive_form(drives, context), window, app);
}

}  // namespace workspace
