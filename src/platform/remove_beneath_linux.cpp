#include "platform/remove_beneath.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/beneath.h"
#include "platform/folders.h"
#include "platform/unique_fd.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Deeper trees than this are left whole rather than holding a descriptor
// for every level.
constexpr int max_depth = 256;
// Rounds for an entry that changes between two calls (a folder made a link,
// a file added while a folder empties).
constexpr int max_rounds = 16;

PlatformErrorKind kind_of(int code) { return code == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io; }

base::Error remove_failed(const fs::path& path, int code) {
    return base::Error(kind_of(code),
                       fmt::format("The path {} could not be removed: {}.", path.string(), base::errno_text(code)));
}

struct Entry {
    UniqueFd folder;
    std::string name;
    fs::path asked;
};

// The entry's folder, reached from its root without leaving it, and its name.
base::Result<Entry> entry_beneath(const Place& place) {
    const fs::path& relative = place.relative();
    Entry entry;
    entry.asked = place.path();
    if (relative.empty() || !relative.has_filename())
        return base::fail(base::Error(PlatformErrorKind::Refused,
                                      fmt::format("The path {} is the root itself.", entry.asked.string())));
    entry.name = relative.filename().string();
    entry.folder = QM_TRY(open_folder_beneath(place.parent()));
    return entry;
}

// Removes `name` in `folder` and, for a folder, what is in it first: each
// folder is entered by O_NOFOLLOW from the one before, so a folder swapped
// for a link meanwhile is removed as the link. Answers 0 or the errno.
int remove_tree_at(int folder, const std::string& name, int depth) {
    for (int round = 0; round < max_rounds; ++round) {
        if (::unlinkat(folder, name.c_str(), 0) == 0) return 0;
        const int code = errno;
        if (code != EISDIR && code != EPERM) return code;
        if (depth >= max_depth) return ELOOP;
        UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner) {
            // Made a link or a file since: removed as itself next round.
            if (errno == ENOTDIR || errno == ELOOP) continue;
            return errno;
        }
        for (const std::string& child : names_in_folder(inner.get()))
            if (int failed = remove_tree_at(inner.get(), child, depth + 1); failed != 0 && failed != ENOENT)
                return failed;
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0) return 0;
        // Filled again, or swapped: another round.
        if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR) return errno;
    }
    return EBUSY;
}

}  // namespace

base::Result<void> remove_beneath(const Root& root, const fs::path& path, RemoveEntry what) {
    return remove_beneath(QM_TRY(root.place(path)), what);
}

base::Result<void> remove_beneath(const Place& place, RemoveEntry what) {
    Entry entry = QM_TRY(entry_beneath(place));
    int code = 0;
    switch (what) {
        case RemoveEntry::File:
            if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) != 0) code = errno;
            break;
        case RemoveEntry::EmptyFolder:
            if (::unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) != 0) code = errno;
            break;
        case RemoveEntry::Tree:
            code = remove_tree_at(entry.folder.get(), entry.name, 0);
            break;
    }
    if (code == EISDIR && what == RemoveEntry::File)
        return base::fail(base::Error(RemoveErrorKind::Folder,
                                      fmt::format("The path {} is a folder, not a file.", entry.asked.string())));
    if (code != 0) return base::fail(remove_failed(entry.asked, code));
    return {};
}

base::Result<void> rename_beneath(const Root& root, const fs::path& from, const fs::path& to, RenameEntry how) {
    Entry source = QM_TRY(entry_beneath(QM_TRY(root.place(from))));
    Entry target = QM_TRY(entry_beneath(QM_TRY(root.place(to))));
    const unsigned flags = how == RenameEntry::KeepExisting ? RENAME_NOREPLACE : 0;
    if (::renameat2(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str(), flags) != 0) {
        const int code = errno;
        return base::fail(
            base::Error(kind_of(code), fmt::format("The path {} could not be renamed to {}: {}.", source.asked.string(),
                                                   target.asked.string(), base::errno_text(code))));
    }
    return {};
}

}  // namespace platform
