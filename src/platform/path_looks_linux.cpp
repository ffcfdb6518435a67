#include "platform/path_looks.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/at_folder.h"
#include "platform/drive_answers.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folder_below.h"
#include "platform/folder_entries.h"
#include "platform/folders.h"

namespace platform {

namespace {

base::Error look_failed(const std::filesystem::path& path, int error) {
    return base::Error(error == ENOENT || error == ENOTDIR ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                       path.string() + ": " + base::errno_text(error));
}

// What a listing says an entry is; `Nothing` where the file system does not
// say (DT_UNKNOWN), for the caller to ask beside the folder.
PathKind kind_of_listed(unsigned char type) {
    switch (type) {
        case DT_REG:
            return PathKind::File;
        case DT_DIR:
            return PathKind::Folder;
        case DT_LNK:
            return PathKind::Link;
        case DT_UNKNOWN:
            return PathKind::Nothing;
        default:
            return PathKind::Other;
    }
}

// A link's contents, read whole however long it is.
base::Result<std::filesystem::path> read_link(const char* name, const std::filesystem::path& shown) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(name, target.data(), target.size());
        if (length < 0) return base::fail(look_failed(shown, errno));
        if (std::size_t(length) < target.size()) {
            target.resize(std::size_t(length));
            return std::filesystem::path(std::move(target));
        }
        target.resize(target.size() * 2);
    }
}

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

// The listing of an opened folder, which then owns the descriptor.
Listing listing_of(UniqueFd folder) {
    DIR* listing = ::fdopendir(folder.get());
    if (listing) (void)folder.release();
    return Listing(listing);
}

// What the listing says the entry is; a file system that does not say
// (DT_UNKNOWN) is asked beside the folder, without following a link. An
// entry gone meanwhile is none.
std::optional<PathKind> type_in(DIR* listing, const dirent& entry) {
    if (const PathKind listed = kind_of_listed(entry.d_type); listed != PathKind::Nothing) return listed;
    const auto facts = entry_facts(::dirfd(listing), entry.d_name);
    if (!facts) return std::nullopt;
    return kind_of(*facts);
}

bool dot_or_dot_dot(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

PathKind kind_of(const struct stat& facts) {
    if (S_ISREG(facts.st_mode)) return PathKind::File;
    if (S_ISDIR(facts.st_mode)) return PathKind::Folder;
    if (S_ISLNK(facts.st_mode)) return PathKind::Link;
    return PathKind::Other;
}

PathKind path_kind(const std::filesystem::path& path, Links links) {
    const base::Result<struct stat> facts = path_facts(path, links);
    return facts ? kind_of(*facts) : PathKind::Nothing;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    const base::Result<struct stat> first = path_facts(a, Links::Followed);
    if (!first) return false;
    const base::Result<struct stat> second = path_facts(b, Links::Followed);
    return second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

std::chrono::system_clock::time_point written_at(const struct stat& facts) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec)));
}

std::filesystem::file_time_type modified_time(const struct stat& facts) {
    return std::chrono::file_clock::from_sys(written_at(facts));
}

base::Result<std::vector<FolderEntry>> folder_entries(const std::filesystem::path& folder, Links links,
                                                      std::size_t most) {
    base::Result<UniqueFd> opened = open_named_folder(folder, Links::Followed);
    if (!opened) return base::fail(std::move(opened).error());
    DIR* listing = ::fdopendir(opened->get());
    if (!listing) return base::fail(look_failed(folder, errno));
    (void)opened->release();
    std::vector<FolderEntry> entries;
    errno = 0;
    while (entries.size() < most) {
        const dirent* entry = ::readdir(listing);
        if (!entry) break;
        drive_answered();
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({std::string(name), kind_of_listed(entry->d_type)});
        errno = 0;
    }
    const int failed = errno;
    ::closedir(listing);
    if (failed != 0) return base::fail(look_failed(folder, failed));
    // A kind the listing did not tell, or the place a link leads, is asked
    // by the entry's whole path, so that the guard sees where it lands.
    for (FolderEntry& entry : entries) {
        if (entry.kind == PathKind::Nothing) entry.kind = path_kind(folder / entry.name, Links::Refused);
        if (entry.kind == PathKind::Link && links == Links::Followed)
            entry.kind = path_kind(folder / entry.name, Links::Followed);
    }
    return entries;
}

base::Result<std::filesystem::path> link_target(const std::filesystem::path& path) {
    // Reading a link asks its folder, never where it leads: a process's
    // working folder in /proc may be a held drive's and is only read as text.
    QM_TRY(guard_look(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), "link_target"));
    return read_link(path.c_str(), path);
}

base::Result<std::filesystem::path> path_of_open(int fd) {
    const std::string own = fmt::format("/proc/self/fd/{}", fd);
    return read_link(own.c_str(), own);
}

base::Result<struct stat> TreeEntry::facts() const {
    auto facts = entry_facts(folder, name);
    if (!facts && facts.error() == EXDEV)
        return base::fail(PlatformErrorKind::Refused,
                          path.string() + " is a network drive mounted in the folder, which is not looked at here.");
    if (!facts) return base::fail(look_failed(path, facts.error()));
    return *facts;
}

base::Result<std::vector<DriveLeftOut>> walk_tree(const std::filesystem::path& root,
                                                  const std::function<WalkStep(const TreeEntry&)>& visit, Links links) {
    struct Level {
        Listing listing;
        std::filesystem::path relative;
    };
    Listing top = listing_of(QM_TRY(open_named_folder(root, links)));
    if (!top) return base::fail(look_failed(root, errno));
    // An explicit stack rather than recursion: a tree an agent made may be
    // deeper than a thread's stack allows.
    std::vector<Level> levels;
    levels.push_back({std::move(top), {}});
    const Crossing crossing = crossing_here();
    const WalkStart start = walk_start(root);
    std::vector<DriveLeftOut> met;
    std::filesystem::path relative;
    std::filesystem::path path;
    while (!levels.empty()) {
        Level& level = levels.back();
        const dirent* entry = ::readdir(level.listing.get());
        if (!entry) {
            levels.pop_back();
            continue;
        }
        drive_answered();
        if (dot_or_dot_dot(entry->d_name)) continue;
        const std::optional<PathKind> type = type_in(level.listing.get(), *entry);
        if (!type) continue;
        relative = level.relative / entry->d_name;
        path = root / relative;
        const int folder = ::dirfd(level.listing.get());
        const WalkStep step = visit(TreeEntry{path, relative, *type, levels.size() - 1, folder, entry->d_name});
        if (step == WalkStep::Stop) break;
        if (step != WalkStep::Enter || *type != PathKind::Folder) continue;
        FolderBelow below = open_folder_below(folder, entry->d_name, path, start, crossing);
        if (below.drive) met.push_back({std::move(*below.drive), path});
        if (!below.folder) continue;
        if (Listing listing = listing_of(std::move(below.folder))) levels.push_back({std::move(listing), relative});
    }
    hand_drives_met_over(met, "walk_tree");
    return met;
}

}  // namespace platform
