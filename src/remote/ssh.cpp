/*
 * Builds and runs the ssh and sshfs commands behind network drives, and turns what ssh says into
 * states and sentences for the user. Commands start from ssh_base, which adds the login
 * environment; those that connect to a server take their flags from ssh_options, and run_collected
 * runs the short ones and gathers their output. The ssh folder has to be set before the first
 * command, or that command goes without the program's own known_hosts and without a shared
 * connection. Threads share the folder, the login answer, the known_hosts cache and the list of
 * shared connections behind one lock, which is let go before a program is started.
 */
#include "remote/ssh.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/at_folder.h"
#include "platform/environment.h"
#include "platform/make_folders.h"
#include "platform/pipe.h"
#include "platform/read_file.h"

namespace remote {

namespace fs = std::filesystem;

namespace {

using Login = LoginSsh;

// Guards the variables below except g_ask_lock. It is not recursive, and ssh_base and ssh_folder
// take it, so neither may be called with it held. Where both locks are needed, g_ask_lock is taken
// first.
std::mutex g_state_lock;
// Held while the login environment is asked for, so that a second ssh
// started meanwhile waits for the same answer rather than go without it.
std::mutex g_ask_lock;
// The question not yet asked; empty once login_now has taken it or a ready answer was set.
std::function<Login()> g_ask;
std::optional<fs::path> g_ssh_folder;
Login g_login;
// Per destination, the user's known_hosts files as ssh -G names them.
std::map<std::pair<std::string, std::optional<std::uint16_t>>, std::vector<std::string>> g_known_hosts;
// The destinations whose runs may have left a shared master behind.
std::set<std::pair<std::string, std::optional<std::uint16_t>>> g_shared;

// Whether a shell reads the text as one literal word. "~", "$", "*" and spaces are left out
// because a shell acts on them, and empty text is refused because unquoted it would vanish from
// the command line.
bool plain_word(std::string_view text) {
    if (text.empty()) return false;
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_./=:@%+,").find(c) != std::string_view::npos;
    });
}

// Without a port in the drive no flag is added, so the user's ssh configuration still decides it.
void add_port(std::vector<std::string>& arguments, const NetworkDrive& drive) {
    if (!drive.port) return;
    arguments.push_back("-p");
    arguments.push_back(std::to_string(*drive.port));
}

// Asks `ssh -G`, which prints the configuration without connecting, once per host and port. The
// lock is free while ssh runs, so two threads may both ask; the later answer replaces the earlier.
// The files come back as ssh names them, "~" included.
std::vector<std::string> user_known_hosts(const NetworkDrive& drive) {
    const auto key = std::make_pair(drive.host, drive.port);
    {
        std::lock_guard lock(g_state_lock);
        if (auto found = g_known_hosts.find(key); found != g_known_hosts.end()) return found->second;
    }
    std::vector<std::string> files;
    platform::ProcessSpec spec = ssh_base();
    spec.arguments = {"-G"};
    add_port(spec.arguments, drive);
    spec.arguments.push_back("--");
    spec.arguments.push_back(drive.host);
    if (auto run = run_collected(std::move(spec)); run && run->status.success()) {
        if (auto value = ssh_config_value(run->output, "userknownhostsfile"))
            for (std::string_view file : base::split_unicode_space(*value)) files.emplace_back(file);
    }
    // OpenSSH's usual files stand in when ssh could not be run or named none. This answer is
    // cached too, so it holds until the program ends.
    if (files.empty()) files = {"~/.ssh/known_hosts", "~/.ssh/known_hosts2"};
    std::lock_guard lock(g_state_lock);
    g_known_hosts[key] = files;
    return files;
}

// An option on the command line replaces the configured one, so the user's files are listed again
// with the program's own file last: `UserKnownHostsFile="~/.ssh/known_hosts" "/x/known_hosts"`.
// Each is quoted for the sake of spaces. A path that itself holds a quote cannot be written this
// way: a user's file is then left out, and for the program's own file the whole option is.
std::optional<std::string> known_hosts_option(const NetworkDrive& drive) {
    auto folder = ssh_folder();
    if (!folder) return std::nullopt;
    const std::string own = (*folder / "known_hosts").string();
    if (own.find('"') != std::string::npos) return std::nullopt;
    std::string option = "UserKnownHostsFile=";
    bool first = true;
    for (const std::string& file : user_known_hosts(drive)) {
        if (file.find('"') != std::string::npos || file == own) continue;
        option += (first ? "\"" : " \"") + file + "\"";
        first = false;
    }
    option += (first ? "\"" : " \"") + own + "\"";
    return option;
}

// ssh replaces %C with a hash of the connection's details, so each server gets its own short
// socket name. ssh_options and close_shared_connections must use the same pattern, or the request
// to end a connection would not find it.
std::string control_path(const fs::path& folder) { return "ControlPath=\"" + (folder / "cm-%C").string() + "\""; }

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}  // namespace

// The first folder set stays; later calls change nothing, so paths already handed to running
// connections remain valid.
void set_ssh_folder(const fs::path& folder) {
    std::lock_guard lock(g_state_lock);
    if (!g_ssh_folder) g_ssh_folder = folder;
}

std::optional<fs::path> ssh_folder() {
    std::lock_guard lock(g_state_lock);
    return g_ssh_folder;
}

// A ready answer also drops a question still waiting, which would otherwise replace it at the next
// ssh.
void set_login_environment(std::optional<std::string> auth_sock, std::optional<std::string> path) {
    std::lock_guard lock(g_state_lock);
    g_login = {std::move(auth_sock), std::move(path)};
    g_ask = nullptr;
}

// Only stores the question; the first command built afterwards runs it and waits for the answer.
void set_login_environment(std::function<LoginSsh()> ask) {
    std::lock_guard lock(g_state_lock);
    g_ask = std::move(ask);
}

namespace {

// Takes the question out before asking, so each one is asked once. A second caller waits at
// g_ask_lock and then reads the stored answer. The question itself must not build an ssh command:
// that would come back here and wait for a lock its own thread holds.
Login login_now() {
    std::lock_guard asking(g_ask_lock);
    std::function<Login()> ask;
    {
        std::lock_guard lock(g_state_lock);
        ask = std::exchange(g_ask, nullptr);
    }
    if (ask) {
        // Asked with g_state_lock free, so that a slow answer does not hold up threads that only
        // need the folder or the caches.
        Login answered = ask();
        std::lock_guard lock(g_state_lock);
        g_login = std::move(answered);
    }
    std::lock_guard lock(g_state_lock);
    return g_login;
}

}  // namespace

// Gives one word for a POSIX shell. Single quotes keep everything but a single quote, which is
// written by closing, escaping and opening again: `it's` becomes `'it'\''s'`. Empty text becomes
// `''`, and plain words stay readable without quotes.
std::string shell_quote(std::string_view text) {
    if (plain_word(text)) return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The base of every command here, also of those that then change the program to sshfs or
// fusermount. The login's agent socket and PATH replace the process's own only where the login
// gave them. The first call may block on the login question.
platform::ProcessSpec ssh_base() {
    platform::ProcessSpec spec;
    spec.program = "ssh";
    spec.environment = platform::current_environment();
    const Login login = login_now();
    if (login.auth_sock) spec.environment["SSH_AUTH_SOCK"] = *login.auth_sock;
    if (login.path) spec.environment["PATH"] = *login.path;
    return spec;
}

// Returns the flags up to, but not including, the host. `isolated` keeps the run off the shared
// connection, for callers that need a sign-in of their own.
std::vector<std::string> ssh_options(const NetworkDrive& drive, bool interactive, bool isolated) {
    std::vector<std::string> arguments{interactive ? "-t" : "-T"};
    auto option = [&](std::string value) {
        arguments.push_back("-o");
        arguments.push_back(std::move(value));
    };
    // Nobody can answer a prompt in these runs: ssh must fail on a password question or an unknown
    // server key instead of waiting. A terminal leaves both to the user's configuration.
    if (!interactive) {
        option("BatchMode=yes");
        option("StrictHostKeyChecking=yes");
    }
    option("ConnectTimeout=10");
    // After three unanswered probes 15 seconds apart, so about 45 seconds of silence, ssh gives
    // the connection up.
    option("ServerAliveInterval=15");
    option("ServerAliveCountMax=3");
    if (auto known = known_hosts_option(drive)) option(std::move(*known));
    if (isolated) {
        // Also overrides a ControlPath in the user's own configuration, so that a connection
        // already signed in cannot serve this run.
        option("ControlPath=none");
    } else if (auto folder = ssh_folder(); folder && folder->string().find('"') == std::string::npos) {
        // One signed-in connection per server serves every later run for a
        // minute. A terminal only rides it: started beside the runs that
        // make it, it would race them to become it, and ssh's word of the
        // lost race would land on the user's screen.
        if (interactive) {
            option("ControlMaster=no");
            option(control_path(*folder));
        } else {
            option("ControlMaster=auto");
            option(control_path(*folder));
            option("ControlPersist=60");
        }
        // Noted before ssh runs, whether or not it connects, so that close_shared_connections
        // knows which servers to ask.
        std::lock_guard lock(g_state_lock);
        g_shared.emplace(drive.host, drive.port);
    }
    add_port(arguments, drive);
    return arguments;
}

// ssh hands the command line to a shell on the server, so callers quote the words in it
// themselves. The "--" keeps a host that begins with "-" from being read as an option.
platform::ProcessSpec ssh_command(const NetworkDrive& drive, std::string_view command_line, bool isolated) {
    platform::ProcessSpec spec = ssh_base();
    spec.arguments = ssh_options(drive, false, isolated);
    spec.arguments.push_back("--");
    spec.arguments.push_back(drive.host);
    spec.arguments.emplace_back(command_line);
    return spec;
}

// An argument that names a place on one of the drives becomes the server's path for it; others
// pass as they are, with invalid UTF-8 replaced.
std::string map_argument(std::span<const NetworkDrive> drives, std::string_view argument) {
    if (auto match = match_drive(drives, argument)) return match->server_path;
    return base::lossy_utf8(argument);
}

// Rewrites a local command whose working folder lies on a declared drive into one that runs on
// that drive's server; none means it is not for a server. `make all` with LANG=C set becomes `cd
// /srv/app && exec env LANG=C make all`.
std::optional<platform::ProcessSpec> server_command(const platform::ProcessSpec& command) {
    if (command.working_dir.empty()) return std::nullopt;
    auto match = map_local_path(command.working_dir);
    if (!match) return std::nullopt;
    // Only the file name is kept: the program's folder here says nothing about the server, whose
    // own PATH finds it.
    const std::string word = command.program.filename().string();
    if (word.empty()) return std::nullopt;
    const NetworkDrive* drive = &match->drive;
    // Paths are mapped for this drive alone, since a path on another drive does not name a place
    // on this server.
    std::span<const NetworkDrive> only(drive, 1);

    // What the command sets beyond the environment ssh itself runs with.
    const platform::EnvironmentMap base = ssh_base().environment;
    // Variables equal to those ssh starts with are left out, so this computer's PATH and the like
    // do not replace the server's.
    std::vector<std::pair<std::string, std::string>> set;
    for (const auto& [name, value] : command.environment) {
        auto found = base.find(name);
        if (found == base.end() || found->second != value) set.emplace_back(name, value);
    }
    // A fixed order, letter case aside, gives the same command line for the same environment.
    std::ranges::stable_sort(
        set, [](const auto& a, const auto& b) { return base::ascii_lower(a.first) < base::ascii_lower(b.first); });
    // `exec` puts the program in the shell's place, so its exit code is the one ssh passes back.
    std::string words = "exec";
    if (!set.empty()) {
        words += " env";
        for (const auto& [name, value] : set) words += " " + shell_quote(name + "=" + map_argument(only, value));
    }
    words += " " + shell_quote(word);
    for (const std::string& argument : command.arguments) words += " " + shell_quote(map_argument(only, argument));
    QM_EVENT(base::log::Level::Debug, fmt::format("on the server: {} in {}", word, match->server_path),
             base::log::field("host", drive->host));
    // With `&&`, a folder that cannot be entered stops the run; the program never starts in the
    // home folder instead.
    return ssh_command(*drive, fmt::format("cd {} && {}", shell_quote(match->server_path), words), false);
}

// The inner line goes through `sh -c`, so it works whatever login shell the user has there. A
// folder that cannot be entered leaves the user in the home folder, with no message. The folder is
// quoted twice, once for each shell that reads it, and the single quotes leave $SHELL for the
// server to fill in.
TerminalCommand terminal_command(const NetworkDrive& drive, std::string_view server_folder) {
    TerminalCommand command{.program = "ssh", .arguments = ssh_options(drive, true, false)};
    command.arguments.push_back("--");
    command.arguments.push_back(drive.host);
    const std::string inner = "cd " + shell_quote(server_folder) + " 2>/dev/null || cd; exec \"${SHELL:-/bin/sh}\" -l";
    command.arguments.push_back("exec sh -c " + shell_quote(inner));
    return command;
}

TerminalCommand terminal_command(const NetworkDrive& drive, std::string_view server_folder, const fs::path& ssh_words) {
    TerminalCommand ssh = terminal_command(drive, server_folder);
    // ssh's error output goes through tee, to the terminal and the file; its
    // output and input stay the terminal, which carries all the server says.
    // The code comes back on descriptor 4 of the command substitution.
    const std::string script =
        "words=$1; shift; exec 3>&1; "
        "code=$( { { \"$0\" \"$@\" 2>&1 >&3 3>&- 4>&-; echo $? >&4; } | tee -a \"$words\" >&2 3>&- 4>&-; } 4>&1 ); "
        "exit \"${code:-255}\"";
    // After the script, sh takes ssh as $0 and the words file as $1, which `shift` drops, leaving
    // ssh's own arguments in "$@". In the script `2>&1` must come before `>&3`: error output then
    // follows the pipe to tee while normal output goes to the saved terminal. With no code read
    // back, the script exits 255, as ssh does for its own failures.
    TerminalCommand wrapped{.program = "/bin/sh", .arguments = {"-c", script, ssh.program, ssh_words.string()}};
    wrapped.arguments.insert(wrapped.arguments.end(), ssh.arguments.begin(), ssh.arguments.end());
    return wrapped;
}

// Only picks a name; tee creates the file when the terminal runs. The last holder to let go
// removes it, so a terminal must keep the pointer for as long as its words are wanted. Null means
// the terminal should run ssh without keeping them.
std::shared_ptr<const fs::path> new_ssh_words_file() {
    auto folder = ssh_folder();
    if (!folder) return nullptr;
    // With no folder for it, ssh's words could not be kept: the terminal
    // then runs ssh plainly rather than lose its closing note unseen.
    if (auto folder_made = platform::make_folders(*folder); !folder_made) {
        QM_WARN("ssh runs plainly: {}", folder_made.error().message());
        return nullptr;
    }
    // The counter separates terminals of this process and the process id separates processes, as
    // in terminal-ssh.txt.tmp-4120-1 and then terminal-ssh.txt.tmp-4120-2.
    static std::atomic<std::uint64_t> made{0};
    // The shape of a replaced file's temporary copy, which a start after a crash removes.
    return std::shared_ptr<const fs::path>(
        new fs::path(*folder / fmt::format("terminal-ssh.txt.tmp-{}-{}", ::getpid(), ++made)),
        [](const fs::path* path) {
            // The form with an error code does not throw for a failed removal, which must not
            // escape from a deleter.
            std::error_code ignored;
            fs::remove(*path, ignored);
            delete path;
        });
}

// Keeps the last 64 KiB, where ssh's closing words are: of 100000 bytes it reads from 34464 on.
// The cut may fall inside a character, which lossy_utf8 repairs. A file that cannot be opened or
// read gives empty text.
std::string read_ssh_words(const fs::path& file) {
    constexpr std::size_t most = 64 * 1024;
    auto opened = platform::NamedFile::open(file);
    if (!opened) return {};
    const std::uint64_t from = opened->size() > most ? opened->size() - most : 0;
    return base::lossy_utf8(opened->read_at(from, most).value_or(std::string()));
}

// Finds the first line whose first word is exactly the key: "port 2222" gives "2222" for "port". A
// key alone on its line gives empty text, which differs from none for a key that is absent. `ssh
// -G` prints its keys in lower case, so ask for them that way.
std::optional<std::string> ssh_config_value(std::string_view output, std::string_view key) {
    for (std::string_view line : base::split_lines(output)) {
        std::size_t space = line.find(' ');
        if (line.substr(0, space) != key) continue;
        if (space == std::string_view::npos) return std::string();
        return std::string(base::trim_unicode_space(line.substr(space + 1)));
    }
    return std::nullopt;
}

// Learns from `ssh -G`, without connecting, where ssh would go once aliases and configuration are
// applied.
base::Result<ResolvedHost> resolve_host(const NetworkDrive& drive) {
    platform::ProcessSpec spec = ssh_base();
    spec.arguments = {"-G"};
    add_port(spec.arguments, drive);
    spec.arguments.push_back("--");
    spec.arguments.push_back(drive.host);
    auto run = run_collected(std::move(spec));
    if (!run)
        return base::fail(
            base::Error(RemoteErrorKind::Ssh, "running ssh (is OpenSSH installed?)").with_cause(run.error()));
    if (!run->status.success())
        return base::fail(base::Error(RemoteErrorKind::Ssh,
                                      std::string(base::trim_unicode_space(base::lossy_utf8(run->error_output)))));
    const std::string output = base::lossy_utf8(run->output);
    auto hostname = ssh_config_value(output, "hostname");
    if (!hostname) return base::fail(base::Error(RemoteErrorKind::Ssh, "ssh did not say where it connects"));
    ResolvedHost host{.hostname = *hostname,
                      .user = ssh_config_value(output, "user").value_or(""),
                      .known_hosts_name = {},
                      .port = 22};
    // A missing, unreadable or out-of-range port leaves 22. One leading "+" is allowed; the check
    // for "-" turns away "-0", which would otherwise pass as 0.
    if (auto port = ssh_config_value(output, "port")) {
        std::string_view digits = *port;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (auto value = base::parse_i64(digits); value && *value >= 0 && *value <= 65535 && !digits.starts_with('-'))
            host.port = static_cast<std::uint16_t>(*value);
    }
    // The name a key is filed under in known_hosts: the alias if one is set, else the bare host
    // name for port 22, else the form "[example.org]:2222".
    if (auto alias = ssh_config_value(output, "hostkeyalias"))
        host.known_hosts_name = *alias;
    else
        host.known_hosts_name = host.port == 22 ? host.hostname : fmt::format("[{}]:{}", host.hostname, host.port);
    return host;
}

// Reads the outcome from ssh's words, because ssh exits 255 for all of its own failures. Success
// is told by code 0 alone, whatever was printed.
ConnectionState classify_connection(std::optional<int> exit_code, std::string_view error_output) {
    using Kind = ConnectionState::Kind;
    if (exit_code == 0) return {Kind::Connected, {}};
    // Must come before the next test: for a changed key ssh also prints "Host key verification
    // failed", which would make it look merely untrusted.
    if (contains(error_output, "REMOTE HOST IDENTIFICATION HAS CHANGED")) return {Kind::KeyChanged, {}};
    if (contains(error_output, "Host key verification failed") || contains(error_output, "host key is known"))
        return {Kind::NotTrusted, {}};
    if (contains(error_output, "Permission denied")) return {Kind::KeyRefused, {}};
    for (std::string_view line : base::split_lines(error_output))
        if (!base::is_blank(line)) return {Kind::Failed, std::string(base::trim_unicode_space(line))};
    return {Kind::Failed, "ssh failed"};
}

// Runs `true` on a connection of its own, so the result speaks of a fresh sign-in and not of a
// shared connection opened earlier.
ConnectionState test_connection(const NetworkDrive& drive) {
    auto run = run_collected(ssh_command(drive, "true", true));
    if (!run) return {ConnectionState::Kind::Failed, "running ssh: " + run.error().with_causes()};
    return classify_connection(run->status.code, base::lossy_utf8(run->error_output));
}

// ssh passes on the remote command's exit code and keeps 255 for its own failures. With the key
// and sign-in refusals taken out, where the server did answer, what is left counts as a lost
// connection.
bool server_lost(std::optional<int> exit_code, std::string_view error_output) {
    return exit_code == 255 && !contains(error_output, "REMOTE HOST IDENTIFICATION HAS CHANGED") &&
           !contains(error_output, "Host key verification failed") && !contains(error_output, "host key is known") &&
           !contains(error_output, "Permission denied");
}

// Gives a sentence for the user when ssh itself failed; any other code belongs to the remote
// command and gives none.
std::optional<std::string> ssh_failure(std::optional<int> exit_code, std::string_view error_output,
                                       std::string_view host) {
    if (exit_code != 255) return std::nullopt;
    std::string detail = "no details";
    for (std::string_view line : base::split_lines(error_output)) {
        std::string_view trimmed = base::trim_unicode_space(line);
        // Skips the banner rows of "@" that ssh draws around its key warning, so the detail is the
        // first line with words.
        if (trimmed.empty() || trimmed.starts_with("@@@")) continue;
        detail = std::string(trimmed);
        break;
    }
    // Tested ahead of the untrusted case for the same reason as in classify_connection. No forget
    // command is known here, so the warning goes without that advice.
    if (contains(error_output, "REMOTE HOST IDENTIFICATION HAS CHANGED")) return changed_key_warning(host, {});
    if (contains(error_output, "Host key verification failed") || contains(error_output, "host key is known"))
        return fmt::format("{} is not trusted yet. Check it in Settings \u2192 Network drives.", host);
    if (contains(error_output, "Permission denied"))
        return fmt::format("{} did not accept your SSH key. Set one up in Settings \u2192 Network drives.", host);
    return fmt::format("Cannot reach {} over SSH: {}", host, detail);
}

std::string changed_key_warning(std::string_view server, std::string_view forget_command) {
    std::string warning = fmt::format(
        "{}'s key is not the one trusted before. This can mean someone is intercepting the connection: check "
        "with whoever runs the server before trusting it again.",
        server);
    // An empty command leaves this sentence out.
    if (!forget_command.empty())
        warning +=
            fmt::format(" Only if it was reinstalled, forget the old key ({}) and connect again.", forget_command);
    return warning;
}

std::string lost_server_sentence(std::string_view server) {
    return fmt::format("The server {} cannot be reached: the connection to it was lost.", server);
}

// Gives sshfs the same host and key rules as the other runs, with a connection of its own, so
// close_shared_connections does not end the mount's.
platform::ProcessSpec mount_command(const NetworkDrive& drive) {
    // sshfs's own options are read at commas, which its backslash keeps.
    const auto escaped = [](std::string_view value) {
        // "a,b" becomes "a\,b"; unescaped, sshfs would read two options.
        std::string out;
        for (char c : value) {
            if (c == ',' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    };
    platform::ProcessSpec spec = ssh_base();
    spec.program = "sshfs";
    const std::vector<std::string> options = ssh_options(drive, false, true);
    // Copies the "-o" and "-p" pairs and drops the lone "-T", which is a flag for ssh. The inner
    // step skips the value just copied, and the bound ensures that a value follows. A port is only
    // digits, so it is not escaped.
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
        if (options[i] == "-o" || options[i] == "-p") {
            spec.arguments.push_back(options[i]);
            spec.arguments.push_back(options[i] == "-o" ? escaped(options[i + 1]) : options[i + 1]);
            ++i;
        }
    }
    spec.arguments.insert(spec.arguments.end(),
                          {"-o", "reconnect", "--", drive.host + ":" + drive.remote, drive.local});
    return spec;
}

namespace {

// Takes a mount off even while something in it is still open.
void unmount_lazily(const fs::path& folder) {
    // The second name is tried only when the first could not be run; a nonzero exit of the first
    // also ends the loop.
    for (const char* program : {"fusermount3", "fusermount"}) {
        platform::ProcessSpec spec = ssh_base();
        spec.program = program;
        spec.arguments = {"-u", "-z", "--", folder.string()};
        if (auto run = run_collected(std::move(spec))) return;
    }
}

}  // namespace

// Picks the line that tells the cause: of "read: Connection reset by peer" followed by "bad mount
// point" it gives the second. With only echoes it gives the first of them, and with no words at
// all `otherwise`.
std::string mount_failure_detail(std::string_view said, std::string_view otherwise) {
    // What sshfs says when its ssh ended only echoes that end.
    const auto echo = [](std::string_view line) {
        return line.starts_with("read: ") || line == "remote host has disconnected" ||
               line.starts_with("Connection reset by peer");
    };
    std::optional<std::string_view> first, cause;
    for (std::string_view line : base::split_lines(said)) {
        line = base::trim_unicode_space(line);
        if (line.empty()) continue;
        if (!first) first = line;
        if (!cause && !echo(line)) cause = line;
    }
    if (cause) return std::string(*cause);
    return std::string(first.value_or(otherwise));
}

// Succeeds at once for a drive already mounted, so it can be called again. It blocks until sshfs
// has mounted the folder or given up, and a failure carries its cause beneath a sentence naming
// the host.
base::Result<void> mount_drive(const NetworkDrive& drive) {
    const fs::path folder(drive.local);
    // ENOTCONN is what a FUSE mount answers once the process behind it is gone. It has to come off
    // first, since the folder cannot be mounted anew beneath a dead mount.
    if (auto answer = platform::mount_answer(folder); answer && *answer == ENOTCONN) unmount_lazily(folder);
    if (drive_mounted(drive)) return {};
    const auto failed = [&](base::Error cause) {
        return base::fail(
            base::Error(RemoteErrorKind::NotMounted, fmt::format("Could not mount the network drive {}.", drive.host))
                .with_cause(std::move(cause)));
    };
    const platform::ProcessSpec spec = mount_command(drive);
    // sshfs leaves its ssh running with its streams, so what it says is kept
    // in a memory file that nobody waits to see closed, not a pipe.
    platform::ProcessSpec shell;
    shell.program = "/bin/sh";
    // The shell only joins error output to the memory file, then `exec` turns it into sshfs ($0),
    // so the status waited for is sshfs's own.
    shell.arguments = {"-c", "exec \"$0\" \"$@\" 2>&1", spec.program.string()};
    shell.arguments.insert(shell.arguments.end(), spec.arguments.begin(), spec.arguments.end());
    shell.environment = spec.environment;
    shell.stdin_mode = platform::Stdio::Null;
    shell.stdout_mode = platform::Stdio::MemoryFile;
    shell.stderr_mode = platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(shell);
    if (!child) return failed(std::move(child).error());
    auto status = child->wait();
    if (!status) return failed(std::move(status).error());
    if (status->success()) return {};
    std::string said = base::lossy_utf8(child->read_stdout_file().value_or(""));
    // 127 is the shell's code for a command it cannot find.
    if (status->code == 127) said = "sshfs is not installed";
    // sshfs in the background keeps nothing of what its ssh said: the same
    // sign-in, run apart, tells ssh's own cause when ssh was what failed.
    if (auto check = run_collected(ssh_command(drive, "true", true)); check && check->status.code == 255)
        if (auto sentence = ssh_failure(255, base::lossy_utf8(check->error_output), drive.host))
            return failed(base::Error(std::move(*sentence)));
    return failed(base::Error(mount_failure_detail(said, status->describe())));
}

// Runs a command to its end without input. An error means it could not be started, read or waited
// for; a command that ran and failed is a normal result, with its code in `status`.
base::Result<SshRun> run_collected(platform::ProcessSpec command) {
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Piped;
    command.stderr_mode = platform::Stdio::Piped;
    auto child = platform::ChildProcess::spawn(command);
    if (!child) return std::unexpected(std::move(child).error());
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    platform::PipeReader none_out, none_err;
    // Both pipes are read together: read one after the other, a child filling the second would
    // block, and the first would never close.
    auto read = platform::read_both_to_end(out ? *out : none_out, err ? *err : none_err);
    if (!read) {
        (void)child->kill_group();
        return std::unexpected(std::move(read).error());
    }
    auto status = child->wait();
    if (!status) return std::unexpected(std::move(status).error());
    return SshRun{.status = *status, .output = std::move(read->first), .error_output = std::move(read->second)};
}

// Asks the shared ssh connections to end now instead of staying for their idle minute.
void close_shared_connections() {
    std::set<std::pair<std::string, std::optional<std::uint16_t>>> shared;
    {
        std::lock_guard lock(g_state_lock);
        // Emptied under the lock and worked through without it, because ssh_base takes the same
        // lock. Servers used meanwhile are gathered for the next call.
        shared.swap(g_shared);
    }
    auto folder = ssh_folder();
    if (!folder) return;
    for (const auto& [host, port] : shared) {
        platform::ProcessSpec spec = ssh_base();
        // Host and port must match the earlier runs, since the socket's name is derived from them.
        // A connection already gone makes ssh fail, which is ignored because nothing is left to
        // close.
        spec.arguments = {"-O", "exit", "-o", control_path(*folder)};
        NetworkDrive drive{.local = {}, .resolved = {}, .host = host, .port = port, .remote = {}};
        add_port(spec.arguments, drive);
        spec.arguments.push_back("--");
        spec.arguments.push_back(host);
        (void)run_collected(std::move(spec));
    }
}

}  // namespace remote
