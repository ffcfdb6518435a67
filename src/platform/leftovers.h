#pragma once

// The temporary files this program writes beside a file it replaces, found
// again after a crash: a save killed half-way leaves its temporary file
// where the tree and the change list would show it. Each kind's name holds
// the process that wrote it, so one whose process is gone can be removed
// and no other file is ever touched.
//
// The names, each ending in the writer's process id:
// - any atomic write (`platform::AtomicFile`):
//   ".<name>.<16 hex digits>.<pid>.quillmarch" beside the file;
// and, left by earlier versions:
// - a document's save: ".<name>.<pid>.quillmarch" beside the document;
// - an unsaved copy: "<16 hex digits>.txt.<pid>.tmp" in the unsaved folder;
// - any other replaced file: "<name>.tmp-<pid>-<n>" beside it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The process that wrote the temporary file of this name; none for a name
// of any other file.
std::optional<int> leftover_writer(std::string_view file_name);

// Whether the name is one of this program's temporary files, whoever wrote it.
inline bool is_leftover_name(std::string_view file_name) { return leftover_writer(file_name).has_value(); }

// Removes `file` when it is one of these temporary files and its writer is
// gone; answers whether it did. A link or anything but a regular file stays.
bool remove_if_leftover(const std::filesystem::path& file);

// `remove_if_leftover` on each entry of `folder` (not below it); answers how
// many went.
std::size_t remove_leftovers(const std::filesystem::path& folder);

}  // namespace platform
