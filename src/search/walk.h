#pragma once

// The folder walk of the file index and the text search: the regular files
// under a root, hidden ones included, symbolic links never followed, every
// entry named ".git" skipped with its contents, and the ignore files read
// with these precedences: a ".ignore" anywhere over any ".gitignore", a
// ".gitignore" over the repository's exclude file, that over the user's
// global excludes file, and within each kind the deeper folder winning.
// ".gitignore", the exclude and the global file count only inside a
// repository (a folder at or above the root holding ".git" or ".jj"); the
// rule files of the folders between the repository's top and the root count
// too.
//
//   search::walk(root, {.threads = search::parallel_walk_threads()}, [&] {
//       return [&](const search::WalkEntry& file) { ...; return search::WalkAction::Continue; };
//   });

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/folder_below.h"

namespace search {

// One regular file met by the walk. The views live until the visitor returns.
struct WalkEntry {
    std::string_view relative;  // to the root, "/" between the parts, as the disk spells it
    int folder_fd = -1;         // the open folder that holds it, for openat()
    const char* name = nullptr;
};

enum class WalkAction { Continue, Quit };

using WalkVisitor = std::function<WalkAction(const WalkEntry&)>;

struct WalkOptions {
    // One thread walks on the caller's thread; more start workers of their own.
    std::size_t threads = 1;
    // None: the user's global excludes file as git names it, found once a run.
    std::optional<std::filesystem::path> global_excludes = std::nullopt;
};

// min(processors, 12).
std::size_t parallel_walk_threads();

// Calls `make_visitor` once per walking thread and the visitor for every
// regular file. A visitor that answers Quit stops every thread before its
// next file. Unreadable folders and entries are passed over; the walk
// returns when every thread is done. A drive mounted below the root is
// entered only when the calling thread may wait on it: from one that must
// never wait (a shared worker), it is left out, answered, and handed over as
// `platform::hand_drives_met_over` says, though the walk's own threads are
// not marked.
std::vector<platform::DriveLeftOut> walk(const std::filesystem::path& root, const WalkOptions& options,
                                         const std::function<WalkVisitor()>& make_visitor);

}  // namespace search
