/*
 * Runs the settings page that ties a mounted folder to a server reached over SSH. The form goes
 * through read_drive_form into check_drive, which does the slow work in the background and either
 * saves the drive or leaves a status that names the next step. The buttons for those steps trust a
 * server, forget a key or run a command in a terminal, and when that succeeds or the terminal
 * exits, the check starts again. The status field thus carries both what is drawn and the data the
 * next step needs. Changes to the saved list go through save_list, and install_network_drives
 * hooks the page into the settings.
 */
#include "drive_views/drives_page.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/prompt_start.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "remote/drive_looks.h"
#include "workspace/app_state.h"

namespace drive_views {

namespace fs = std::filesystem;
using Kind = DriveStatus::Kind;
using Cx = NetworkDrivesView::Cx;

namespace {

// Turns a function on the page into a click handler. The handler holds the page weakly, so a
// button does not keep it alive, and the result of the update is dropped because a click has
// nobody to report it to.
template <class F>
gui::ClickHandler on_page(runtime::WeakEntity<NetworkDrivesView> weak, F fn) {
    return [weak, fn = std::move(fn)](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        (void)weak.update(app, [&](NetworkDrivesView& page, Cx& cx) { fn(page, window, cx); });
    };
}

// Takes one leading "+" and leading zeros, so "+22" and "00022" both give 22, while "0", "65536",
// "++22" and "22a" give none.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Five digits at most, counted after the plus is gone, keep the value at or below 99999, so
    // stoi cannot throw for range; the digit test rules out its other exception.
    if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(std::string(text));
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

gui::Element status_line(std::string text, QColor colour) {
    return gui::div().id("drive-status").text_size(gui::rem(0.75)).text_color(colour).child(std::move(text));
}

gui::Element step_box(std::string id, QColor border) {
    return gui::div()
        .id(std::move(id))
        .flex_col()
        .gap(gui::rem(0.5))
        .p(gui::rem(0.75))
        .border()
        .border_color(border)
        .rounded(gui::rem(0.375));
}

// The colour is taken by value, so the caller's own keeps its opacity.
QColor with_alpha(QColor colour, float alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

}  // namespace

// Returns either a drive or a message, not both. The port is judged first and ends the reading at
// once; the folder and host are judged after the drive is built, and a message from them takes the
// drive away again. An empty remote folder passes, since check_drive can ask the server for it.
FormRead read_drive_form(std::string_view local, std::string_view host, std::string_view port,
                         std::string_view remote) {
    FormRead read;
    std::optional<std::uint16_t> number;
    const std::string_view port_text = base::trim_unicode_space(port);
    // A blank port is not an error: the number stays unset and is stored that way, and edit_drive
    // shows it as an empty field again.
    if (!port_text.empty()) {
        number = parse_port(port_text);
        if (!number) {
            read.message = "The port must be a number between 1 and 65535.";
            return read;
        }
    }
    // Trailing slashes go, so "/srv/share//" becomes "/srv/share" and "//" becomes "/".
    std::string folder(base::trim_unicode_space(remote));
    // A lone "/" is the server's root, which is a folder like any other.
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    read.drive = remote::NetworkDrive{.local = std::string(base::trim_unicode_space(local)),
                                      .resolved = {},
                                      .host = std::string(base::trim_unicode_space(host)),
                                      .port = number,
                                      .remote = std::move(folder)};
    if (read.drive->local.empty())
        read.message = "Choose the folder on this computer.";
    else if (!remote::valid_host(read.drive->host))
        read.message = "Give the server as user@host, or a host from your SSH config.";
    if (!read.message.empty()) read.drive.reset();
    return read;
}

// Works out the folder on the server that matches the local one. If the mount already tells the
// server's path, that is used; otherwise the server is asked by share name, taken from the mount,
// then from share_name, then from the last component of the local path. What lies below the share
// is added at the end. It can wait on the server, so check_drive calls it in the background.
std::optional<std::string> server_folder_of(const remote::NetworkDrive& drive, const std::string& share_name) {
    auto share = remote::share_of(drive.local);
    std::optional<std::string> folder;
    std::string below;
    if (share && share->server_folder) {
        folder = share->share;
        below = share->below;
    } else {
        std::string name = share_name;
        if (share) {
            name = share->share;
            below = share->below;
        } else if (name.empty()) {
            name = base::lossy_utf8(fs::path(drive.local).lexically_normal().filename().native());
        }
        folder = remote::share_path_on_server(drive, name);
    }
    // Only an absolute path counts as an answer. Without one the caller leaves the remote folder
    // empty and lets drive.problem() judge the drive.
    if (!folder || !folder->starts_with('/')) return std::nullopt;
    if (below.empty()) return folder;
    // The test avoids a double slash: "/srv/data" with "team/a" gives "/srv/data/team/a", and "/"
    // gives "/team/a".
    return (folder->ends_with('/') ? *folder : *folder + "/") + below;
}

// Builds the page from the stored list and, when the settings were opened on a drive, from its
// form. The four inputs are in the order local folder, host, port, remote folder.
runtime::Entity<NetworkDrivesView> NetworkDrivesView::create(runtime::App& app, store::StoreHandle store,
                                                             std::optional<workspace::DriveForm> prefill) {
    return app.new_entity<NetworkDrivesView>([&] {
        NetworkDrivesView page;
        // The list is read before the handle is moved into the page on the next line.
        page.drives = workspace::read_network_drives(store);
        page.store = std::move(store);
        if (prefill) {
            page.local_input.model().set_text(prefill->inputs[0]);
            page.host_input.model().set_text(prefill->inputs[1]);
            page.port_input.model().set_text(prefill->inputs[2]);
            page.remote_input.model().set_text(prefill->inputs[3]);
            // The index refers to the list as it was when the form was made. One past the end of
            // the list just read is ignored, and the form then counts as a new drive.
            if (prefill->editing && *prefill->editing < page.drives.size())
                page.editing = page.drives[*prefill->editing].local;
        }
        return page;
    });
}

// Changes the status and asks for a redraw together, so the two cannot drift apart.
void NetworkDrivesView::set_status(DriveStatus next, Cx& cx) {
    status = std::move(next);
    cx.notify();
}

// The path every attempt takes: read the form, test the connection, then either stop at a status
// that asks something of the user or go on to find the remote folder, compare the two folders and
// save. It keeps no record of steps already done, so after each one it simply starts from the
// beginning.
void NetworkDrivesView::check_drive(Cx& cx) {
    FormRead read = read_drive_form(local_input.text(), host_input.text(), port_input.text(), remote_input.text());
    if (!read.drive) {
        set_status(DriveStatus::failed(read.message), cx);
        return;
    }
    set_status(DriveStatus::busy(fmt::format("Connecting to {}\u2026", read.drive->host)), cx);
    // The drive and the share name are copied in, so editing the form meanwhile does not change
    // what this run checks and saves. The lambda is mutable because the remote folder may be
    // filled in below.
    task = cx.spawn([drive = *read.drive, share_name = share_name](runtime::WeakEntity<NetworkDrivesView> self,
                                                                   runtime::App& app) mutable -> runtime::Task<void> {
        // The page may be closed during any co_await, so the code below reaches it only through
        // this helper and never through a captured this.
        auto update = [&](auto fn) { self.update_if_live(app, [&](NetworkDrivesView& p, Cx& pcx) { fn(p, pcx); }); };
        auto probe = app.background().spawn([drive] { return remote::test_connection(drive); });
        const remote::ConnectionState state = co_await std::move(probe);
        using State = remote::ConnectionState::Kind;
        // The states handled from here to the scan of host keys each end the run. Any other state
        // goes on to the folder checks.
        if (state.kind == State::Failed) {
            update([&](NetworkDrivesView& p, Cx& pcx) {
                p.set_status(DriveStatus::failed(fmt::format("Cannot reach {} over SSH: {}", drive.host, state.text)),
                             pcx);
            });
            co_return;
        }
        if (state.kind == State::KeyChanged) {
            update([&](NetworkDrivesView& p, Cx& pcx) {
                DriveStatus next;
                next.kind = Kind::KeyChanged;
                // The drive goes into the status so that forget_key acts on the server that was
                // tested, even if the form has been edited since.
                next.drive = drive;
                p.set_status(std::move(next), pcx);
            });
            co_return;
        }
        if (state.kind == State::KeyRefused) {
            // Whether a public key was found decides what key_needed_step offers: without one it
            // is making a key, with one it is installing it or adding it to the agent.
            auto find = app.background().spawn([] { return remote::find_public_key(); });
            std::optional<remote::PublicKey> key = co_await std::move(find);
            update([&](NetworkDrivesView& p, Cx& pcx) {
                DriveStatus next;
                next.kind = Kind::KeyNeeded;
                next.key = std::move(key);
                p.set_status(std::move(next), pcx);
            });
            co_return;
        }
        if (state.kind == State::NotTrusted) {
            auto scan = app.background().spawn([drive] {
                auto resolved = remote::resolve_host(drive);
                // The fingerprint step names the host as SSH resolves it, which may differ from an
                // alias the user typed. If resolving fails, the typed host is shown, and the scan
                // is tried all the same.
                std::string name = resolved ? resolved->hostname : drive.host;
                return std::make_pair(std::move(name), remote::scan_host_keys(drive));
            });
            auto [name, keys] = co_await std::move(scan);
            update([&](NetworkDrivesView& p, Cx& pcx) {
                if (!keys) {
                    p.set_status(DriveStatus::failed(keys.error().with_causes()), pcx);
                    return;
                }
                DriveStatus next = DriveStatus::with_text(Kind::NewHost, name);
                next.keys = std::move(*keys);
                p.set_status(std::move(next), pcx);
            });
            co_return;
        }
        // Asked only when the field was left empty, so a folder the user typed is not replaced.
        if (drive.remote.empty()) {
            update([&](NetworkDrivesView& p, Cx& pcx) {
                p.set_status(DriveStatus::busy("Asking the server where the share is\u2026"), pcx);
            });
            auto ask = app.background().spawn([drive, share_name] { return server_folder_of(drive, share_name); });
            std::optional<std::string> folder = co_await std::move(ask);
            if (folder) {
                drive.remote = *folder;
                update([&](NetworkDrivesView& p, Cx& pcx) {
                    // Written back into the form so that the user sees the answer and the next
                    // check reads it from there without asking again.
                    p.remote_input.model().set_text(*folder);
                    pcx.notify();
                });
            }
        }
        // Judged only now because the remote folder may have been filled in just above.
        if (auto problem = drive.problem()) {
            update([&](NetworkDrivesView& p, Cx& pcx) { p.set_status(DriveStatus::failed(*problem), pcx); });
            co_return;
        }
        update([&](NetworkDrivesView& p, Cx& pcx) {
            p.set_status(DriveStatus::busy("Checking it is the same folder\u2026"), pcx);
        });
        // The check reads and writes in the mounted folder: on its drive's lane.
        auto check = remote::look_at(app, drive.local, [drive] { return remote::check_drive(drive); });
        base::Result<remote::DriveCheck> checked = co_await std::move(check);
        update([&](NetworkDrivesView& p, Cx& pcx) {
            if (!checked) {
                p.set_status(DriveStatus::failed(checked.error().with_causes()), pcx);
                return;
            }
            remote::NetworkDrive saved = drive;
            // The real path matches too, also when the folder was typed through a link.
            saved.resolved = checked->folder == saved.local ? std::string() : checked->folder;
            p.save_checked(std::move(saved), checked->git_version, pcx);
        });
    });
}

// Puts the checked drive in place of the entries it supersedes. The work is done on a copy,
// because the page's own list must not change before the store has accepted the new one.
void NetworkDrivesView::save_checked(remote::NetworkDrive drive, const std::optional<std::string>& git, Cx& cx) {
    const auto same = [](const std::string& a, const std::string& b) {
        return remote::path_components(a) == remote::path_components(b);
    };
    std::vector<remote::NetworkDrive> next = drives;
    // Two entries can go at once. When "/mnt/a" is being edited and its folder is changed to
    // "/mnt/b", which is also listed, both old entries are dropped and one new one is added. The
    // new entry goes to the end, so an edited drive can change its place in the list.
    std::erase_if(next, [&](const remote::NetworkDrive& d) {
        return same(d.local, drive.local) || (editing && same(d.local, *editing));
    });
    next.push_back(drive);
    // A missing Git does not stop the saving; the note only warns of what will not work.
    const std::string note = git.value_or("no Git on the server: Git features will not work there");
    DriveStatus done =
        DriveStatus::with_text(Kind::Saved, fmt::format("Saved. Git, terminals and runs in {} now work on {} ({}).",
                                                        drive.local, drive.server_label(), note));
    save_list(std::move(next), std::move(done), true, cx);
}

// The one place where the page's list is replaced after it is built. The caller gives the status
// to show on success, and ends_editing tells a save from the form, which finishes the edit, from a
// removal, which leaves a half-edited form as it is.
void NetworkDrivesView::save_list(std::vector<remote::NetworkDrive> next, DriveStatus done, bool ends_editing, Cx& cx) {
    // Without a store the list lives only in this page, and the change takes effect at once.
    if (!store) {
        drives = std::move(next);
        if (ends_editing) editing.reset();
        set_status(std::move(done), cx);
        return;
    }
    // The list and the drive being edited stay as they were until the store
    // has the new list, so that a refusal loses nothing and saving again works.
    set_status(DriveStatus::busy("Saving\u2026"), cx);
    // Kept in saving, apart from task: when save_checked calls this, the coroutine held in task is
    // still running.
    saving =
        cx.spawn([next = std::move(next), done = std::move(done), ends_editing, store = *store](
                     runtime::WeakEntity<NetworkDrivesView> self, runtime::App& app) mutable -> runtime::Task<void> {
            auto job = workspace::write_network_drives(app, store, next);
            base::Result<void> written = co_await std::move(job);
            self.update_if_live(app, [&](NetworkDrivesView& p, Cx& pcx) {
                if (!written) {
                    p.set_status(DriveStatus::failed("Could not save: " + written.error().with_causes()), pcx);
                    return;
                }
                // The list is moved into the page only here, after the write that used it has
                // finished.
                p.drives = std::move(next);
                if (ends_editing) p.editing.reset();
                p.set_status(std::move(done), pcx);
            });
        });
}

// Works only from the status that showed the fingerprints, so the keys stored are the ones the
// user was looking at and not the result of a new scan.
void NetworkDrivesView::trust_server(Cx& cx) {
    if (status.kind != Kind::NewHost) return;
    // Copied before set_status, which replaces the status and the keys in it.
    std::vector<remote::HostKey> keys = status.keys;
    set_status(DriveStatus::busy("Trusting the server\u2026"), cx);
    task = cx.spawn([keys = std::move(keys)](runtime::WeakEntity<NetworkDrivesView> self,
                                             runtime::App& app) -> runtime::Task<void> {
        auto job = app.background().spawn([keys] { return remote::trust_host_keys(keys); });
        base::Result<void> trusted = co_await std::move(job);
        // Trusting the keys does not save the drive. On success the check starts over with the
        // form as it now stands, and this time the connection can get past the unknown host.
        self.update_if_live(app, [&](NetworkDrivesView& p, Cx& pcx) {
            if (!trusted)
                p.set_status(DriveStatus::failed(trusted.error().with_causes()), pcx);
            else
                p.check_drive(pcx);
        });
    });
}

// Removes the old host key, then tests again to see whether that was enough. It does nothing once
// in_user_files is set, since the first try has then already shown that the key is kept somewhere
// this cannot change.
void NetworkDrivesView::forget_key(Cx& cx) {
    if (status.kind != Kind::KeyChanged || !status.drive || status.in_user_files) return;
    // A copy, since the busy status set next would take the stored drive with it.
    remote::NetworkDrive drive = *status.drive;
    set_status(DriveStatus::busy("Forgetting the old key\u2026"), cx);
    task = cx.spawn([drive](runtime::WeakEntity<NetworkDrivesView> self, runtime::App& app) -> runtime::Task<void> {
        struct Forgotten {
            remote::ConnectionState state;
            std::string command;
        };
        auto job = app.background().spawn([drive]() -> base::Result<Forgotten> {
            // On failure this returns the error from the lambda, so the connection is not tested
            // with the old key still in place.
            QM_TRY(remote::forget_host_key(drive));
            remote::ConnectionState state = remote::test_connection(drive);
            // The command names the key as ssh knows the server, which asks ssh once.
            std::string command =
                state.kind == remote::ConnectionState::Kind::KeyChanged ? remote::forget_key_command(drive) : "";
            return Forgotten{std::move(state), std::move(command)};
        });
        base::Result<Forgotten> outcome = co_await std::move(job);
        self.update_if_live(app, [&](NetworkDrivesView& p, Cx& pcx) {
            if (!outcome) {
                p.set_status(DriveStatus::failed(outcome.error().with_causes()), pcx);
            } else if (outcome->state.kind == remote::ConnectionState::Kind::KeyChanged) {
                // Still changed after the forgetting: the other entry is in the user's own files.
                // The status then carries the command to remove it, which key_changed_step prints
                // instead of offering the button again.
                DriveStatus next;
                next.kind = Kind::KeyChanged;
                next.drive = drive;
                next.in_user_files = true;
                next.text = outcome->command;
                p.set_status(std::move(next), pcx);
            } else {
                // Any other state is left to a full check, which tests once more and shows the
                // fitting step, such as the fingerprints of the new key.
                p.check_drive(pcx);
            }
        });
    });
}

// Not marked as an install, so a finished keygen leaves key_installed alone. The check after the
// terminal exits finds the new key and, if the server refuses it, offers to install it.
void NetworkDrivesView::make_key(Cx& cx) {
    auto command = remote::keygen_command();
    if (!command) {
        set_status(DriveStatus::failed("Cannot find your home folder."), cx);
        return;
    }
    run_in_terminal(*command, false, cx);
}

// The form is read again, so the key goes to the server that is typed now, which may not be the
// one last checked.
void NetworkDrivesView::install_key(const std::string& key, Cx& cx) {
    FormRead read = read_drive_form(local_input.text(), host_input.text(), port_input.text(), remote_input.text());
    if (!read.drive) {
        set_status(DriveStatus::failed(read.message), cx);
        return;
    }
    // No command means that the key text could not be used, so nothing is run.
    auto command = remote::install_key_command(*read.drive, key);
    if (!command) {
        set_status(DriveStatus::failed("Your public key file does not look like one."), cx);
        return;
    }
    // The install mark is what lets on_terminal_exit set key_installed once the command succeeds.
    run_in_terminal(*command, true, cx);
}

void NetworkDrivesView::add_key_to_agent(const fs::path& key, Cx& cx) {
    run_in_terminal(remote::ssh_add_command(key), false, cx);
}

// Starts a command the user has to answer, such as a password prompt, in a terminal inside the
// page. The process is started first, so on failure no terminal is put on the page and a message
// is shown instead. On success the status stays as it is, and the step that asked for the command
// remains visible above its terminal.
void NetworkDrivesView::run_in_terminal(const remote::TerminalCommand& command, bool install, Cx& cx) {
    terminal::SpawnRequest request{.program = command.program,
                                   .arguments = command.arguments,
                                   .cwd = platform::home_dir().value_or(fs::path("/")),
                                   .extra_env = {}};
    // The command gets the environment that ssh_base gives.
    auto started = terminal::Terminal::spawn(std::move(request), remote::ssh_base().environment);
    if (!started) {
        set_status(
            DriveStatus::failed(fmt::format("Could not start {}: {}", command.program, started.error().with_causes())),
            cx);
        return;
    }
    runtime::App& app = cx.app();
    auto term = app.new_entity<terminal::Terminal>(
        [&](runtime::Context<terminal::Terminal>& tcx) { return terminal::Terminal::make(std::move(*started), tcx); });
    auto view = app.new_entity<terminal::TerminalView>(
        [&](runtime::Context<terminal::TerminalView>& vcx) { return terminal::TerminalView::make(term, vcx); });
    // The page acts only on the exit of the process. The subscription is stored beside the
    // terminal in PageTerminal, so the two are dropped together.
    auto events = cx.template subscribe<terminal::TerminalEvent>(
        term, [](NetworkDrivesView& p, const terminal::TerminalEvent& event, Cx& pcx) {
            if (event == terminal::TerminalEvent::Exited) p.on_terminal_exit(pcx);
        });
    terminal = PageTerminal{
        .terminal = std::move(term), .view = std::move(view), .events = std::move(events), .install = install};
    cx.notify();
}

// Checks again whatever the exit code was, since a command that reports failure may still have
// done its work, and the check shows how things stand. The exit code only decides whether the key
// counts as installed.
void NetworkDrivesView::on_terminal_exit(Cx& cx) {
    if (!terminal) return;
    // Both values are read before the terminal is moved away below.
    const bool succeeded = terminal->terminal.read(cx.app()).exit_code == 0;
    const bool install = terminal->install;
    // The terminal is dropped after this update, not inside its own event.
    auto dropped = std::make_shared<PageTerminal>(std::move(*terminal));
    terminal.reset();
    cx.app().defer([dropped]() mutable { dropped.reset(); });
    // From here on a refused key is taken to need the agent: key_needed_step then offers to add it
    // there instead of installing it again.
    if (succeeded && install) key_installed = true;
    // Comes after terminal.reset(), so the page has no terminal while the check runs and the
    // form's button depends on the status alone.
    check_drive(cx);
}

// Loads a saved drive into the form. The list itself is untouched until a check succeeds, so
// leaving the form at this point loses nothing.
void NetworkDrivesView::edit_drive(std::size_t index, Cx& cx) {
    if (index >= drives.size()) return;
    const remote::NetworkDrive& drive = drives[index];
    local_input.model().set_text(drive.local);
    host_input.model().set_text(drive.host);
    port_input.model().set_text(drive.port ? std::to_string(*drive.port) : std::string());
    remote_input.model().set_text(drive.remote);
    // The path is remembered rather than the index, because save_checked looks the old entry up by
    // path and the list may have changed by then.
    editing = drive.local;
    // An idle status clears a message or step left from another drive.
    set_status(DriveStatus{}, cx);
}

void NetworkDrivesView::remove_drive(std::size_t index, Cx& cx) {
    // The index was fixed when the row was drawn. If a list of three has since shrunk to two, a
    // late click on index 2 ends here.
    if (index >= drives.size()) return;
    std::vector<remote::NetworkDrive> next = drives;
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
    // The idle status passed as the result means that a removal shows no message of its own when
    // it succeeds.
    save_list(std::move(next), DriveStatus{}, false, cx);
}

// Fills in what a chosen folder tells. For a folder on a share, the share's name is kept for
// server_folder_of, and the server goes into the host field only if that is blank, so a host
// already typed stays.
void NetworkDrivesView::apply_browsed_folder(const std::string& folder, const std::optional<remote::Share>& share) {
    local_input.model().set_text(base::lossy_utf8(folder));
    if (!share) return;
    share_name = share->share;
    if (base::is_blank(host_input.text())) host_input.model().set_text(share->server);
}

void NetworkDrivesView::browse_drive(gui::Window&, Cx& cx) {
    runtime::App& app = cx.app();
    const auto& paths = gui::services(app).paths;
    // Without a path prompt in the services the button does nothing.
    if (!paths) return;
    const std::string typed(base::trim_unicode_space(local_input.text()));
    paths->prompt({.files = false,
                   .folders = true,
                   .multiple = false,
                   .confirm_label = "Choose",
                   .start_folder = gui::prompt_start_folder({fs::path(typed)})},
                  [&app, weak = cx.weak_entity()](std::optional<std::vector<QString>> answer) {
                      // No answer and an empty one both leave the form as it was.
                      if (!answer || answer->empty()) return;
                      const std::string folder = answer->front().toStdString();
                      // Looking up the share runs in the background, and the form is filled in
                      // only after it. The job is detached instead of being put in task, so
                      // choosing a folder does not displace a check that is held there.
                      app.spawn([weak, folder](runtime::App& app) -> runtime::Task<void> {
                             auto job = app.background().spawn([folder] { return remote::share_of(folder); });
                             std::optional<remote::Share> share = co_await std::move(job);
                             weak.update_if_live(app, [&](NetworkDrivesView& p, Cx& pcx) {
                                 p.apply_browsed_folder(folder, share);
                                 pcx.notify();
                             });
                         })
                          .detach();
                  });
}

namespace {

// What every part of the page reads.
struct PageParts {
    // These are references, so the struct is good for one render only. Click handlers, which
    // outlive the render, take a copy of the weak handle and not the struct.
    gui::Window& window;
    runtime::App& app;
    runtime::WeakEntity<NetworkDrivesView> weak;
    QColor muted;
    QColor danger;
};

gui::Element small(std::string text) { return gui::div().text_size(gui::rem(0.875)).child(std::move(text)); }

gui::Element step_button(const PageParts& parts, std::string id, std::string label, gui::ClickHandler click) {
    return gui::div().flex_row().child(
        kit::button(parts.window, std::move(id)).label(std::move(label)).primary().small().on_click(std::move(click)));
}

// The index serves for the element ids and for both buttons, and has to be the drive's position in
// the page's list, because edit_drive and remove_drive look it up there.
gui::Element drive_row(const PageParts& parts, const remote::NetworkDrive& drive, std::size_t i) {
    return gui::div()
        .id(fmt::format("drive-row-{}", i))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .p(gui::rem(0.5))
        .border()
        .border_color(kit::color(parts.app, "border"))
        .rounded(gui::rem(0.375))
        .child(gui::svg("icons/hard-drive.svg").size(gui::rem(1)).flex_none().text_color(parts.muted))
        .child(gui::div()
                   .flex_col()
                   .flex_1()
                   .min_w(gui::px(0))
                   .child(gui::div().text_size(gui::rem(0.875)).truncate().child(drive.local))
                   .child(gui::div()
                              .id(fmt::format("drive-server-{}", i))
                              .text_size(gui::rem(0.75))
                              .text_color(parts.muted)
                              .truncate()
                              .child(drive.server_label() + ":" + drive.remote)))
        .child(kit::button(parts.window, fmt::format("edit-drive-{}", i))
                   .label("Change")
                   .ghost()
                   .xsmall()
                   .on_click(
                       on_page(parts.weak, [i](NetworkDrivesView& p, gui::Window&, Cx& pcx) { p.edit_drive(i, pcx); })))
        .child(kit::button(parts.window, fmt::format("remove-drive-{}", i))
                   .label("Remove")
                   .ghost()
                   .xsmall()
                   .on_click(on_page(parts.weak,
                                     [i](NetworkDrivesView& p, gui::Window&, Cx& pcx) { p.remove_drive(i, pcx); })));
}

gui::Element drive_list(const PageParts& parts, const std::vector<remote::NetworkDrive>& drives) {
    auto list = gui::div().id("drive-list").flex_col().gap(gui::rem(0.375));
    if (drives.empty())
        list.child(gui::div()
                       .id("drives-empty")
                       .text_size(gui::rem(0.875))
                       .text_color(parts.muted)
                       .child("No network drives yet."));
    for (std::size_t i = 0; i < drives.size(); ++i) list.child(drive_row(parts, drives[i], i));
    return list;
}

// The form's fields and its Check button.
gui::Element drive_form(const PageParts& parts, NetworkDrivesView& page) {
    gui::Window& window = parts.window;
    const auto& weak = parts.weak;
    return gui::div()
        .id("drive-form")
        .flex_col()
        .gap(gui::rem(0.5))
        .p(gui::rem(0.75))
        .rounded(gui::rem(0.375))
        .bg(kit::color(parts.app, "muted.background"))
        .child(gui::div().text_size(gui::rem(0.875)).font_medium().child("Add or change a drive"))
        .child(gui::div()
                   .flex_row()
                   .gap(gui::rem(0.5))
                   .child(gui::div().flex_1().child(kit::text_field(window, "drive-local", page.local_input).small()))
                   .child(kit::button(window, "browse-drive")
                              .label("Choose")
                              .icon("icons/folder-open.svg")
                              .ghost()
                              .small()
                              .on_click(on_page(weak, [](NetworkDrivesView& p, gui::Window& w,
                                                         Cx& pcx) { p.browse_drive(w, pcx); }))))
        .child(gui::div()
                   .flex_row()
                   .gap(gui::rem(0.5))
                   .child(gui::div().flex_1().child(kit::text_field(window, "drive-host", page.host_input).small()))
                   .child(gui::div()
                              .w(gui::rem(6))
                              .flex_none()
                              .child(kit::text_field(window, "drive-port", page.port_input).small())))
        .child(kit::text_field(window, "drive-remote", page.remote_input).small())
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .child(gui::div()
                              .flex_1()
                              .text_size(gui::rem(0.75))
                              .text_color(parts.muted)
                              .child("Left empty, Quillmarch asks the server where the share is."))
                   .child(kit::button(window, "check-drive")
                              .label("Check and save")
                              .icon("icons/check.svg")
                              .primary()
                              .small()
                              .disabled(page.status.is_busy() || page.terminal.has_value())
                              .on_click(on_page(weak, [](NetworkDrivesView& p, gui::Window&, Cx& pcx) {
                                  // Asked again on the click, since the disabled state dates from
                                  // the last render and a check or a terminal may have started
                                  // since.
                                  if (p.status.is_busy() || p.terminal) return;
                                  p.check_drive(pcx);
                              }))));
}

// Here status.text holds the host's name, not a message. The keys listed are the ones trust_server
// will store, so the user compares exactly what gets trusted.
gui::Element new_host_step(const PageParts& parts, const DriveStatus& status) {
    auto box = step_box("new-host", with_alpha(kit::color(parts.app, "warning.background"), 0.5f));
    box.child(small(fmt::format(
        "{} is new to this computer. Trust it if its fingerprint is the one its admin gives you:", status.text)));
    for (std::size_t i = 0; i < status.keys.size(); ++i)
        box.child(gui::div()
                      .id(fmt::format("host-key-{}", i))
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.5))
                      .text_size(gui::rem(0.75))
                      .font_family(kit::active_theme(parts.app).mono_font_family)
                      .child(gui::div().w(gui::rem(9)).flex_none().truncate().child(status.keys[i].key_type))
                      .child(status.keys[i].fingerprint));
    box.child(
        step_button(parts, "trust-server", "Trust this server",
                    on_page(parts.weak, [](NetworkDrivesView& p, gui::Window&, Cx& pcx) { p.trust_server(pcx); })));
    return box;
}

// Shows one of two steps. The first time it explains the risk and offers to forget the key. When
// that did not help, it gives the command to run by hand, held in status.text, and no button,
// because forget_key would refuse it.
gui::Element key_changed_step(const PageParts& parts, const DriveStatus& status) {
    auto box = step_box("key-changed", with_alpha(parts.danger, 0.6f));
    // The drive is optional in the status, so the host's name falls back to an empty string.
    const std::string host = status.drive ? status.drive->host : std::string();
    if (status.in_user_files) {
        box.child(
            small(fmt::format("The old key is in your own SSH settings, not Quillmarch's. If the server "
                              "really was reinstalled, remove it there (in a terminal: {}) and check again.",
                              status.text)));
        return box;
    }
    box.child(small(
        fmt::format("{}'s key is not the one trusted before. This can mean someone is intercepting the connection. Ask "
                    "whoever runs the server; only if it was reinstalled, forget the old key and check the new one.",
                    host)));
    box.child(gui::div().flex_row().child(
        kit::button(parts.window, "forget-key")
            .label("Forget the old key")
            .danger()
            .small()
            .on_click(on_page(parts.weak, [](NetworkDrivesView& p, gui::Window&, Cx& pcx) { p.forget_key(pcx); }))));
    return box;
}

// Leads through up to three stages, one at a time: make a key when none was found, install it on
// the server, and, if it is still refused after that, add it to the agent. Each button opens a
// terminal whose exit starts the check again, and that brings up the next stage or saves the
// drive.
gui::Element key_needed_step(const PageParts& parts, const DriveStatus& status, bool key_installed) {
    const auto& weak = parts.weak;
    auto box = step_box("key-needed", kit::color(parts.app, "border"));
    if (!status.key) {
        box.child(
            small("You have no SSH key yet. Make one (a passphrase is optional), then install it on the server."));
        box.child(step_button(parts, "make-key", "Make a key",
                              on_page(weak, [](NetworkDrivesView& p, gui::Window&, Cx& pcx) { p.make_key(pcx); })));
    } else if (!key_installed) {
        box.child(
            small("The server did not accept your SSH key. Install it there: you sign in with your "
                  "password once, in the terminal below."));
        box.child(step_button(parts, "install-key", "Install my key on the server",
                              on_page(weak, [key = status.key->text](NetworkDrivesView& p, gui::Window&, Cx& pcx) {
                                  // The key text is captured by value, since the status it came
                                  // from may be replaced before the click.
                                  p.install_key(key, pcx);
                              })));
    } else {
        box.child(
            small("Your key is on the server now, but it has a passphrase, which Quillmarch's background "
                  "commands cannot ask for. Add it to your SSH agent: you type the passphrase once, in "
                  "the terminal below."));
        box.child(step_button(parts, "agent-key", "Add my key to the SSH agent",
                              on_page(weak, [path = status.key->path](NetworkDrivesView& p, gui::Window&, Cx& pcx) {
                                  p.add_key_to_agent(path, pcx);
                              })));
    }
    // Shown once an install has succeeded, as ssh-add needs a running agent and its own error does
    // not say how to start one.
    if (key_installed)
        box.child(gui::div()
                      .id("agent-hint")
                      .text_size(gui::rem(0.75))
                      .text_color(parts.muted)
                      .child("If ssh-add says it cannot reach the agent, start one in your desktop session "
                             "(eval \"$(ssh-agent)\") or enable your desktop's key agent, then check again."));
    return box;
}

// What the last check says, with the step it asks for; none while idle.
std::optional<gui::Element> status_part(const PageParts& parts, const DriveStatus& status, bool key_installed) {
    // There is no default case, so a compiler can warn when a new kind is added without a part
    // here. The return after the switch covers a value outside the enumeration.
    switch (status.kind) {
        case Kind::Idle:
            return std::nullopt;
        case Kind::Busy:
            return status_line(status.text, parts.muted);
        case Kind::Failed:
            return status_line(status.text, parts.danger);
        case Kind::Saved:
            return status_line(status.text, kit::color(parts.app, "success.background"));
        case Kind::NewHost:
            return new_host_step(parts, status);
        case Kind::KeyChanged:
            return key_changed_step(parts, status);
        case Kind::KeyNeeded:
            return key_needed_step(parts, status, key_installed);
    }
    return std::nullopt;
}

}  // namespace

// Builds the whole page anew from its fields: the saved drives, then the form with the last status
// and any terminal inside it. Nothing drawn is kept between calls, so a change shows only after
// cx.notify().
gui::Element NetworkDrivesView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const PageParts parts{.window = window,
                          .app = app,
                          .weak = cx.weak_entity(),
                          .muted = kit::color(app, "muted.foreground"),
                          .danger = kit::color(app, "danger.background")};
    auto page = gui::div().id("network-drives").flex_col().gap(gui::rem(0.75)).w_full();
    page.child(
        gui::div()
            .text_size(gui::rem(0.875))
            .text_color(parts.muted)
            .child(
                "A folder here that is a server's share (a mounted drive) can have its Git, terminals and run "
                "configurations "
                "work on that server, over SSH. Files are still read and saved through the drive; agents run on this "
                "computer."));
    page.child(drive_list(parts, drives));

    // The page itself is passed, not just its parts, because the text fields work on its input
    // models.
    auto form = drive_form(parts, *this);
    if (std::optional<gui::Element> told = status_part(parts, status, key_installed)) form.child(std::move(*told));
    // Drawn after the status, so the terminal sits below the step whose text points to "the
    // terminal below".
    if (terminal)
        form.child(gui::div()
                       .id("drive-terminal")
                       .h(gui::rem(13.75))
                       .border()
                       .border_color(kit::color(app, "border"))
                       .rounded(gui::rem(0.375))
                       .overflow_hidden()
                       .child(gui::view(terminal->view)));
    page.child(std::move(form));
    page.child(gui::div()
                   .text_size(gui::rem(0.75))
                   .text_color(parts.muted)
                   .child("Quillmarch signs in with your own SSH setup (keys, agent, ~/.ssh/config) and never stores a "
                          "password. Servers "
                          "you trust here are kept in Quillmarch's own known_hosts."));
    return page;
}

namespace {

// The form the page opens with when the route opened it on a drive.
struct PendingDriveForm {
    // Empty when the page is opened without a drive, which gives a blank form.
    std::optional<workspace::DriveForm> form;
};

}  // namespace

// Registers what the settings need to show this page, list its drives and open it on one of them.
// It begins with a copy of the dialogs already registered, so entries set elsewhere are kept when
// the global is written back.
void install_network_drives(runtime::App& app) {
    workspace::SettingsDialogs dialogs;
    if (const auto* installed = app.try_global<workspace::SettingsDialogs>()) dialogs = *installed;
    dialogs.network_drives_view = [](gui::Window&, runtime::App& app) {
        std::optional<workspace::DriveForm> prefill;
        // The form is handed over once: it is copied out and the global is then reset, so opening
        // the page the ordinary way later does not bring up an old drive again.
        if (const auto* pending = app.try_global<PendingDriveForm>()) prefill = pending->form;
        app.set_global(PendingDriveForm{});
        return gui::AnyView(
            NetworkDrivesView::create(app, workspace::AppState::global(app).store(), std::move(prefill)));
    };
    // Reads the store on each call, so the answer follows later saves. The order is that of
    // read_network_drives, the same list that create checks a form's editing index against.
    dialogs.saved_drives = [](runtime::App& app) {
        std::vector<workspace::SavedDrive> saved;
        for (const auto& drive : workspace::read_network_drives(workspace::AppState::global(app).store()))
            saved.push_back({drive.local, drive.host, drive.port, drive.remote});
        return saved;
    };
    dialogs.open_network_drives = [](workspace::DriveForm form, gui::Window& window, runtime::App& app) {
        // Has to come before open_settings, because the function that builds the page picks the
        // form up from this global.
        app.set_global(PendingDriveForm{std::move(form)});
        workspace::open_settings(workspace::SettingsStart::NetworkDrives, std::nullopt, window, app);
    };
    app.set_global(std::move(dialogs));
}

}  // namespace drive_views
