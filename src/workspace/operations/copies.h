#pragma once

// The program's working copies of repositories outside the user's projects:
// the review copies and parallel-run lanes in the "worktrees" folders, their
// removal after three idle days at every start, and the removal of one
// stored item that the user asks for.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace workspace {

// Each copies place's "worktrees", then each network drive's worktrees folder.
std::vector<std::filesystem::path> worktree_folders(const store::StoreHandle& store);

// The git folder of the linked worktree at `path`, when the two point at each other.
std::optional<std::filesystem::path> linked_worktree_git_dir(const std::filesystem::path& path);

// Removes one copy, through git when it is a linked worktree.
[[nodiscard]] base::Result<void> remove_copy(const std::filesystem::path& path);

enum class StoredItemKind : std::uint8_t { Task, Copy, FolderContents, InUse };
// The storage page's removal of one item; refuses anything outside the
// program's own folders.
[[nodiscard]] base::Result<void> remove_stored_item(const store::StoreHandle& store, StoredItemKind kind,
                                                    std::int64_t workspace, const std::filesystem::path& path);

// Whether `path` lies inside the program's own folders of a copies place
// ("github", "tasks", "worktrees") or inside the data folder, and is none of
// them itself.
bool is_quillmarchs(const std::filesystem::path& path);

// Whether nothing in the copy changed for more than three days before `now`.
// A walk cut short that found nothing recent says no: the busy part may lie deeper.
bool copy_is_old(const std::filesystem::path& copy, std::filesystem::file_time_type now);

// The housekeeping pass over every worktrees folder; `now` is the moment
// the ages are measured from. Blocking, and a drive's folder can hold it up.
void tidy_copies(const store::StoreHandle& store,
                 std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());
// The same pass over the worktrees folders given.
void tidy_copies_in(const store::StoreHandle& store, const std::vector<std::filesystem::path>& folders,
                    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());
// Foreground: the pass of a start, the folders on this computer on the
// shared workers and each drive's on that drive's own thread.
void tidy_copies_at_start(runtime::App& app, const store::StoreHandle& store);

}  // namespace workspace
