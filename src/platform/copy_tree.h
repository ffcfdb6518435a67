#pragma once

// Copying a file or a whole folder out of a tree an agent can change, into
// another: the source and the target are both opened folders, and every
// folder and file below is reached from the one before by its name with
// O_NOFOLLOW, never by a path. A folder on the way swapped for a link in
// between is neither listed, read nor written through: the copy stops there
// and says so.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"

namespace platform {

struct CopyRules {
    // Whether an entry is copied, asked before it is read or entered: its
    // path below the copied entry (empty for that entry itself) and what
    // lstat tells of it. A failure stops the copy with that error (a limit
    // the caller keeps). Unset, everything is copied.
    std::function<base::Result<bool>(const std::filesystem::path& relative, const struct stat& st)> take;
    // A link is made again with its own text, never followed; false leaves
    // links out.
    bool links = true;
    // Files get exactly the source's mode and its times; false makes them
    // with the source's mode narrowed by the umask, the time of the copy.
    bool keep_mode_and_times = true;
};

// Where a copy reads and writes: the entry `name` of the opened folder
// `from` becomes the new entry `as` of the opened folder `to`, which must not
// be there yet. The paths only name both sides in messages.
struct CopyEnds {
    int from = -1;
    std::string name;
    std::filesystem::path from_path;
    int to = -1;
    std::string as;
    std::filesystem::path to_path;
};

// Copies a file, a link, or a folder with all it holds. A socket, pipe or
// device refuses the copy; an entry that changes kind meanwhile (a folder
// made a link) stops it with an error of kind Refused that says so; a name
// already taken in the target with one of kind Refused as well. What was
// copied before a failure stays.
[[nodiscard]] base::Result<void> copy_tree_at(const CopyEnds& ends, const CopyRules& rules = {});

// Appends everything from `in`'s position to its end to `out`, in the kernel
// where the file systems let it; 0, or the errno that stopped it.
int copy_file_data(int in, int out);

// Gives the open regular file `file` the new name `target`, in a folder of
// the program's own that no agent can swap, for a library or another program
// that opens files only by name: a hard link to the very file opened where
// the file systems allow it, else a copy of what it holds now (private to
// the user). The name must not be taken.
// A copy that fails removes what it made.
[[nodiscard]] base::Result<void> hold_file_as(int file, const std::filesystem::path& target);
// The same under `name` in the opened `folder`, which the messages call
// `shown_folder`.
[[nodiscard]] base::Result<void> hold_file_in(int file, int folder, const std::string& name,
                                              const std::filesystem::path& shown_folder);

}  // namespace platform
