/*
 * Prepares and checks the SSH keys behind a network drive, and tests that its two folders are one.
 * One path serves the user's own key: it is found in the home folder, checked, and put into
 * commands for a terminal. The other serves server keys: a scan collects known_hosts lines, and
 * trusting appends those same lines to the program's own known_hosts, while forgetting has
 * ssh-keygen remove them. Both changes to that file hold one mutex, and the file is the state they
 * share. Other functions run ssh and turn its status and words into typed errors or an empty
 * result.
 */
#include "remote/keys.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

#include <QByteArray>
#include <QCryptographicHash>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace remote {

namespace fs = std::filesystem;

namespace {

// Trusting and forgetting each rewrite the own known_hosts as a whole.
std::mutex g_known_hosts_lock;

// Sixteen hex digits from the clock in nanoseconds, with the process id mixed into the upper 32
// bits. Two processes asking at the same nanosecond still get different names, since their ids
// differ; within one process only the clock tells two calls apart.
std::string unique_suffix() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    return fmt::format("{:016x}", nanos ^ (static_cast<std::uint64_t>(::getpid()) << 32));
}

// Key and known_hosts files are small; a larger one is no such file.
std::optional<std::string> read_text(const fs::path& path) { return platform::read_regular_file(path, 1u << 20); }

// Gives only the path; the file itself may not exist yet, so callers deal with that themselves.
base::Result<fs::path> own_known_hosts() {
    auto folder = ssh_folder();
    if (!folder) return base::fail(base::Error(RemoteErrorKind::NotSet, "Quillmarch's SSH folder is not set"));
    return *folder / "known_hosts";
}

// Takes the decoded key bytes, not their base64 text. A SHA-256 digest is 32 bytes, which base64
// writes as 44 characters with one "=" at the end; dropping it leaves the 43 that OpenSSH shows,
// so the user can compare the two by eye.
std::string fingerprint_of(std::string_view decoded) {
    QByteArray digest = QCryptographicHash::hash(QByteArray(decoded.data(), static_cast<qsizetype>(decoded.size())),
                                                 QCryptographicHash::Sha256);
    std::string encoded =
        base::base64_encode(std::string_view(digest.constData(), static_cast<std::size_t>(digest.size())));
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return "SHA256:" + encoded;
}

// The user's own SSH folder, apart from the program's `ssh_folder()`: user keys are looked for and
// made here, trusted server keys are kept there.
std::optional<fs::path> key_folder() {
    auto home = platform::home_dir();
    if (!home) return std::nullopt;
    return *home / ".ssh";
}

}  // namespace

// Checks the shape, not the key data: the first word must start with "ssh-" or "ecdsa-" and a
// second must follow. A line with options before the key type is therefore refused.
bool valid_public_key(std::string_view text) {
    auto words = base::split_unicode_space(text);
    if (words.size() < 2) return false;
    const std::string_view first = words[0];
    if (!((first.size() >= 4 && first.starts_with("ssh-")) || (first.size() >= 6 && first.starts_with("ecdsa-"))))
        return false;
    // Runs over the whole text, separators and trailing comment included. A tab or newline splits
    // words above but fails here, so an accepted key is one line without quotes, "$" or ";". For
    // example, "ssh-ed25519 AAAA bob's" is refused for its quote.
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view(" +/=@._-:").find(c) != std::string_view::npos;
    });
}

// The order of names is the order of preference. A file that cannot be read or does not hold a
// valid key is passed over for the next name.
std::optional<PublicKey> find_public_key() {
    auto folder = key_folder();
    if (!folder) return std::nullopt;
    for (const char* name : {"id_ed25519.pub", "id_ecdsa.pub", "id_rsa.pub"}) {
        auto text = read_text(*folder / name);
        if (!text) continue;
        // Trimmed before the check, because a key file normally ends in a newline and
        // `valid_public_key` refuses one.
        std::string trimmed(base::trim_unicode_space(*text));
        if (valid_public_key(trimmed)) return PublicKey{.path = *folder / name, .text = std::move(trimmed)};
    }
    return std::nullopt;
}

// No passphrase is given, so ssh-keygen asks for it in the terminal. It writes the public half to
// "id_ed25519.pub", the first name `find_public_key` tries, so the new key is found afterwards.
std::optional<TerminalCommand> keygen_command() {
    auto folder = key_folder();
    if (!folder) return std::nullopt;
    if (!platform::make_folders(*folder)) return std::nullopt;
    return TerminalCommand{.program = "ssh-keygen",
                           .arguments = {"-t", "ed25519", "-f", (*folder / "id_ed25519").string()}};
}

TerminalCommand ssh_add_command(const fs::path& public_key) {
    fs::path private_key = public_key;
    // Without an argument this drops the last extension: "id_ed25519.pub" becomes "id_ed25519".
    // The caller must pass the public file's path, as a dot in a private key's name would be cut
    // in the same way.
    private_key.replace_extension();
    return TerminalCommand{.program = "ssh-add", .arguments = {private_key.string()}};
}

// A line for the server's shell that can be run again: grep compares whole lines as fixed text,
// and the key is appended only when it is not there. The umask keeps a newly made folder and file
// private, and touch gives grep a file to read. The braces bind the "||" so that the closing
// message follows either a found key or a successful append.
std::string install_key_line(std::string_view key) {
    const std::string q = shell_quote(key);
    return "umask 077; mkdir -p ~/.ssh && touch ~/.ssh/authorized_keys && { grep -qxF " + q +
           " ~/.ssh/authorized_keys || echo " + q +
           " >> ~/.ssh/authorized_keys; } && echo 'Quillmarch: your key is installed. You can close this.'";
}

std::optional<TerminalCommand> install_key_command(const NetworkDrive& drive, std::string_view key) {
    if (!valid_public_key(key)) return std::nullopt;
    TerminalCommand command{.program = "ssh", .arguments = ssh_options(drive, true, true)};
    // Ends ssh's options, so the host is read as the destination whatever it starts with.
    command.arguments.push_back("--");
    command.arguments.push_back(drive.host);
    command.arguments.push_back(install_key_line(key));
    return command;
}

// Reads each entry as name, key type and base64 key. Comments, short lines and undecodable keys
// are skipped without an error, so an empty result can mean an empty or an unusable text.
std::vector<HostKey> host_keys_of(std::string_view known_hosts) {
    std::vector<HostKey> keys;
    for (std::string_view line : base::split_lines(known_hosts)) {
        std::string_view trimmed = base::trim_unicode_space(line);
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        auto words = base::split_unicode_space(trimmed);
        if (words.size() < 3) continue;
        auto decoded = base::base64_decode(words[2]);
        if (!decoded) continue;
        HostKey key{
            .key_type = std::string(words[1]), .fingerprint = fingerprint_of(*decoded), .line = std::string(trimmed)};
        // Compares with the previous key only: the same key on two neighbouring lines is kept
        // once, with the first line, while a repeat after a different key stays.
        if (!keys.empty() && keys.back().fingerprint == key.fingerprint) continue;
        keys.push_back(std::move(key));
    }
    return keys;
}

// Learns the server's keys by a real connection: ssh accepts the unknown key, writes it to a
// scratch known_hosts, and that file is read back. Nothing is trusted by this; that takes
// `trust_host_keys` with the returned keys.
base::Result<std::vector<HostKey>> scan_host_keys(const NetworkDrive& drive) {
    auto folder = ssh_folder();
    if (!folder) return base::fail(base::Error(RemoteErrorKind::NotSet, "Quillmarch's SSH folder is not set"));
    if (auto made = platform::make_folders(*folder); !made)
        return base::fail(std::move(made).error().with_kind(RemoteErrorKind::Files));
    const fs::path scratch = *folder / ("scan-" + unique_suffix());
    platform::ProcessSpec spec = ssh_base();
    spec.arguments = {"-T"};
    // ControlPath=none forces a new connection, as a shared one would skip the key exchange and
    // record nothing. BatchMode keeps ssh from waiting for an answer. The scratch path is quoted
    // because ssh splits this option's value at spaces.
    for (std::string option : {std::string("BatchMode=yes"), std::string("StrictHostKeyChecking=accept-new"),
                               std::string("ControlPath=none"), std::string("ConnectTimeout=10"),
                               std::string("PreferredAuthentications=none"), std::string("ForwardAgent=no"),
                               std::string("ClearAllForwardings=yes"), std::string("HashKnownHosts=no"),
                               "UserKnownHostsFile=\"" + scratch.string() + "\""}) {
        spec.arguments.push_back("-o");
        spec.arguments.push_back(std::move(option));
    }
    if (drive.port) {
        spec.arguments.push_back("-p");
        spec.arguments.push_back(std::to_string(*drive.port));
    }
    spec.arguments.push_back("--");
    spec.arguments.push_back(drive.host);
    spec.arguments.push_back("true");
    auto run = run_collected(std::move(spec));
    // Read and removed before the run's result is looked at, so a failed run leaves no scratch
    // file behind either.
    const std::string text = read_text(scratch).value_or("");
    std::error_code ec;
    fs::remove(scratch, ec);
    fs::remove(fs::path(scratch.string() + ".old"), ec);
    if (!run)
        return base::fail(
            base::Error(RemoteErrorKind::Ssh, "running ssh (is OpenSSH installed?)").with_cause(run.error()));
    std::vector<HostKey> keys = host_keys_of(text);
    // The exit status is not consulted: with no login method offered, ssh normally ends in a
    // refusal even though it has recorded the key. Only a missing key counts as failure, and ssh's
    // own words give the reason.
    if (keys.empty())
        return base::fail(base::Error(RemoteErrorKind::Ssh,
                                      fmt::format("{} sent no host key: {}", drive.host,
                                                  base::trim_unicode_space(base::lossy_utf8(run->error_output)))));
    return keys;
}

base::Result<void> trust_host_keys(const std::vector<HostKey>& keys) {
    const fs::path path = QM_TRY(own_known_hosts());
    // Held from the read to the write; otherwise two calls could start from the same text and the
    // later write would lose the other's keys.
    std::lock_guard lock(g_known_hosts_lock);
    // A folder that cannot be made is told by the write below.
    (void)platform::make_folders(path.parent_path());
    std::string text = read_text(path).value_or("");
    auto present = [&](std::string_view wanted) {
        for (std::string_view line : base::split_lines(text)) {
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line == wanted) return true;
        }
        return false;
    };
    // `present` looks at `text` as it grows, so a line that occurs twice in `keys` is written
    // once.
    for (const HostKey& key : keys) {
        if (present(key.line)) continue;
        // Without this, a file whose last line has no newline would get the first new entry glued
        // onto that line.
        if (!text.empty() && !text.ends_with('\n')) text += '\n';
        text += key.line + "\n";
    }
    if (auto written = platform::replace_file(platform::Unconfined{path}, text, 0600); !written)
        return base::fail(base::Error(RemoteErrorKind::Files, "writing " + path.string()).with_cause(written.error()));
    return {};
}

base::Result<void> forget_host_key(const NetworkDrive& drive) {
    // The entry stands under the name ssh files it by, which can differ from `drive.host` when
    // that is an alias, so the name is resolved first.
    const ResolvedHost host = QM_TRY(resolve_host(drive));
    auto path = own_known_hosts();
    // No folder set, or below no file, means there is nothing to forget, which counts as success.
    if (!path) return {};
    // ssh-keygen rewrites the file too, so the lock stays held while it runs.
    std::lock_guard lock(g_known_hosts_lock);
    if (!platform::path_facts(*path)) return {};
    platform::ProcessSpec spec = ssh_base();
    spec.program = "ssh-keygen";
    spec.arguments = {"-R", host.known_hosts_name, "-f", path->string()};
    auto run = run_collected(std::move(spec));
    std::error_code ec;
    // ssh-keygen -R leaves the former file as a ".old" backup, which would still hold the
    // forgotten key.
    fs::remove(fs::path(path->string() + ".old"), ec);
    if (!run) return base::fail(base::Error(RemoteErrorKind::Ssh, "running ssh-keygen").with_cause(run.error()));
    if (!run->status.success())
        return base::fail(base::Error(RemoteErrorKind::Ssh,
                                      std::string(base::trim_unicode_space(base::lossy_utf8(run->error_output)))));
    return {};
}

std::string forget_key_command(const NetworkDrive& drive) {
    auto host = resolve_host(drive);
    // Pasted into a shell by the user: one word, whatever an alias holds.
    return "ssh-keygen -R " + shell_quote(host ? host->known_hosts_name : drive.host);
}

// Picks the file out of ssh's message, and gives none when no such line names an absolute path.
std::optional<fs::path> offending_known_hosts(std::string_view ssh_words) {
    // "Offending ED25519 key in /home/u/.ssh/known_hosts:3", "Offending key for IP in …"
    constexpr std::string_view lead = "Offending ";
    constexpr std::string_view in = " in ";
    for (std::string_view line : base::split_lines(ssh_words)) {
        line = base::trim_unicode_space(line);
        if (!line.starts_with(lead)) continue;
        const std::size_t at = line.find(in);
        if (at == std::string_view::npos) continue;
        std::string_view file = line.substr(at + in.size());
        // Cuts the line number only when a number follows the last colon:
        // "/home/u/.ssh/known_hosts:3" loses ":3", while a path with a colon in its name stays
        // whole.
        if (const std::size_t colon = file.rfind(':');
            colon != std::string_view::npos && base::parse_i64(file.substr(colon + 1)).has_value())
            file = file.substr(0, colon);
        if (file.starts_with('/')) return fs::path(std::string(file));
    }
    return std::nullopt;
}

// The file ssh named comes first, then the program's own; with neither, "-f" is left out and
// ssh-keygen takes its default file.
std::string forget_changed_key_command(const NetworkDrive& drive, std::string_view ssh_words) {
    std::string command = forget_key_command(drive);
    // The program's own file is where ssh-keygen would not look by itself.
    std::optional<fs::path> file = offending_known_hosts(ssh_words);
    if (!file)
        if (auto own = own_known_hosts()) file = *own;
    if (file) command += " -f " + shell_quote(file->string());
    return command;
}

// Runs a harmless command on the server just to see how the connection ends. None means no key
// problem was found, not that the drive works: other failures and an ssh that could not be run
// give none as well.
std::optional<base::Error> key_error(const NetworkDrive& drive) {
    auto run = run_collected(ssh_command(drive, "true", true));
    if (!run) return std::nullopt;
    const std::string words = base::lossy_utf8(run->error_output);
    switch (classify_connection(run->status.code, words).kind) {
        case ConnectionState::Kind::KeyChanged:
            return base::Error(RemoteErrorKind::KeyChanged,
                               changed_key_warning(drive.host, forget_changed_key_command(drive, words)));
        case ConnectionState::Kind::NotTrusted:
            // 255 is the status ssh exits with for its own failures, as opposed to the remote
            // command's.
            return base::Error(RemoteErrorKind::NotTrusted, ssh_failure(255, words, drive.host).value_or(""));
        case ConnectionState::Kind::KeyRefused:
            return base::Error(RemoteErrorKind::KeyRefused, ssh_failure(255, words, drive.host).value_or(""));
        case ConnectionState::Kind::Connected:
        case ConnectionState::Kind::Failed:
            break;
    }
    return std::nullopt;
}

// Covers the three kinds `key_error` can return; a kind added there belongs here too.
bool is_key_error(const base::Error& error) {
    return error.is(RemoteErrorKind::KeyChanged) || error.is(RemoteErrorKind::NotTrusted) ||
           error.is(RemoteErrorKind::KeyRefused);
}

// Asks Samba's testparm on the server which folder the share exports.
std::optional<std::string> share_path_on_server(const NetworkDrive& drive, std::string_view share) {
    if (share.empty() || share.find_first_of("'\n") != std::string_view::npos) return std::nullopt;
    auto run = run_collected(ssh_command(
        drive, "testparm -s --section-name=" + shell_quote(share) + " --parameter-name=path 2>/dev/null", true));
    // Only ssh's own failure ends it here. Another non-zero status from testparm is judged by the
    // output, whose first line must be an absolute path.
    if (!run || run->status.code == 255) return std::nullopt;
    auto lines = base::split_lines(run->output);
    if (lines.empty()) return std::nullopt;
    std::string_view first = base::trim_unicode_space(lines.front());
    if (!first.starts_with('/')) return std::nullopt;
    return std::string(first);
}

// Writes a uniquely named file in the local folder and asks the server whether it appears in the
// remote one. This proves the pairing, where comparing paths could not.
base::Result<DriveCheck> check_drive(const NetworkDrive& drive) {
    std::error_code ec;
    const fs::path local(drive.local);
    if (auto facts = platform::path_facts(local); !facts || !S_ISDIR(facts->st_mode))
        return base::fail(base::Error(RemoteErrorKind::Check, drive.local + " is not a folder on this computer"));
    DriveCheck result;
    const base::Result<fs::path> real = platform::canonical_path(local);
    result.folder = real ? base::lossy_utf8(real->native()) : drive.local;

    const std::string name = ".quillmarch-check-" + unique_suffix();
    const fs::path probe = local / name;
    if (auto written = platform::replace_file(platform::Unconfined{probe},
                                              "Quillmarch checks this folder is the one on the server.\n");
        !written)
        return base::fail(base::Error(RemoteErrorKind::Check, "cannot write in " + drive.local + " to check it")
                              .with_cause(written.error()));
    std::string server_path;
    if (auto match = match_drive(std::span<const NetworkDrive>(&drive, 1), base::lossy_utf8(probe.native()))) {
        server_path = match->server_path;
    } else {
        // Trailing slashes go before the join: "/srv/work/" gives "/srv/work/" plus the name, and
        // a bare "/" becomes empty and gives "/" plus the name.
        std::string remote = drive.remote;
        while (!remote.empty() && remote.back() == '/') remote.pop_back();
        server_path = remote + "/" + name;
    }
    // The closing "|| true" makes the line succeed with or without the file or git, so a non-zero
    // status points to the connection or the shell, and the answer is read from the output.
    auto run = run_collected(ssh_command(
        drive, "test -f " + shell_quote(server_path) + " && echo same; git --version 2>/dev/null || true", true));
    // Must wait until the server has looked, and comes before the returns below so that none of
    // them leaves the probe in the user's folder.
    fs::remove(probe, ec);
    if (!run) return base::fail(base::Error(RemoteErrorKind::Ssh, "running ssh").with_cause(run.error()));
    const std::string error_output = base::lossy_utf8(run->error_output);
    if (!run->status.success()) {
        if (auto sentence = ssh_failure(run->status.code, error_output, drive.host))
            return base::fail(base::Error(RemoteErrorKind::Ssh, *sentence));
        return base::fail(base::Error(RemoteErrorKind::Ssh, std::string(base::trim_unicode_space(error_output))));
    }
    bool same = false;
    // Searches all lines instead of expecting fixed positions, since the server's login scripts
    // may print text of their own.
    for (std::string_view line : base::split_lines(run->output)) {
        std::string_view trimmed = base::trim_unicode_space(line);
        if (trimmed == "same") same = true;
        if (!result.git_version && trimmed.starts_with("git version")) result.git_version = std::string(trimmed);
    }
    // The probe stayed in a bare folder of this computer.
    if (!same && !drive_mounted(drive))
        return base::fail(
            base::Error(RemoteErrorKind::NotMounted, fmt::format("{} Nothing is mounted at {} on this computer.",
                                                                 not_mounted_sentence(drive.host), drive.local)));
    if (!same)
        return base::fail(base::Error(RemoteErrorKind::Check,
                                      fmt::format("{} on the server is not the same folder as {} here: a file "
                                                  "written here did not appear there",
                                                  drive.remote, drive.local)));
    return result;
}

}  // namespace remote
