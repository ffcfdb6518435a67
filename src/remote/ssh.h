#pragma once

// Every program the system runs on a drive's server is one run of the
// OpenSSH client with a fixed set of options, built here. Runs that need
// no one at the keyboard never wait for a password: their input is the null
// device and they have no terminal, and batch mode refuses to ask.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/process.h"
#include "remote/drives.h"

namespace remote {

// The program's own SSH folder (its known_hosts, its shared connections);
// the first call wins.
void set_ssh_folder(const std::filesystem::path& folder);
std::optional<std::filesystem::path> ssh_folder();
// What the login environment says of the SSH agent and of where programs
// are found; ssh is started with these.
void set_login_environment(std::optional<std::string> auth_sock, std::optional<std::string> path);
// The same, asked of `ask` when ssh is first started: the start hands this
// over while the login shell may still be running, so only what starts ssh
// (a drive's thread) waits for it, never the start itself.
struct LoginSsh {
    std::optional<std::string> auth_sock;
    std::optional<std::string> path;
};
void set_login_environment(std::function<LoginSsh()> ask);

// The text as one word of a POSIX shell.
std::string shell_quote(std::string_view text);

// `ssh`, not started, with the login environment's agent socket.
platform::ProcessSpec ssh_base();
// The leading arguments for a drive. Isolated runs neither use nor make a
// shared connection; the others share one master per server.
std::vector<std::string> ssh_options(const NetworkDrive& drive, bool interactive, bool isolated);
// Runs `command_line` on the drive's server.
platform::ProcessSpec ssh_command(const NetworkDrive& drive, std::string_view command_line, bool isolated);
// The ssh run that does `command` in the matching server folder, or none
// when its working folder lies on no drive. Streams are the caller's to set.
std::optional<platform::ProcessSpec> server_command(const platform::ProcessSpec& command);
// An argument that is a local path on one of the drives becomes its server path.
std::string map_argument(std::span<const NetworkDrive> drives, std::string_view argument);

struct TerminalCommand {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const TerminalCommand&, const TerminalCommand&) = default;
};
// A login shell on the server, in `server_folder` (the home folder when
// that cannot be entered).
TerminalCommand terminal_command(const NetworkDrive& drive, std::string_view server_folder);
// The same, with what the ssh of this computer writes to its error output
// (its own words, never the server's, which come through its terminal)
// also appended to `ssh_words`. The command ends with ssh's code.
TerminalCommand terminal_command(const NetworkDrive& drive, std::string_view server_folder,
                                 const std::filesystem::path& ssh_words);

// A file in the SSH folder for a terminal's ssh words, not yet made, removed
// with the last holder; none while the SSH folder is not set.
std::shared_ptr<const std::filesystem::path> new_ssh_words_file();
// What the file holds (its last 64 KiB); empty when there is none.
std::string read_ssh_words(const std::filesystem::path& file);

struct ResolvedHost {
    std::string hostname;
    std::string user;
    // The name under which the server's key stands in a known_hosts file.
    std::string known_hosts_name;
    std::uint16_t port = 22;
};
// What `ssh -G` says of the drive's destination.
[[nodiscard]] base::Result<ResolvedHost> resolve_host(const NetworkDrive& drive);
// The value of the first line of `ssh -G` output whose key is `key`.
std::optional<std::string> ssh_config_value(std::string_view output, std::string_view key);

struct ConnectionState {
    enum class Kind : std::uint8_t { Connected, NotTrusted, KeyChanged, KeyRefused, Failed };
    Kind kind = Kind::Failed;
    std::string text;
    friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};
ConnectionState classify_connection(std::optional<int> exit_code, std::string_view error_output);
// Signs in and runs `true`, never asking anything.
ConnectionState test_connection(const NetworkDrive& drive);

// The sentence for ssh's own failure (exit code 255) on `host`; none for
// any other outcome, whose program reports its own error.
std::optional<std::string> ssh_failure(std::optional<int> exit_code, std::string_view error_output,
                                       std::string_view host);

// That the server's key changed, what that can mean, and, with a command,
// how to forget the old key: what is told wherever ssh refused a changed key.
std::string changed_key_warning(std::string_view server, std::string_view forget_command);

// ssh itself failed (code 255) for want of the server, not of a key or a
// trust: what ssh_failure words as "Cannot reach …".
bool server_lost(std::optional<int> exit_code, std::string_view error_output);

// What is told after ssh's own words when ssh ended with code 255 under a
// run or a terminal of a drive: the server named can no longer be reached.
std::string lost_server_sentence(std::string_view server);

// A finished run and what it wrote.
struct SshRun {
    platform::ExitStatus status;
    std::string output;
    std::string error_output;
};
// Starts `command` with its input closed and collects its output.
[[nodiscard]] base::Result<SshRun> run_collected(platform::ProcessSpec command);

// The sshfs run that mounts the drive's server folder on its folder here,
// signed in as every other run is and reconnecting after a lost connection.
platform::ProcessSpec mount_command(const NetworkDrive& drive);
// Mounts the drive again when it is not mounted: a mount left by a helper
// that ended is taken off first, and one made meanwhile by other means is
// kept. The mount is the user's, as one made by hand: it outlives the
// program. Blocking, at most as long as signing in takes.
[[nodiscard]] base::Result<void> mount_drive(const NetworkDrive& drive);

// The cause to tell of a failed mount from what sshfs wrote, its echo of
// its ssh's end last; `otherwise` when it wrote nothing. (When ssh itself
// fails, mount_drive tells ssh's own words instead.)
std::string mount_failure_detail(std::string_view said, std::string_view otherwise);

// Asks every shared connection this process made to end; at quit.
void close_shared_connections();

}  // namespace remote
