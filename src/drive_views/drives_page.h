#pragma once

// Settings → Network drives: the saved drives with their change and remove
// buttons, the form that adds or changes one, the check that proves a
// drive works before it is saved, and the SSH set-up step a failed check
// calls for (trust a new server, forget a changed key, make, install or
// load a key), whose keyboard steps run in a terminal on the page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/input.h"
#include "gui/window.h"
#include "remote/drives.h"
#include "remote/keys.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "terminal/terminal.h"
#include "terminal_views/terminal_view.h"
#include "workspace/app/settings_opening.h"
#include "workspace/operations/network_drives.h"

namespace drive_views {

using workspace::DriveStatus;

// What the form holds, or the message that refuses it.
struct FormRead {
    std::optional<remote::NetworkDrive> drive;
    std::string message;
};
FormRead read_drive_form(std::string_view local, std::string_view host, std::string_view port, std::string_view remote);

// The folder on the server for a folder here, from its mount: an sshfs or
// NFS mount names it, a Samba share is asked of the server's testparm.
std::optional<std::string> server_folder_of(const remote::NetworkDrive& drive, const std::string& share_name);

struct PageTerminal {
    runtime::Entity<terminal::Terminal> terminal;
    runtime::Entity<terminal::TerminalView> view;
    runtime::Subscription events;
    // The key install step, whose success is remembered.
    bool install = false;
};

class NetworkDrivesView {
public:
    using Cx = runtime::Context<NetworkDrivesView>;
    static runtime::Entity<NetworkDrivesView> create(runtime::App& app, store::StoreHandle store,
                                                     std::optional<workspace::DriveForm> prefill = std::nullopt);

    std::vector<remote::NetworkDrive> drives;
    // The share name of the folder last chosen with the picker.
    std::string share_name;
    std::optional<std::string> editing;
    DriveStatus status;
    runtime::Task<void> task;
    // The list's write, apart from `task`: a check ends by saving from inside its own task.
    runtime::Task<void> saving;
    gui::TextInput local_input{{.placeholder = "The mounted folder here, e.g. /mnt/code"}};
    gui::TextInput host_input{{.placeholder = "Server: user@server, or a host from ~/.ssh/config"}};
    gui::TextInput port_input{{.placeholder = "Port (22)"}};
    gui::TextInput remote_input{{.placeholder = "The same folder on the server, e.g. /srv/code"}};
    std::optional<PageTerminal> terminal;
    bool key_installed = false;
    std::optional<store::StoreHandle> store;

    void check_drive(Cx& cx);
    void trust_server(Cx& cx);
    void forget_key(Cx& cx);
    void make_key(Cx& cx);
    void install_key(const std::string& key, Cx& cx);
    void add_key_to_agent(const std::filesystem::path& key, Cx& cx);
    void edit_drive(std::size_t index, Cx& cx);
    void remove_drive(std::size_t index, Cx& cx);
    void browse_drive(gui::Window& window, Cx& cx);
    // The picked folder, with the share it lies on when it lies on one.
    void apply_browsed_folder(const std::string& folder, const std::optional<remote::Share>& share);
    void run_in_terminal(const remote::TerminalCommand& command, bool install, Cx& cx);
    void on_terminal_exit(Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    void set_status(DriveStatus next, Cx& cx);
    void save_checked(remote::NetworkDrive drive, const std::optional<std::string>& git, Cx& cx);
    // Stores `next` and takes it, with `done` as the status, once stored.
    void save_list(std::vector<remote::NetworkDrive> next, DriveStatus done, bool ends_editing, Cx& cx);
};

// Fills the settings' Network drives page, the list the drive form opens
// with, and the route that opens the page on a drive.
void install_network_drives(runtime::App& app);

}  // namespace drive_views
