#pragma once

// The temporary files this program writes beside a file it replaces, found
// again after a crash: a save killed half-way leaves its temporary file
// where the tree and the change list would show it. Each kind's name holds
// the process that wrote it, so one whose process is gone can be removed.
// Only the atomic write's shape is unlikely enough to be a user's own name
// to be looked for in the user's folders.
//
// The names, each ending in the writer's process id:
// - any atomic write (`platform::AtomicFile`):
//   ".<name>.<16 hex digits>.<pid>.quillmarch" beside the file;
// and, left by earlier versions:
// - a document's save: ".<name>.<pid>.quillmarch" beside the document;
// - an unsaved copy: "<16 hex digits>.txt.<pid>.tmp" in the unsaved folder;
// - any other replaced file: "<name>.tmp-<pid>-<n>" beside it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The process that wrote the temporary file of this name; none for a name
// of any other file.
std::optional<int> leftover_writer(std::string_view file_name);

// Whether the name is one of this program's temporary files, whoever wrote it.
inline bool is_leftover_name(std::string_view file_name) { return leftover_writer(file_name).has_value(); }

// The writer of an atomic write's temporary file of this name; none for any
// other name, the earlier versions' shapes among them. Those shapes are
// names a user's own file may have too, so only the program's own folders
// treat them as leftovers; in a user's folders only this shape is ours.
std::optional<int> atomic_leftover_writer(std::string_view file_name);
inline bool is_atomic_leftover_name(std::string_view file_name) {
    return atomic_leftover_writer(file_name).has_value();
}

// Removes `file` when it is one of these temporary files and its writer is
// gone; answers whether it did. A link or anything but a regular file stays.
bool remove_if_leftover(const std::filesystem::path& file);

// `remove_if_leftover` on each entry of `folder` (not below it); answers how
// many went. For the program's own folders only.
std::size_t remove_leftovers(const std::filesystem::path& folder);

// The names in `folder` (not below it) of atomic writes' temporary files a
// crash left: regular files of that shape whose writer is gone and that
// have not changed for `settled`. A folder another machine also writes
// holds process ids that are not this machine's, and a minute's quiet
// tells a write cut short from one under way there. Removing them is the
// caller's, who knows which of them the user keeps (a file git tracks, say).
std::vector<std::string> settled_atomic_leftovers(const std::filesystem::path& folder, std::chrono::seconds settled);

}  // namespace platform
