#pragma once

// Where a look may wait on a server, and the one rule that keeps such a look
// off the threads that must never wait.
//
// The drive map names every folder whose looks may wait on another machine:
// each network or FUSE mount of this process's mount table (read from
// /proc/self/mountinfo, and read again whenever the kernel says it changed)
// and each drive the user declared. A path is matched to a drive by its
// text, longest folder first, and then by where the kernel lands it: the
// path is walked from the root one part at a time without crossing a mount
// (`openat2` with RESOLVE_NO_XDEV), so a link into a drive is caught at the
// drive's mount before anything behind it is asked, and asking never waits.
//
// Threads that must never wait (the UI thread, the shared workers) are
// marked so. Every platform call that may block on a path (opening or
// checking a root, the *_beneath calls, canonical_path, reading or replacing
// a file by path, starting a program in a folder) asks `guard_look` first:
// a path on a drive looked at from a marked thread is a bug, which the
// sanitizer build stops at with the path, the call and the stack, and which
// the release build refuses with a sentence naming the drive. A drive's own
// look thread is not marked, and looks there freely.
//
//   platform::mark_never_blocking("the UI thread");
//   QM_TRY(platform::guard_look(path, "Root::open"));

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

// One mount of the table (for most uses, one whose folders may lie on
// another machine).
struct NetworkMount {
    // Where it is mounted here, unescaped ("\040" is a space).
    std::string point;
    // "fuse.sshfs", "nfs4", "cifs", ...
    std::string type;
    // What it mounts ("user@host:/srv", "//server/share").
    std::string source;
    friend bool operator==(const NetworkMount&, const NetworkMount&) = default;
};

// Whether a file system of that type may answer from another machine (NFS,
// SMB, CIFS, sshfs and every other FUSE helper but the few known to stay on
// this one).
bool network_file_system(std::string_view type);
// The mounts of a mountinfo table of every kind, in the table's order; lines
// that cannot be read are left out.
std::vector<NetworkMount> mounts_from_mountinfo(std::string_view table);
// The network mounts among them.
std::vector<NetworkMount> network_mounts_from_mountinfo(std::string_view table);
// The mount points of a mountinfo table, of every kind, that lie strictly
// inside `folder` (absolute and normal), in the table's order.
std::vector<std::string> mount_points_inside_from_mountinfo(std::string_view table,
                                                            const std::filesystem::path& folder);
// The same for this process's mounts now, inside `folder` as named and as
// the kernel lands it: a removal that walks `folder` would cross into each
// of them (a drive mounted inside a worktree), so one is refused while any
// is there.
std::vector<std::string> mount_points_inside(const std::filesystem::path& folder);

// A folder whose looks may wait on a server.
struct Drive {
    // Absolute and normal.
    std::string root;
    // How a sentence names the drive: a declared drive's server, or the
    // mount's source.
    std::string name;
    // Which look thread its looks belong to: the same for every root of one
    // declared drive, the mount point for a mount.
    std::string lane;
    // The folder's canonical form, under which a path on the drive is made
    // canonical (`canonical_until_drive`); empty for `root` itself.
    std::string real = {};
    friend bool operator==(const Drive&, const Drive&) = default;
};

// Any thread: the drives the user declared, replacing those set before.
void set_declared_drives(std::vector<Drive> drives);
// Any thread: the program's own folders (its data folder, which holds the
// database, the settings and the logs), replacing those set before. A path
// in one lies on no drive unless a drive is mounted deeper inside it: the
// program cannot work without these folders, so on a home that is itself a
// network mount they are read where they are, as a local disk is, rather
// than refused on every thread that must not wait.
void set_own_folders(const std::vector<std::filesystem::path>& folders);
// Any thread: whether `folder` (absolute and normal) is a declared drive's
// own folder with nothing mounted on it now, by the mount table: the bare
// folder under the mount point, which the drive's files are not in.
bool declared_drive_unmounted(const std::filesystem::path& folder);
// Any thread: the drive `path` lies on, a declared one before a mount at the
// same folder, none in the program's own folders: by its text (made absolute
// against the working folder, then taken lexically), else by where the
// kernel lands it (`landing_of`). Never waits on a drive.
std::optional<Drive> drive_at(const std::filesystem::path& path);
// Any thread: the drive `path` lies on by its text alone (absolute and
// normal), over the drives declared and the mounts of the table now: for
// this component's own walks, which follow no link and ask of every folder
// they meet. Outside it a drive is found where the kernel lands a path
// (`drive_at`) or stops at a folder's entry (`entry_or_drive`): a text
// misses a mount reached through a link (the `mount_by_text` rule).
std::optional<Drive> drive_by_text(const std::filesystem::path& path);
// The text's answer alone over given drives, mounts and own folders, for
// tests and callers holding them. A declared drive is matched by its folder
// or by its folder's canonical form.
std::optional<Drive> drive_among(const std::vector<Drive>& declared, const std::vector<NetworkMount>& mounts,
                                 const std::filesystem::path& path, const std::vector<std::string>& own = {});

// Where the kernel lands a path, asked without waiting on a drive.
struct Landing {
    // The path with its links followed and its ".." stepped back while they
    // lie on this computer; from where the walk stopped (a drive's mount or a
    // declared drive's folder, or a part missing) the rest as written, ".."
    // folded.
    std::filesystem::path path;
    // The drive it reached, when it reached one.
    std::optional<Drive> drive;
    // What stopped the walk on this computer (ENOENT for a part missing,
    // ENOTDIR, ELOOP, ...), or 0.
    int error = 0;
};
// Any thread: `path` walked from the root, one part at a time, each opened
// from the folder before it with RESOLVE_NO_XDEV, so that the kernel stops
// at every mount before entering it; a mount the table says is on this
// computer is entered, a network, FUSE or automount mount (or one the table
// does not list yet) ends the walk as that mount's drive.
Landing landing_of(const std::filesystem::path& path);
// Any thread: the drive whose mount is on top at `point`, where the kernel
// refused to cross one (EXDEV under RESOLVE_NO_XDEV), a declared drive's
// folder included; none when the table says that mount is on this computer,
// or it lies in the program's own folders. A point that is not absolute (its
// folder's place could not be told) is taken for a drive's.
std::optional<Drive> drive_mounted_at(const std::filesystem::path& point);
// The same over given drives, every mount of a table and own folders, for tests.
Landing landing_among(const std::vector<Drive>& declared, const std::vector<NetworkMount>& mounts,
                      const std::filesystem::path& path, const std::vector<std::string>& own = {});

// Marks the calling thread as one that must never wait on a drive; `role`
// (a literal: "the UI thread", "a shared worker") names it in the report.
void mark_never_blocking(const char* role);
// The calling thread's role when marked, else null.
const char* never_blocking_role();

// Lifts the calling thread's mark for its life, for a look the caller has
// bounded itself (a test's own fixture).
class MayBlockHere {
public:
    MayBlockHere();
    ~MayBlockHere();
    MayBlockHere(const MayBlockHere&) = delete;
    MayBlockHere& operator=(const MayBlockHere&) = delete;

private:
    const char* m_role;
};

// Marks the calling thread, while one lives, as the thread of the drive
// whose looks are `lane` (a `Drive::lane`): it waits on that drive alone. A
// look from there at another drive would hold this drive's looks behind
// that one's, under this drive's deadline and words, so it is the guard's
// as a look from a thread that must never wait is.
class OnDriveLane {
public:
    explicit OnDriveLane(std::string lane);
    ~OnDriveLane();
    OnDriveLane(const OnDriveLane&) = delete;
    OnDriveLane& operator=(const OnDriveLane&) = delete;

private:
    std::string m_outer;
};

// Lifts the calling drive thread's mark while it lives, for work that must
// wait on two drives at once (files copied from one to the other), whose
// user asked for both.
class AcrossDrives {
public:
    AcrossDrives();
    ~AcrossDrives();
    AcrossDrives(const AcrossDrives&) = delete;
    AcrossDrives& operator=(const AcrossDrives&) = delete;

private:
    std::string m_lane;
};

// The lane of the drive whose thread the calling one is (`OnDriveLane`),
// else empty.
const std::string& own_drive_lane();
// Whether a look at `drive` from the calling thread is the guard's: any,
// from a thread that must never wait; another drive's, from a drive's own.
bool look_guarded_at(const Drive& drive);
// How the guard names the calling thread when it guards any look, else null.
const char* guarded_role();

// The sentence of the refusal of a look at `path` on `drive` from a thread
// that must not wait.
std::string drive_look_refused(const std::filesystem::path& path, const Drive& drive);

// Whether this build stops at a look `guard_look` refuses (the sanitizer
// build) rather than refusing it.
bool looks_stop_when_refused();

// Nothing when the calling thread may look at `path` (it is unmarked, or the
// path lies on no drive). Else the sanitizer build stops, naming the path,
// `caller` (a literal) and the thread, and the release build fails with
// `drive_look_refused`, an error of kind Refused.
[[nodiscard]] base::Result<void> guard_look(const std::filesystem::path& path, const char* caller);

}  // namespace platform
