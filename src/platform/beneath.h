#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/drive_map.h"
#include "platform/root.h"
#include "platform/unique_fd.h"

namespace platform {

// Paths under a root that an agent can change (a workspace, a deck's or a
// board's folder), reached without ever leaving the root.
//
// The root is the folder `Root` opened and checked (`root.h`). Below it,
// every component is resolved from the root's opened folder: a link that
// stays inside the root is followed (users link folders inside their
// projects), a link that leads out of it and a ".." in the path asked for are
// refused with an error of kind Refused. Each step opens the next folder from
// the one before without following an unchecked link, so a link swapped in
// between a check and the write finds nothing to win: what is checked is
// what is opened.

// Opens the folder `folder` for the *at calls (O_PATH). With `create`,
// missing folders on the way are made with `mode` (narrowed by the umask),
// each one beneath the one before.
[[nodiscard]] base::Result<UniqueFd> open_folder_beneath(const Place& folder, bool create = false, mode_t mode = 0755);
// The same for `folder` under `root`, placed as `Root::place` takes it.
[[nodiscard]] base::Result<UniqueFd> open_folder_beneath(const Root& root, const std::filesystem::path& folder,
                                                         bool create = false, mode_t mode = 0755);

// Opens the file `file` with open(2)'s `flags` (O_CREAT with `mode`
// included). A link at the file's own name is followed only while it stays
// inside the root; a new file is created only where no entry is.
[[nodiscard]] base::Result<UniqueFd> open_beneath(const Place& file, int flags, mode_t mode = 0644);
[[nodiscard]] base::Result<UniqueFd> open_beneath(const Root& root, const std::filesystem::path& path, int flags,
                                                  mode_t mode = 0644);

// On a thread that must never wait, a path below a root on this computer
// that lands on a network drive (one mounted inside the workspace, or
// reached since through a swapped link) is not entered: the call fails with
// the drive's sentence, of kind OnDrive, in every build, and the drive is
// noted for the calling thread, so that the work that asked can be run
// again on that drive's own thread. A root that is itself on a drive is the
// caller's mistake, which the guard reports as for any other look.
//
// The drive the last such refusal on this thread met, taken (none since the
// last take: none).
std::optional<Drive> take_drive_below();

// While one lives, a look by name on this thread (a folder's entries, a
// file's kind, a walk of a workspace) that reaches a drive is refused and
// noted as a look beneath a root is, for the door that made it to hand the
// work to the drive's own thread. Without one, such a look is the guard's
// stop: it is made only by a door that takes the note. Only the first such
// refusal while one lives is logged.
class HandingDrivesOver {
public:
    HandingDrivesOver();
    ~HandingDrivesOver();
    HandingDrivesOver(const HandingDrivesOver&) = delete;
    HandingDrivesOver& operator=(const HandingDrivesOver&) = delete;

private:
    bool m_outer;
    bool m_outer_told;
};

// Called as each job of the UI thread or the shared workers ends (`job`
// names it, a literal): a drive a look below a root met in the job and that
// nobody took means the work was neither handed to the drive's thread
// (`remote::look_handing_over`) nor let go on purpose, and its answer is the
// drive's refusal. The sanitizer build stops there; the release build logs
// it. Either way the note goes, so no later job takes it for its own.
void end_job_below_roots(std::string_view job);

// The names in the opened folder `folder` without "." and "..", in the order
// the folder lists them; empty when it cannot be listed.
std::vector<std::string> names_in_folder(int folder);

}  // namespace platform
