#pragma once

// The network drives: folders of this computer whose work runs in the same
// folder on an SSH server. The list is one per process, replaced whole; the
// mapping between the two sides is pure path logic over it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace remote {

// KeyChanged: the server answers with a key other than the one trusted;
// NotTrusted: with a key not trusted yet; KeyRefused: it refuses the user's key.
enum class RemoteErrorKind { Ssh, Files, NotSet, Check, Unreachable, NotMounted, KeyChanged, NotTrusted, KeyRefused };
constexpr std::string_view error_domain(RemoteErrorKind) { return "remote"; }

// A folder here tied to a folder on an SSH server. The members stand in the
// order in which they are stored.
struct NetworkDrive {
    // The mounted folder here as the user gave it, and a second form of it
    // (its real path) matched the same way; empty when there is none.
    std::string local;
    std::string resolved;
    // user@host, a host, or a host alias of the user's SSH configuration.
    std::string host;
    std::optional<std::uint16_t> port;
    // The same folder on the server, an absolute POSIX path.
    std::string remote;

    // The first thing that keeps the drive from working, as the page words it.
    std::optional<std::string> problem() const;
    // "host:port", or the host alone.
    std::string server_label() const;
    friend bool operator==(const NetworkDrive&, const NetworkDrive&) = default;
};

// A local path on a drive, with the matching path on its server.
struct DriveMatch {
    NetworkDrive drive;
    std::string server_path;
};

// The share a local folder is mounted from: `label` names the mount
// ("//server/share", "server:/export", "user@host:/path"), `share` is a
// Samba share's name or the exported folder on the server.
struct Share {
    std::string label;
    std::string server;
    std::string share;
    // Set when `share` is already the folder on the server (NFS, sshfs).
    bool server_folder = false;
    // The path's components below the mount point, joined by "/".
    std::string below = {};
    friend bool operator==(const Share&, const Share&) = default;
};

// Not empty, no leading "-", no white space, control character or quote.
bool valid_host(std::string_view host);

// The stored list: a JSON array of drives (objects, or arrays of the five
// values); anything unreadable gives an empty list.
std::vector<NetworkDrive> drives_from_json(std::string_view text);
base::Json drives_json(const std::vector<NetworkDrive>& drives);

// Keeps the drives without a problem, in order, as the process-wide list.
void set_drives(std::vector<NetworkDrive> drives);
std::vector<NetworkDrive> drives();

// The absolute path split at "/", "." and empty pieces dropped, ".."
// resolved lexically (never above the root).
std::vector<std::string> path_components(std::string_view path);

std::optional<DriveMatch> match_drive(std::span<const NetworkDrive> drives, std::string_view local);
std::optional<DriveMatch> map_local_path(const std::filesystem::path& local);
// Whether `path` may be opened as a file. A network drive's path is taken
// unlooked: the look would wait on its server, which may not answer, and
// whatever opens it says what it finds there.
bool may_be_file(const std::filesystem::path& path);
// Whether `path` may be opened as a folder; a drive's path is taken as one
// unlooked, as `may_be_file` takes it.
bool may_be_folder(const std::filesystem::path& path);
// The canonical form of an absolute path on a drive, made without a look:
// the drive's real folder (`resolved`, else `local`) and the path's
// components below it, ".." resolved lexically. Links inside the drive stay
// as written. None for a path on no drive.
std::optional<std::filesystem::path> unlooked_drive_path(const std::filesystem::path& path);
// The canonical form of `path` to compare with stored folders: a drive's
// path made unlooked, any other path with its links resolved (it must exist
// then). Made absolute against the working folder first.
[[nodiscard]] base::Result<std::filesystem::path> canonical_unless_on_drive(const std::filesystem::path& path);
// A path printed on the server back on this computer; none outside the drive.
std::optional<std::filesystem::path> server_to_local(const NetworkDrive& drive, std::string_view server_path);

// Fails when `local` lies on a drive and nothing read there now says
// anything about the folder: RemoteErrorKind::NotMounted (`not_mounted_sentence`)
// when the drive's folder is no longer mounted, or its mount's helper is
// gone and answers nothing; RemoteErrorKind::Unreachable, naming the server,
// when the mount does not answer for it (the server is down or cut off). A
// folder that is simply not there on a mounted drive, or one on no drive,
// passes. Blocking: a hung mount can hold it up.
[[nodiscard]] base::Result<void> reach_folder(const std::filesystem::path& local);

// "The network drive {host} is not mounted."
std::string not_mounted_sentence(std::string_view host);
// What reach_folder fails with when the drive's mount does not answer.
base::Error drive_not_answering(const NetworkDrive& drive);
// Whether the drive's folder is mounted by the table: a mount stands on the
// folder itself, or the folder lies inside a network share (NFS, SMB, FUSE).
bool drive_mounted_in(std::string_view mountinfo, const NetworkDrive& drive);
// The same for this process's mounts; reads the system, off the UI thread.
bool drive_mounted(const NetworkDrive& drive);

// The mount a folder lies on, read from a mountinfo table.
std::optional<Share> share_from_mountinfo(std::string_view mountinfo, std::string_view path);
// The same for this process's mounts; reads the system, off the UI thread.
std::optional<Share> share_of(const std::filesystem::path& local);

}  // namespace remote
