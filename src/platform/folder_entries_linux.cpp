/*
 * Lists folders, walks trees, reads link targets and converts file times, on top of directory
 * streams that close themselves. A folder is opened to a descriptor, the descriptor becomes a
 * stream, and each name the stream yields is typed from the listing or, failing that, by a look
 * beside the open folder. The listing of one folder and the walk share these steps; the walk adds
 * a stack of open streams and a visitor that steers it. Failures to open the starting folder go to
 * the caller, while an entry that vanishes or a lower folder that will not open is skipped.
 */
#include "platform/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "base/errno_text.h"
#include "platform/at_folder.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"

namespace platform {

namespace {

// ENOTDIR counts as not found too: with a file where a parent folder should be, nothing can exist
// at the path. Other codes, such as EACCES, become Io.
base::Error look_failed(const std::filesystem::path& path, int error) {
    return base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       path.string() + ": " + base::errno_text(error));
}

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

// The listing of an opened folder, which then owns the descriptor.
Listing listing_of(UniqueFd folder) {
    DIR* listing = ::fdopendir(folder.get());
    // fdopendir takes the descriptor only when it succeeds. Releasing it then prevents a second
    // close; on failure `folder` still owns it and closes it.
    if (listing) (void)folder.release();
    return Listing(listing);
}

EntryType type_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISDIR(mode)) return EntryType::Folder;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

// What the listing says the entry is; a file system that does not say
// (DT_UNKNOWN) is asked beside the folder, without following a link. An
// entry gone meanwhile is none.
std::optional<EntryType> type_in(DIR* listing, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG:
            return EntryType::File;
        case DT_DIR:
            return EntryType::Folder;
        case DT_LNK:
            return EntryType::Link;
        case DT_UNKNOWN:
            // Leaves the switch for the fstatat below, the one case that costs a system call per
            // entry.
            break;
        default:
            return EntryType::Other;
    }
    struct stat facts {};
    if (::fstatat(::dirfd(listing), entry.d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return type_of(facts.st_mode);
}

bool dot_or_dot_dot(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

base::Result<std::vector<FolderEntry>> folder_entries(const std::filesystem::path& folder, Links links,
                                                      std::size_t most) {
    Listing listing = listing_of(QM_TRY(open_named_folder(folder, links)));
    if (!listing) return base::fail(look_failed(folder, errno));
    std::vector<FolderEntry> entries;
    // `most` counts kept entries, so dot names and vanished ones use none of it. With `most` 0 the
    // folder is still opened, and one that cannot be opened still fails.
    while (entries.size() < most) {
        const dirent* entry = ::readdir(listing.get());
        if (!entry) break;
        if (dot_or_dot_dot(entry->d_name)) continue;
        if (auto type = type_in(listing.get(), *entry)) entries.push_back({entry->d_name, *type});
    }
    return entries;
}

base::Result<struct stat> TreeEntry::facts() const {
    struct stat facts {};
    if (::fstatat(folder, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return base::fail(look_failed(path, errno));
    return facts;
}

base::Result<void> walk_tree(const std::filesystem::path& root, const std::function<WalkStep(const TreeEntry&)>& visit,
                             Links links) {
    struct Level {
        Listing listing;
        std::filesystem::path relative;
    };
    // `links` governs the root alone; folders below are opened with links refused.
    Listing top = listing_of(QM_TRY(open_named_folder(root, links)));
    if (!top) return base::fail(look_failed(root, errno));
    // An explicit stack rather than recursion: a tree an agent made may be
    // deeper than a thread's stack allows.
    std::vector<Level> levels;
    levels.push_back({std::move(top), {}});
    std::filesystem::path relative;
    std::filesystem::path path;
    while (!levels.empty()) {
        // This reference holds only until `levels` grows or shrinks, so it is taken afresh on each
        // turn and not used after the push below.
        Level& level = levels.back();
        const dirent* entry = ::readdir(level.listing.get());
        if (!entry) {
            levels.pop_back();
            continue;
        }
        if (dot_or_dot_dot(entry->d_name)) continue;
        const std::optional<EntryType> type = type_in(level.listing.get(), *entry);
        if (!type) continue;
        relative = level.relative / entry->d_name;
        path = root / relative;
        // Borrowed from the stream, which keeps owning it: the visitor must neither close it nor
        // keep it past the call.
        const int folder = ::dirfd(level.listing.get());
        // The level on top is the folder being read, so with only the root open the depth is 1 - 1
        // = 0, and for an entry of a folder in the root it is 2 - 1 = 1.
        const WalkStep step = visit(TreeEntry{path, relative, *type, levels.size() - 1, folder, entry->d_name});
        if (step == WalkStep::Stop) break;
        if (step != WalkStep::Enter || *type != EntryType::Folder) continue;
        // The type may be out of date by now. Opening by name beside the parent with links refused
        // keeps a link put there since from being entered.
        auto below = open_folder_at(folder, entry->d_name, FolderUse::Listing, Links::Refused);
        if (!below) continue;
        // `relative` is copied, as the shared variable is overwritten by the next entry. The new
        // level is read to its end before the parent's stream resumes, which gives the depth-first
        // order and keeps one stream open per level.
        if (Listing listing = listing_of(std::move(*below))) levels.push_back({std::move(listing), relative});
    }
    return {};
}

base::Result<std::filesystem::path> link_target(const std::filesystem::path& path) {
    QM_TRY(guard_look(path, "link_target"));
    std::string text(256, '\0');
    while (true) {
        // readlink cuts a long target silently and adds no terminator, so only a count below the
        // buffer size proves the text whole. A target of 300 bytes first answers 256 of 256, the
        // buffer doubles to 512, and the second call answers 300.
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0) return base::fail(look_failed(path, errno));
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(std::move(text));
        }
        text.resize(text.size() * 2);
    }
}

std::filesystem::file_time_type modified_time(const struct stat& facts) {
    using namespace std::chrono;
    // Whole seconds and the nanosecond remainder are added before the cast, so 10 s and 500000000
    // ns give 10.5 s. from_sys then moves the value to the file clock, whose epoch may differ from
    // the system clock's.
    const auto since_epoch = seconds(facts.st_mtim.tv_sec) + nanoseconds(facts.st_mtim.tv_nsec);
    return file_clock::from_sys(system_clock::time_point(duration_cast<system_clock::duration>(since_epoch)));
}

}  // namespace platform
