#pragma once

// The entries of a folder already opened, reached by name from its
// descriptor, and the few named paths the program opens itself to hold a
// folder, write a file anew or ask a mount how it answers. Every call that
// takes a path asks the drive guard first; the calls on a descriptor take
// no path, and start from a folder opened through it.
//
// The calls on a descriptor fail with the errno alone, for the caller to
// word with its own path and step.
//
//   auto made = platform::make_file_at(folder.get(), "notes.md", 0644);
//   if (!made) return fail(step_failed("creating notes.md", made.error()));

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/unique_fd.h"

namespace platform {

// What a folder is opened for.
enum class FolderUse : std::uint8_t {
    // Reading its entries (`fdopendir`) and syncing it.
    Listing,
    // Only reaching what is in it (O_PATH): it is never read.
    Holding,
};

// `name` in `folder` made as a new file for writing, with `mode`: only where
// nothing is, a link at the name included (EEXIST then).
[[nodiscard]] std::expected<UniqueFd, int> make_file_at(int folder, const char* name, mode_t mode);

// The folder `name` in `folder` ("." and ".." too); with `Links::Refused`
// a link at the name is refused (ELOOP, or ENOTDIR).
[[nodiscard]] std::expected<UniqueFd, int> open_folder_at(int folder, const char* name, FolderUse use,
                                                          Links links = Links::Refused);

// The file `name` in `folder` opened for reading as `NamedFile` opens one:
// a link at the name is refused (ELOOP) and a pipe never waits; the caller
// checks with fstat what it opened (or hands it to `NamedFile::adopt`).
[[nodiscard]] std::expected<UniqueFd, int> open_file_at(int folder, const char* name);

// What the entry `name` in `folder` is: the link itself with
// `Links::Refused`, where it leads with `Links::Followed`. A drive mounted
// on the name, or reached by the link followed, is never asked: the kernel
// stops at the mount, the mount table says it is a drive's, and the look
// fails with EXDEV (a mount on this computer is looked at as any entry).
// `name` is one name of the folder's, never a path walked from it: one with
// a "/" is refused (EINVAL).
[[nodiscard]] std::expected<struct stat, int> entry_facts(int folder, const char* name, Links links = Links::Refused);

// What the entry `name` of `folder` is, as `entry_facts` tells it, and which
// drive is mounted on the name: the kernel is asked to stop at a mount there
// (openat2 with RESOLVE_NO_XDEV), and the mount table, at the folder's own
// name as the kernel gives it, says whether that mount is a drive's. This,
// never a path's text, is how a listing or a watch knows a drive mounted
// inside the folder it reads.
struct EntryOrDrive {
    // The entry itself, a link not followed, as `entry_facts` tells it;
    // EXDEV for a drive's mount, which is never asked.
    std::expected<struct stat, int> facts;
    // The drive whose mount stands on the name.
    std::optional<Drive> drive;
};
[[nodiscard]] EntryOrDrive entry_or_drive(int folder, const char* name);

// The folder at `path` held (O_PATH), following links as the user made
// them: one of the program's own folders, or the parent of a file the user
// named. Fails with the system's words (of kind NotFound for a name that
// leads nowhere), for the caller to word with the path.
[[nodiscard]] base::Result<UniqueFd> hold_named_folder(const std::filesystem::path& path);

// `path` opened to be written from its start, for one of the program's own
// files (a log, a recording): made with `mode` when missing, cut to nothing
// when a plain file is there. A link at the name is refused, never written
// through, and a pipe or a device there is refused without waiting (kind
// Refused, with a sentence saying what is there). Fails otherwise with the
// system's words, of kind NotFound for a folder missing on the way.
[[nodiscard]] base::Result<UniqueFd> open_named_anew(const std::filesystem::path& path, mode_t mode);

// How a mount answers at `path`: the errno of a stat of it and, for a
// folder, of reading its first entry (the folder's attributes may come from
// the kernel's cache, its listing is asked of the mount), or 0 when both
// answer. Blocking: run where a look at `path` belongs. Fails only with the
// drive guard's refusal.
[[nodiscard]] base::Result<int> mount_answer(const std::filesystem::path& path);

}  // namespace platform
