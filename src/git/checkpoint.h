#pragma once

// Checkpoints: restorable snapshots of a working tree, stored in the
// project's own repository as commits under refs/quillmarch/checkpoints and
// made through a private copy of the index, so that the user's index, HEAD,
// branches, stashes and configuration stay as they are. Every file's bytes
// are stored and restored exactly as they are on disk: no line-end
// conversion, no attribute rule and no filter of the project or the user
// applies. Every call blocks; callers run it as background work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "git/names.h"
#include "git/runner.h"
#include "platform/root.h"

namespace git {

inline constexpr std::string_view checkpoint_ref_prefix = "refs/quillmarch/checkpoints";
inline constexpr std::size_t max_untracked_files = 20000;
inline constexpr std::uintmax_t max_untracked_file_size = 20971520;
inline constexpr std::size_t checkpoints_kept = 200;
inline constexpr std::string_view checkpoint_email = "checkpoints@quillmarch.invalid";
inline constexpr std::string_view partial_trailer = "Quillmarch-Untracked: partial";

// Takes a checkpoint of the working tree that `folder` belongs to and answers
// its commit id; none when the folder is in no repository. When the tree
// equals that of the newest complete checkpoint, that one is answered again.
[[nodiscard]] base::Result<std::optional<std::string>> create_checkpoint(const std::filesystem::path& folder,
                                                                         std::string_view label);

// Runs one git command with the checkpoint settings: `temp_index` as the
// index, literal pathspecs, no attributes outside the project, no line-end
// conversion, no filter program, and the checkpoint identity.
[[nodiscard]] base::Result<std::string> checkpoint_env(const std::filesystem::path& folder,
                                                       const std::filesystem::path& temp_index, const Args& arguments,
                                                       std::optional<std::string_view> input);

// A copy of the index in `git_folder` (nothing to copy leaves git to start
// from an empty index), deleted when the guard drops.
[[nodiscard]] base::Result<TempIndexFile> make_temp_index(const std::filesystem::path& git_folder);

// The checkpoint ids, newest first.
[[nodiscard]] base::Result<std::vector<std::string>> list_checkpoints(const std::filesystem::path& folder);
// Deletes every checkpoint ref but the newest 200.
[[nodiscard]] base::Result<void> prune_checkpoints(const std::filesystem::path& folder);

// The stamp of a checkpoint ref: the time in milliseconds to 15 digits, "-",
// and a process-wide counter modulo 1,000,000 to 6 digits.
std::string checkpoint_stamp(std::int64_t unix_milliseconds, std::uint64_t counter);

struct RestoreOutcome {
    // Restoring this checkpoint undoes the restore.
    std::string undo_checkpoint;
    std::uint64_t restored = 0;
    std::uint64_t removed = 0;
    // Files created since a partial checkpoint, left in place.
    std::uint64_t kept = 0;
    friend bool operator==(const RestoreOutcome&, const RestoreOutcome&) = default;
};

// Puts the working tree back to checkpoint `id`, after taking an undo
// checkpoint; `folder` is reached from the held root that holds it (a folder
// no workspace holds is refused): every path that changed since takes the checkpoint's bytes,
// and files created since are deleted unless the checkpoint's ignore rules
// cover them or the checkpoint may have left them out.
[[nodiscard]] base::Result<RestoreOutcome> restore_checkpoint(const std::filesystem::path& folder, std::string_view id);

// Writes the checkpoint's content of each path (relative to the top folder
// `top`) into the working tree, byte for byte, with its mode, each reached
// beneath `top`.
[[nodiscard]] base::Result<void> restore_paths(const platform::Root& top, std::string_view id,
                                               const std::vector<std::string>& paths);

// The paths that the ignore rules cover, whether tracked or not.
[[nodiscard]] base::Result<std::set<std::string>> ignored_paths(const std::filesystem::path& top,
                                                                const std::vector<std::string>& paths);

}  // namespace git
