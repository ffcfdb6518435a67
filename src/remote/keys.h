#pragma once

// Setting a drive up: the user's SSH key (found, made, loaded into the
// agent, installed on the server), the server keys the program trusts in
// its own known_hosts, the share's folder as the server's Samba names it,
// and the check that the folder here and the one there are the same.
// Everything but the command builders runs programs or touches files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "remote/drives.h"
#include "remote/ssh.h"

namespace remote {

struct PublicKey {
    std::filesystem::path path;
    std::string text;
    friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

struct HostKey {
    std::string key_type;
    // "SHA256:" and 43 characters, as OpenSSH shows it.
    std::string fingerprint;
    std::string line;
    friend bool operator==(const HostKey&, const HostKey&) = default;
};

struct DriveCheck {
    std::string folder;
    // "git version 2.39.5"; none without git on the server.
    std::optional<std::string> git_version;
};

// A single public-key line: "ssh-…" or "ecdsa-…", then the key, and only
// characters that need no quoting besides the space.
bool valid_public_key(std::string_view text);
// The first of id_ed25519.pub, id_ecdsa.pub and id_rsa.pub in ~/.ssh that holds one.
std::optional<PublicKey> find_public_key();
// ssh-keygen making ~/.ssh/id_ed25519; none without a home folder.
std::optional<TerminalCommand> keygen_command();
TerminalCommand ssh_add_command(const std::filesystem::path& public_key);
// The server command line that appends the key to authorized_keys once.
std::string install_key_line(std::string_view key);
std::optional<TerminalCommand> install_key_command(const NetworkDrive& drive, std::string_view key);

// The keys of a known_hosts text, one per key (the first of each fingerprint in a row).
std::vector<HostKey> host_keys_of(std::string_view known_hosts);
[[nodiscard]] base::Result<std::vector<HostKey>> scan_host_keys(const NetworkDrive& drive);
[[nodiscard]] base::Result<void> trust_host_keys(const std::vector<HostKey>& keys);
[[nodiscard]] base::Result<void> forget_host_key(const NetworkDrive& drive);
// `ssh-keygen -R <name>` with the name as one shell word, for the user to
// paste and run on their own files.
std::string forget_key_command(const NetworkDrive& drive);
// The known_hosts file that ssh's words name as holding the key it refused.
std::optional<std::filesystem::path> offending_known_hosts(std::string_view ssh_words);
// The same command for a key that ssh refused as changed, with `-f` and the
// file its words name (the program's own known_hosts when they name none),
// each one shell word: the key may stand where ssh-keygen would not look.
std::string forget_changed_key_command(const NetworkDrive& drive, std::string_view ssh_words);
// What the drive's connection check says of the keys, in the program's own
// words: RemoteErrorKind::KeyChanged with changed_key_warning when the
// server's key changed, NotTrusted when its key is not trusted yet (after
// the old one was forgotten), KeyRefused when it refuses the user's key;
// none otherwise. Runs ssh: blocking.
std::optional<base::Error> key_error(const NetworkDrive& drive);
// Whether the error is one of those.
bool is_key_error(const base::Error& error);

// The share's folder as the server's testparm names it.
std::optional<std::string> share_path_on_server(const NetworkDrive& drive, std::string_view share);
[[nodiscard]] base::Result<DriveCheck> check_drive(const NetworkDrive& drive);

}  // namespace remote
