#pragma once

// Opening a path where the walk of `landing_of` lands it, for the platform
// calls on a thread that must never wait that would otherwise open the path
// again by name after the guard: the descriptor the walk itself reached is
// kept, so that a link swapped in between cannot lead the open into a drive.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/drive_map.h"
#include "platform/unique_fd.h"

namespace platform {

struct Landed {
    // An O_PATH descriptor of where the path landed, reached on this
    // computer without crossing into a drive; empty when the walk stopped.
    UniqueFd place;
    // What stopped the walk (ENOENT for a part missing), or 0; EXDEV when
    // it ended at a mount this look may enter all the same (the program's
    // own folder on a network home), for the caller to open by name.
    int error = 0;
};

// Whether a link as the path's last part is followed or is itself where the path lands.
enum class LastLink : std::uint8_t { Followed, Opened };

// Whether a drive a walk reaches is the caller's fault, a look the guard
// would have refused, or was met after the guard had let the path by: a link
// swapped or a mount made since, which nothing the caller did could have
// told.
enum class DriveMet : std::uint8_t { AtGuard, AfterGuard };

// `path` walked as `landing_of` walks it. A path on a drive, when the calling
// thread must never wait, stops the sanitizer build or is refused as
// `guard_look` refuses it, naming `caller` (a literal); met after the guard,
// it is refused with the drive's sentence in every build. Elsewhere it is
// answered with EXDEV, for the caller to open it by name.
[[nodiscard]] base::Result<Landed> open_landed(const std::filesystem::path& path, const char* caller,
                                               LastLink last = LastLink::Followed, DriveMet met = DriveMet::AtGuard);

// The refusal of a look by name at `path`, landed at `at` on `drive`, when
// this thread hands drives over (`HandingDrivesOver`): the drive noted as
// for a look beneath a root. None when the guard is to stop it.
[[nodiscard]] std::optional<base::Error> hand_drive_over(const std::filesystem::path& path,
                                                         const std::filesystem::path& at, const Drive& drive,
                                                         const char* caller);

// Whether the opened `fd` lies on a mount the process's mount table still
// lists: false for one taken off lazily while still open (a drive unmounted
// under a held workspace), whose kernel name no longer says where any path
// leads ("/" for its top). True when that cannot be told.
[[nodiscard]] bool on_listed_mount(int fd);

// Where the walk of a path reached, for folders to be made below it.
struct Partway {
    // An O_PATH descriptor of the deepest folder reached on this computer:
    // the path's own when it is all there, else the one holding its first
    // missing part.
    UniqueFd folder;
    // The parts of the path from the first missing one on, as the caller
    // named them; empty when it is all there.
    std::vector<std::string> rest;
    // 0 when the path is all there, ENOENT with a part missing; with no
    // folder, what else stopped the walk (a part missing inside a link's
    // text counts here, as ENOENT), or EXDEV when it ended at a mount this
    // look may enter all the same (the program's own folder on a network
    // home), for the caller to go on by name.
    int error = 0;
};

// `path` walked as `open_landed` walks it, links followed, keeping the
// folder it reached even where a part is missing, so that the rest is made
// from that very folder and no link swapped in since the walk can lead the
// making elsewhere. A drive on the way is refused with its sentence in
// every build, as one met after the guard.
[[nodiscard]] base::Result<Partway> open_partway(const std::filesystem::path& path, const char* caller);

// The refusal of a look from a thread that must never wait that met `drive`
// at `at` after the guard had let `path` by, in every build: an error of kind
// Refused with the drive's sentence.
[[nodiscard]] base::Error drive_met_after_guard(const std::filesystem::path& path, const std::filesystem::path& at,
                                                const Drive& drive, const char* caller);

// The file an O_PATH descriptor holds, opened with `flags` (O_NOFOLLOW is
// left out: the file is the one already reached) without walking a name.
[[nodiscard]] UniqueFd reopen_landed(const UniqueFd& place, int flags);

struct Looked {
    UniqueFd fd;
    // The errno of the open that failed, or 0.
    int error = 0;
};

// `path` opened as open(2) with `flags` and `mode` opens it, the one door for
// a platform call that looks at a path by name. On a thread that must never
// wait, the guard's walk is the open: the file the walk reached is opened
// through its descriptor (a file to be made, in the folder the walk reached),
// so that no link swapped in after the check can lead the open into a drive;
// a path on a drive is refused as `guard_look` refuses it. Elsewhere the name
// is opened as it stands. O_NOFOLLOW refuses a link as the last part, as
// open(2) does; with O_PATH it opens the link itself.
[[nodiscard]] base::Result<Looked> open_looked(const std::filesystem::path& path, int flags, mode_t mode,
                                               const char* caller);

}  // namespace platform
