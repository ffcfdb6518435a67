#pragma once

// The facts of a named file (its kind, size, device and inode, blocks), a
// named folder opened for listing and a named file opened for writing,
// looked at only after the drive guard
// has had its say: a path on a network drive asked about from a thread that
// must never wait is refused (and stops the sanitizer build), so that no
// stat or open of a mount ever holds such a thread.
//
//   if (auto facts = platform::path_facts(path, platform::Links::Refused); facts && S_ISDIR(facts->st_mode)) ...

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace platform {

using Links = NamedFile::Links;

// stat of `path`, or lstat with `Links::Refused`; fails with the system's
// words (of kind NotFound for a name that leads nowhere).
[[nodiscard]] base::Result<struct stat> path_facts(const std::filesystem::path& path, Links links = Links::Followed);

// Nothing when this user may write the file `path` names (its permission, a
// mount read only), asked of the file the guard's walk reached; else fails
// with the system's words alone, for the caller to word.
[[nodiscard]] base::Result<void> check_writable(const std::filesystem::path& path);

// Whether `path` names anything at all, a link leading nowhere included;
// false too when the guard refuses the look.
[[nodiscard]] bool names_anything(const std::filesystem::path& path);

// The folder at `folder` opened for reading its entries (`fdopendir`); with
// `Links::Refused` a link as its last part is refused. Fails as
// `path_facts` does.
[[nodiscard]] base::Result<UniqueFd> open_named_folder(const std::filesystem::path& folder,
                                                       Links links = Links::Followed);
// A folder already opened (with O_PATH, say, beneath its root) opened again
// for reading its entries, without a name.
[[nodiscard]] base::Result<UniqueFd> listable_folder(const UniqueFd& folder);

// The file `name` directly in a folder already opened, for reading, as
// `NamedFile` opens one: a link at the name is refused, and a pipe or device
// put there since the folder was listed never holds the thread.
// (A file read through once by a search of a whole tree: `ListedFile`.)
[[nodiscard]] base::Result<NamedFile> open_file_in_folder(const UniqueFd& folder, const char* name);
[[nodiscard]] base::Result<NamedFile> open_file_in_folder(int folder, const char* name);

// What an open for writing does with a name already taken.
enum class Creating : std::uint8_t {
    // The file there is opened as it is, not cut short; a missing one is made.
    IfMissing,
    // Only a new file is made: anything at the name, a link too, fails with
    // kind Busy (a lock file another holds, say).
    OnlyNew,
};

// `path` opened for writing, made with `mode` when missing, without waiting:
// a pipe at the name never holds the thread, and the descriptor stays
// non-blocking, for the caller to check with fstat what it opened. Fails
// with the system's words, of kind NotFound for a folder missing on the
// way, Busy for a name taken under `OnlyNew`, Refused by the drive guard.
[[nodiscard]] base::Result<UniqueFd> open_named_for_writing(const std::filesystem::path& path, Creating creating,
                                                            mode_t mode);

}  // namespace platform
